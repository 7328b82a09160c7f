#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "clock.h"
#include "com_car_detector.h"
#include "event_pump.h"
#include "log_lines.h"
#include "paths.h"
#include "temp_folder.h"

namespace {

using Lines = std::vector<std::string>;

// A pseudo-terminal: it opens like a serial port but has no modem lines.
class TPty {
  public:
    TPty() {
        char name[128] = {};
        if (openpty(&FMaster, &FSlave, name, nullptr, nullptr) == 0)
            FSlavePath = name;
    }
    ~TPty() {
        if (FSlavePath.empty())
            return;
        close(FSlave);
        close(FMaster);
    }
    const std::string& SlavePath() const { return FSlavePath; }

  private:
    int FMaster = -1;
    int FSlave = -1;
    std::string FSlavePath;
};

class SerialLinePortTest : public testing::Test {
  protected:
    SerialLinePortTest() { SetProgramFolder(FRoot.Folder()); }

    Lines LogLines() const {
        return pelk_test::SyncLogLineTexts(FRoot.Path() / "Debug" / "CarDetector_260309.log");
    }

    bool Logged(const std::string& line) const {
        const Lines lines = LogLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    pelk_test::TTempFolder FRoot;
    TManualClock FClock{*TryEncodeDateTime({2026, 3, 9, 10, 0, 0, 0})};
    TScopedClock FScopedClock{FClock};
};

TEST_F(SerialLinePortTest, APtyOpensButCannotRaiseDtrSoTheDetectorStaysClosed) {
    TPty pty;
    ASSERT_FALSE(pty.SlavePath().empty());
    TComCarDetector detector(MakeQtSerialLinePort());
    detector.Verbosity = 3;
    detector.SetPort(pty.SlavePath());
    bool answered = false;
    detector.SetActive(true, [&] { answered = true; });
    EXPECT_FALSE(detector.Active());
    EXPECT_EQ(LogLines(), Lines{"Port " + pty.SlavePath() + " does not exists!"});

    const std::string failure = "Port not connected. Error:Inappropriate ioctl for device";
    EXPECT_TRUE(pelk_test::PumpUntil([&] { return answered; }, std::chrono::seconds(2)));
    EXPECT_EQ(LogLines(), (Lines{"Port " + pty.SlavePath() + " does not exists!", failure}));
    EXPECT_FALSE(detector.Active());
}

TEST_F(SerialLinePortTest, AMissingDeviceFailsToOpen) {
    TComCarDetector detector(MakeQtSerialLinePort());
    detector.SetPort((FRoot.Path() / "no-such-tty").string());
    bool answered = false;
    detector.SetActive(true, [&] { answered = true; });
    EXPECT_TRUE(pelk_test::PumpUntil([&] { return answered; }, std::chrono::seconds(2)));
    EXPECT_TRUE(Logged("Port not connected. Error:No such file or directory"));
    EXPECT_FALSE(detector.Active());
}

TEST_F(SerialLinePortTest, AClosedPortAnswersClosedAndTheDetectorGoesWithoutWaiting) {
    TPty pty;
    auto detector = std::make_unique<TComCarDetector>(MakeQtSerialLinePort());
    detector->Verbosity = 3;
    detector->SetPort(pty.SlavePath());
    bool answered = false;
    detector->SetActive(false, [&] { answered = true; });
    EXPECT_TRUE(pelk_test::PumpUntil([&] { return answered; }, std::chrono::seconds(2)));
    EXPECT_TRUE(Logged("Port connected: False"));
    // A request still on its way when the detector goes is dropped with it.
    detector->SetActive(true, [] { ADD_FAILURE() << "answered after the detector went"; });
    detector.reset();
    pelk_test::PumpUntil([] { return false; }, std::chrono::milliseconds(200));
}

}  // namespace

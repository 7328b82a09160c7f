#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clock.h"
#include "com_car_detector.h"
#include "log_lines.h"
#include "paths.h"
#include "scripted_serial_line_port.h"
#include "temp_folder.h"

namespace {

using pelk_test::TScriptedSerialLinePort;
using Lines = std::vector<std::string>;

const std::vector<TSerialPortListing> ListedPorts{{"ttyS1", "/dev/ttyS1"},
                                                  {" ttyS3 ", "/dev/ttyS3"}};

// A detector on a scripted port, in a program folder of its own on a fixed day, counting its
// notifications and the line states each one saw.
class CarDetectorTest : public testing::Test {
  protected:
    CarDetectorTest() { SetProgramFolder(FRoot.Folder()); }

    TComCarDetector& Make(int verbosity = 1, std::vector<TSerialPortListing> listed = ListedPorts) {
        auto port = std::make_unique<TScriptedSerialLinePort>(std::move(listed));
        FPort = port.get();
        FDetector = std::make_unique<TComCarDetector>(std::move(port));
        FDetector->Verbosity = verbosity;
        FDetector->SetOnSwitchChange([this](void* sender) {
            EXPECT_EQ(sender, FDetector.get());
            FSeen.push_back(FDetector->getSwitch(TComCarDetector::CTSSwitch));
        });
        return *FDetector;
    }

    // An open port whose first reading (the baseline) had every line low.
    TComCarDetector& MakeOpen(int verbosity, int delay) {
        TComCarDetector& detector = Make(verbosity);
        detector.SetPort("ttyS1");
        detector.SetDelayNotifyInterval(delay);
        detector.SetActive(true);
        FPort->Answer(TSerialRequest::Open, true);
        FPort->Reading(false, false, false);
        return detector;
    }

    Lines LogLines() const {
        return pelk_test::SyncLogLineTexts(FRoot.Path() / "Debug" / "CarDetector_260309.log");
    }

    pelk_test::TTempFolder FRoot;
    TManualClock FClock{*TryEncodeDateTime({2026, 3, 9, 10, 0, 0, 0})};
    TScopedClock FScopedClock{FClock};
    TScriptedSerialLinePort* FPort = nullptr;
    std::unique_ptr<TComCarDetector> FDetector;
    // The CTS state that each notification found.
    std::vector<bool> FSeen;
};

struct TPortCase {
    std::string Port;
    Lines Logged;
    // The name the open request used; none when nothing was asked of the port.
    std::optional<std::string> Opened;
};

TEST_F(CarDetectorTest, ThePortIsTakenFromTheListOrTriedAsGiven) {
    const TPortCase cases[] = {
        {"ttyS9", {"Port ttyS9 does not exists!"}, "ttyS9"},
        {"ttys1", {}, "/dev/ttyS1"},
        {"/DEV/TTYS3", {}, "/dev/ttyS3"},
        {"ttyS3", {}, "/dev/ttyS3"},
        {"", {"Port  does not exists!"}, ""},
        {"unk", {"Port unk does not exists!", "Port not set!"}, std::nullopt},
    };
    for (const TPortCase& c : cases) {
        SCOPED_TRACE(c.Port);
        std::filesystem::remove_all(FRoot.Path() / "Debug");
        TComCarDetector& detector = Make();
        detector.SetPort(c.Port);
        bool answered = false;
        detector.SetActive(true, [&] { answered = true; });
        EXPECT_EQ(detector.Port(), c.Port);
        EXPECT_EQ(LogLines(), c.Logged);
        if (c.Opened) {
            ASSERT_EQ(FPort->Requests.size(), 1u);
            EXPECT_EQ(FPort->Requests[0].first, TSerialRequest::Open);
            EXPECT_EQ(FPort->Requests[0].second, *c.Opened);
            EXPECT_FALSE(answered) << "the caller hears of it once the port answers";
        } else {
            EXPECT_TRUE(FPort->Requests.empty());
            EXPECT_TRUE(answered);
        }
    }
}

TEST_F(CarDetectorTest, ActiveFollowsThePortsAnswers) {
    TComCarDetector& detector = Make(3);
    detector.SetPort("ttyS1");
    int answers = 0;
    detector.SetActive(true, [&] { ++answers; });
    EXPECT_FALSE(detector.Active());
    FPort->Answer(TSerialRequest::Open, true);
    EXPECT_TRUE(detector.Active());
    EXPECT_EQ(answers, 1);

    detector.SetActive(false, [&] { ++answers; });
    EXPECT_TRUE(detector.Active());
    FPort->Answer(TSerialRequest::Close, false);
    EXPECT_FALSE(detector.Active());

    detector.SetActive(true, [&] { ++answers; });
    FPort->Answer(TSerialRequest::Open, false, "No such file or directory");
    EXPECT_FALSE(detector.Active());
    EXPECT_EQ(answers, 3);
    EXPECT_EQ(LogLines(), (Lines{"Port set: ttyS1", "Port connected: True", "Port connected: False",
                                 "Port not connected. Error:No such file or directory"}));
}

TEST_F(CarDetectorTest, ALineChangeNotifiesOnceWhenTheDelayEnds) {
    TComCarDetector& detector = MakeOpen(5, 500);
    FPort->Reading(true, false, false);
    EXPECT_TRUE(detector.getSwitch(TComCarDetector::CTSSwitch));
    EXPECT_TRUE(detector.DelayedTimer().isActive());
    EXPECT_EQ(detector.DelayedTimer().interval(), 500);
    EXPECT_TRUE(FSeen.empty());

    // A second change before the delay ends: the delay keeps running as it was.
    detector.SetDelayNotifyInterval(300);
    FPort->Reading(false, false, false);
    EXPECT_EQ(detector.DelayedTimer().interval(), 500);
    EXPECT_TRUE(FSeen.empty());

    detector.DelayedTimerTimer();
    EXPECT_EQ(FSeen, std::vector<bool>{false}) << "one notification, with the last state";
    EXPECT_FALSE(detector.DelayedTimer().isActive());
    EXPECT_EQ(LogLines(), (Lines{"Port set: ttyS1", "Port connected: True", "CTS pin set: True",
                                 "Delayed notification 500ms", "CTS pin set: False",
                                 "Delayed notification 300ms", "Delayed notification executed"}));
}

TEST_F(CarDetectorTest, OnlyChangesBetweenReadingsReachTheLines) {
    struct TReadingCase {
        const char* Name;
        std::vector<TSerialLines> Readings;
        // CTS, DSR, RLSD as stored afterwards.
        TSerialLines Stored;
        std::size_t Notifications;
        Lines Logged;
    };
    const TReadingCase cases[] = {
        {"a line already high at open is the baseline", {{true, true, true}}, {}, 0, {}},
        {"a line high at open is seen when it changes",
         {{true, false, false}, {false, false, false}, {true, false, false}},
         {true, false, false},
         1,
         {"CTS pin set: True"}},
        {"the changes of one reading go CTS, DSR, RLSD",
         {{false, false, false}, {true, true, true}},
         {true, true, true},
         3,
         {"CTS pin set: True", "DSR pin set: True", "RLSD pin set: True"}},
        {"an unchanged reading does nothing",
         {{false, false, false}, {false, true, false}, {false, true, false}},
         {false, true, false},
         1,
         {"DSR pin set: True"}},
    };
    for (const TReadingCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove_all(FRoot.Path() / "Debug");
        FSeen.clear();
        TComCarDetector& detector = Make(5);
        detector.SetPort("ttyS1");
        detector.SetActive(true);
        FPort->Answer(TSerialRequest::Open, true);
        for (const TSerialLines& reading : c.Readings)
            FPort->Reading(reading.CTS, reading.DSR, reading.RLSD);
        EXPECT_EQ(detector.getSwitch(2), c.Stored.CTS);
        EXPECT_EQ(detector.getSwitch(3), c.Stored.DSR);
        EXPECT_EQ(detector.getSwitch(1), c.Stored.RLSD);
        EXPECT_FALSE(detector.getSwitch(4));
        EXPECT_FALSE(detector.DelayedTimer().isActive()) << "no delay: notified at once";
        EXPECT_EQ(FSeen.size(), c.Notifications);
        Lines logged = LogLines();
        logged.erase(logged.begin(), logged.begin() + 2);  // the port's set and connected lines
        EXPECT_EQ(logged, c.Logged);
    }
}

TEST_F(CarDetectorTest, ReopeningTakesANewBaseline) {
    TComCarDetector& detector = MakeOpen(1, 0);
    detector.SetActive(false);
    FPort->Answer(TSerialRequest::Close, false);
    detector.SetActive(true);
    FPort->Answer(TSerialRequest::Open, true);
    FPort->Reading(true, false, false);
    EXPECT_TRUE(FSeen.empty());
    EXPECT_FALSE(detector.getSwitch(2));
}

TEST_F(CarDetectorTest, PortErrorsAreLoggedAndOnlyOpenAndSetupFailuresClose) {
    struct TErrorCase {
        QSerialPort::SerialPortError Kind;
        const char* Logged;
        bool Closes;
    };
    const TErrorCase cases[] = {
        {QSerialPort::OpenError, "CE_OpenFailed ErrMsg:text", true},
        {QSerialPort::DeviceNotFoundError, "CE_OpenFailed ErrMsg:text", true},
        {QSerialPort::PermissionError, "CE_OpenFailed ErrMsg:text", true},
        {QSerialPort::UnsupportedOperationError, "CE_SetupComFailed ErrMsg:text", true},
        {QSerialPort::ResourceError, "ResourceError ErrMsg:text", false},
        {QSerialPort::ReadError, "ReadError ErrMsg:text", false},
    };
    for (const TErrorCase& c : cases) {
        SCOPED_TRACE(c.Logged);
        std::filesystem::remove_all(FRoot.Path() / "Debug");
        TComCarDetector& detector = MakeOpen(1, 0);
        FPort->Error(c.Kind, "text");
        EXPECT_EQ(LogLines(), Lines{c.Logged});
        EXPECT_EQ(FPort->Requests.size(), c.Closes ? 2u : 1u);
        if (c.Closes) {
            EXPECT_EQ(FPort->Requests.back().first, TSerialRequest::CloseAfterError);
            FPort->Answer(TSerialRequest::CloseAfterError, false);
            EXPECT_EQ(LogLines(), Lines{c.Logged}) << "the close itself is not logged";
        }
        EXPECT_EQ(detector.Active(), !c.Closes);
    }
}

TEST_F(CarDetectorTest, AFailingReadingIsLoggedOnceUntilAReadingSucceeds) {
    MakeOpen(1, 0);
    for (int reading = 0; reading < 5; ++reading)
        FPort->ReadingFailed(QSerialPort::ResourceError, "Input/output error");
    FPort->ReadingFailed(QSerialPort::ResourceError, "No such device");
    FPort->Reading(false, false, false);
    FPort->ReadingFailed(QSerialPort::ResourceError, "No such device");
    EXPECT_EQ(LogLines(), (Lines{"ResourceError ErrMsg:Input/output error",
                                 "ResourceError ErrMsg:No such device",
                                 "ResourceError ErrMsg:No such device"}));
}

}  // namespace

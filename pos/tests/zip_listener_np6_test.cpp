// The NewPOS 6 file receiver over loopback, driven by pos_sim's file sender on a thread of its
// own while this thread runs the receiver's events.

#include "zip_listener_np6.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "event_pump.h"
#include "file_transfer.h"
#include "log_file.h"
#include "log_lines.h"
#include "paths.h"
#include "sim_connection.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;
using pelk_test::PumpPatience;
using pelk_test::ReadFile;
using pelk_test::WhilePumping;
using Lines = std::vector<std::string>;

// Bytes of every value, so that a byte lost, added or moved shows.
std::string Content(std::size_t size) {
    std::string content(size, '\0');
    std::uint32_t state = 12345;
    for (char& c : content) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    return content;
}

// The file holds exactly these bytes; a failure names the first offset that differs.
testing::AssertionResult Holds(const fs::path& file, const std::string& content) {
    const std::string stored = ReadFile(file);
    if (stored == content)
        return testing::AssertionSuccess();
    const auto differ = std::mismatch(stored.begin(), stored.end(), content.begin(), content.end());
    return testing::AssertionFailure()
           << file << " holds " << stored.size() << " bytes, " << content.size()
           << " expected; they differ from offset " << (differ.first - stored.begin());
}

TFileTransferPlan Plan(std::string_view name, const std::string& content) {
    TFileTransferPlan plan;
    plan.Header = BuildFileHeader("lane1", name, std::to_string(content.size()));
    plan.Content = content;
    return plan;
}

// Waits for the display's close right after the header.
TFileTransferPlan Refused(std::string_view name, std::string_view size) {
    TFileTransferPlan plan;
    plan.Header = BuildFileHeader("lane1", name, size);
    plan.Content = "bytes that must not be stored";
    plan.HeaderWait = PumpPatience;
    return plan;
}

// Until the deadline, whether a temporary file of the receiver is in the folder.
bool WaitForIncompleteFile(const fs::path& folder) {
    const auto deadline = std::chrono::steady_clock::now() + PumpPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
            if (entry.path().filename().string().starts_with("incomplete_data"))
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// A program folder of its own with a running log writer and a receiver on a free port.
class ZipListenerTest : public testing::Test {
  protected:
    ZipListenerTest() {
        SetProgramFolder(FRoot.Folder());
        FWriter.emplace();
        FReceiver.emplace();
        EXPECT_TRUE(FReceiver->OpenZipChannel(0));
        FPort = FReceiver->ListeningPort();
        TakeLines();
    }
    ~ZipListenerTest() override {
        FReceiver.reset();
        FWriter.reset();
    }

    TFileTransferResult Send(const TFileTransferPlan& plan) {
        return WhilePumping([&] { return SendFileTransfer("127.0.0.1", FPort, plan); });
    }

    // The "binserver_" lines written since the last call, without their time and thread.
    Lines TakeLines() {
        FWriter.reset();
        Lines lines;
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(FRoot / "Debug", error)) {
            if (entry.path().filename().string().starts_with("binserver_")) {
                const Lines texts = pelk_test::LogLineTexts(entry.path());
                lines.insert(lines.end(), texts.begin(), texts.end());
                fs::remove(entry.path());
            }
        }
        FWriter.emplace();
        return lines;
    }

    // The names in "temp", sorted.
    std::vector<std::string> TempNames() const {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(FRoot / "temp"))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    pelk_test::TTempFolder FRoot;
    std::optional<TLogWriter> FWriter;
    std::optional<TZipListenerNP6> FReceiver;
    std::uint16_t FPort = 0;
};

TEST_F(ZipListenerTest, AFileIsStoredWholeUnderItsLastNameComponentAndNotTakenTwice) {
    const std::string content = Content(200'000);
    TFileTransferPlan plan = Plan("C:\\images\\pack.zip", content);
    // The header in three writes, the file in three more.
    plan.Splits = {120, 300, 700, 5'000, 90'000};
    plan.Delay = std::chrono::milliseconds(20);
    const TFileTransferResult sent = Send(plan);
    EXPECT_FALSE(sent.ClosedEarly);
    EXPECT_TRUE(sent.Closed);
    EXPECT_TRUE(Holds(FRoot / "temp/pack.zip", content));
    EXPECT_EQ(TempNames(), std::vector<std::string>{"pack.zip"});
    EXPECT_EQ(TakeLines(),
              (Lines{"Start process header ", "Header processed: temp\\pack.zip size:200000",
                     "File received :temp\\pack.zip"}));

    // The same file again: closed right after the header, the stored file untouched.
    const fs::file_time_type stamp =
        fs::last_write_time(FRoot / "temp/pack.zip") - std::chrono::hours(1);
    fs::last_write_time(FRoot / "temp/pack.zip", stamp);
    plan.HeaderWait = PumpPatience;
    EXPECT_TRUE(Send(plan).ClosedEarly);
    EXPECT_EQ(fs::last_write_time(FRoot / "temp/pack.zip"), stamp);
    EXPECT_TRUE(Holds(FRoot / "temp/pack.zip", content));
    EXPECT_EQ(TakeLines(),
              (Lines{"Start process header ", "Header processed: temp\\pack.zip size:200000"}));

    // A size that is not a number counts as 0: an empty file of that name is there already.
    FRoot.WriteFile("temp/empty.bin", "");
    EXPECT_TRUE(Send(Refused("empty.bin", "abc")).ClosedEarly);
    EXPECT_EQ(ReadFile(FRoot / "temp/empty.bin"), "");
    EXPECT_EQ(TakeLines(),
              (Lines{"Start process header ", "Header processed: temp\\empty.bin size:0"}));
    EXPECT_EQ(TempNames(), (std::vector<std::string>{"empty.bin", "pack.zip"}));
}

TEST_F(ZipListenerTest, RefusedHeadersCloseTheConnectionAndStoreNothing) {
    struct TCase {
        std::string Name;
        std::string Size;
        std::string Refusal;
    };
    const std::string aboveBound = std::to_string(TZipListenerNP6::MaxFileSize + 1);
    const TCase cases[] = {
        {"..", "5", "Transfer refused: file name .."},
        {"a\\..", "5", "Transfer refused: file name a\\.."},
        {"a:", "5", "Transfer refused: file name a:"},
        {"C:\\images\\", "5", "Transfer refused: file name C:\\images\\"},
        {"bad\x01name.zip", "5", "Transfer refused: file name bad?name.zip"},
        {"line\nbreak.zip", "5", "Transfer refused: file name line?break.zip"},
        {"pack.zip", "-1", "Transfer refused: size -1"},
        {"pack.zip", aboveBound, "Transfer refused: size " + aboveBound},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name + " " + c.Size);
        EXPECT_TRUE(Send(Refused(c.Name, c.Size)).ClosedEarly);
        EXPECT_EQ(TakeLines(), (Lines{"Start process header ", c.Refusal}));
        EXPECT_TRUE(TempNames().empty());
    }

    // A header without two separators.
    TFileTransferPlan plan = Refused("", "");
    plan.Header = std::string(TZipListenerNP6::HeaderSize, ' ');
    plan.Header.replace(0, 17, "lane1|no-size.zip");
    EXPECT_TRUE(Send(plan).ClosedEarly);
    EXPECT_EQ(TakeLines(), (Lines{"Start process header ", "Transfer refused: header"}));
    EXPECT_TRUE(TempNames().empty());

    // A path that climbs out keeps only its last component.
    EXPECT_FALSE(Send(Plan("../x", "climbed")).ClosedEarly);
    EXPECT_EQ(ReadFile(FRoot / "temp/x"), "climbed");
    EXPECT_FALSE(fs::exists(FRoot / "x"));
}

TEST_F(ZipListenerTest, OnlyATransferOfExactlyTheAnnouncedSizeIsStored) {
    struct TCase {
        std::string Size;
        std::size_t Sent;
        std::string Incomplete;
    };
    const TCase cases[] = {
        {"1000", 400, "Transfer incomplete, nothing stored: temp\\pack.zip (400 of 1000 bytes)"},
        {"10", 25, "Transfer incomplete, nothing stored: temp\\pack.zip (25 of 10 bytes)"},
        {"0", 1, "Transfer incomplete, nothing stored: temp\\pack.zip (1 of 0 bytes)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Size);
        TFileTransferPlan plan;
        plan.Header = BuildFileHeader("lane1", "pack.zip", c.Size);
        plan.Content = Content(1000);
        plan.Cut = c.Sent;
        EXPECT_TRUE(Send(plan).Closed);
        EXPECT_EQ(TakeLines(),
                  (Lines{"Start process header ", "Header processed: temp\\pack.zip size:" + c.Size,
                         c.Incomplete}));
        EXPECT_TRUE(TempNames().empty());
    }

    // A connection that ends inside its header stores nothing either.
    TFileTransferPlan plan = Plan("pack.zip", "abc");
    plan.Header.resize(300);
    plan.Content.clear();
    EXPECT_TRUE(Send(plan).Closed);
    EXPECT_EQ(TakeLines(), Lines{});
    EXPECT_TRUE(TempNames().empty());

    // An empty file is a complete transfer of size 0.
    EXPECT_TRUE(Send(Plan("empty.zip", "")).Closed);
    EXPECT_EQ(TempNames(), std::vector<std::string>{"empty.zip"});
}

TEST_F(ZipListenerTest, TwoTransfersAtOnceAreBothStoredAndAnotherSizeIsReplaced) {
    FRoot.WriteFile("temp/first.zip", "an older archive");
    const std::string first = Content(70'000);
    const std::string second = Content(50'000).substr(7);
    WhilePumping([&] {
        TSimConnection a("127.0.0.1", FPort);
        TSimConnection b("127.0.0.1", FPort);
        a.Send(BuildFileHeader("lane1", "first.zip", std::to_string(first.size())));
        b.Send(BuildFileHeader("lane2", "second.zip", std::to_string(second.size())));
        a.Send(first.substr(0, 30'000));
        b.Send(second.substr(0, 20'000));
        a.Send(first.substr(30'000));
        b.Send(second.substr(20'000));
        b.ShutdownWrite();
        a.ShutdownWrite();
        EXPECT_TRUE(a.WaitForClose(PumpPatience).Closed);
        EXPECT_TRUE(b.WaitForClose(PumpPatience).Closed);
    });
    EXPECT_TRUE(Holds(FRoot / "temp/first.zip", first));
    EXPECT_TRUE(Holds(FRoot / "temp/second.zip", second));
    EXPECT_EQ(TempNames(), (std::vector<std::string>{"first.zip", "second.zip"}));
    const Lines lines = TakeLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "File received :temp\\first.zip"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "File received :temp\\second.zip"), 1);
}

TEST_F(ZipListenerTest, AFileThatCannotBeStoredIsReportedAndTheNextOneIsTaken) {
    // "temp" removed while the transfer runs: its temporary file went with it.
    const std::string content = Content(10'000);
    WhilePumping([&] {
        TSimConnection connection("127.0.0.1", FPort);
        connection.Send(BuildFileHeader("lane1", "pack.zip", std::to_string(content.size())));
        connection.Send(content.substr(0, 4'000));
        EXPECT_TRUE(WaitForIncompleteFile(FRoot / "temp"));
        fs::remove_all(FRoot / "temp");
        connection.Send(content.substr(4'000));
        connection.ShutdownWrite();
        EXPECT_TRUE(connection.WaitForClose(PumpPatience).Closed);
    });
    EXPECT_TRUE(TempNames().empty());

    // A target that is a folder.
    FRoot.MakeFolder("temp/folder.zip");
    EXPECT_TRUE(Send(Plan("folder.zip", content)).Closed);
    EXPECT_EQ(TempNames(), std::vector<std::string>{"folder.zip"});
    EXPECT_TRUE(fs::is_directory(FRoot / "temp/folder.zip"));

    EXPECT_EQ(TakeLines(),
              (Lines{"Start process header ", "Header processed: temp\\pack.zip size:10000",
                     "File not stored: temp\\pack.zip: No such file or directory",
                     "Start process header ", "Header processed: temp\\folder.zip size:10000",
                     "File not stored: temp\\folder.zip: Is a directory"}));

    // "temp" removed between transfers comes back with the next one.
    fs::remove_all(FRoot / "temp");
    EXPECT_TRUE(Send(Plan("pack.zip", content)).Closed);
    EXPECT_TRUE(Holds(FRoot / "temp/pack.zip", content));
}

TEST_F(ZipListenerTest, AFileNamedLikeAnotherTransfersTemporaryFileCorruptsNeither) {
    const std::string running = Content(8'000);
    const std::string intruder = Content(3'000).substr(11);
    WhilePumping([&] {
        TSimConnection connection("127.0.0.1", FPort);
        connection.Send(BuildFileHeader("lane1", "pack.zip", std::to_string(running.size())));
        connection.Send(running.substr(0, 1'000));
        EXPECT_TRUE(WaitForIncompleteFile(FRoot / "temp"));
        const std::string temporary = fs::directory_iterator(FRoot / "temp")->path().filename();
        EXPECT_FALSE(SendFileTransfer("127.0.0.1", FPort, Plan(temporary, intruder)).ClosedEarly);
        connection.Send(running.substr(1'000));
        connection.ShutdownWrite();
        EXPECT_TRUE(connection.WaitForClose(PumpPatience).Closed);
    });
    const std::vector<std::string> names = TempNames();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(Holds(FRoot.Path() / "temp" / names[0], intruder));
    EXPECT_FALSE(fs::exists(FRoot / "temp/pack.zip"));
    const Lines lines = TakeLines();
    EXPECT_EQ(lines.back(), "File not stored: temp\\pack.zip: No such file or directory");
}

TEST_F(ZipListenerTest, TheOneTempFolderIsPreparedAndTheLeftoversOfARunRemoved) {
    FReceiver.reset();
    fs::remove_all(FRoot / "temp");
    FRoot.WriteFile("Temp/incomplete_data.4711.0", "cut short by the end of a run");
    FRoot.WriteFile("Temp/kept.zip", "kept");
    FReceiver.emplace();
    ASSERT_TRUE(FReceiver->OpenZipChannel(0));
    FPort = FReceiver->ListeningPort();
    EXPECT_FALSE(fs::exists(FRoot / "temp"));
    EXPECT_TRUE(fs::is_directory(FRoot / "Temp"));
    EXPECT_EQ(ReadFile(FRoot / "Temp/kept.zip"), "kept");
    EXPECT_FALSE(fs::exists(FRoot / "Temp/incomplete_data.4711.0"));

    EXPECT_TRUE(Send(Plan("pack.zip", "zipped")).Closed);
    EXPECT_EQ(ReadFile(FRoot / "Temp/pack.zip"), "zipped");

    fs::remove_all(FRoot / "Temp");
    FReceiver.reset();
    FReceiver.emplace();
    EXPECT_TRUE(fs::is_directory(FRoot / "temp"));
}

TEST_F(ZipListenerTest, ClosingTheReceiverEndsItsTransfersWithoutStoringThem) {
    std::optional<TSimConnection> connection;
    WhilePumping([&] {
        connection.emplace("127.0.0.1", FPort);
        connection->Send(BuildFileHeader("lane1", "pack.zip", "1000"));
        connection->Send(Content(600));
        return WaitForIncompleteFile(FRoot / "temp");
    });
    FReceiver->CloseListener();
    EXPECT_FALSE(FReceiver->IsListening());
    EXPECT_EQ(FReceiver->ListeningPort(), 0);
    EXPECT_TRUE(TempNames().empty());
    EXPECT_TRUE(WhilePumping([&] { return connection->WaitForClose(PumpPatience).Closed; }));
    EXPECT_THROW(TSimConnection("127.0.0.1", FPort, std::chrono::seconds(2)), std::system_error);

    // Reopened, it takes transfers again; the destructor ends a running one the same way.
    ASSERT_TRUE(FReceiver->OpenZipChannel(0));
    FPort = FReceiver->ListeningPort();
    WhilePumping([&] {
        connection.emplace("127.0.0.1", FPort);
        connection->Send(BuildFileHeader("lane1", "pack.zip", "1000"));
        connection->Send(Content(600));
        return WaitForIncompleteFile(FRoot / "temp");
    });
    FReceiver.reset();
    EXPECT_TRUE(TempNames().empty());
    const Lines lines = TakeLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "File received :temp\\pack.zip"), 0);
}

TEST_F(ZipListenerTest, APortThatCannotBeOpenedIsReported) {
    TZipListenerNP6 second;
    EXPECT_FALSE(second.OpenZipChannel(FPort));
    EXPECT_FALSE(second.IsListening());
    EXPECT_FALSE(second.OpenZipChannel(70000));
    const std::string port = std::to_string(FPort);
    EXPECT_EQ(TakeLines(), (Lines{"Open port :" + port, "Error openinig port :" + port,
                                  "Open port :70000", "Error openinig port :70000"}));
    EXPECT_TRUE(FReceiver->IsListening());
}

TEST_F(ZipListenerTest, PosSimPushesAFileWithItsNameInTheCodePage) {
    const std::string content = Content(3'000);
    const std::string file = FRoot.WriteFile("outgoing/archive.bin", content);
    const auto run = [&](const char* wait) {
        QProcess simulator;
        simulator.start(PELK_BINARY_DIR "/tools/pos_sim/pos_sim",
                        {"--port", QString::number(FPort), "--file", QString::fromStdString(file),
                         "--name", "C:\\images\\été.zip", "--split", "250,700", "--wait", wait});
        EXPECT_TRUE(
            pelk_test::PumpUntil([&] { return simulator.state() == QProcess::NotRunning; }));
        EXPECT_EQ(simulator.exitCode(), 0) << simulator.readAllStandardError().toStdString();
        return simulator.readAllStandardOutput().toStdString();
    };
    EXPECT_EQ(run("100"), "header: 500 bytes\nfile: 3000 bytes\nclosed by the display\n");
    EXPECT_TRUE(Holds(FRoot / "temp/été.zip", content));
    EXPECT_EQ(run("10000"),
              "header: 500 bytes\nclosed by the display right after the header: it has the file "
              "already or refused the header\n");
    EXPECT_EQ(TakeLines(),
              (Lines{"Start process header ", "Header processed: temp\\été.zip size:3000",
                     "File received :temp\\été.zip", "Start process header ",
                     "Header processed: temp\\été.zip size:3000"}));
}

}  // namespace

// The NewPOS 6 file receiver over loopback, driven by pos_sim's file sender on a thread of its
// own while this thread runs the receiver's events.

#include "zip_listener_np6.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "clock.h"
#include "event_pump.h"
#include "file_transfer.h"
#include "free_space.h"
#include "heap_retention.h"
#include "log_file.h"
#include "log_lines.h"
#include "main_heap.h"
#include "paths.h"
#include "sim_connection.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;
using pelk_test::MainHeapPeakBytes;
using pelk_test::PumpPatience;
using pelk_test::ReadFile;
using pelk_test::WhilePumping;
using Lines = std::vector<std::string>;

// Bytes of every value, so that a byte lost, added or moved shows.
std::string Content(std::size_t size) {
    std::string content(size, '\0');
    // A linear congruential step in 32-bit unsigned arithmetic, wrapping mod 2^32; each byte takes
    // bits 16 to 23 of the state, so equal sizes give equal bytes and a shorter call gives a
    // prefix of a longer one.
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
    // The four-iterator std::mismatch stops at the shorter end, so when one string is a prefix of
    // the other the offset is the shorter length, e.g. 400 stored of 1000 expected reports offset
    // 400.
    const auto differ = std::mismatch(stored.begin(), stored.end(), content.begin(), content.end());
    return testing::AssertionFailure()
           << file << " holds " << stored.size() << " bytes, " << content.size()
           << " expected; they differ from offset " << (differ.first - stored.begin());
}

TFileTransferPlan Plan(std::string_view name, const std::string& content) {
    TFileTransferPlan plan;
    // The announced size is the decimal length of the content, so a transfer built here is
    // complete as announced.
    plan.Header = BuildFileHeader("lane1", name, std::to_string(content.size()));
    plan.Content = content;
    return plan;
}

// Waits for the display's close right after the header.
TFileTransferPlan Refused(std::string_view name, std::string_view size) {
    TFileTransferPlan plan;
    plan.Header = BuildFileHeader("lane1", name, size);
    // Content that, if it were ever written, would show up in temp, which callers check stays
    // empty or unchanged.
    plan.Content = "bytes that must not be stored";
    plan.HeaderWait = PumpPatience;
    return plan;
}

// Until the deadline, whether a temporary file of the receiver is in the folder.
bool WaitForIncompleteFile(const fs::path& folder) {
    // Polls every 5 ms; the error_code overload of directory_iterator yields no entries instead of
    // throwing while the folder is missing, so a removed folder just keeps the loop waiting.
    const auto deadline = std::chrono::steady_clock::now() + PumpPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
            // Matched by prefix only, so any suffix the receiver adds to the temporary name
            // counts.
            if (entry.path().filename().string().starts_with("incomplete_data"))
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Holds the receiver's worker before each of its steps until it is opened.
class TWorkerGate {
  public:
    // The hook captures this, so the gate must outlive every receiver given it; members are
    // destroyed in reverse order of declaration, so FReceiver goes before FGate.
    std::function<void()> Hook() {
        return [this] {
            std::unique_lock lock(FLock);
            // Bounded by PumpPatience, so a gate never opened delays each worker step by at most
            // that long; the predicate also covers an Open that came before the wait.
            FOpened.wait_for(lock, PumpPatience, [&] { return FOpen; });
        };
    }
    void Open() {
        {
            std::lock_guard lock(FLock);
            // Set under the lock so a waiter cannot test the flag and then miss the notify; it is
            // never reset, so once opened the gate passes every later step.
            FOpen = true;
        }
        FOpened.notify_all();
    }

  private:
    std::mutex FLock;
    std::condition_variable FOpened;
    bool FOpen = false;
};

// A program folder of its own with a running log writer and a receiver on a free port.
class ZipListenerTest : public testing::Test {
  protected:
    ZipListenerTest() {
        // The program folder is set before the writer and receiver exist, so their Debug and temp
        // folders lie under FRoot, where CurrentLines and TempNames look.
        SetProgramFolder(FRoot.Folder());
        FWriter.emplace();
        Restart(TZipListenerNP6::DefaultLimits());
        // Drops the lines logged while the port was opened, so each test starts with an empty log.
        TakeLines();
    }
    ~ZipListenerTest() override {
        // The gate is opened first so a held worker can run to its end; the receiver then goes
        // before the log writer.
        FGate.Open();
        FReceiver.reset();
        FWriter.reset();
    }

    // A new receiver with these limits in place of the running one.
    void Restart(TZipListenerNP6::TLimits limits) {
        // The old receiver is destroyed before the new one is made, so the two never run side by
        // side; port 0 asks for any free port, read back from ListeningPort.
        FReceiver.reset();
        FReceiver.emplace(std::move(limits));
        EXPECT_TRUE(FReceiver->OpenZipChannel(0));
        FPort = FReceiver->ListeningPort();
    }

    // Until the receiver has logged the line, pumping its events; a stored file is in place
    // before its line.
    bool WaitForLine(const std::string& line) {
        // PumpUntil runs the receiver's events and re-reads every log file on each poll of this
        // predicate.
        return pelk_test::PumpUntil([&] {
            const Lines lines = CurrentLines();
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        });
    }

    // The "binserver_" lines written so far and not taken yet.
    Lines CurrentLines() const {
        Lines lines;
        // With the error_code overload a missing Debug folder yields no lines; lines of several
        // binserver_ files are joined in the order the directory lists them.
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(FRoot / "Debug", error)) {
            if (entry.path().filename().string().starts_with("binserver_")) {
                const Lines texts = pelk_test::LogLineTexts(entry.path());
                lines.insert(lines.end(), texts.begin(), texts.end());
            }
        }
        return lines;
    }

    TFileTransferResult Send(const TFileTransferPlan& plan) {
        // SendFileTransfer blocks until the connection ends, so the receiver's events must keep
        // running meanwhile; WhilePumping hands back the send's result.
        return WhilePumping([&] { return SendFileTransfer("127.0.0.1", FPort, plan); });
    }

    // The "binserver_" lines written since the last call, without their time and thread.
    Lines TakeLines() {
        // The writer is ended before reading, so its files are complete and can be removed; the
        // fresh writer starts new files, so the next call sees only later lines.
        FWriter.reset();
        const Lines lines = CurrentLines();
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(FRoot / "Debug", error)) {
            if (entry.path().filename().string().starts_with("binserver_"))
                fs::remove(entry.path());
        }
        FWriter.emplace();
        return lines;
    }

    // The names in "temp", sorted.
    std::vector<std::string> TempNames() const {
        std::vector<std::string> names;
        // Without an error_code this iterator throws std::filesystem::filesystem_error if temp is
        // missing.
        for (const fs::directory_entry& entry : fs::directory_iterator(FRoot / "temp"))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    pelk_test::TTempFolder FRoot;
    TWorkerGate FGate;
    std::optional<TLogWriter> FWriter;
    std::optional<TZipListenerNP6> FReceiver;
    std::uint16_t FPort = 0;
};

TEST_F(ZipListenerTest, AFileIsStoredWholeUnderItsLastNameComponentAndNotTakenTwice) {
    // 200,000 bytes, so the file spans many writes and reads.
    const std::string content = Content(200'000);
    TFileTransferPlan plan = Plan("C:\\images\\pack.zip", content);
    // The header in three writes, the file in three more.
    plan.Splits = {120, 300, 700, 5'000, 90'000};
    plan.Delay = std::chrono::milliseconds(20);
    const TFileTransferResult sent = Send(plan);
    EXPECT_FALSE(sent.ClosedEarly);
    EXPECT_TRUE(sent.Closed);
    // The backslash-separated folders of the name are dropped: C:\images\pack.zip is stored as
    // temp\pack.zip.
    ASSERT_TRUE(WaitForLine("File received :temp\\pack.zip"));
    EXPECT_TRUE(Holds(FRoot / "temp/pack.zip", content));
    EXPECT_EQ(TempNames(), std::vector<std::string>{"pack.zip"});
    EXPECT_EQ(TakeLines(),
              (Lines{"Start process header ", "Header processed: temp\\pack.zip size:200000",
                     "File received :temp\\pack.zip"}));

    // The same file again: closed right after the header, the stored file untouched.
    const fs::file_time_type stamp =
        fs::last_write_time(FRoot / "temp/pack.zip") - std::chrono::hours(1);
    // Set an hour back, so any rewrite of the file would change its time and fail the equality
    // below.
    fs::last_write_time(FRoot / "temp/pack.zip", stamp);
    plan.HeaderWait = PumpPatience;
    // Same name and same size as the stored file: the receiver closes after the header, logging
    // the header but no File received line.
    EXPECT_TRUE(Send(plan).ClosedEarly);
    EXPECT_EQ(fs::last_write_time(FRoot / "temp/pack.zip"), stamp);
    EXPECT_TRUE(Holds(FRoot / "temp/pack.zip", content));
    EXPECT_EQ(TakeLines(),
              (Lines{"Start process header ", "Header processed: temp\\pack.zip size:200000"}));

    // A size that is not a number counts as 0: an empty file of that name is there already.
    FRoot.WriteFile("temp/empty.bin", "");
    EXPECT_TRUE(Send(Refused("empty.bin", "abc")).ClosedEarly);
    // The close means the empty file already present counts as that file, and it stays empty.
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
    // One past MaxFileSize, the smallest size this case expects to be refused.
    const std::string aboveBound = std::to_string(TZipListenerNP6::MaxFileSize + 1);
    // Refused: a .. component, a drive colon, an empty last component, control characters (logged
    // as ?), dax2_pending.txt in any case, six digits, a dash and eight or nine digits with .zip
    // in any case, a last component starting with a dot, blanks only, a negative size and a size
    // past MaxFileSize.
    const TCase cases[] = {
        {"..", "5", "Transfer refused: file name .."},
        {"a\\..", "5", "Transfer refused: file name a\\.."},
        {"a:", "5", "Transfer refused: file name a:"},
        {"C:\\images\\", "5", "Transfer refused: file name C:\\images\\"},
        {"bad\x01name.zip", "5", "Transfer refused: file name bad?name.zip"},
        {"line\nbreak.zip", "5", "Transfer refused: file name line?break.zip"},
        {"dax2_pending.txt", "5", "Transfer refused: file name dax2_pending.txt"},
        {"DAX2_PENDING.TXT", "5", "Transfer refused: file name DAX2_PENDING.TXT"},
        {"240101-12000001.zip", "5", "Transfer refused: file name 240101-12000001.zip"},
        {"240101-120000123.ZIP", "5", "Transfer refused: file name 240101-120000123.ZIP"},
        {".received.zip.tmp-1-0", "5", "Transfer refused: file name .received.zip.tmp-1-0"},
        {"C:\\in\\.x", "5", "Transfer refused: file name C:\\in\\.x"},
        {" ", "5", "Transfer refused: file name  "},
        {"   ", "5", "Transfer refused: file name    "},
        {"pack.zip", "-1", "Transfer refused: size -1"},
        {"pack.zip", aboveBound, "Transfer refused: size " + aboveBound},
    };
    for (const TCase& c : cases) {
        // Names the failing case, as one loop runs all sixteen.
        SCOPED_TRACE(c.Name + " " + c.Size);
        EXPECT_TRUE(Send(Refused(c.Name, c.Size)).ClosedEarly);
        // TakeLines after each case also clears the log, so each refusal is checked alone: the
        // start line and the refusal, never Header processed.
        EXPECT_EQ(TakeLines(), (Lines{"Start process header ", c.Refusal}));
        EXPECT_TRUE(TempNames().empty());
    }

    // A header without two separators.
    TFileTransferPlan plan = Refused("", "");
    // HeaderSize blanks with lane1|no-size.zip, 17 characters, over the start: a single | and no
    // size field.
    plan.Header = std::string(TZipListenerNP6::HeaderSize, ' ');
    plan.Header.replace(0, 17, "lane1|no-size.zip");
    EXPECT_TRUE(Send(plan).ClosedEarly);
    EXPECT_EQ(TakeLines(), (Lines{"Start process header ", "Transfer refused: header"}));
    EXPECT_TRUE(TempNames().empty());

    // Names only like the connector's own files are stored.
    for (const char* name :
         {"240101-1200001.zip", "x240101-12000001.zip", "dax2_pending.txt.bak"}) {
        EXPECT_FALSE(Send(Plan(name, "kept")).ClosedEarly);
        EXPECT_TRUE(WaitForLine("File received :temp\\" + std::string(name)));
        EXPECT_EQ(ReadFile(FRoot / ("temp/" + std::string(name))), "kept");
    }

    // A path that climbs out keeps only its last component.
    EXPECT_FALSE(Send(Plan("../x", "climbed")).ClosedEarly);
    ASSERT_TRUE(WaitForLine("File received :temp\\x"));
    EXPECT_EQ(ReadFile(FRoot / "temp/x"), "climbed");
    EXPECT_FALSE(fs::exists(FRoot / "x"));
}

TEST_F(ZipListenerTest, OnlyATransferOfExactlyTheAnnouncedSizeIsStored) {
    struct TCase {
        std::string Size;
        std::size_t Sent;
        std::string Incomplete;
    };
    // Fewer bytes than announced, more, and one byte for an announced 0; each logs bytes received
    // of bytes announced.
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
        // The connection ends after this many content bytes, which for 25 and 1 is more than the
        // announced size.
        plan.Cut = c.Sent;
        EXPECT_TRUE(Send(plan).Closed);
        // Waits until the worker is idle, so its last line and the state of temp are final before
        // they are checked.
        EXPECT_TRUE(FReceiver->WaitForWorker(PumpPatience));
        EXPECT_EQ(TakeLines(),
                  (Lines{"Start process header ", "Header processed: temp\\pack.zip size:" + c.Size,
                         c.Incomplete}));
        EXPECT_TRUE(TempNames().empty());
    }

    // A connection that ends inside its header stores nothing either.
    TFileTransferPlan plan = Plan("pack.zip", "abc");
    // Only 300 bytes of the header and no content: nothing is logged at all, not even the start
    // line, so logging waits for the whole header.
    plan.Header.resize(300);
    plan.Content.clear();
    EXPECT_TRUE(Send(plan).Closed);
    EXPECT_EQ(TakeLines(), Lines{});
    EXPECT_TRUE(TempNames().empty());

    // An empty file is a complete transfer of size 0.
    EXPECT_TRUE(Send(Plan("empty.zip", "")).Closed);
    ASSERT_TRUE(WaitForLine("File received :temp\\empty.zip"));
    EXPECT_EQ(TempNames(), std::vector<std::string>{"empty.zip"});
}

TEST_F(ZipListenerTest, TwoTransfersAtOnceAreBothStoredAndAnotherSizeIsReplaced) {
    // An older file of another size under the first name, which the transfer must replace.
    FRoot.WriteFile("temp/first.zip", "an older archive");
    const std::string first = Content(70'000);
    // Starting seven bytes in, so second is not a prefix of first and any mix-up of the two
    // streams shows in Holds.
    const std::string second = Content(50'000).substr(7);
    WhilePumping([&] {
        TSimConnection a("127.0.0.1", FPort);
        TSimConnection b("127.0.0.1", FPort);
        // Headers, halves and shutdowns alternate between the two connections, so both transfers
        // run at once; b shuts down first.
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
    ASSERT_TRUE(WaitForLine("File received :temp\\first.zip"));
    ASSERT_TRUE(WaitForLine("File received :temp\\second.zip"));
    EXPECT_TRUE(Holds(FRoot / "temp/first.zip", first));
    EXPECT_TRUE(Holds(FRoot / "temp/second.zip", second));
    EXPECT_EQ(TempNames(), (std::vector<std::string>{"first.zip", "second.zip"}));
    const Lines lines = TakeLines();
    // Exactly once each: neither transfer is stored twice.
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
        // Temp is removed only once the receiver has made its temporary file there, so the removal
        // takes that file with it.
        EXPECT_TRUE(WaitForIncompleteFile(FRoot / "temp"));
        fs::remove_all(FRoot / "temp");
        connection.Send(content.substr(4'000));
        connection.ShutdownWrite();
        EXPECT_TRUE(connection.WaitForClose(PumpPatience).Closed);
    });
    // The reason is the system's message for the failed store.
    ASSERT_TRUE(WaitForLine("File not stored: temp\\pack.zip: No such file or directory"));
    EXPECT_TRUE(TempNames().empty());

    // A target that is a folder.
    FRoot.MakeFolder("temp/folder.zip");
    // A folder stands where the file would go; the receiver reports it and leaves the folder as it
    // was.
    EXPECT_TRUE(Send(Plan("folder.zip", content)).Closed);
    ASSERT_TRUE(WaitForLine("File not stored: temp\\folder.zip: Is a directory"));
    EXPECT_EQ(TempNames(), std::vector<std::string>{"folder.zip"});
    EXPECT_TRUE(fs::is_directory(FRoot / "temp/folder.zip"));

    EXPECT_EQ(TakeLines(),
              (Lines{"Start process header ", "Header processed: temp\\pack.zip size:10000",
                     "File not stored: temp\\pack.zip: No such file or directory",
                     "Start process header ", "Header processed: temp\\folder.zip size:10000",
                     "File not stored: temp\\folder.zip: Is a directory"}));

    // "temp" removed between transfers comes back with the next one.
    fs::remove_all(FRoot / "temp");
    // Temp is made again for this transfer.
    EXPECT_TRUE(Send(Plan("pack.zip", content)).Closed);
    ASSERT_TRUE(WaitForLine("File received :temp\\pack.zip"));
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
        // At this point temp holds only the running transfer's temporary file, so the first entry
        // is its name.
        const std::string temporary = fs::directory_iterator(FRoot / "temp")->path().filename();
        // A second connection delivers a complete file under that very name while the first
        // transfer is still open.
        EXPECT_FALSE(SendFileTransfer("127.0.0.1", FPort, Plan(temporary, intruder)).ClosedEarly);
        connection.Send(running.substr(1'000));
        connection.ShutdownWrite();
        EXPECT_TRUE(connection.WaitForClose(PumpPatience).Closed);
    });
    // The running transfer is reported as not stored rather than stored with mixed bytes.
    ASSERT_TRUE(WaitForLine("File not stored: temp\\pack.zip: No such file or directory"));
    const std::vector<std::string> names = TempNames();
    ASSERT_EQ(names.size(), 1u);
    // One file is left, holding exactly the intruder's bytes, and pack.zip never appears.
    EXPECT_TRUE(Holds(FRoot.Path() / "temp" / names[0], intruder));
    EXPECT_FALSE(fs::exists(FRoot / "temp/pack.zip"));
    const Lines lines = TakeLines();
    EXPECT_EQ(lines.back(), "File not stored: temp\\pack.zip: No such file or directory");
}

TEST_F(ZipListenerTest, TheOneTempFolderIsPreparedAndTheLeftoversOfARunRemoved) {
    // The fixture's receiver is destroyed first, so the folder is prepared by the one made below.
    FReceiver.reset();
    fs::remove_all(FRoot / "temp");
    // Temp with a capital T, a different folder from temp on a case-sensitive filesystem.
    FRoot.WriteFile("Temp/incomplete_data.4711.0", "cut short by the end of a run");
    FRoot.WriteFile("Temp/kept.zip", "kept");
    // Found Temp is used as it stands: the leftover incomplete_data file is removed, kept.zip
    // stays, and no temp is made beside it.
    FReceiver.emplace();
    ASSERT_TRUE(FReceiver->OpenZipChannel(0));
    FPort = FReceiver->ListeningPort();
    EXPECT_FALSE(fs::exists(FRoot / "temp"));
    EXPECT_TRUE(fs::is_directory(FRoot / "Temp"));
    EXPECT_EQ(ReadFile(FRoot / "Temp/kept.zip"), "kept");
    EXPECT_FALSE(fs::exists(FRoot / "Temp/incomplete_data.4711.0"));

    EXPECT_TRUE(Send(Plan("pack.zip", "zipped")).Closed);
    ASSERT_TRUE(WaitForLine("File received :temp\\pack.zip"));
    // The log still names temp\pack.zip while the bytes land in Temp.
    EXPECT_EQ(ReadFile(FRoot / "Temp/pack.zip"), "zipped");

    fs::remove_all(FRoot / "Temp");
    FReceiver.reset();
    // With neither spelling present, construction alone makes temp.
    FReceiver.emplace();
    EXPECT_TRUE(fs::is_directory(FRoot / "temp"));
}

TEST_F(ZipListenerTest, ClosingTheReceiverEndsItsTransfersWithoutStoringThem) {
    std::optional<TSimConnection> connection;
    // Returns once the temporary file exists, so the transfer is in progress when the listener
    // closes.
    WhilePumping([&] {
        connection.emplace("127.0.0.1", FPort);
        connection->Send(BuildFileHeader("lane1", "pack.zip", "1000"));
        connection->Send(Content(600));
        return WaitForIncompleteFile(FRoot / "temp");
    });
    // Closing the listener also ends this transfer: the worker finishes, temp is empty and the
    // sender sees the close.
    FReceiver->CloseListener();
    EXPECT_FALSE(FReceiver->IsListening());
    EXPECT_EQ(FReceiver->ListeningPort(), 0);
    EXPECT_TRUE(FReceiver->WaitForWorker(PumpPatience));
    EXPECT_TRUE(TempNames().empty());
    EXPECT_TRUE(WhilePumping([&] { return connection->WaitForClose(PumpPatience).Closed; }));
    // Connecting to the old port now fails with std::system_error; the 2 s timeout bounds the
    // attempt.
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
    // Destroying the receiver mid-transfer removes its temporary file and logs no File received.
    FReceiver.reset();
    EXPECT_TRUE(TempNames().empty());
    const Lines lines = TakeLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "File received :temp\\pack.zip"), 0);
}

TEST_F(ZipListenerTest, APortThatCannotBeOpenedIsReported) {
    // A second receiver with default limits, beside the fixture's.
    TZipListenerNP6 second;
    // The port is held by the fixture's receiver, so opening fails; each attempt logs its open and
    // its error line.
    EXPECT_FALSE(second.OpenZipChannel(FPort));
    EXPECT_FALSE(second.IsListening());
    // 70000 is above 65535, the largest TCP port.
    EXPECT_FALSE(second.OpenZipChannel(70000));
    const std::string port = std::to_string(FPort);
    EXPECT_EQ(TakeLines(), (Lines{"Open port :" + port, "Error openinig port :" + port,
                                  "Open port :70000", "Error openinig port :70000"}));
    // The failures leave the fixture's receiver listening.
    EXPECT_TRUE(FReceiver->IsListening());
}

TEST_F(ZipListenerTest, PosSimPushesAFileWithItsNameInTheCodePage) {
    const std::string content = Content(3'000);
    const std::string file = FRoot.WriteFile("outgoing/archive.bin", content);
    // Runs pos_sim as a separate process, pumping events until it exits, and returns its standard
    // output; a nonzero exit prints its error output.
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
    // The first run sends the whole file; its output counts a 500-byte header and the 3000 content
    // bytes.
    EXPECT_EQ(run("100"), "header: 500 bytes\nfile: 3000 bytes\nclosed by the display\n");
    ASSERT_TRUE(WaitForLine("File received :temp\\été.zip"));
    EXPECT_TRUE(Holds(FRoot / "temp/été.zip", content));
    // The file now exists with the same size, so the second run, with the longer wait, sees the
    // close right after the header.
    EXPECT_EQ(run("10000"),
              "header: 500 bytes\nclosed by the display right after the header: it has the file "
              "already or refused the header\n");
    EXPECT_EQ(TakeLines(),
              (Lines{"Start process header ", "Header processed: temp\\été.zip size:3000",
                     "File received :temp\\été.zip", "Start process header ",
                     "Header processed: temp\\été.zip size:3000"}));
}

TEST_F(ZipListenerTest, ConnectionsAboveTheCapAreClosedAtOnceWhileTheOthersDeliver) {
    constexpr std::size_t Cap = TZipListenerNP6::MaxConnections;
    WhilePumping([&] {
        std::vector<std::unique_ptr<TSimConnection>> held;
        for (std::size_t i = 0; i < Cap; ++i) {
            held.push_back(std::make_unique<TSimConnection>("127.0.0.1", FPort));
            held.back()->Send(BuildFileHeader("lane1", "f" + std::to_string(i) + ".bin", "2"));
        }
        // One more from the same address is closed at once, while the held ones are still open.
        TSimConnection refused("127.0.0.1", FPort);
        EXPECT_TRUE(refused.WaitForClose(PumpPatience).Closed);
        for (const auto& connection : held) {
            // Exactly the 2 announced bytes, so each held transfer completes.
            connection->Send("ok");
            connection->ShutdownWrite();
            EXPECT_TRUE(connection->WaitForClose(PumpPatience).Closed);
        }
    });
    EXPECT_TRUE(WaitForLine("Connection refused: too many connections from 127.0.0.1"));
    for (std::size_t i = 0; i < Cap; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        EXPECT_TRUE(WaitForLine("File received :temp\\" + name)) << name;
        EXPECT_EQ(ReadFile(FRoot / ("temp/" + name)), "ok");
    }
    // The finished connections no longer count.
    EXPECT_FALSE(Send(Plan("after.bin", "later")).ClosedEarly);
    EXPECT_TRUE(WaitForLine("File received :temp\\after.bin"));
    const Lines lines = TakeLines();
    // The refusal is logged once, for the one connection past the cap.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "Connection refused: too many connections from 127.0.0.1"),
              1);
}

TEST_F(ZipListenerTest, ASilentConnectionIsClosedAfterTheIdleLimitOnTheProgramClock) {
    // The program clock is replaced by a manual one for this scope, so only Advance moves the
    // receiver's time.
    TManualClock clock(Clock().Now());
    const TScopedClock useClock(clock);
    // A 16 KiB bound on queued bytes, far below the 300 KiB sent below, so the held worker leaves
    // most of them unread.
    constexpr std::size_t Bound = 16 * 1024;
    TZipListenerNP6::TLimits limits = TZipListenerNP6::DefaultLimits();
    limits.QueuedBytes = Bound;
    limits.WorkerGate = FGate.Hook();
    Restart(std::move(limits));
    const std::string held = Content(300 * 1024);
    const std::string late = "abc";
    const std::string closedLine = "Connection closed: nothing received for 60 s from 127.0.0.1";
    std::optional<TSimConnection> silent;
    std::optional<TSimConnection> lateHeader;
    std::optional<TSimConnection> heldBack;
    WhilePumping([&] {
        silent.emplace("127.0.0.1", FPort);
        lateHeader.emplace("127.0.0.1", FPort);
        heldBack.emplace("127.0.0.1", FPort);
        // The worker is held, so the bytes it was handed stay above the bound.
        heldBack->Send(BuildFileHeader("lane1", "held.bin", std::to_string(held.size() + 1)));
        heldBack->Send(held);
    });
    // The queue at the bound shows the receiver read the held bytes up to there.
    ASSERT_TRUE(pelk_test::PumpUntil([&] { return FReceiver->QueuedBytes() >= Bound; }));

    // At 59 s none has reached the 60 s limit; the header sent now counts as activity on
    // lateHeader.
    clock.Advance(std::chrono::seconds(59));
    WhilePumping([&] {
        lateHeader->Send(BuildFileHeader("lane2", "late.bin", std::to_string(late.size())));
    });
    ASSERT_TRUE(WaitForLine("Header processed: temp\\late.bin size:3"));
    const Lines before = CurrentLines();
    EXPECT_EQ(std::count(before.begin(), before.end(), closedLine), 0);

    // At 60 s only silent is closed; heldBack has sent nothing new since the start either, yet it
    // is kept while its bytes wait on the receiver.
    clock.Advance(std::chrono::seconds(1));
    ASSERT_TRUE(WaitForLine(closedLine));
    EXPECT_TRUE(WhilePumping([&] { return silent->WaitForClose(PumpPatience).Closed; }));

    // The other two were kept: released, the worker stores both.
    FGate.Open();
    WhilePumping([&] {
        lateHeader->Send(late);
        lateHeader->ShutdownWrite();
        heldBack->Send("!");
        heldBack->ShutdownWrite();
        EXPECT_TRUE(lateHeader->WaitForClose(PumpPatience).Closed);
        EXPECT_TRUE(heldBack->WaitForClose(PumpPatience).Closed);
    });
    EXPECT_TRUE(WaitForLine("File received :temp\\late.bin"));
    EXPECT_TRUE(WaitForLine("File received :temp\\held.bin"));
    EXPECT_TRUE(Holds(FRoot / "temp/held.bin", held + "!"));
    EXPECT_EQ(ReadFile(FRoot / "temp/late.bin"), late);
    const Lines lines = TakeLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), closedLine), 1);
}

TEST_F(ZipListenerTest, TheSizesOfTransfersInProgressAndTheFreeSpaceBoundANewHeader) {
    // 1000 bytes above the reserve at first; the lambda reads this variable by reference, so later
    // assignments change what the receiver sees.
    std::uint64_t freeSpace = FreeSpaceReserve + 1'000;
    TZipListenerNP6::TLimits limits = TZipListenerNP6::DefaultLimits();
    limits.BytesInProgress = 900;
    limits.FreeSpace = [&](const std::string& path) {
        // Every query must be for a path under this test's program folder.
        EXPECT_TRUE(path.starts_with(FRoot.Folder())) << path;
        return freeSpace;
    };
    Restart(std::move(limits));

    const std::string first = Content(600);
    std::optional<TSimConnection> running;
    WhilePumping([&] {
        running.emplace("127.0.0.1", FPort);
        running->Send(BuildFileHeader("lane1", "first.bin", "600"));
        running->Send(first.substr(0, 100));
    });
    ASSERT_TRUE(WaitForLine("Header processed: temp\\first.bin size:600"));
    // 600 in progress plus 301 is 901, above the 900 limit, so the header is refused.
    EXPECT_TRUE(Send(Refused("second.bin", "301")).ClosedEarly);
    EXPECT_TRUE(WaitForLine("Transfer refused: size 301"));

    WhilePumping([&] {
        running->Send(first.substr(100));
        running->ShutdownWrite();
        EXPECT_TRUE(running->WaitForClose(PumpPatience).Closed);
    });
    ASSERT_TRUE(WaitForLine("File received :temp\\first.bin"));
    // Once stored, the first file no longer counts, so the same 301 now fits.
    EXPECT_EQ(FReceiver->BytesInProgress(), 0);
    const std::string second = Content(301);
    EXPECT_FALSE(Send(Plan("second.bin", second)).ClosedEarly);
    ASSERT_TRUE(WaitForLine("File received :temp\\second.bin"));
    EXPECT_TRUE(Holds(FRoot / "temp/second.bin", second));
    TakeLines();

    // Above the free space less the reserve nothing is written; at it the file is stored.
    freeSpace = FreeSpaceReserve + 500;
    EXPECT_TRUE(Send(Refused("third.bin", "501")).ClosedEarly);
    EXPECT_FALSE(Send(Plan("fourth.bin", Content(500))).ClosedEarly);
    ASSERT_TRUE(WaitForLine("File received :temp\\fourth.bin"));
    // Below the reserve even a 1-byte file is refused.
    freeSpace = FreeSpaceReserve - 1;
    EXPECT_TRUE(Send(Refused("fifth.bin", "1")).ClosedEarly);
    EXPECT_EQ(
        TakeLines(),
        (Lines{"Start process header ", "Transfer refused: size 501", "Start process header ",
               "Header processed: temp\\fourth.bin size:500", "File received :temp\\fourth.bin",
               "Start process header ", "Transfer refused: size 1"}));
    // third.bin and fifth.bin were never written.
    EXPECT_EQ(TempNames(), (std::vector<std::string>{"first.bin", "fourth.bin", "second.bin"}));
}

TEST_F(ZipListenerTest, AHeldWorkerHoldsNeitherTheGuiThreadNorTheSendersBeyondTheBound) {
    constexpr std::size_t Bound = 64 * 1024;
    TZipListenerNP6::TLimits limits = TZipListenerNP6::DefaultLimits();
    limits.QueuedBytes = Bound;
    limits.WorkerGate = FGate.Hook();
    Restart(std::move(limits));
    const std::string big = Content(2 * 1024 * 1024);
    const std::string small = Content(1'000);
    // The largest QueuedBytes seen on any poll; noteQueued returns false, so as a predicate it
    // never ends a pump alone.
    std::size_t mostQueued = 0;
    const auto noteQueued = [&] {
        mostQueued = std::max(mostQueued, FReceiver->QueuedBytes());
        return false;
    };

    std::optional<TSimConnection> bigSender;
    std::optional<TSimConnection> smallSender;
    // The big sender runs on its own thread because its send blocks once the receiver stops
    // reading; the jthread joins on scope exit if an assertion returns early.
    std::jthread sending([&] {
        bigSender.emplace("127.0.0.1", FPort);
        bigSender->Send(BuildFileHeader("lane1", "big.bin", std::to_string(big.size())));
        // Blocks while the receiver holds the sender back; goes on once the worker runs.
        bigSender->Send(big, PumpPatience);
        bigSender->ShutdownWrite();
    });
    // The bytes flow up to the bound although the worker has written nothing.
    ASSERT_TRUE(
        pelk_test::PumpUntil([&] { return noteQueued() || FReceiver->QueuedBytes() >= Bound; }));
    WhilePumping([&] {
        smallSender.emplace("127.0.0.1", FPort);
        smallSender->Send(BuildFileHeader("lane2", "small.bin", std::to_string(small.size())));
        smallSender->Send(small);
        smallSender->ShutdownWrite();
    });
    // The small transfer's header is handled while the worker is held, so the event loop is not
    // stalled by it.
    ASSERT_TRUE(WaitForLine("Header processed: temp\\small.bin size:1000"));
    bool fired = false;
    // A 20 ms timer that fires shows the event loop still runs other work.
    QTimer::singleShot(std::chrono::milliseconds(20), [&] { fired = true; });
    EXPECT_TRUE(pelk_test::PumpUntil([&] { return noteQueued() || fired; }));
    // Samples the queue for the whole 200 ms, as noteQueued never ends the pump; the result is
    // ignored.
    pelk_test::PumpUntil(noteQueued, std::chrono::milliseconds(200));
    // The check allows two read buffers past the bound for reads already under way.
    EXPECT_LE(mostQueued, Bound + 2 * TZipListenerNP6::ReadBufferSize);
    // Nothing reaches the target while the worker is held.
    EXPECT_FALSE(fs::exists(FRoot / "temp/big.bin"));

    FGate.Open();
    // Samples the queue while waiting, then checks the content as soon as the line appears.
    const auto storedAtItsLine = [&](const std::string& name, const std::string& content) {
        EXPECT_TRUE(pelk_test::PumpUntil([&] {
            noteQueued();
            const Lines lines = CurrentLines();
            return std::find(lines.begin(), lines.end(), "File received :temp\\" + name) !=
                   lines.end();
        }));
        EXPECT_TRUE(Holds(FRoot / ("temp/" + name), content));
    };
    storedAtItsLine("small.bin", small);
    storedAtItsLine("big.bin", big);
    sending.join();
    EXPECT_LE(mostQueued, Bound + 2 * TZipListenerNP6::ReadBufferSize);
    EXPECT_EQ(FReceiver->BytesInProgress(), 0);
    // Both counters are back to zero once both files are stored.
    EXPECT_EQ(FReceiver->QueuedBytes(), 0u);
}

// Behind a slow disk the receiver queues up to its bound of read bytes. The GUI thread's heap
// keeps what it took, so a queue served from it would stay resident for the display's life, in
// free blocks that a later transfer may or may not fill; and a buffer kept for the next transfer
// would stay resident as far as the fullest step so far had filled it.
TEST_F(ZipListenerTest, BytesQueuedBehindAHeldWorkerGrowNoHeapAndGoBackOnceTheFileIsStored) {
    LimitHeapRetention();
    TZipListenerNP6::TLimits limits = TZipListenerNP6::DefaultLimits();
    limits.WorkerGate = FGate.Hook();
    Restart(std::move(limits));
    // More than MaxQueuedBytes, so the queue reaches its bound while the rest is still in flight.
    const std::string big = Content(TZipListenerNP6::MaxQueuedBytes + OwnPagesFrom);
    const std::size_t heapBefore = MainHeapPeakBytes();
    // mallinfo2's hblkhd is glibc's total of bytes in mmap-allocated blocks, taken before the
    // transfer.
    const std::size_t ownPagesBefore = mallinfo2().hblkhd;

    std::jthread sending([&] {
        EXPECT_FALSE(SendFileTransfer("127.0.0.1", FPort, Plan("big.bin", big)).ClosedEarly);
    });
    ASSERT_TRUE(pelk_test::PumpUntil(
        [&] { return FReceiver->QueuedBytes() >= TZipListenerNP6::MaxQueuedBytes; }));
    // Growth of the main heap's peak while the queue is at its bound, compared with OwnPagesFrom
    // below.
    const std::size_t heapGrown = MainHeapPeakBytes() - heapBefore;
    FGate.Open();
    ASSERT_TRUE(WaitForLine("File received :temp\\big.bin"));
    sending.join();
    ASSERT_TRUE(FReceiver->WaitForWorker(PumpPatience));
    EXPECT_TRUE(Holds(FRoot / "temp/big.bin", big));
    EXPECT_LT(heapGrown, OwnPagesFrom)
        << "the queue grew the heap by " << heapGrown / 1024 << " KiB";
    // After storing, the mapped blocks are back to at most their earlier total, so no queue buffer
    // is kept for a later transfer.
    EXPECT_LE(mallinfo2().hblkhd, ownPagesBefore)
        << "kept after the transfer: " << (mallinfo2().hblkhd - ownPagesBefore) / 1024 << " KiB";
}

}  // namespace

/*
 * Tests TDax2Server end to end over loopback sockets: frames go in through SendDax2Frame or a raw
 * TSimConnection, and the tests check the replies, the files in the receive folder Temp and the
 * extract folder Data, the pending list dax2_pending.txt and the lines of the day's
 * Dax2Communication log. The fixture points the program folder at a fresh temporary folder and
 * installs a manual clock, so archive names and the worker's extraction passes follow
 * FClock.Advance instead of real time. Log must come last in a test, because it destroys the
 * connector and the log writer before reading the file.
 */
#include "dax2_server.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "atomic_file.h"
#include "clock.h"
#include "date_time.h"
#include "date_utils.h"
#include "dax2_client.h"
#include "free_space.h"
#include "log_file.h"
#include "log_lines.h"
#include "paths.h"
#include "pending_archives.h"
#include "private_mounts.h"
#include "process_state.h"
#include "sim_connection.h"
#include "temp_folder.h"
#include "test_zip.h"
#include "text_utils.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pelk_test::ReadFile;
using pelk_test::TTempFolder;

// The reply bytes the connector sends once it has stored a frame; tests compare replies against
// them byte for byte.
constexpr const char* Acknowledged = "\x4F\x03";
// The test's moment, and the name stem of the archives received in its second.
const TDateTime Moment{std::chrono::sys_days{2024y / 5 / 6}.time_since_epoch() + 10h + 20min + 30s};
// Moment written in the yymmdd-hhnnss form; a two-digit counter follows it, so the first archive
// of this second is 240506-10203001.zip.
const std::string Stem = "240506-102030";

// Polls every 10 ms and checks done once more after the deadline, so a condition met during the
// last sleep still counts.
template <typename Done>
bool WaitUntil(Done done, std::chrono::milliseconds patience = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    return done();
}

// Every file name in the folder, hidden ones too.
std::set<std::string> NamesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Builds the archive in a temporary folder and returns its bytes, which the tests send as a frame
// payload.
std::string ZipBytes(const std::vector<pelk_test::TZipEntry>& entries) {
    const TTempFolder folder;
    pelk_test::WriteTestZip(folder / "package.zip", entries);
    return ReadFile(folder / "package.zip");
}

std::vector<std::string> LinesIn(const std::string& logFile) {
    return pelk_test::LogLineTexts(logFile);
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A connector over a program folder of its own, on the test's clock.
class Dax2ServerTest : public testing::Test {
  protected:
    // Set before any connector exists, so its log and folders land under FSite.
    Dax2ServerTest() { SetProgramFolder(FSite.Folder()); }

    // Each connector is asked for port 0, and the tests reach it on whatever Port() then reports.
    TDax2Server& Start(int verbosity = 5, TFreeSpaceQuery freeSpace = FreeSpaceAt) {
        FServer =
            std::make_unique<TDax2Server>(0, FSite / "Data", FSite / "Temp", std::move(freeSpace));
        FServer->SetDebugVerbosity(verbosity);
        return *FServer;
    }

    std::uint16_t Port() const { return static_cast<std::uint16_t>(FServer->Port()); }

    TDax2SendResult Send(std::string_view payload, TDax2SendPlan plan = {}) {
        // Every send waits up to 3 s for the reply, whatever ReplyWait the plan carried.
        plan.ReplyWait = 3s;
        return SendDax2Frame("127.0.0.1", Port(), payload, plan);
    }

    // Sends an archive, waits until the connector has queued it and returns its name.
    std::string SendArchive(std::string_view payload) {
        const std::string pending = FSite / "Temp/dax2_pending.txt";
        // The list only grows while the worker has not run, so a longer file means a new name was
        // appended.
        const std::size_t before = ReadFile(pending).size();
        EXPECT_EQ(Send(payload).Reply, Acknowledged);
        EXPECT_TRUE(WaitUntil([&] { return ReadFile(pending).size() > before; }));
        // The list ends with a line break: its last name is the piece before the last.
        const std::vector<std::string> names = SplitString(ReadFile(pending), '\n');
        // For "a.zip\nb.zip\n" the split gives a.zip, b.zip and an empty piece, and index size - 2
        // picks b.zip; fewer than two pieces means nothing was queued.
        return names.size() < 2 ? "" : FSite / ("Temp/" + names[names.size() - 2]);
    }

    // The name of an archive received now with the counter.
    std::string Received(int counter) const {
        const TDateTimeParts now = DecodeDateTime(Clock().Now());
        char name[32];
        // Built from the current clock, so after FClock moves, the name follows the new second.
        std::snprintf(name, sizeof name, "Temp/%s-%02d%02d%02d%02d.zip",
                      DateToYYMMDD(Clock().Now()).c_str(), now.Hour, now.Minute, now.Second,
                      counter);
        return FSite / name;
    }

    std::string LogFile() const {
        return FSite / ("Debug/Dax2Communication_" + DateToYYMMDD(Moment) + ".log");
    }

    // The connector's log lines; stops the connector and the log writer.
    std::vector<std::string> Log() {
        // The connector goes first so that its closing line, Instance destroyed!, is written
        // before the writer ends.
        FServer.reset();
        FLog.reset();
        return LinesIn(LogFile());
    }

    // Waits until the connector has logged the line this often.
    bool WaitForLine(const std::string& line, long times = 1) {
        // Rereads the whole log on each poll; only exact matches count toward times.
        return WaitUntil([&] {
            const std::vector<std::string> lines = LinesIn(LogFile());
            return std::count(lines.begin(), lines.end(), line) >= times;
        });
    }

    // Moves the clock past the worker's interval and waits until the queue is empty.
    bool RunPass() {
        // One millisecond more than 10 s; the queue is empty once the worker has taken every
        // pending archive, whether it applied it or refused it.
        FClock.Advance(10001ms);
        return WaitUntil([&] { return ReadFile(FSite / "Temp/dax2_pending.txt").empty(); });
    }

    TTempFolder FSite;
    TManualClock FClock{Moment};
    TScopedClock FClockScope{FClock};
    std::unique_ptr<TLogWriter> FLog = std::make_unique<TLogWriter>();
    std::unique_ptr<TDax2Server> FServer;
};

TEST_F(Dax2ServerTest, AnEmptyFrameIsAcknowledgedAndStoredUnderTheCurrentSecond) {
    for (const int verbosity : {1, 5}) {
        SCOPED_TRACE(verbosity);
        TTempFolder site;
        // Each round gets its own site and log writer, so the two verbosities log to separate
        // files.
        SetProgramFolder(site.Folder());
        FLog.reset();
        FLog = std::make_unique<TLogWriter>();
        // Built directly instead of through Start so that it uses this round's site.
        FServer = std::make_unique<TDax2Server>(0, site / "Data", site / "Temp");
        FServer->SetDebugVerbosity(verbosity);
        const std::string port = std::to_string(Port());
        TDax2SendPlan plan;
        plan.Identifier = "ABCDEFGH";
        EXPECT_EQ(Send("", plan).Reply, Acknowledged);
        const std::string archive = site / ("Temp/" + Stem + "01.zip");
        // The archive is queued after the reply.
        EXPECT_TRUE(WaitUntil(
            [&] { return ReadFile(site / "Temp/dax2_pending.txt") == Stem + "01.zip\n"; }));
        EXPECT_TRUE(fs::is_regular_file(archive));
        // An empty payload still yields a file, of zero bytes.
        EXPECT_EQ(fs::file_size(archive), 0u);

        FServer.reset();
        FLog.reset();
        const std::vector<std::string> lines =
            LinesIn(site / ("Debug/Dax2Communication_" + DateToYYMMDD(Moment) + ".log"));
        // Verbosity 1 keeps only the creation and destruction lines; 5 adds each step of the
        // frame.
        if (verbosity == 1) {
            EXPECT_EQ(lines,
                      (std::vector<std::string>{"Instance created and activated on port " + port,
                                                "Instance destroyed!"}));
        } else {
            EXPECT_EQ(lines, (std::vector<std::string>{
                                 "Instance created and activated on port " + port,
                                 "IdString received: ABCDEFGH", "Size received: 0",
                                 "Data size received: 0", "Response OK sent!",
                                 "Archive received: " + archive, "Instance destroyed!"}));
        }
    }
}

TEST_F(Dax2ServerTest, ArchivesOfOneSecondGetTheirOwnCountersAndNoneIsOverwritten) {
    Start();
    TSimConnection connection("127.0.0.1", Port());
    // Both frames arrive in one write, so the connector must split them by their lengths and
    // acknowledge each.
    connection.Send(Dax2Frame("FIRST", "first") + Dax2Frame("SECOND", "second"));
    std::string replies;
    // Replies may arrive in pieces, so bytes are gathered until both acknowledgements, four bytes,
    // are in.
    ASSERT_TRUE(WaitUntil([&] {
        replies += connection.WaitForAnswer(100ms).Bytes;
        return replies.size() >= 4;
    }));
    EXPECT_EQ(replies, std::string(Acknowledged) + Acknowledged);
    EXPECT_EQ(ReadFile(Received(1)), "first");
    EXPECT_EQ(ReadFile(Received(2)), "second");

    // Two concurrent senders in the same second must take counters 3 and 4 without overwriting
    // each other; which one gets which is not fixed, hence the sets.
    std::vector<std::jthread> senders;
    std::atomic<int> acknowledged{0};
    for (const char* payload : {"third", "fourth"}) {
        senders.emplace_back([&, payload] {
            if (Send(payload).Reply == Acknowledged)
                ++acknowledged;
        });
    }
    // Clearing joins the jthreads, so both sends have ended before the count is read.
    senders.clear();
    EXPECT_EQ(acknowledged, 2);
    EXPECT_EQ((std::set<std::string>{ReadFile(Received(3)), ReadFile(Received(4))}),
              (std::set<std::string>{"third", "fourth"}));
    EXPECT_EQ(ReadFile(Received(1)), "first");
}

TEST_F(Dax2ServerTest, ALengthOf256InSeveralWritesIsOneFileStoredBeforeTheReply) {
    Start();
    std::string payload;
    for (int i = 0; i < 256; ++i)
        payload += static_cast<char>(i);
    // The four bytes after the 8-byte identifier field carry the length, most significant byte
    // first: 256 is 00 00 01 00.
    EXPECT_EQ(Dax2Frame("ID", payload).substr(8, 4), std::string("\x00\x00\x01\x00", 4));
    TDax2SendPlan plan;
    // The frame reaches the connector in pieces cut at these offsets, 20 ms apart; one
    // acknowledgement and one file show that they were joined.
    plan.Splits = {3, 10, 12, 100, 200};
    plan.Delay = 20ms;
    EXPECT_EQ(Send(payload, plan).Reply, Acknowledged);
    // Reading right after the reply shows that the file was written before the acknowledgement.
    EXPECT_EQ(ReadFile(Received(1)), payload);
    EXPECT_FALSE(fs::exists(Received(2)));
}

TEST_F(Dax2ServerTest, AFrameThatDoesNotCompleteGetsNoReplyAndLeavesNoFile) {
    struct TCase {
        const char* Name;
        TDax2SendPlan Plan;
        std::string Line;
    };
    // Closing after 10 bytes ends inside the 12-byte header before any length is read, so this
    // case logs nothing to check.
    TCase inHeader{"in the header", {}, ""};
    inHeader.Plan.CloseAfter = 10;
    TCase inPayload{
        "in the payload", {}, "Size mismatch, packet dropped! Expected: 256, received: 100 "};
    // 112 bytes are the 12-byte header and 100 of the 256 payload bytes, hence "received: 100" in
    // the line.
    inPayload.Plan.CloseAfter = 112;
    TCase tooLarge{"too large", {}, "Size too large, packet refused! Expected: 268435457 "};
    // One byte over MaxPacketSize, refused on the length alone.
    tooLarge.Plan.Length = TDax2Server::MaxPacketSize + 1;

    Start();
    for (const TCase& test : {inHeader, inPayload, tooLarge}) {
        SCOPED_TRACE(test.Name);
        const TDax2SendResult result = Send(std::string(256, 'x'), test.Plan);
        EXPECT_EQ(result.Reply, "");
        EXPECT_TRUE(result.Closed);
        // Only the pending list remains: no partial or staging file is left in the receive folder.
        EXPECT_EQ(NamesIn(FSite / "Temp"), std::set<std::string>{"dax2_pending.txt"});
    }
    const std::vector<std::string> lines = Log();
    EXPECT_TRUE(Contains(lines, inPayload.Line));
    EXPECT_TRUE(Contains(lines, tooLarge.Line));
    // Lengths are read in the payload and too-large cases only, one Size received line and one
    // refusal each; the header case closes before its length.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.starts_with("Size"); }),
              4)
        << "two lengths read and their two refusals";
}

TEST_F(Dax2ServerTest, ArchivesAreExtractedAtThePassAfterTheIntervalAndHostileOnesWriteNothing) {
    TDax2Server& server = Start();
    std::atomic<int> packages{0};
    server.SetOnNewPackage([&](TDax2Server& sender) {
        EXPECT_EQ(&sender, &server);
        ++packages;
    });
    const std::string items =
        ZipBytes({pelk_test::ZipFile("Items.xml", "<items/>", ZIP_CM_DEFLATE)});
    const std::string itemsArchive = SendArchive(items);
    EXPECT_EQ(itemsArchive, Received(1));
    // 9 s is short of the interval, so after a grace period the data must still be absent.
    FClock.Advance(9s);
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(fs::exists(FSite / "Data/Items.xml"));
    ASSERT_TRUE(RunPass());
    EXPECT_EQ(ReadFile(FSite / "Data/Items.xml"), "<items/>");
    EXPECT_EQ(packages, 1);

    // Two entries that declare 2.5 GiB each: refused before a byte is read.
    const std::uint64_t quarterOf10GiB = 5ull * 512 * 1024 * 1024;
    const std::string bomb =
        ZipBytes({pelk_test::ZipRaw("a.bin", ZIP_CM_DEFLATE, "never read", quarterOf10GiB, 0),
                  pelk_test::ZipRaw("b.bin", ZIP_CM_DEFLATE, "never read", quarterOf10GiB, 0)});
    const std::string bombArchive = SendArchive(bomb);
    ASSERT_TRUE(RunPass());
    EXPECT_EQ(NamesIn(FSite / "Data"), std::set<std::string>{"Items.xml"});

    // outside.txt lies next to Data, where the entry ../outside.txt would land from Data.
    FSite.WriteFile("outside.txt", "kept");
    const std::string hostile = ZipBytes({pelk_test::ZipFile("fine.txt", "f", ZIP_CM_STORE),
                                          pelk_test::ZipFile("../outside.txt", "x", ZIP_CM_STORE)});
    const std::string hostileArchive = SendArchive(hostile);
    ASSERT_TRUE(RunPass());
    EXPECT_EQ(ReadFile(FSite / "outside.txt"), "kept");
    // fine.txt comes before the bad entry yet is not written either: the whole archive is refused.
    EXPECT_FALSE(fs::exists(FSite / "Data/fine.txt"));
    // The callback has fired only for the archive that was applied.
    EXPECT_EQ(packages, 1);
    // Received archives stay.
    EXPECT_EQ(ReadFile(itemsArchive), items);
    EXPECT_EQ(ReadFile(hostileArchive), hostile);

    const std::vector<std::string> lines = Log();
    EXPECT_TRUE(Contains(lines, "Archive " + itemsArchive + " processed succesfully."));
    EXPECT_TRUE(Contains(lines, "Fail processing archive " + hostileArchive));
    EXPECT_TRUE(Contains(lines,
                         "Fail reason: entry \"../outside.txt\": path leads out of the "
                         "target folder"));
    EXPECT_TRUE(Contains(lines, "Fail processing archive " + bombArchive));
    EXPECT_TRUE(Contains(lines,
                         "Fail reason: Archive refused: 5368709120 bytes declared, above the "
                         "limit of 4294967296 bytes"));
}

TEST_F(Dax2ServerTest, AcknowledgedArchivesOutliveARestartAndAreAppliedOnce) {
    Start();
    SendArchive(ZipBytes({pelk_test::ZipFile("a.txt", "a", ZIP_CM_STORE)}));
    // Destroying the connector before any pass leaves the archive on the list, which the next
    // Start reads back.
    FServer.reset();
    EXPECT_EQ(ReadFile(FSite / "Temp/dax2_pending.txt"), Stem + "01.zip\n");

    Start();
    ASSERT_TRUE(RunPass());
    EXPECT_EQ(ReadFile(FSite / "Data/a.txt"), "a");

    // Applied archives are not applied again after the next start.
    FSite.WriteFile("Data/a.txt", "changed");
    FServer.reset();
    Start();
    SendArchive(ZipBytes({pelk_test::ZipFile("b.txt", "b", ZIP_CM_STORE)}));
    ASSERT_TRUE(RunPass());
    EXPECT_EQ(ReadFile(FSite / "Data/b.txt"), "b");
    EXPECT_EQ(ReadFile(FSite / "Data/a.txt"), "changed");
}

TEST_F(Dax2ServerTest, DestroyWithAConnectionInMidFrameReturnsPromptlyAndLeavesNoFile) {
    Start();
    TSimConnection connection("127.0.0.1", Port());
    // 112 bytes stop 100 bytes into a 1000-byte payload, so the connector is mid-payload.
    connection.Send(Dax2Frame("PARTIAL", std::string(1000, 'x')).substr(0, 112));
    // A name starting with .received is the staging file, showing that the payload was being
    // written when the connector is destroyed.
    ASSERT_TRUE(WaitUntil([&] {
        const std::set<std::string> names = NamesIn(FSite / "Temp");
        return std::any_of(names.begin(), names.end(),
                           [](const std::string& name) { return name.starts_with(".received"); });
    }));
    const auto before = std::chrono::steady_clock::now();
    FServer.reset();
    // Destruction must not wait for the peer to send the rest or to close.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    EXPECT_EQ(NamesIn(FSite / "Temp"), std::set<std::string>{"dax2_pending.txt"});
    const TSimAnswer answer = connection.WaitForClose(2s);
    EXPECT_EQ(answer.Bytes, "");
    EXPECT_TRUE(answer.Closed);
    const std::vector<std::string> lines = Log();
    // A frame cut off by shutdown is not reported as a size mismatch.
    EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("Size mismatch");
    }));
}

TEST_F(Dax2ServerTest, APortInUseCannotBeTaken) {
    Start();
    // Binding the port that FServer already holds throws std::system_error.
    EXPECT_THROW(TDax2Server(FServer->Port(), FSite / "Data", FSite / "Temp"), std::system_error);
}

// The receive folder becomes read-only in a private mount namespace of a child process, where
// even root cannot write; the child runs the connector and a client.
TEST(Dax2ServerStorageTest, AnArchiveThatCannotBeStoredIsNotAcknowledged) {
    const TTempFolder site;
    const std::string receive = site.MakeFolder("Temp");
    // The lambda runs in a child process and its return value becomes the exit code;
    // NoPrivateMounts tells the parent that no such namespace was available.
    const int exitCode = pelk_test::RunInPrivateMounts([&] {
        if (!pelk_test::MountReadOnly(receive))
            return pelk_test::NoPrivateMounts;
        SetProgramFolder(site.Folder());
        int failures = 0;
        {
            const TLogWriter log;
            TDax2Server server(0, site / "Data", receive);
            server.SetDebugVerbosity(5);
            TDax2SendPlan plan;
            plan.ReplyWait = 3s;
            const TDax2SendResult result =
                SendDax2Frame("127.0.0.1", static_cast<std::uint16_t>(server.Port()), "zip", plan);
            // Each check adds one failure: a reply came, the connection stayed open, or a file
            // appeared.
            failures += result.Reply.empty() ? 0 : 1;
            failures += result.Closed ? 0 : 1;
            failures += fs::is_empty(receive) ? 0 : 1;
        }
        return failures;
    });
    if (exitCode == pelk_test::NoPrivateMounts)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(exitCode, 0);
    // The log lies under site/Debug, outside the read-only mount, so the parent reads what the
    // child wrote.
    const std::vector<std::string> lines =
        LinesIn(site / ("Debug/Dax2Communication_" + DateToYYMMDD(Clock().Now()) + ".log"));
    EXPECT_TRUE(Contains(lines, "Archive not stored, packet dropped! Read-only file system"));
    EXPECT_FALSE(Contains(lines, "Response OK sent!"));
}

TEST_F(Dax2ServerTest, APeerThatClosesAfterTheIdentifierLeavesItsLineAndNoLength) {
    Start();
    TSimConnection connection("127.0.0.1", Port());
    connection.Send("ABCDEFGH");
    // Half-closing after the 8-byte identifier ends the frame before its length.
    connection.ShutdownWrite();
    EXPECT_TRUE(connection.WaitForClose(3s).Closed);
    const std::vector<std::string> lines = Log();
    EXPECT_TRUE(Contains(lines, "IdString received: ABCDEFGH"));
    EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("Size received: ");
    }));
}

TEST_F(Dax2ServerTest, AFrameLongerThanTheFreeSpaceLessTheReserveIsDroppedUnread) {
    std::vector<std::string> asked;
    std::mutex askedLock;
    // The query reports 100 bytes above the reserve and records every path it is asked about.
    Start(5, [&](const std::string& path) {
        std::lock_guard lock(askedLock);
        asked.push_back(path);
        return FreeSpaceReserve + 100;
    });
    const std::string receivePath = FServer->ReceivePath;
    // 101 bytes exceed the 100 left above the reserve, so the frame is dropped before its payload
    // is read, as the missing "Data size received: 101" line shows.
    const TDax2SendResult refused = Send(std::string(101, 'x'));
    EXPECT_EQ(refused.Reply, "");
    EXPECT_TRUE(refused.Closed);
    EXPECT_EQ(NamesIn(FSite / "Temp"), std::set<std::string>{"dax2_pending.txt"});
    // Exactly 100 bytes fit.
    EXPECT_EQ(Send(std::string(100, 'y')).Reply, Acknowledged);
    EXPECT_EQ(ReadFile(Received(1)), std::string(100, 'y'));
    const std::vector<std::string> lines = Log();
    EXPECT_TRUE(Contains(lines, "Archive not stored, packet dropped! not enough free space"));
    EXPECT_FALSE(Contains(lines, "Data size received: 101"));
    // One query per frame, both for the receive folder.
    EXPECT_EQ(asked, std::vector<std::string>(2, receivePath));
}

// 64 connections are held in mid-frame; the 65th is refused while they all still deliver.
TEST_F(Dax2ServerTest, ConnectionsAboveTheCapAreClosedAtOnceUntilOthersEnd) {
    Start();
    const std::string identifier = "HOLDING!";
    std::vector<std::unique_ptr<TSimConnection>> held;
    // Each connection sends only its identifier and then holds its slot.
    for (std::size_t i = 0; i < TDax2Server::MaxConnections; ++i) {
        held.push_back(std::make_unique<TSimConnection>("127.0.0.1", Port()));
        held.back()->Send(identifier);
    }
    ASSERT_TRUE(WaitForLine("IdString received: " + identifier, TDax2Server::MaxConnections));

    // One more than MaxConnections is closed at once and logged.
    TSimConnection refused("127.0.0.1", Port());
    EXPECT_TRUE(refused.WaitForClose(3s).Closed);
    EXPECT_TRUE(WaitForLine("Connection refused: too many connections from 127.0.0.1"));

    // The rest of the frame, length and payload, without the identifier already sent.
    const std::string frame = Dax2Frame(identifier, "z").substr(identifier.size());
    for (const auto& connection : held) {
        connection->Send(frame);
        EXPECT_EQ(connection->WaitForAnswer(3s).Bytes, Acknowledged);
    }
    held.clear();
    // The connections' threads notice the closes in their own time.
    EXPECT_TRUE(WaitUntil([&] {
        try {
            return Send("after").Reply == Acknowledged;
        } catch (const std::system_error&) {
            return false;
        }
    }));
}

TEST_F(Dax2ServerTest, ConnectionsThatEndReleaseTheirSocketsWithoutAnotherConnection) {
    Start();
    // Counted once the connector runs, so its listening socket is already included.
    const std::size_t descriptors = pelk_test::OpenDescriptorCount();
    const std::string identifier = "CLOSING!";
    std::vector<std::unique_ptr<TSimConnection>> peers;
    for (int i = 0; i < 8; ++i) {
        peers.push_back(std::make_unique<TSimConnection>("127.0.0.1", Port()));
        peers.back()->Send(identifier);
    }
    ASSERT_TRUE(WaitForLine("IdString received: " + identifier, 8));
    // Closing the peers must free the connector's sockets without a further connection arriving.
    peers.clear();
    // At most: the worker's first sweep of its folders may still have held one open.
    EXPECT_TRUE(WaitUntil([&] { return pelk_test::OpenDescriptorCount() <= descriptors; }))
        << pelk_test::OpenDescriptorCount() << " descriptors open, " << descriptors << " before";
}

// Three connections on the program clock: one silent, one that sends its identifier late and
// one that waits for the worker's queue while a pass runs.
TEST_F(Dax2ServerTest, OnlyAConnectionSilentForTheIdleLimitWhileItsBytesAreAwaitedIsClosed) {
    TDax2Server& server = Start();
    std::mutex gateLock;
    std::condition_variable gate;
    bool inPass = false;
    bool released = false;
    // Blocks the worker's pass until release, holding it open while the other connections act.
    server.SetOnNewPackage([&](TDax2Server&) {
        std::unique_lock lock(gateLock);
        inPass = true;
        gate.notify_all();
        gate.wait(lock, [&] { return released; });
    });
    const auto release = [&] {
        std::lock_guard lock(gateLock);
        released = true;
        gate.notify_all();
    };
    SendArchive(ZipBytes({pelk_test::ZipFile("a.txt", "a", ZIP_CM_STORE)}));
    // Past the interval; the pass starts and blocks in the callback.
    FClock.Advance(10001ms);
    {
        std::unique_lock lock(gateLock);
        ASSERT_TRUE(gate.wait_for(lock, 5s, [&] { return inPass; }));
    }
    TSimConnection queued("127.0.0.1", Port());
    queued.Send(Dax2Frame("QUEUED!!", "q"));
    // The reply comes before queueing, so queued is acknowledged and then waits on the blocked
    // worker.
    EXPECT_EQ(queued.WaitForAnswer(3s).Bytes, Acknowledged);

    TSimConnection silent("127.0.0.1", Port());
    silent.Send("SILENT!!");
    TSimConnection late("127.0.0.1", Port());
    ASSERT_TRUE(WaitForLine("IdString received: SILENT!!"));
    // silent has now been quiet for 59 s; late sends its identifier only now.
    FClock.Advance(59s);
    late.Send("LATE!!!!");
    ASSERT_TRUE(WaitForLine("IdString received: LATE!!!!"));
    // Another 2 s puts silent at 61 s, over the 60 s limit, while late is at 2 s and queued waits
    // on the worker instead of on bytes.
    FClock.Advance(2s);

    ASSERT_TRUE(WaitForLine("Connection closed: nothing received for 60 s from 127.0.0.1"));
    EXPECT_TRUE(silent.WaitForClose(3s).Closed);
    // late can still finish its frame after silent was closed.
    late.Send(Dax2Frame("LATE!!!!", "l").substr(8));
    EXPECT_EQ(late.WaitForAnswer(3s).Bytes, Acknowledged);
    release();
    // Once the pass is released, queued is served again and its second frame is acknowledged.
    queued.Send(Dax2Frame("QUEUED!!", "again"));
    EXPECT_EQ(queued.WaitForAnswer(3s).Bytes, Acknowledged);
    const std::vector<std::string> lines = Log();
    // Only silent was closed for idleness.
    EXPECT_EQ(std::count_if(
                  lines.begin(), lines.end(),
                  [](const std::string& line) { return line.starts_with("Connection closed: "); }),
              1);
}

// A child process that stays until the test ends it, so that its id names a running process.
class THeldChild {
  public:
    // The child blocks in pause until the destructor's SIGKILL; waitpid then reaps it.
    THeldChild() : FPid(::fork()) {
        if (FPid == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    ~THeldChild() {
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
    }
    THeldChild(const THeldChild&) = delete;
    THeldChild& operator=(const THeldChild&) = delete;
    pid_t Pid() const { return FPid; }

  private:
    pid_t FPid;
};

// The id of a process that has ended.
std::uint64_t EndedProcess() {
    // The child exits at once and is reaped, so the returned id belonged to a process that has
    // ended.
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return static_cast<std::uint64_t>(pid);
}

TEST_F(Dax2ServerTest, StagingFilesOfEndedProcessesAreRemovedAtTheStart) {
    const THeldChild running;
    const std::uint64_t ended = EndedProcess();
    const std::uint64_t own = static_cast<std::uint64_t>(::getpid());
    // Staging names carry their writer's process id; files of an ended process are leftovers, even
    // in a subfolder of Data.
    const std::string endedPayload =
        FSite.WriteFile("Temp/" + StagingFileName("received.zip", ended, 0), "cut");
    const std::string endedEntry =
        FSite.WriteFile("Data/sub/" + StagingFileName("items.xml", ended, 3), "cut");
    // Kept: staging files of this process and of the running child, one reached only through a
    // symlink, and files that are not staging files.
    const std::set<std::string> kept = {
        FSite.WriteFile("Temp/" + StagingFileName("received.zip", own, 1), "own"),
        FSite.WriteFile(
            "Temp/" + StagingFileName("received.zip", static_cast<std::uint64_t>(running.Pid()), 2),
            "running"),
        FSite.WriteFile("outside/" + StagingFileName("page.html", ended, 4), "behind a link"),
        FSite.WriteFile("Temp/.keep", ""),
        FSite.WriteFile("Temp/dax2_pending.txt", ""),
        FSite.WriteFile("Temp/" + Stem + "01.zip", "archive"),
    };
    // The link makes outside appear as Data/linked; its staging file survives, so the sweep does
    // not follow it.
    fs::create_directory_symlink(FSite / "outside", FSite / "Data/linked");

    Start();
    // The sweep runs after Start, so the test waits for the removals.
    ASSERT_TRUE(WaitUntil([&] { return !fs::exists(endedPayload) && !fs::exists(endedEntry); }));
    for (const std::string& file : kept)
        EXPECT_TRUE(fs::exists(file)) << file;
    const std::vector<std::string> lines = Log();
    std::vector<std::string> removed;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(removed),
                 [](const std::string& line) { return line.starts_with("Leftover removed: "); });
    EXPECT_EQ(std::set<std::string>(removed.begin(), removed.end()),
              (std::set<std::string>{"Leftover removed: " + endedPayload,
                                     "Leftover removed: " + endedEntry}));
    // Exactly two removal lines, one per leftover.
    EXPECT_EQ(removed.size(), 2u);
}

}  // namespace

/*
 * Tests the logging functions. V_LogFile and V_LogFileWithHeader only post lines, which a running
 * TLogWriter writes to one file per category and day in the log folder under the program folder.
 * sync_log::V_LogFile writes at once instead. LogFileTest points the program folder at a temporary
 * folder and installs a manual clock, so every time stamp and file name comes from the time the
 * test sets. Stopping or destroying the writer drains what was posted, and most tests read the
 * files only after that.
 */
#include "log_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "clock.h"
#include "paths.h"
#include "temp_folder.h"

namespace {

using pelk_test::ReadFile;
using pelk_test::TTempFolder;

// The result of TryEncodeDateTime is dereferenced without a check, so the date given must be
// valid.
TDateTime At(int y, int m, int d, int h, int n, int s, int ms) {
    return *TryEncodeDateTime({y, m, d, h, n, s, ms});
}

// Any trailing text without CR LF fails the expectation and is dropped, so every test also checks
// that each line ends with CR LF.
std::vector<std::string> Lines(const std::string& content) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        const std::size_t end = content.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "every line ends with CR LF";
        if (end == std::string::npos)
            break;
        lines.push_back(content.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

class LogFileTest : public testing::Test {
  protected:
    // FClock is declared before FScopedClock, so the clock exists when FScopedClock is built from
    // it.
    LogFileTest() : FClock(At(2026, 12, 12, 14, 30, 5, 123)), FScopedClock(FClock) {
        SetProgramFolder(FRoot.Folder());
    }

    std::string LogFile(const std::string& name) const {
        return ReadFile(FRoot.Path() / "Debug" / name);
    }

    TTempFolder FRoot;
    TManualClock FClock;
    TScopedClock FScopedClock;
};

TEST_F(LogFileTest, QueuedLinesAndHeadersHaveTheirFormats) {
    {
        TLogWriter writer;
        V_LogFile("Errors_", "first");
        V_LogFileWithHeader("NP3_", "message", "Logfile created by PELK ver 1.0");
        V_LogFileWithHeader("NP3_", "alone", "");
        V_LogFile("Errors_", "two\r\nlines");
        FClock.SetNow(At(2026, 12, 12, 23, 59, 59, 999));
        V_LogFile("Errors_", "last of the day");
    }
    const std::string tid = std::to_string(gettid());
    EXPECT_EQ(
        Lines(LogFile("Errors_261212.log")),
        (std::vector<std::string>{"143005123 [" + tid + "] first", "143005123 [" + tid + "] two",
                                  "lines", "235959999 [" + tid + "] last of the day"}));
    EXPECT_EQ(Lines(LogFile("NP3_261212.log")),
              (std::vector<std::string>{"143005123 Logfile created by PELK ver 1.0",
                                        "143005123 [" + tid + "] message",
                                        "143005123 [" + tid + "] alone"}));
}

// Posts made while no writer runs are dropped, not kept for the next writer.
TEST_F(LogFileTest, NothingIsLoggedWithoutARunningWriter) {
    V_LogFile("Errors_", "before");
    {
        TLogWriter writer;
        V_LogFile("Errors_", "during");
    }
    V_LogFile("Errors_", "after");
    const std::vector<std::string> lines = Lines(LogFile("Errors_261212.log"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("during"), std::string::npos);
}

// Each line must match the pattern whole, so no two lines were mixed together. For each thread the
// numbers must run 0, 1, 2 and on, so each thread's order survived the shared queue, and the count
// shows that no line was lost.
TEST_F(LogFileTest, LinesOfManyThreadsAreAllWrittenWholeAndInOrder) {
    constexpr int Threads = 8;
    constexpr int PerThread = 1000;
    {
        TLogWriter writer;
        std::vector<std::jthread> threads;
        for (int t = 0; t < Threads; ++t) {
            threads.emplace_back([t] {
                for (int i = 0; i < PerThread; ++i) {
                    V_LogFile("Load_", "thread " + std::to_string(t) + " line " +
                                           std::to_string(i) + " " + std::string(40, 'x'));
                }
            });
        }
    }  // the writer drains everything at stop
    const std::regex pattern(R"(143005123 \[\d+\] thread (\d) line (\d+) x{40})");
    std::map<int, int> next;
    int count = 0;
    for (const std::string& line : Lines(LogFile("Load_261212.log"))) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, pattern)) << line;
        const int thread = std::stoi(match[1]);
        EXPECT_EQ(std::stoi(match[2]), next[thread]++) << "order of thread " << thread;
        ++count;
    }
    EXPECT_EQ(count, Threads * PerThread);
}

// A folder stands where the day's file would be, so that write fails. The marker's category is
// posted after it, so once the marker is on disk the failed line has been tried and dropped.
// Removing the folder then lets the next line in.
TEST_F(LogFileTest, AnUnwritableFileLosesItsLinesAndTheWriterGoesOn) {
    const std::filesystem::path blocked = FRoot.Path() / "Debug" / "Errors_261212.log";
    std::filesystem::create_directories(blocked);
    TLogWriter writer;
    V_LogFile("Errors_", "lost");
    V_LogFile("Marker_", "written after the lost line");
    // Lines are written in posting order: once the marker is there, the lost line was tried.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (LogFile("Marker_261212.log").empty() && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(LogFile("Marker_261212.log").empty());
    std::filesystem::remove(blocked);
    V_LogFile("Errors_", "kept");
    writer.Stop();
    const std::vector<std::string> lines = Lines(LogFile("Errors_261212.log"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("kept"), std::string::npos);
}

// Every number here has two digits, so all lines are the same length. With a five-digit thread id
// a line is 66 characters plus CR LF, 68 bytes, and 1000 / 68 lets 14 lines in before the limit
// line. Other categories keep growing, here 10 lines plus one, a later writer still sees the full
// file, and a new day starts a new file.
TEST_F(LogFileTest, AFileStopsGrowingAtTheSizeLimitUntilTheDateChanges) {
    constexpr std::uint64_t Limit = 1000;
    const std::string tid = std::to_string(gettid());
    const auto line = [&](int number) {
        return "143005123 [" + tid + "] line " + std::to_string(number) + " " +
               std::string(40, 'x');
    };
    {
        TLogWriter writer(TLogWriter::DefaultCapacity, Limit);
        for (int i = 10; i < 60; ++i) {
            V_LogFile("Flood_", line(i).substr(line(i).find("line")));
            if (i % 5 == 0)
                V_LogFile("Other_", "other " + std::to_string(i));
        }
        writer.Stop();
    }
    {
        // Past the limit even a short line stays out, in a later batch and a later writer.
        TLogWriter writer(TLogWriter::DefaultCapacity, Limit);
        V_LogFile("Flood_", "short");
        V_LogFile("Other_", "still written");
        writer.Stop();
        FClock.SetNow(At(2026, 12, 13, 0, 0, 0, 0));
        TLogWriter nextDay(TLogWriter::DefaultCapacity, Limit);
        V_LogFile("Flood_", "a new day");
    }

    // The 2 is the CR LF that ends each line.
    const std::size_t lineSize = line(10).size() + 2;
    const std::size_t fitting = Limit / lineSize;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < fitting; ++i)
        expected.push_back(line(10 + static_cast<int>(i)));
    expected.push_back("143005123 [" + tid + "] " + std::string(TLogWriter::FileSizeLimitLine));
    const std::vector<std::string> flood = Lines(LogFile("Flood_261212.log"));
    ASSERT_EQ(flood.size(), expected.size());
    EXPECT_EQ(flood.front(), expected.front());
    EXPECT_EQ(flood[fitting - 1], expected[fitting - 1]);
    // The writer's thread writes the limit line with its own thread id.
    EXPECT_NE(flood.back().find(TLogWriter::FileSizeLimitLine), std::string::npos);

    const std::vector<std::string> other = Lines(LogFile("Other_261212.log"));
    ASSERT_EQ(other.size(), 11u) << "another category grows on";
    EXPECT_NE(other.back().find("still written"), std::string::npos);
    const std::vector<std::string> nextDay = Lines(LogFile("Flood_261213.log"));
    ASSERT_EQ(nextDay.size(), 1u);
    EXPECT_NE(nextDay[0].find("a new day"), std::string::npos);
}

// An existing lower-case folder is used as it is, and no capitalised second folder is made.
TEST_F(LogFileTest, AnExistingLowerCaseFolderIsTheLogFolder) {
    std::filesystem::create_directories(FRoot.Path() / "debug");
    {
        TLogWriter writer;
        V_LogFile("Errors_", "here");
    }
    EXPECT_EQ(LogPath(), FRoot.Folder() + "debug/");
    EXPECT_FALSE(std::filesystem::exists(FRoot.Path() / "Debug"));
    EXPECT_EQ(Lines(ReadFile(FRoot.Path() / "debug" / "Errors_261212.log")).size(), 1u);
}

// The first writer creates the file with the spelling "Exceptions". Later spellings in other
// letter cases append to that file, so the folder keeps a single entry.
TEST_F(LogFileTest, CategoriesThatDifferOnlyInLetterCaseShareTheFileOfTheDay) {
    {
        TLogWriter writer;
        V_LogFile("Exceptions", "first");
        writer.Stop();
    }
    {
        TLogWriter writer;
        V_LogFile("exceptions", "second");
        V_LogFile("EXCEPTIONS", "third");
    }
    const std::vector<std::string> lines = Lines(LogFile("Exceptions261212.log"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[2].ends_with("] third"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FRoot.Path() / "Debug"),
                            std::filesystem::directory_iterator()),
              1);
}

// Starting a writer makes no folder. The first line written creates it, and Stop waits for that
// write.
TEST_F(LogFileTest, TheFolderIsMadeOnTheFirstWriteOnly) {
    TLogWriter writer;
    EXPECT_FALSE(std::filesystem::exists(FRoot.Path() / "Debug"));
    V_LogFile("Errors_", "x");
    writer.Stop();
    EXPECT_TRUE(std::filesystem::is_directory(FRoot.Path() / "Debug"));
}

// With 28 days kept, the two files removed are the one a day older than the range and notes.log.
// old.txt, the hidden file and the folder stay. A negative count of days then removes every file
// of the named category, today's too, and leaves other categories alone.
TEST_F(LogFileTest, PurgeKeepsTheLastDaysOfEveryCategory) {
    // Today is 12 December 2026: keeping 28 days keeps 261114 and drops 261113.
    for (const char* name : {"Errors_261212.log", "Errors_261114.log", "Errors_261113.log",
                             "notes.log", "X_261201.LOG", "old.txt", ".Hidden_200101.log"}) {
        FRoot.WriteFile(std::string("Debug/") + name, "x");
    }
    FRoot.MakeFolder("Debug/Folder_200101.log");
    EXPECT_EQ(PurgeLogFiles("", 28), 2);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(FRoot.Path() / "Debug")) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".Hidden_200101.log", "Errors_261114.log",
                                              "Errors_261212.log", "Folder_200101.log",
                                              "X_261201.LOG", "old.txt"}));

    EXPECT_EQ(PurgeLogFiles("Errors_", -1), 2);
    EXPECT_TRUE(std::filesystem::exists(FRoot.Path() / "Debug" / "X_261201.LOG"));
}

// The file is made read-only first. The synchronous call clears that and appends at once with no
// writer running. Its line has no thread id, and the UTF-8 text is converted to the ANSI code
// page, one byte for the accented letter.
TEST_F(LogFileTest, TheSynchronousWriterAppendsAnsiLinesAtOnce) {
    FRoot.WriteFile("Debug/CarDetector_261212.log", "earlier\r\n");
    std::filesystem::permissions(FRoot.Path() / "Debug" / "CarDetector_261212.log",
                                 std::filesystem::perms::owner_read);
    sync_log::V_LogFile("CarDetector_", "Cr\u00E8me");
    EXPECT_EQ(LogFile("CarDetector_261212.log"), "earlier\r\n143005123 Cr\xE8me\r\n");
    const auto perms =
        std::filesystem::status(FRoot.Path() / "Debug" / "CarDetector_261212.log").permissions();
    EXPECT_NE(perms & std::filesystem::perms::owner_write, std::filesystem::perms::none)
        << "the read-only attribute is cleared before writing";
}

// True means failure. A path that runs through a plain file cannot get its folder, while missing
// nested folders are created.
TEST(ForceLogFolderTest, ResultIsTrueOnlyWhenCreatingFailed) {
    TTempFolder root;
    EXPECT_FALSE(ForceLogFolder(root / "a/b/c/file.log"));
    EXPECT_TRUE(std::filesystem::is_directory(root.Path() / "a/b/c"));
    root.WriteFile("plain", "x");
    EXPECT_TRUE(ForceLogFolder(root / "plain/sub/file.log"));
}

}  // namespace

#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

// Dated log files: one file per category and day in the "Debug" folder beside the program,
// named category + "yymmdd" + ".log". The queued calls format the line on the caller's thread
// and hand it to the one writer thread, so no caller ever waits for the disk.

// Log folder: the program folder's "Debug/", whatever the letter case of an existing one.
std::string LogPath();

// Line "hhnnsszzz [thread id] text" into the category's file of today. Always 0; never throws.
int V_LogFile(std::string_view prefix, std::string_view text);
// The same, preceded in the same file by the line "hhnnsszzz header" when header is not empty.
int V_LogFileWithHeader(std::string_view prefix, std::string_view text, std::string_view header);

void AddTextInFile(std::string_view line, std::string_view fileName);
void AddTextInFileWithHeader(std::string_view line, std::string_view header,
                             std::string_view fileName);
// Queues the header line (with its own time stamp) when there is one, then the line. Does
// nothing while no TLogWriter runs.
void QueueLogLine(std::string_view line, std::string_view fileName, std::string_view header);

// Creates the folder of fileName with its missing parents. True only when that failed with an
// exception, as the callers of the original expected; they ignore it.
bool ForceLogFolder(std::string_view fileName);

// Deletes the ".log" files of the category in the log folder whose names do not end in one of
// the dates today, today - 1 day, ..., today - keepDays (every one of them when keepDays is
// below 0); returns how many it counted as deleted, failed deletions included.
int PurgeLogFiles(std::string_view prefix, int keepDays);

// The one queued writer of the program: created first in main and destroyed last; tests run
// their own. While it runs, queued lines are appended in posting order by its thread.
class TLogWriter {
  public:
    static constexpr std::size_t DefaultCapacity = 100'000;
    static constexpr std::chrono::milliseconds DefaultDrainLimit{2000};
    // One file (a category's file of one day) stops growing at this size, so that nothing a
    // peer sends can fill the disk through the logs.
    static constexpr std::uint64_t DefaultFileSizeLimit = 256ull * 1024 * 1024;
    // Written once into a file that reached the limit; its later lines are dropped.
    static constexpr std::string_view FileSizeLimitLine =
        "Log file size limit reached, further lines of today dropped";

    explicit TLogWriter(std::size_t capacity = DefaultCapacity,
                        std::uint64_t fileSizeLimit = DefaultFileSizeLimit);
    // Stops taking lines, writes what is queued for at most the drain limit, drops the rest.
    ~TLogWriter();
    TLogWriter(const TLogWriter&) = delete;
    TLogWriter& operator=(const TLogWriter&) = delete;

    void Stop(std::chrono::milliseconds drainLimit = DefaultDrainLimit);

  private:
    struct TLogRequest {
        std::string FileName;
        std::string LogText;
    };

    friend void QueueLogLine(std::string_view, std::string_view, std::string_view);
    // Queues the texts for one file; a full queue drops a text rather than make the caller wait.
    void Post(std::string_view fileName, std::initializer_list<std::string_view> texts);
    void Run(std::stop_token stop);
    void WriteBatch(std::deque<TLogRequest>& batch, std::chrono::steady_clock::time_point deadline);
    // Appends the whole lines of chunk that keep the file within the limit; when one does not,
    // the limit line follows them and the file takes no more lines. A file found at the limit
    // already takes none either.
    void AppendWithinLimit(const std::string& fileName, std::string_view chunk);

    const std::size_t FCapacity;
    const std::uint64_t FFileSizeLimit;
    // Files that reached the limit; only the writer's thread uses it.
    std::set<std::string> FFullFiles;
    std::mutex FLock;
    std::condition_variable_any FWake;
    std::deque<TLogRequest> FQueue;
    std::chrono::steady_clock::time_point FDrainDeadline;
    std::jthread FThread;
};

// The simpler writer: appends "hhnnsszzz text" at once from the calling thread, in the "ANSI"
// code page. The car detector and rwd_module use it.
namespace sync_log {
int V_LogFile(std::string_view topic, std::string_view msg);
// Any failure loses the line without a report.
void AddTextInFile(std::string_view text, std::string_view fileName);
}  // namespace sync_log

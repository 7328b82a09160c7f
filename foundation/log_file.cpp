#include "log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <shared_mutex>
#include <stdexcept>
#include <vector>

#include "clock.h"
#include "code_page.h"
#include "date_utils.h"
#include "file_search.h"
#include "file_utils.h"
#include "paths.h"
#include "text_case.h"

namespace {

// The running writer, if any. Shared while a line is posted, exclusive while the writer
// starts or stops, so that no line is posted to a writer that is going away.
std::shared_mutex RunningLock;
TLogWriter* Running = nullptr;

std::mutex LogPathLock;
std::string LogPathProgramFolder;
std::string LogPathValue;

std::string FormatTime(const TDateTimeParts& t) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d%02d%03d", t.Hour, t.Minute, t.Second, t.Millisecond);
    return text;
}

std::string LogFileName(std::string_view prefix, TDateTime now) {
    return LogPath() + std::string(prefix) + DateToYYMMDD(now) + ".log";
}

int OpenForAppend(const std::string& fileName) {
    return ::open(fileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool AppendToFile(const std::string& fileName, std::string_view bytes) {
    const int fd = OpenForAppend(fileName);
    if (fd < 0)
        return false;
    const bool ok = WriteAll(fd, bytes);
    ::close(fd);
    return ok;
}

// "hhnnsszzz [thread id] text", the form of every queued line.
std::string LogLine(TDateTime now, std::string_view text) {
    return FormatTime(DecodeDateTime(now)) + " [" + std::to_string(gettid()) + "] " +
           std::string(text);
}

}  // namespace

std::string LogPath() {
    // "Debug/" (the logs) and "debug/" (the adapters' message copies) are one folder: resolve
    // it once per program folder, so both always land in the same place.
    const std::string programFolder = ProgramFolder();
    std::lock_guard lock(LogPathLock);
    if (LogPathValue.empty() || LogPathProgramFolder != programFolder) {
        LogPathProgramFolder = programFolder;
        LogPathValue = ResolvePath(programFolder, "Debug/");
    }
    return LogPathValue;
}

int V_LogFile(std::string_view prefix, std::string_view text) {
    return V_LogFileWithHeader(prefix, text, "");
}

int V_LogFileWithHeader(std::string_view prefix, std::string_view text, std::string_view header) {
    try {
        // One clock reading per line, so that a line's time and its file's date agree.
        const TDateTime now = Clock().Now();
        AddTextInFileWithHeader(LogLine(now, text), header, LogFileName(prefix, now));
    } catch (...) {
        // Logging never fails its caller.
    }
    return 0;
}

void AddTextInFile(std::string_view line, std::string_view fileName) {
    QueueLogLine(line, fileName, "");
}

void AddTextInFileWithHeader(std::string_view line, std::string_view header,
                             std::string_view fileName) {
    QueueLogLine(line, fileName, header);
}

void QueueLogLine(std::string_view line, std::string_view fileName, std::string_view header) {
    std::shared_lock lock(RunningLock);
    if (Running == nullptr)
        return;
    if (header.empty()) {
        Running->Post(fileName, {line});
    } else {
        const std::string headerLine =
            FormatTime(DecodeDateTime(Clock().Now())) + " " + std::string(header);
        Running->Post(fileName, {headerLine, line});
    }
}

int PurgeLogFiles(std::string_view prefix, int keepDays) {
    const TDateTime now = Clock().Now();
    std::vector<std::string> keptEndings;
    for (int day = 0; day <= keepDays; ++day) {
        keptEndings.push_back(DateToYYMMDD(now - std::chrono::days(day)) + ".log");
    }
    const TSearchMask search = SplitSearchMask(LogPath() + std::string(prefix) + "*.log");
    int deleted = 0;
    for (const TSearchRec& entry : FindEntries(search)) {
        if (!IsNormalFile(entry))
            continue;
        const std::string fileName = search.Folder + entry.Name;
        const std::string_view ending =
            std::string_view(fileName).substr(fileName.size() < 10 ? 0 : fileName.size() - 10);
        const bool kept =
            std::any_of(keptEndings.begin(), keptEndings.end(),
                        [&](const std::string& date) { return SameText(ending, date); });
        if (!kept) {
            ::unlink(fileName.c_str());
            ++deleted;
        }
    }
    return deleted;
}

bool ForceLogFolder(std::string_view fileName) {
    try {
        const std::filesystem::path folder =
            std::filesystem::absolute(std::string(fileName)).parent_path();
        if (!folder.empty() && !std::filesystem::is_directory(folder)) {
            std::filesystem::create_directories(folder);
        }
        return false;
    } catch (...) {
        return true;
    }
}

TLogWriter::TLogWriter(std::size_t capacity, std::uint64_t fileSizeLimit)
    : FCapacity(capacity), FFileSizeLimit(fileSizeLimit) {
    std::unique_lock lock(RunningLock);
    if (Running != nullptr)
        throw std::logic_error("a log writer is already running");
    FThread = std::jthread([this](std::stop_token stop) { Run(stop); });
    Running = this;
}

TLogWriter::~TLogWriter() {
    Stop();
}

void TLogWriter::Stop(std::chrono::milliseconds drainLimit) {
    {
        std::unique_lock lock(RunningLock);
        if (Running == this)
            Running = nullptr;
    }
    if (!FThread.joinable())
        return;
    {
        std::lock_guard lock(FLock);
        FDrainDeadline = std::chrono::steady_clock::now() + drainLimit;
    }
    FThread.request_stop();
    FThread.join();
}

void TLogWriter::Post(std::string_view fileName, std::initializer_list<std::string_view> texts) {
    {
        std::lock_guard lock(FLock);
        for (const std::string_view text : texts) {
            if (FQueue.size() >= FCapacity)
                break;
            FQueue.push_back({std::string(fileName), std::string(text) + "\r\n"});
        }
    }
    FWake.notify_one();
}

void TLogWriter::Run(std::stop_token stop) {
    std::deque<TLogRequest> batch;
    for (;;) {
        std::chrono::steady_clock::time_point deadline;
        {
            std::unique_lock lock(FLock);
            FWake.wait(lock, stop, [this] { return !FQueue.empty(); });
            if (stop.stop_requested()) {
                deadline = FDrainDeadline;
                if (FQueue.empty())
                    return;
            } else {
                deadline = std::chrono::steady_clock::time_point::max();
            }
            batch.swap(FQueue);
        }
        WriteBatch(batch, deadline);
        batch.clear();
        if (stop.stop_requested() && std::chrono::steady_clock::now() >= deadline)
            return;
    }
}

void TLogWriter::WriteBatch(std::deque<TLogRequest>& batch,
                            std::chrono::steady_clock::time_point deadline) {
    // Consecutive lines of one file go in one append; no file stays open between batches, so
    // log files may be moved or deleted at any time. A line that cannot be written is lost.
    std::string chunk;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        chunk += batch[i].LogText;
        if (i + 1 < batch.size() && batch[i + 1].FileName == batch[i].FileName)
            continue;
        if (std::chrono::steady_clock::now() >= deadline)
            return;
        ForceLogFolder(batch[i].FileName);
        // Categories that differ only in letter case share one file, as they did where file
        // names ignore case: an existing file of the day is found whatever its case.
        AppendWithinLimit(ResolvePath(batch[i].FileName), chunk);
        chunk.clear();
    }
}

void TLogWriter::AppendWithinLimit(const std::string& fileName, std::string_view chunk) {
    if (FFullFiles.contains(fileName))
        return;
    const int fd = OpenForAppend(fileName);
    if (fd < 0)
        return;
    struct stat status {};
    const std::uint64_t size =
        ::fstat(fd, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
    if (size + chunk.size() <= FFileSizeLimit) {
        WriteAll(fd, chunk);
    } else if (size >= FFileSizeLimit) {
        // Full before this writer started: it said so when it filled.
        FFullFiles.insert(fileName);
    } else {
        // The whole lines that end within the room left.
        const std::size_t lastFittingEnd = chunk.rfind('\n', FFileSizeLimit - size - 1);
        const std::size_t fitting =
            lastFittingEnd == std::string_view::npos ? 0 : lastFittingEnd + 1;
        WriteAll(fd, std::string(chunk.substr(0, fitting)) +
                         LogLine(Clock().Now(), FileSizeLimitLine) + "\r\n");
        // The next day's file has another name; the names of files purged since are of no
        // more use.
        std::erase_if(FFullFiles, [](const std::string& name) { return !FileExists(name); });
        FFullFiles.insert(fileName);
    }
    ::close(fd);
}

namespace sync_log {

int V_LogFile(std::string_view topic, std::string_view msg) {
    const TDateTime now = Clock().Now();
    AddTextInFile(FormatTime(DecodeDateTime(now)) + " " + std::string(msg),
                  LogFileName(topic, now));
    return 0;
}

void AddTextInFile(std::string_view text, std::string_view fileName) {
    try {
        PrepareFile(fileName);
        AppendToFile(ResolvePath(fileName), Utf8ToAnsi(text) + "\r\n");
    } catch (...) {
        // A line that cannot be written is lost; logging never fails its caller.
    }
}

}  // namespace sync_log

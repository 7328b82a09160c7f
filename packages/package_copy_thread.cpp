#include "package_copy_thread.h"

#include <fcntl.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "clock.h"
#include "copy_result_text.h"
#include "date_utils.h"
#include "file_attributes.h"
#include "file_descriptor.h"
#include "file_search.h"
#include "file_utils.h"
#include "log_file.h"
#include "package_update_settings.h"
#include "paths.h"
#include "program_info.h"
#include "settings_loader.h"
#include "text_case.h"
#include "text_utils.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* DescriptorFile = "zupdate.xml";
constexpr std::string_view UNCPrefix = "\\\\";

void LogCopy(const std::string& text) {
    V_LogFile("zupdate", text);
}

// "D:\...": a drive letter, a colon and a backslash.
bool IsDrivePath(std::string_view path) {
    return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) != 0 &&
           path[1] == ':' && path[2] == '\\';
}

// The time as a FAT directory entry keeps it: whole seconds, rounded down to an even number.
TDateTime DosTime(TDateTime moment) {
    TDateTimeParts parts = DecodeDateTime(moment);
    parts.Second -= parts.Second % 2;
    parts.Millisecond = 0;
    return TryEncodeDateTime(parts).value_or(moment);
}

// The share's descriptor, found without regard to case; none without one.
std::optional<std::string> DescriptorName(const std::string& share) {
    for (const TSearchRec& entry : FindEntries(share + DescriptorFile)) {
        if ((entry.Attr & faDirectory) == 0)
            return entry.Name;
    }
    return std::nullopt;
}

// The local modification time of the share's descriptor, in DOS form; none without one.
std::optional<TDateTime> DescriptorTime(const std::string& share) {
    const std::optional<std::string> name = DescriptorName(share);
    if (!name)
        return std::nullopt;
    std::error_code error;
    const fs::file_time_type written = fs::last_write_time(share + *name, error);
    if (error)
        return std::nullopt;
    return DosTime(LocalFromSystem(
        std::chrono::floor<std::chrono::milliseconds>(std::chrono::file_clock::to_sys(written))));
}

// One entry of the share copied over the program folder as the copy of the whole share would
// copy it: a folder with everything in it; CopyDirectory's result.
int CopyShareEntry(const std::string& share, const TSearchRec& entry, int& mode) {
    if ((entry.Attr & faDirectory) == 0)
        return CopyDirectory(share + entry.Name, ProgramFolder(), mode);
    const std::string folder = ResolvePath(ProgramFolder() + entry.Name);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return 4;
    return CopyDirectory(share + entry.Name + "/*.*", folder + "/", mode);
}

// Copies the share over the program folder, its descriptor last and only when everything else
// was copied: the minute handler applies any descriptor it finds, and a descriptor whose
// package did not come would lead nowhere. The result of the whole copy, as CopyDirectory's.
int CopyShare(const std::string& share, const std::string& descriptor) {
    const std::vector<TSearchRec> entries = FindEntries(share + "*.*");
    if (entries.empty())
        return 1;
    int mode = CopyModeYesToAll;
    for (const TSearchRec& entry : entries) {
        if (IsDotEntry(entry) || (entry.Attr & faSymLink) != 0 ||
            ((entry.Attr & faDirectory) == 0 && SameText(entry.Name, DescriptorFile))) {
            continue;
        }
        if (const int result = CopyShareEntry(share, entry, mode); result != 0)
            return result;
    }
    return CopyDirectory(share + descriptor, ProgramFolder(), mode);
}

std::string HHNNSS(TDateTime moment) {
    const TDateTimeParts parts = DecodeDateTime(moment);
    char text[8];
    std::snprintf(text, sizeof text, "%02d%02d%02d", parts.Hour, parts.Minute, parts.Second);
    return text;
}

// Appends the bytes with one write in append mode, so that lines of other writers of the file
// never land inside them. Throws std::system_error.
void AppendInOneWrite(const std::string& fileName, std::string_view bytes) {
    const TFileDescriptor fd(
        ::open(fileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (fd.Get() < 0)
        throw std::system_error(errno, std::generic_category(), "open " + fileName);
    const ssize_t written = ::write(fd.Get(), bytes.data(), bytes.size());
    if (written < 0)
        throw std::system_error(errno, std::generic_category(), "write " + fileName);
    if (static_cast<std::size_t>(written) != bytes.size())
        throw std::system_error(EIO, std::generic_category(), "short write " + fileName);
}

// LastPackageDate in the program-wide settings; the rest of them stays as it is now.
void SetLastPackageDate(TDateTime date) {
    TPackageUpdateSettings settings = PackageUpdateSettings();
    settings.LastPackageDate = date;
    SetPackageUpdateSettings(std::move(settings));
}

}  // namespace

// Everything the thread uses. The thread shares it, so that a thread left running at shutdown
// never touches a freed object.
class TPackageCopyThread::TWorker {
  public:
    TWorker(TConnectShare connectShare, TDisconnectShare disconnectShare)
        : FConnectShare(std::move(connectShare)), FDisconnectShare(std::move(disconnectShare)) {}

    // The thread's body: the passes start at the first resume.
    void Run(std::stop_token stop) {
        try {
            WaitWhileSuspended(stop);
            Execute(stop);
        } catch (const std::exception& e) {
            V_LogFile("Errors_", std::string("Exception om Package Copy: ") + e.what());
        }
        {
            std::lock_guard lock(FLock);
            FEnded = true;
        }
        FWake.notify_all();
    }

    void Execute(std::stop_token stop) {
        while (!stop.stop_requested()) {
            const TPackageUpdateSettings settings = PackageUpdateSettings();
            if (settings.PackagePath.empty()) {
                Wait(stop, RestartDelay);
                continue;
            }
            try {
                Pass(settings);
            } catch (const std::exception& e) {
                V_LogFile("Errors_", std::string("Exception om Package Copy: ") + e.what());
            }
            FSuspended = true;
            WaitWhileSuspended(stop);
            Wait(stop, RestartDelay);
        }
    }

    void CheckUpdateFolder(std::string_view path, int& flags, bool keepConnection,
                           std::string_view user, std::string_view password) const {
        flags = FlagChecked;
        if (IsDrivePath(path)) {
            if (IsPathAvailable(path))
                flags |= FlagLocalFolder;
            if (IsPathWritable(path))
                flags |= FlagWritable;
            return;
        }
        if (!path.starts_with(UNCPrefix))
            return;
        if (!Trim(user).empty() && !Trim(password).empty())
            FConnectShare(path, user, password);
        const std::string folder = UNCToLocalPath(path.substr(0, path.rfind('\\')));
        if (!folder.empty() && DirectoryExists(folder)) {
            flags |= FlagShareFolder;
            if (IsPathWritable(path))
                flags |= FlagWritable;
        }
        if (!keepConnection)
            FDisconnectShare(path);
    }

    void LogOnShare(const std::string& share, std::string_view text) const {
        try {
            if (share.empty())
                throw std::invalid_argument("no share folder");
            const TDateTime now = Clock().Now();
            const std::string file = ResolvePath(share + "Debug/pelk" + DateToYYMMDD(now) + ".log");
            PrepareFile(file);
            const std::string line = HHNNSS(now) + " ZUV VER=" + GetAppVersion(4) + "; " +
                                     " IP=" + GetHostIPAddress() + " -> " + std::string(text) +
                                     "\r\n";
            AppendInOneWrite(file, line);
        } catch (const std::exception& e) {
            LogCopy(std::string("PackageCopy Exception :") + e.what());
        }
    }

    void Resume() {
        {
            std::lock_guard lock(FLock);
            FSuspended = false;
        }
        FWake.notify_all();
    }

    bool Suspended() const { return FSuspended; }

    // Whether the thread's body ended within the limit, measured in real time: a shutdown
    // must end whatever the program's clock does.
    bool WaitForEnd(std::chrono::milliseconds limit) {
        std::unique_lock lock(FLock);
        return FWake.wait_for(lock, limit, [this] { return FEnded; });
    }

    // The program goes on without the thread: from now on it leaves the settings store alone,
    // which goes away with the program.
    void Abandon() {
        std::lock_guard lock(FStoreLock);
        FAbandoned = true;
    }

  private:
    // Steps 2 to 5: the share checked, and the package copied when its descriptor is new.
    void Pass(const TPackageUpdateSettings& settings) {
        int flags = 0;
        CheckUpdateFolder(settings.PackagePath, flags, true, settings.UserName, settings.Password);
        if ((flags & FlagShareFolder) == 0) {
            LogCopy("QKT package copy ERROR - no access to folder " + settings.PackagePath);
            return;
        }
        const std::string share = UNCToLocalPath(settings.PackagePath);
        std::error_code error;
        fs::create_directories(ResolvePath(share, "Debug"), error);
        LogOnShare(share, "Check update folder availability: OK");

        const std::optional<std::string> descriptor = DescriptorName(share);
        const std::optional<TDateTime> descriptorTime = DescriptorTime(share);
        if (!descriptor || !descriptorTime || *descriptorTime == settings.LastPackageDate)
            return;
        LogCopy("Start QKT package copy");
        const int result = CopyShare(share, *descriptor);
        LogCopy(CopyResultText(result, "QKT"));
        if (result == 0) {
            LogOnShare(share, "Update package copy: OK");
            StoreLastPackageDate(*descriptorTime);
        }
        LogCopy("End QKT package copy");
    }

    // A date that cannot be stored counts as none, so that the next pass copies again.
    void StoreLastPackageDate(TDateTime date) {
        std::lock_guard lock(FStoreLock);
        if (FAbandoned)
            return;
        try {
            TSettingsLoader* store = SettingsLoader();
            if (store == nullptr)
                throw std::runtime_error("no settings store");
            store->WriteDateTime("PACKAGEUPDATE", "LastPackageDate", date);
            SetLastPackageDate(date);
        } catch (const std::exception& e) {
            LogCopy(std::string("Exception om Get LastPackage Update: ") + e.what());
            SetLastPackageDate(PackageDateZero);
        }
    }

    void WaitWhileSuspended(std::stop_token stop) {
        std::unique_lock lock(FLock);
        FWake.wait(lock, stop, [this] { return !FSuspended; });
    }

    // Waits on the program clock, looking at it every PollPeriod; a stop ends the wait.
    void Wait(std::stop_token stop, std::chrono::milliseconds period) {
        const std::uint64_t end = TickCount64() + static_cast<std::uint64_t>(period.count());
        std::unique_lock lock(FLock);
        while (!stop.stop_requested() && TickCount64() < end)
            FWake.wait_for(lock, stop, PollPeriod, [] { return false; });
    }

    const TConnectShare FConnectShare;
    const TDisconnectShare FDisconnectShare;
    std::atomic<bool> FSuspended{true};
    std::mutex FLock;
    std::condition_variable_any FWake;
    bool FEnded = false;
    // Held while the settings store is written, so that it is not written once abandoned.
    std::mutex FStoreLock;
    bool FAbandoned = false;
};

TPackageCopyThread::TPackageCopyThread(TConnectShare connectShare, TDisconnectShare disconnectShare,
                                       std::chrono::milliseconds shutdownLimit)
    : FWorker(std::make_shared<TWorker>(std::move(connectShare), std::move(disconnectShare))),
      FShutdownLimit(shutdownLimit),
      FThread([worker = FWorker](std::stop_token stop) { worker->Run(std::move(stop)); }) {}

TPackageCopyThread::~TPackageCopyThread() {
    FThread.request_stop();
    if (FWorker->WaitForEnd(FShutdownLimit)) {
        FThread.join();
        return;
    }
    FWorker->Abandon();
    LogCopy("Package copy still running at shutdown");
    // The thread keeps the worker alive until it ends; the ending process ends it.
    FThread.detach();
}

void TPackageCopyThread::Resume() {
    FWorker->Resume();
}

bool TPackageCopyThread::Suspended() const {
    return FWorker->Suspended();
}

void TPackageCopyThread::CheckUpdateFolder(std::string_view path, int& flags, bool keepConnection,
                                           std::string_view user, std::string_view password) const {
    FWorker->CheckUpdateFolder(path, flags, keepConnection, user, password);
}

void TPackageCopyThread::LogOnShare(std::string_view text) const {
    FWorker->LogOnShare(UNCToLocalPath(PackageUpdateSettings().PackagePath), text);
}

#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

#include "net_utils.h"

// Brings the content packages of a display without the host platform from the site's share
// ([PACKAGEUPDATE] PackagePath, PackageUpdateSettings()) into the program folder, one pass per
// Resume: when the share's "zupdate.xml" was modified at another time than the one copied last,
// everything on the share is copied over the program folder and that time is stored as
// LastPackageDate. The minute handler resumes the thread in the blackout or the slide show and
// applies the descriptor once the thread is suspended again. Every step is logged under
// "zupdate", and the share keeps a log of its own in its "Debug" folder.
//
// A share "\\host\share\..." is reached at its folder below the share root (UNCToLocalPath).
//
// Threads: the passes run on the object's own thread, which touches no GUI object; it writes
// into the program folder and stores LastPackageDate through the settings store. Resume and
// Suspended may be called from any thread.
class TPackageCopyThread {
  public:
    // Connects and disconnects the share at the head of a UNC path; the result is not looked at.
    using TConnectShare =
        std::function<int(std::string_view path, std::string_view user, std::string_view password)>;
    using TDisconnectShare = std::function<int(std::string_view path)>;

    // The bits of CheckUpdateFolder's flags.
    static constexpr int FlagChecked = 1;
    static constexpr int FlagShareFolder = 2;  // a share path whose folder exists
    static constexpr int FlagLocalFolder = 4;  // a drive path that is available
    static constexpr int FlagWritable = 8;

    // Waits measured on the program clock: without a package path the thread looks again after
    // this long, and a resume after the first starts its pass after this long.
    static constexpr std::chrono::milliseconds RestartDelay{1000};
    // How often a wait looks at the clock.
    static constexpr std::chrono::milliseconds PollPeriod{100};
    // How long the destruction waits for a pass in progress.
    static constexpr std::chrono::milliseconds DefaultShutdownLimit{10000};

    // Created suspended: the first Resume starts the first pass at once.
    explicit TPackageCopyThread(TConnectShare connectShare = NetUseConnect,
                                TDisconnectShare disconnectShare = NetUseDisconnect,
                                std::chrono::milliseconds shutdownLimit = DefaultShutdownLimit);
    // Stops the thread; a pass in progress finishes first. A pass still running after the
    // shutdown limit (a share that stopped answering can block a copy in the kernel) is logged
    // and left to the ending process, which then goes on without it.
    ~TPackageCopyThread();
    TPackageCopyThread(const TPackageCopyThread&) = delete;
    TPackageCopyThread& operator=(const TPackageCopyThread&) = delete;

    // Ends the suspension; does nothing while the thread is not suspended.
    void Resume();
    // Before the first Resume, and from the end of each pass until the next Resume.
    bool Suspended() const;

    // flags: FlagChecked always. A drive path ("D:\...") adds FlagLocalFolder when it is
    // available and FlagWritable when it is writable. A share path first connects the share when
    // user and password are both set (not blank), then adds FlagShareFolder when the folder that
    // holds its last part exists, and only then FlagWritable when it is writable; without
    // keepConnection the share is disconnected afterwards. Any other path adds nothing.
    void CheckUpdateFolder(std::string_view path, int& flags, bool keepConnection,
                           std::string_view user, std::string_view password) const;
    // Appends one line to the share's "Debug\pelk<yymmdd>.log" in a single write, since every
    // display of the site writes that file; a failure is logged under "zupdate".
    void LogOnShare(std::string_view text) const;

    // Never raised: a pass ends by suspending the thread, never by ending it.
    std::function<void()> FOnCopyTerminated;

  private:
    class TWorker;

    // Shared with the thread, so that a thread left running at shutdown still has it.
    const std::shared_ptr<TWorker> FWorker;
    const std::chrono::milliseconds FShutdownLimit;
    std::jthread FThread;
};

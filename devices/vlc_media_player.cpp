/*
 * Plays a camera stream through a TVlcBackend, splitting the work between the caller's thread and
 * one worker thread. Settings, Start and Stop change FPlayerStatus and queue jobs to RunWorker,
 * which runs creation, release, the start watchdog and the stop job one at a time. A finished
 * creation posts HandOver to the GUI thread, which sets FLibVlc so that later GUI calls reach the
 * new player. FCSPlayer guards the handles and creation flags, and FJobEnded lets the GUI wait up
 * to 10 s for a job. Only ps_Ok admits a new creation, release or stop, so jobs that change the
 * handles do not overlap.
 */
#include "vlc_media_player.h"

#include <QPalette>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "clock.h"
#include "date_time.h"
#include "gui_thread.h"
#include "log_file.h"
#include "pelk_types.h"

namespace {

using std::chrono::milliseconds;

constexpr std::string_view LogCategory = "MediaPlayer_Debug";
// Worker sleep between IsPlaying polls in the watchdog and the stop job.
constexpr milliseconds PollPeriod{100};
constexpr milliseconds StartWatchdogLimit{10000};
// StartPlay queues no creation within 5 s of the last creation or release; a Start 3 s after a
// release plays whatever handles exist.
constexpr milliseconds CreationSpacing{5000};
// Past this, WaitForJob returns false and the caller goes on without the job's result.
constexpr milliseconds JobWaitLimit{10000};

void Log(std::string_view text) {
    V_LogFile(LogCategory, text);
}

const char* BoolText(bool value) {
    return value ? "True" : "False";
}

// The status as the player's lines name it.
std::string_view StatusName(TPlayerStatus status) {
    switch (status) {
        case ps_Ok:
            return "ps_OK";
        case ps_OnRelease:
            return "ps_OnRelease";
        case ps_OnInstanciate:
            return "ps_OnInstanciate";
        case ps_Wait:
            return "ps_Wait";
        case ps_MustRelease:
            return "ps_MustRelease";
        case ps_OnStop:
            return "ps_OnStop";
    }
    // Reached only for values outside the enum.
    return "?";
}

// "yymmddhhnnss" of the local time.
std::string LogFileStamp() {
    const TDateTimeParts t = DecodeDateTime(Clock().Now());
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d%02d%02d%02d%02d", t.Year % 100, t.Month, t.Day,
                  t.Hour, t.Minute, t.Second);
    return text;
}

// libvlc's 11 arguments for the camera; the four logging ones stay empty without debug.
std::vector<std::string> VlcArguments(const RCameraSettings& camera) {
    std::vector<std::string> arguments = {
        "--network-caching=" + std::to_string(camera.networkCaching),
        "--video-filter=" + camera.videoFilter,
        "--croppadd-cropleft=" + std::to_string(camera.cropLeft),
        "--croppadd-cropright=" + std::to_string(camera.cropRight),
        "--croppadd-croptop=" + std::to_string(camera.cropTop),
        "--croppadd-cropbottom=" + std::to_string(camera.cropBottom),
    };
    if (camera.debug == 0) {
        // Empty strings hold the four places, so the count and the position of --quiet stay the
        // same.
        arguments.insert(arguments.end(), 4, std::string());
    } else {
        // A new debug log per creation, named by the second it was made.
        const std::string logFile = LogPath() + "vlcdebug_" + LogFileStamp() + ".log";
        ForceLogFolder(logFile);
        arguments.push_back("--file-logging");
        arguments.push_back("--verbose=" + std::to_string(camera.debug));
        arguments.push_back("--logfile=" + logFile);
        arguments.push_back("--logmode=text");
    }
    arguments.push_back("--quiet");
    return arguments;
}

}  // namespace

TVLCMediaPlayer::TVLCMediaPlayer(TMediaplayerType kind, std::unique_ptr<TVlcBackend> backend)
    : fMpType(kind), FWorker([this](std::stop_token stop) { RunWorker(std::move(stop)); }) {
    SetPlayerStatus(ps_Ok);
    if (fMpType == mpt_Axis) {
        // The control's registration can only fail here: the fallback of the failed one.
        Log("Axis Media Control not available, using VLC");
        fMpType = mpt_Vlc;
    }
    // Bound by the first creation, on the worker: loading libvlc takes tens of milliseconds.
    if (fMpType == mpt_Vlc)
        FBackend = std::move(backend);
}

TVLCMediaPlayer::~TVLCMediaPlayer() {
    FAlive.reset();
    FThreadTimerStop.reset();
    // These are stopped before the worker is joined; the status thread's destructor waits for a
    // check under way.
    FVideoStatusThread.reset();
    // Pause and the wait in RunWorker both wake on the stop; queued jobs that have not started
    // never run.
    FWorker.request_stop();
    if (FWorker.joinable())
        FWorker.join();
    // Nothing else can reach the handles now, a creation's included.
    FLibVlc = nullptr;
    if (FBackend) {
        try {
            // Player before instance; the media was already released at creation.
            if (FVlcMediaPlayer != nullptr)
                FBackend->ReleasePlayer(std::exchange(FVlcMediaPlayer, nullptr));
            if (FVlcInstance != nullptr)
                FBackend->ReleaseInstance(std::exchange(FVlcInstance, nullptr));
        } catch (const std::exception& e) {
            Log(std::string("VLC release thread exception ") + e.what());
        }
    }
    FBackend.reset();
    FContainerPanel.reset();
}

void TVLCMediaPlayer::SetPlayerStatus(TPlayerStatus value) {
    FPlayerStatus = value;
    // Every change is logged, including repeats of the same status.
    Log("VLC statsus = " + std::string(StatusName(value)));
}

// --- Properties ---

bool TVLCMediaPlayer::VideoStatus() const {
    // With no status check configured, a camera counts as showing video.
    return FVideoStatusThread ? FVideoStatusThread->VideoStatus() : true;
}

PCameraSettings TVLCMediaPlayer::VideoSettings() const {
    return FVideoSettings ? &*FVideoSettings : nullptr;
}

void TVLCMediaPlayer::SetVideoSettings(const RCameraSettings& value) {
    FVideoSettings = value;
    PlaceContainerPanel();
    // A creation in flight is taken first, so the release below sees its handles.
    TakeHandOverAtOnce();
    // The release only queues from ps_Ok. If it outlasts the wait, the status is still
    // ps_OnRelease and CreatePlayer below refuses.
    if (HasPlayerOrInstance() && ReleasePlayer())
        WaitForJob([this] { return FPlayerStatus.load() != ps_OnRelease; });
    CreatePlayer(false);

    // The old thread is stopped and joined before its replacement starts.
    FVideoStatusThread.reset();
    if (value.checkStatusType != cstNone)
        FVideoStatusThread = std::make_unique<TVideoStatusThread>(
            value.statusUrl, value.checkStatusInterval, value.checkStatusType);

    FThreadTimerStop.reset();
    if (value.delayStop > 0) {
        FThreadTimerStop = std::make_unique<QTimer>();
        FThreadTimerStop->setSingleShot(true);
        // Clamped so the milliseconds fit an int: up to 2,147,483 s; a delayStop of 3 gives 3000
        // ms.
        FThreadTimerStop->setInterval(std::min(value.delayStop, INT_MAX / 1000) * 1000);
        // The timer is owned by the player and reset first in its destructor, so the captured this
        // never outlives it.
        QObject::connect(FThreadTimerStop.get(), &QTimer::timeout, [this] { DelayedStop(); });
    }
}

void TVLCMediaPlayer::SetParent(QWidget* value) {
    FParent = value;
    if (FParent == nullptr)
        return;
    if (FContainerPanel) {
        // The existing panel is moved rather than remade, so a player already drawing into it
        // keeps it.
        FContainerPanel->setParent(FParent);
    } else {
        FContainerPanel = std::make_unique<QWidget>(FParent);
        FContainerPanel->setObjectName(QStringLiteral("playerPanel"));
        // Black until the stream's first picture.
        QPalette palette = FContainerPanel->palette();
        palette.setColor(QPalette::Window, Qt::black);
        FContainerPanel->setPalette(palette);
        FContainerPanel->setAutoFillBackground(true);
        FContainerPanel->hide();
        PlaceContainerPanel();
    }
    // A player already handed over gets the panel now; otherwise HandOver does this later.
    HandPanelToPlayer();
}

void TVLCMediaPlayer::SetAllowPlay(bool value) {
    // Setting the same value again fires no callback and writes no log.
    if (value == FAllowVideo)
        return;
    FAllowVideo = value;
    if (AllowVideoChanged)
        AllowVideoChanged(this);
    Log(std::string("Allowvideo changed to :") + BoolText(value));
}

// --- The panel ---

void TVLCMediaPlayer::PlaceContainerPanel() {
    if (!FContainerPanel || !FVideoSettings)
        return;
    // Negative widths and heights become 0.
    FContainerPanel->setGeometry(FVideoSettings->left, FVideoSettings->top,
                                 std::max(0, FVideoSettings->width),
                                 std::max(0, FVideoSettings->height));
}

void TVLCMediaPlayer::SetPanelVisible(bool visible) {
    if (FContainerPanel)
        FContainerPanel->setVisible(visible);
}

void TVLCMediaPlayer::HandPanelToPlayer() {
    // FLibVlc is null until the hand-over, so the panel never reaches a player the worker still
    // owns.
    if (!FContainerPanel || !FLibVlc)
        return;
    std::lock_guard lock(FCSPlayer);
    if (FVlcMediaPlayer == nullptr)
        return;
    try {
        FLibVlc->SetWindow(FVlcMediaPlayer, FContainerPanel.get());
    } catch (const std::exception& e) {
        const std::string address = FVideoSettings ? FVideoSettings->url : std::string();
        Log(std::string("VLC Exception on set location: ") + e.what() + " " +
            MaskUrlCredentials(address));
    }
}

// --- libvlc ---

bool TVLCMediaPlayer::HasPlayerOrInstance() {
    std::lock_guard lock(FCSPlayer);
    return FVlcMediaPlayer != nullptr || FVlcInstance != nullptr;
}

bool TVLCMediaPlayer::HasPlayerAndInstance() {
    std::lock_guard lock(FCSPlayer);
    return FVlcMediaPlayer != nullptr && FVlcInstance != nullptr;
}

bool TVLCMediaPlayer::IsPlaying(TVlcBackend* backend) {
    std::lock_guard lock(FCSPlayer);
    return IsPlayingLocked(backend);
}

// The caller holds FCSPlayer. A missing backend or player, or an exception, counts as not playing.
bool TVLCMediaPlayer::IsPlayingLocked(TVlcBackend* backend) {
    if (backend == nullptr || FVlcMediaPlayer == nullptr)
        return false;
    try {
        return backend->IsPlaying(FVlcMediaPlayer);
    } catch (const std::exception& e) {
        Log(std::string("Exception on interogate status: ") + e.what());
        return false;
    }
}

bool TVLCMediaPlayer::CreatePlayer(bool startAfter) {
    // False tells StartPlay to play with the existing handles instead.
    if (FPlayerStatus != ps_Ok || fMpType != mpt_Vlc || !FVideoSettings)
        return false;
    SetPlayerStatus(ps_OnInstanciate);
    fLastInstanciateTry = Clock().Monotonic();
    Log("VLC Start instanciating");
    // The new handles are the worker's until the hand-over.
    FLibVlc = nullptr;
    FHandOverDue = true;
    FStartAfterHandOver = startAfter;
    {
        std::lock_guard lock(FCSPlayer);
        // Set under FCSPlayer because WaitForJob reads it under that lock.
        FCreationUnderWay = true;
    }
    // The number, arguments and address are fixed at queue time; the number lets a late posted
    // hand-over see that a newer creation replaced it.
    QueueJob([this, creation = TCreation{++FCreationNumber, VlcArguments(*FVideoSettings),
                                         FVideoSettings->url}](std::stop_token) {
        RunCreation(creation);
    });
    return true;
}

void TVLCMediaPlayer::TakeHandOverAtOnce() {
    if (!FHandOverDue)
        return;
    // A settings change means the start that was waiting on this creation should no longer run.
    FStartAfterHandOver = false;
    // Past the limit the creation keeps its posted hand-over, and the player stays busy.
    if (WaitForJob([this] { return !FCreationUnderWay; }))
        HandOver();
}

void TVLCMediaPlayer::HandOver() {
    FHandOverDue = false;
    {
        std::lock_guard lock(FCSPlayer);
        // If binding failed, FLibVlc stays null and the player runs without libvlc.
        FLibVlc = FCreationBound ? FBackend.get() : nullptr;
    }
    HandPanelToPlayer();
    SetPlayerStatus(ps_Ok);
    // Reads and clears in one step, so a pending start runs only once.
    if (std::exchange(FStartAfterHandOver, false))
        FinishStart();
}

void TVLCMediaPlayer::RunCreation(const TCreation& creation) {
    if (!FBound)
        FBound = FBackend && FBackend->Bind();
    TVlcInstance* instance = nullptr;
    bool hasPlayer = false;
    {
        std::lock_guard lock(FCSPlayer);
        instance = FVlcInstance;
        hasPlayer = FVlcMediaPlayer != nullptr;
    }
    // A new instance is made only when there is neither an instance nor a player.
    if (*FBound && instance == nullptr && !hasPlayer) {
        try {
            instance = FBackend->NewInstance(creation.Arguments);
            std::lock_guard lock(FCSPlayer);
            FVlcInstance = instance;
        } catch (const std::exception& e) {
            Log(std::string("VLC Exception on new instance: ") + e.what());
        }
    }
    // An instance whose player could not be made gets one now; a player is never replaced.
    if (instance != nullptr && !hasPlayer)
        CreatePlayerOfInstance(instance, creation.Address);
    {
        std::lock_guard lock(FCSPlayer);
        FCreationUnderWay = false;
        // Copied under the lock for HandOver to read on the GUI thread.
        FCreationBound = *FBound;
    }
    // Wakes the wait in TakeHandOverAtOnce or SetVideoSettings.
    FJobEnded.notify_all();
    // HandOver runs on the GUI thread because it calls SetWindow and possibly Play there.
    PostToGuiThread([this, alive = FAliveWatch, number = creation.Number] {
        // A settings write may have taken this hand-over already, and queued a newer creation.
        if (alive.lock() && number == FCreationNumber && FHandOverDue)
            HandOver();
    });
}

void TVLCMediaPlayer::CreatePlayerOfInstance(TVlcInstance* instance, const std::string& address) {
    Log("VLC instance created");
    const std::string shownAddress = MaskUrlCredentials(address);
    try {
        TVlcMedia* media = FBackend->NewMedia(instance, address);
        Log("VLC location loaded " + shownAddress);
        TVlcPlayer* player = nullptr;
        try {
            player = FBackend->NewPlayer(media);
        } catch (...) {
            // Releases the media if the player could not be made, then lets the outer handler log
            // the error.
            FBackend->ReleaseMedia(media);
            throw;
        }
        {
            std::lock_guard lock(FCSPlayer);
            FVlcMediaPlayer = player;
        }
        Log("VLC new player loaded");
        FBackend->ReleaseMedia(media);
    } catch (const std::exception& e) {
        Log(std::string("VLC Exception on set location: ") + e.what() + " " + shownAddress);
    }
}

bool TVLCMediaPlayer::ReleasePlayer() {
    if (FPlayerStatus != ps_Ok)
        return false;
    SetPlayerStatus(ps_OnRelease);
    // Counts as a creation try, so a Start within 5 s does not queue a creation.
    fLastInstanciateTry = Clock().Monotonic();
    QueueJob([this](std::stop_token) { RunRelease(); });
    return true;
}

template <typename TDone>
bool TVLCMediaPlayer::WaitForJob(TDone done) {
    std::unique_lock lock(FCSPlayer);
    // The predicate is read under FCSPlayer; on timeout its current value is returned.
    return FJobEnded.wait_for(lock, JobWaitLimit, done);
}

// --- Start and stop ---

void TVLCMediaPlayer::Start() {
    // A start cancels a pending delayed stop, and FFirstStop lets the next Stop arm the timer
    // again.
    if (FThreadTimerStop)
        FThreadTimerStop->stop();
    FFirstStop = true;
    if (!FAllowVideo) {
        Log("Try start but AllowVideo is false");
        return;
    }
    SetPanelVisible(true);
    // Before the hand-over FLibVlc is null, so this reports not playing.
    if (IsPlaying(FLibVlc)) {
        Log("Try start but already active");
        return;
    }
    Log("Try start! VLC status = " + std::to_string(FPlayerStatus.load()));
    if (fMpType != mpt_Vlc)
        return;
    switch (FPlayerStatus.load()) {
        case ps_MustRelease:
            // ReleasePlayer only works from ps_Ok. After a failed watchdog, a Start becomes a
            // release, and a later Start creates again.
            SetPlayerStatus(ps_Ok);
            ReleasePlayer();
            break;
        case ps_Ok:
            StartPlay();
            break;
        // Any busy status ignores the start.
        default:
            break;
    }
}

void TVLCMediaPlayer::StartPlay() {
    const bool creationDue =
        !fLastInstanciateTry ||
        std::chrono::abs(Clock().Monotonic() - *fLastInstanciateTry) > CreationSpacing;
    // When a creation is queued, the hand-over finishes the start; otherwise play now.
    if (!HasPlayerAndInstance() && creationDue && CreatePlayer(true))
        return;
    FinishStart();
}

void TVLCMediaPlayer::FinishStart() {
    // Blocks starts, stops and releases until the watchdog sets ps_Ok or ps_MustRelease.
    SetPlayerStatus(ps_Wait);
    bool playing = false;
    {
        std::lock_guard lock(FCSPlayer);
        if (FLibVlc && FVlcMediaPlayer != nullptr) {
            try {
                playing = FLibVlc->Play(FVlcMediaPlayer);
            } catch (const std::exception&) {
                playing = false;
            }
        }
    }
    if (!playing)
        Log("VLC Exception on start play!");
    // The 10 s count from the play request, however soon the worker takes the job.
    QueueJob([this, start = Clock().Monotonic()](std::stop_token stop) {
        RunStartWatchdog(std::move(stop), start);
    });
}

void TVLCMediaPlayer::Stop() {
    if (!FThreadTimerStop) {
        DoStop();
        return;
    }
    // Repeated stops during the delay neither restart the timer nor stop the player.
    if (!FFirstStop)
        return;
    FFirstStop = false;
    SetPanelVisible(false);
    FThreadTimerStop->start();
}

void TVLCMediaPlayer::DelayedStop() {
    if (FThreadTimerStop)
        FThreadTimerStop->stop();
    DoStop();
}

void TVLCMediaPlayer::DoStop() {
    Log("stopping  play");
    SetPanelVisible(false);
    if (!IsPlaying(FLibVlc))
        return;
    {
        std::lock_guard lock(FCSPlayer);
        // During ps_Wait or any job, the stop is skipped and only the panel is hidden.
        if (fMpType == mpt_Vlc && FPlayerStatus == ps_Ok) {
            SetPlayerStatus(ps_OnStop);
            Log("start stop thread");
            // Checked again under the lock, because playback may have ended since the first check.
            if (IsPlayingLocked(FLibVlc))
                QueueJob([this](std::stop_token stop) { RunStopJob(std::move(stop)); });
            else
                SetPlayerStatus(ps_Ok);
        }
    }
    Log("stopping  play - Leave CS");
}

// --- The worker ---

void TVLCMediaPlayer::QueueJob(TJob job) {
    {
        std::lock_guard lock(FJobsLock);
        // One worker takes jobs from the front, so they run one at a time in queue order.
        FJobs.push_back(std::move(job));
    }
    FJobsChanged.notify_one();
}

void TVLCMediaPlayer::RunWorker(std::stop_token stop) {
    for (;;) {
        TJob job;
        {
            std::unique_lock lock(FJobsLock);
            // The wait returns false on a stop request, ending the worker even with jobs still
            // queued.
            if (!FJobsChanged.wait(lock, stop, [this] { return !FJobs.empty(); }))
                return;
            job = std::move(FJobs.front());
            FJobs.pop_front();
        }
        try {
            job(stop);
        } catch (const std::exception& e) {
            V_LogFile("Errors_", std::string("Exception in the VLC player thread: ") + e.what());
        }
    }
}

void TVLCMediaPlayer::Pause(std::stop_token stop) {
    std::unique_lock lock(FPauseLock);
    // The predicate is never true, so this is a timed sleep that a stop request ends at once.
    FPauseWake.wait_for(lock, stop, PollPeriod, [] { return false; });
}

void TVLCMediaPlayer::RunStartWatchdog(std::stop_token stop,
                                       std::chrono::steady_clock::time_point start) {
    bool playing = IsPlaying(FBackend.get());
    // A stream that plays 2.3 s after the request is seen after about 23 polls; one that never
    // plays ends the loop 10 s after the request.
    while (!playing && Clock().Monotonic() - start < StartWatchdogLimit) {
        Pause(stop);
        if (stop.stop_requested())
            return;
        playing = IsPlaying(FBackend.get());
    }
    // With no handles there is nothing to release, so the status goes back to ps_Ok.
    if (playing || !HasPlayerOrInstance()) {
        SetPlayerStatus(ps_Ok);
    } else {
        Log("10 seconds wait and no video. REINITIALISING VLC!");
        // The next Start turns this status into a release.
        SetPlayerStatus(ps_MustRelease);
    }
    Log("Started OK new");
}

void TVLCMediaPlayer::RunStopJob(std::stop_token stop) {
    TVlcPlayer* player = nullptr;
    {
        std::lock_guard lock(FCSPlayer);
        player = FVlcMediaPlayer;
    }
    try {
        // Only this worker releases the player: it stays valid while the stop blocks.
        FBackend->Stop(player);
        while (!stop.stop_requested() && IsPlaying(FBackend.get()))
            Pause(stop);
    } catch (const std::exception& e) {
        V_LogFile("Errors_", std::string("Exception in the VLC stop thread: ") + e.what());
    }
    // When the player is being destroyed, the status is left as it is and nothing is logged.
    if (stop.stop_requested())
        return;
    Log("stopped OK");
    SetPlayerStatus(ps_Ok);
}

void TVLCMediaPlayer::RunRelease() {
    Log("VLC start release thread");
    TVlcPlayer* player = nullptr;
    TVlcInstance* instance = nullptr;
    {
        std::lock_guard lock(FCSPlayer);
        // Taken out under the lock so readers see null at once; the release calls run outside the
        // lock.
        player = std::exchange(FVlcMediaPlayer, nullptr);
        instance = std::exchange(FVlcInstance, nullptr);
    }
    std::string error;
    try {
        if (player != nullptr)
            FBackend->ReleasePlayer(player);
    } catch (const std::exception& e) {
        // The first error is kept, and the instance is still released after a player failure.
        error = e.what();
    }
    try {
        if (instance != nullptr)
            FBackend->ReleaseInstance(instance);
    } catch (const std::exception& e) {
        if (error.empty())
            error = e.what();
    }
    Log(error.empty() ? std::string("VLC end release thread")
                      : "VLC release thread exception " + error);
    {
        // Set under FCSPlayer before the notify, so a WaitForJob checking its predicate cannot
        // miss the change.
        std::lock_guard lock(FCSPlayer);
        SetPlayerStatus(ps_Ok);
    }
    FJobEnded.notify_all();
}

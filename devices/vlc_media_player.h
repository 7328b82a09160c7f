#pragma once

#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "camera_settings.h"
#include "video_status_thread.h"
#include "vlc_backend.h"

// The crew camera's player: plays the camera's stream through libvlc into a panel on the main
// form, asks the camera's status address whether it has a picture, and keeps the video switch.
//
//   TVLCMediaPlayer player(mpt_Vlc, VlcBackendFactory()());
//   player.SetParent(window);            // the panel becomes the window's child
//   player.AllowVideoChanged = [](void*) { ... };
//   player.SetVideoSettings(camera);     // creates the libvlc player and the status thread
//   player.SetAllowPlay(true);
//   each draw of the order: VideoStatus() && AllowPlay() ? player.Start() : player.Stop();
//
// A start is refused, and retried by the next draw, while the player is busy; a start asks
// libvlc to play and a watchdog waits up to 10 s for the picture: without one the player is
// released at the next start and made again at a start more than 5 s later.
//
// Threads: every public call comes from the GUI thread. The player's one worker runs, in the
// order they were asked for, the creation of the libvlc player (loading libvlc before the
// first), the start watchdog, the stop job and the release; the status thread asks the camera.
// Loading libvlc and its plugins takes hundreds of milliseconds, so the GUI thread only queues
// a creation and stays in ps_OnInstanciate until the creation hands its player over with one
// posted call: that call gives the player the panel and, when a start asked for the creation,
// finishes the start. The GUI thread calls libvlc only between a hand-over and the next
// creation. The worker and the status thread read the program's Clock and look every 100 ms;
// the destructor stops and joins them before it releases libvlc. Lines go to
// "MediaPlayer_Debug".
class TVLCMediaPlayer {
  public:
    // kind mpt_Axis falls back to mpt_Vlc (no such control here). backend: libvlc, bound on
    // the worker before the first creation; null, or one that does not bind, leaves the player
    // without libvlc, so nothing plays.
    TVLCMediaPlayer(TMediaplayerType kind, std::unique_ptr<TVlcBackend> backend);
    // Stops the timer and the threads (a watchdog or stop under way included, without waiting
    // for them to finish; a creation under way ends first), then releases the libvlc player and
    // instance and frees the panel. A hand-over still queued does nothing.
    ~TVLCMediaPlayer();
    TVLCMediaPlayer(const TVLCMediaPlayer&) = delete;
    TVLCMediaPlayer& operator=(const TVLCMediaPlayer&) = delete;

    // The status thread's last answer; true when there is no status thread.
    bool VideoStatus() const;

    // The player's own copy of its camera; null until the first write.
    PCameraSettings VideoSettings() const;
    // Places the panel at the camera's bounds, takes the hand-over of a creation under way
    // without its play (waiting at most 10 s for it), releases the libvlc player when there is
    // one (waiting at most 10 s for the release), queues its creation for the camera, starts
    // the status thread unless the camera asks for no check, and makes the delayed-stop timer
    // when the camera delays its stops. Returns in ps_OnInstanciate.
    void SetVideoSettings(const RCameraSettings& value);

    QWidget* Parent() const { return FParent; }
    // The panel's parent window, which must outlive the player; the panel is made at the first
    // window given. A libvlc player draws into the panel from then on.
    void SetParent(QWidget* value);

    // The video switch. A change raises AllowVideoChanged and is logged.
    bool AllowPlay() const { return FAllowVideo; }
    void SetAllowPlay(bool value);
    std::function<void(void* Sender)> AllowVideoChanged;

    // Shows the panel and asks libvlc to play, unless video is not allowed, it plays already or
    // the player is busy. Cancels a delayed stop. A start that needs a new libvlc player queues
    // its creation and returns; the hand-over asks libvlc to play.
    void Start();
    // Stops at once, or with a delayed-stop timer: the first stop after a start hides the
    // panel and the timer stops the stream later.
    void Stop();
    // Hides the panel and, when the stream plays and the player is not busy, stops it on the
    // worker.
    void DoStop();
    // The delayed-stop timer's event.
    void DelayedStop();

    TPlayerStatus PlayerStatus() const { return FPlayerStatus.load(); }
    // What the player plays with after the fallback.
    TMediaplayerType MpType() const { return fMpType; }
    // The panel that the picture is drawn into; null until a parent window is set.
    QWidget* ContainerPanel() const { return FContainerPanel.get(); }
    // The delayed-stop timer; null unless the camera delays its stops.
    const QTimer* ThreadTimerStop() const { return FThreadTimerStop.get(); }

  private:
    using TJob = std::function<void(std::stop_token)>;

    void SetPlayerStatus(TPlayerStatus value);
    void PlaceContainerPanel();
    void SetPanelVisible(bool visible);
    void HandPanelToPlayer();
    bool HasPlayerOrInstance();
    bool HasPlayerAndInstance();
    // The playing test through backend (false when null); the caller holds FCSPlayer in the
    // second form. The GUI thread passes FLibVlc, the worker FBackend.
    bool IsPlaying(TVlcBackend* backend);
    bool IsPlayingLocked(TVlcBackend* backend);
    // Queues the creation of the libvlc player, only in ps_Ok; false otherwise. startAfter:
    // the hand-over finishes a start.
    bool CreatePlayer(bool startAfter);
    // Waits at most 10 s for the creation under way, then takes its hand-over without a play.
    void TakeHandOverAtOnce();
    // Gives the panel to the new player and returns to ps_Ok; then finishes the start that
    // asked for the creation, if any.
    void HandOver();
    // Queues the release, only in ps_Ok; false otherwise.
    bool ReleasePlayer();
    // Waits at most 10 s for a queued job to set done (read under FCSPlayer); false when the
    // limit passed first.
    template <typename TDone>
    bool WaitForJob(TDone done);
    void StartPlay();
    // ps_Wait, the play request and the watchdog.
    void FinishStart();

    void QueueJob(TJob job);
    void RunWorker(std::stop_token stop);
    // 100 ms, or less when the worker is stopped.
    void Pause(std::stop_token stop);
    void RunStartWatchdog(std::stop_token stop, std::chrono::steady_clock::time_point start);
    void RunStopJob(std::stop_token stop);
    void RunRelease();
    // What a creation works on: the camera as it was when the creation was queued.
    struct TCreation {
        std::uint64_t Number;
        std::vector<std::string> Arguments;
        std::string Address;
    };
    void RunCreation(const TCreation& creation);
    void CreatePlayerOfInstance(TVlcInstance* instance, const std::string& address);

    QWidget* FParent = nullptr;
    std::unique_ptr<QWidget> FContainerPanel;
    std::unique_ptr<TVideoStatusThread> FVideoStatusThread;
    std::optional<RCameraSettings> FVideoSettings;
    TMediaplayerType fMpType;
    // libvlc as given; the worker binds it and calls it, the GUI thread calls it only through
    // FLibVlc.
    std::unique_ptr<TVlcBackend> FBackend;
    // The worker's alone: Bind's answer; none before the first creation tried it.
    std::optional<bool> FBound;
    // FBackend once a hand-over found it bound, until the next creation; null otherwise. GUI
    // thread only.
    TVlcBackend* FLibVlc = nullptr;
    // Guards the two handles (replaced under it, freed only by the release job or the
    // destructor after the joins), the creation's end and the stop's decision. Never held
    // across a blocking call.
    std::mutex FCSPlayer;
    std::condition_variable FJobEnded;
    TVlcInstance* FVlcInstance = nullptr;
    TVlcPlayer* FVlcMediaPlayer = nullptr;
    // A creation is queued or runs; FBound as its job last left it.
    bool FCreationUnderWay = false;
    bool FCreationBound = false;
    // GUI thread only: the number of the last creation queued, whether its hand-over is still
    // to come, and whether it finishes a start then.
    std::uint64_t FCreationNumber = 0;
    bool FHandOverDue = false;
    bool FStartAfterHandOver = false;
    // Posted hand-overs run only while FAlive lives; touched on the GUI thread alone, the
    // worker reads FAliveWatch.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
    const std::weak_ptr<bool> FAliveWatch = FAlive;
    // The last creation or release; none before the first.
    std::optional<std::chrono::steady_clock::time_point> fLastInstanciateTry;
    std::atomic<TPlayerStatus> FPlayerStatus{ps_Ok};
    std::unique_ptr<QTimer> FThreadTimerStop;
    bool FFirstStop = true;
    bool FAllowVideo = false;

    // The worker's queue: the status lets a new job in only once the one before has set its
    // last status, so it never holds more than two.
    std::mutex FJobsLock;
    std::condition_variable_any FJobsChanged;
    std::deque<TJob> FJobs;
    std::mutex FPauseLock;
    std::condition_variable_any FPauseWake;
    // Last, so that it stops and joins before the members it uses go away.
    std::jthread FWorker;
};

#pragma once

#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <thread>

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
// order they were asked for, the start watchdog, the stop job and the release; the status
// thread asks the camera. Both read the program's Clock and look every 100 ms; the destructor
// stops and joins them before it releases libvlc. Lines go to "MediaPlayer_Debug".
class TVLCMediaPlayer {
  public:
    // kind mpt_Axis falls back to mpt_Vlc (no such control here). backend: libvlc, bound at
    // once; null, or one that does not bind, leaves the player without libvlc, so nothing
    // plays.
    TVLCMediaPlayer(TMediaplayerType kind, std::unique_ptr<TVlcBackend> backend);
    // Stops the timer and the threads (a watchdog or stop under way included, without waiting
    // for them to finish), then releases the libvlc player and instance and frees the panel.
    ~TVLCMediaPlayer();
    TVLCMediaPlayer(const TVLCMediaPlayer&) = delete;
    TVLCMediaPlayer& operator=(const TVLCMediaPlayer&) = delete;

    // The status thread's last answer; true when there is no status thread.
    bool VideoStatus() const;

    // The player's own copy of its camera; null until the first write.
    PCameraSettings VideoSettings() const;
    // Places the panel at the camera's bounds, releases the libvlc player when there is one
    // (waiting at most 10 s for the release), creates it for the camera, starts the status
    // thread unless the camera asks for no check, and makes the delayed-stop timer when the
    // camera delays its stops.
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
    // the player is busy. Cancels a delayed stop.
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
    // The playing test; the caller holds FCSPlayer in the second form.
    bool IsPlaying();
    bool IsPlayingLocked();
    // The creation of the libvlc player, only in ps_Ok.
    void CreatePlayer();
    void CreatePlayerOfInstance(TVlcInstance* instance);
    // Queues the release, only in ps_Ok; false otherwise.
    bool ReleasePlayer();
    // Waits at most 10 s for a queued release to end.
    void WaitForRelease();
    void StartPlay();

    void QueueJob(TJob job);
    void RunWorker(std::stop_token stop);
    // 100 ms, or less when the worker is stopped.
    void Pause(std::stop_token stop);
    void RunStartWatchdog(std::stop_token stop, std::chrono::steady_clock::time_point start);
    void RunStopJob(std::stop_token stop);
    void RunRelease();

    QWidget* FParent = nullptr;
    std::unique_ptr<QWidget> FContainerPanel;
    std::unique_ptr<TVideoStatusThread> FVideoStatusThread;
    std::optional<RCameraSettings> FVideoSettings;
    TMediaplayerType fMpType;
    // libvlc; null when there is none to use.
    std::unique_ptr<TVlcBackend> FLibVlc;
    // Guards the two handles (replaced under it, freed only by the release job or the
    // destructor after the joins) and the stop's decision. Never held across a blocking call.
    std::mutex FCSPlayer;
    std::condition_variable FReleaseEnded;
    TVlcInstance* FVlcInstance = nullptr;
    TVlcPlayer* FVlcMediaPlayer = nullptr;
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

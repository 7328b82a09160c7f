#include "libvlc_backend.h"

#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPlatformSurfaceEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "gui_thread.h"
#include "log_file.h"
#include "rtsp_input.h"

namespace {

void Log(std::string_view text) {
    V_LogFile("MediaPlayer_Debug", text);
}

// The last finished frame, shared by the player's frame callbacks and the panel's painter.
struct TFrameStore {
    std::mutex lock;
    QImage frame;
};

// The pending repaint of a panel. Cleared when its player is released, so that a repaint
// queued before then does nothing.
struct TRepaintToken {
    std::atomic<bool> live{true};
    std::atomic<bool> pending{false};
    // GUI thread only.
    QPointer<QWidget> panel;
};

// Paints a panel's last frame; a child of the panel, so it goes with it on the GUI thread.
class TFramePainter final : public QObject {
  public:
    explicit TFramePainter(QWidget* panel) : QObject(panel) { panel->installEventFilter(this); }

    void SetStore(std::shared_ptr<TFrameStore> store) { FStore = std::move(store); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || !FStore)
            return false;
        auto* panel = static_cast<QWidget*>(watched);
        std::lock_guard lock(FStore->lock);
        if (FStore->frame.isNull())
            return false;
        QPainter painter(panel);
        painter.drawImage(panel->rect(), FStore->frame);
        return true;
    }

  private:
    std::shared_ptr<TFrameStore> FStore;
};

// libvlc decodes into the back image; the display callback makes it the store's frame. The
// size is the one libvlc was given, fixed for the player's life.
struct TFrameSink {
    TFrameSink(int frameWidth, int frameHeight) : width(frameWidth), height(frameHeight) {}

    const int width;
    const int height;
    std::shared_ptr<TFrameStore> store = std::make_shared<TFrameStore>();
    std::shared_ptr<TRepaintToken> token = std::make_shared<TRepaintToken>();
    // libvlc's video thread only.
    QImage back;

    static void* Lock(void* opaque, void** planes) {
        auto* sink = static_cast<TFrameSink*>(opaque);
        if (sink->back.width() != sink->width || sink->back.height() != sink->height)
            sink->back = QImage(sink->width, sink->height, QImage::Format_RGB32);
        planes[0] = sink->back.bits();
        return nullptr;
    }

    static void Display(void* opaque, void*) {
        auto* sink = static_cast<TFrameSink*>(opaque);
        {
            std::lock_guard lock(sink->store->lock);
            std::swap(sink->back, sink->store->frame);
        }
        if (sink->token->pending.exchange(true))
            return;
        PostToGuiThread([token = sink->token] {
            token->pending = false;
            if (token->live && token->panel)
                token->panel->update();
        });
    }
};

struct TMediaEntry {
    libvlc_media_t* media = nullptr;
    // The input that feeds an rtsp media; it goes to the player, which must release first.
    std::unique_ptr<TRtspInput> input;
};

// What a player's panel window needs of the player: its libvlc player and input, and whether
// playing was asked. Shared by the player and the panel's TWindowFollower; the follower calls
// libvlc only under the lock and while the player is not released.
struct TPlayerLink {
    TPlayerLink(TLibVlcApi& libVlc, libvlc_media_player_t* vlcPlayer, TRtspInput* rtspInput)
        : api(libVlc), player(vlcPlayer), input(rtspInput) {}

    TLibVlcApi& api;
    std::mutex lock;
    // Null once the player is being released.
    libvlc_media_player_t* player;
    TRtspInput* const input;
    // A play was asked and no stop since: a new window plays again.
    bool playAsked = false;

    // Plays; false when libvlc refused. The caller holds the lock.
    bool PlayLocked() {
        playAsked = true;
        if (input != nullptr)
            input->AllowOpen();
        return api.libvlc_media_player_play(player) == 0;
    }

    // Stops the stream, the input first so that libvlc's stop never waits on a read.
    void StopStream() {
        if (input != nullptr)
            input->Stop();
        api.libvlc_media_player_stop(player);
    }
};

// Under X11, keeps libvlc drawing into the panel's native window. Qt makes the panel a new X
// window whenever it re-creates its top-level (as when the first web view switches the window
// to an OpenGL surface); libvlc keeps the window it was given and takes a new one only at its
// next start. So a playing stream is stopped while its window still exists (libvlc's drivers
// may abort on a window gone under them) and plays again in the new one.
class TWindowFollower final : public QObject {
  public:
    explicit TWindowFollower(QWidget* panel) : QObject(panel), FPanel(panel) {
        panel->installEventFilter(this);
    }

    // Hands the panel's window to the player, which follows it from now on.
    void Follow(std::shared_ptr<TPlayerLink> link) {
        // Made first: the making sends the panel's WinIdChange, which takes the link's lock.
        const std::uint32_t window = WindowId();
        FLink = std::move(link);
        FStoppedForNewWindow = false;
        WatchWindow();
        std::lock_guard lock(FLink->lock);
        if (FLink->player != nullptr)
            FLink->api.libvlc_media_player_set_xwindow(FLink->player, window);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == FPanel && event->type() == QEvent::WinIdChange && FPanel->internalWinId())
            OnNewWindow();
        else if (watched == FWatchedWindow && event->type() == QEvent::PlatformSurface &&
                 static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                     QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
            OnWindowGoing();
        return false;
    }

  private:
    std::uint32_t WindowId() const { return static_cast<std::uint32_t>(FPanel->winId()); }

    // The panel's QWindow is made again with its X window: the filter goes on each new one.
    void WatchWindow() {
        QWindow* window = FPanel->windowHandle();
        if (window == FWatchedWindow)
            return;
        if (FWatchedWindow)
            FWatchedWindow->removeEventFilter(this);
        FWatchedWindow = window;
        if (window != nullptr)
            window->installEventFilter(this);
    }

    void OnWindowGoing() {
        if (!FLink)
            return;
        std::lock_guard lock(FLink->lock);
        if (FLink->player == nullptr || !FLink->playAsked)
            return;
        Log("VLC window goes, stopping the picture");
        FLink->StopStream();
        FStoppedForNewWindow = true;
    }

    void OnNewWindow() {
        WatchWindow();
        if (!FLink)
            return;
        std::lock_guard lock(FLink->lock);
        const bool replay = std::exchange(FStoppedForNewWindow, false) && FLink->playAsked;
        if (FLink->player == nullptr)
            return;
        FLink->api.libvlc_media_player_set_xwindow(FLink->player, WindowId());
        if (!replay)
            return;
        Log("VLC window changed, playing in the new one");
        if (!FLink->PlayLocked())
            Log("VLC Exception on start play!");
    }

    QWidget* const FPanel;
    QPointer<QWindow> FWatchedWindow;
    std::shared_ptr<TPlayerLink> FLink;
    // The window going stopped a playing stream; the next window plays it again.
    bool FStoppedForNewWindow = false;
};

struct TPlayerEntry {
    libvlc_media_player_t* player = nullptr;
    std::unique_ptr<TRtspInput> input;
    std::unique_ptr<TFrameSink> sink;
    std::shared_ptr<TPlayerLink> link;
};

libvlc_instance_t* Native(TVlcInstance* instance) {
    return reinterpret_cast<libvlc_instance_t*>(instance);
}

TMediaEntry* Entry(TVlcMedia* media) {
    return reinterpret_cast<TMediaEntry*>(media);
}

TPlayerEntry* Entry(TVlcPlayer* player) {
    return reinterpret_cast<TPlayerEntry*>(player);
}

}  // namespace

TLibVlcBackend::TLibVlcBackend(std::string libraryName) : FLibraryName(std::move(libraryName)) {}

TLibVlcBackend::~TLibVlcBackend() = default;

bool TLibVlcBackend::Bind() {
    FApi = std::make_unique<TLibVlcApi>(FLibraryName);
    if (FApi->Loaded())
        return true;
    FApi.reset();
    return false;
}

TVlcInstance* TLibVlcBackend::NewInstance(const std::vector<std::string>& arguments) {
    std::vector<const char*> argv;
    argv.reserve(arguments.size());
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    libvlc_instance_t* instance = FApi->libvlc_new(static_cast<int>(argv.size()), argv.data());
    if (instance == nullptr)
        throw std::runtime_error("libvlc_new failed");
    return reinterpret_cast<TVlcInstance*>(instance);
}

TVlcMedia* TLibVlcBackend::NewMedia(TVlcInstance* instance, const std::string& address) {
    auto entry = std::make_unique<TMediaEntry>();
    if (TRtspInput::TakesAddress(address)) {
        entry->input = std::make_unique<TRtspInput>(address);
        entry->media = FApi->libvlc_media_new_callbacks(
            Native(instance), &TRtspInput::Open, &TRtspInput::Read, nullptr, &TRtspInput::Close,
            entry->input.get());
    } else {
        entry->media = FApi->libvlc_media_new_location(Native(instance), address.c_str());
    }
    if (entry->media == nullptr)
        throw std::runtime_error("libvlc refused the media");
    return reinterpret_cast<TVlcMedia*>(entry.release());
}

TVlcPlayer* TLibVlcBackend::NewPlayer(TVlcMedia* media) {
    TMediaEntry* mediaEntry = Entry(media);
    libvlc_media_player_t* player = FApi->libvlc_media_player_new_from_media(mediaEntry->media);
    if (player == nullptr)
        throw std::runtime_error("libvlc_media_player_new_from_media failed");
    auto entry = std::make_unique<TPlayerEntry>();
    entry->player = player;
    entry->input = std::move(mediaEntry->input);
    entry->link = std::make_shared<TPlayerLink>(*FApi, player, entry->input.get());
    return reinterpret_cast<TVlcPlayer*>(entry.release());
}

void TLibVlcBackend::ReleaseMedia(TVlcMedia* media) {
    std::unique_ptr<TMediaEntry> entry(Entry(media));
    FApi->libvlc_media_release(entry->media);
}

void TLibVlcBackend::SetWindow(TVlcPlayer* player, QWidget* panel) {
    TPlayerEntry* entry = Entry(player);
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        panel->setAttribute(Qt::WA_NativeWindow);
        auto* follower =
            panel->findChild<TWindowFollower*>(QString(), Qt::FindDirectChildrenOnly);
        if (follower == nullptr)
            follower = new TWindowFollower(panel);
        follower->Follow(entry->link);
        return;
    }
    if (!entry->sink) {
        entry->sink =
            std::make_unique<TFrameSink>(std::max(1, panel->width()), std::max(1, panel->height()));
        FApi->libvlc_video_set_callbacks(entry->player, &TFrameSink::Lock, nullptr,
                                         &TFrameSink::Display, entry->sink.get());
        FApi->libvlc_video_set_format(entry->player, "RV32", entry->sink->width,
                                      entry->sink->height, entry->sink->width * 4);
    }
    entry->sink->token->panel = panel;
    auto* painter = panel->findChild<TFramePainter*>(QString(), Qt::FindDirectChildrenOnly);
    if (painter == nullptr)
        painter = new TFramePainter(panel);
    painter->SetStore(entry->sink->store);
}

bool TLibVlcBackend::Play(TVlcPlayer* player) {
    TPlayerLink& link = *Entry(player)->link;
    std::lock_guard lock(link.lock);
    return link.PlayLocked();
}

void TLibVlcBackend::Stop(TVlcPlayer* player) {
    TPlayerLink& link = *Entry(player)->link;
    {
        // Once this is set, a new window does not play the stream again.
        std::lock_guard lock(link.lock);
        link.playAsked = false;
    }
    link.StopStream();
}

bool TLibVlcBackend::IsPlaying(TVlcPlayer* player) {
    return FApi->libvlc_media_player_is_playing(Entry(player)->player) != 0;
}

void TLibVlcBackend::ReleasePlayer(TVlcPlayer* player) {
    std::unique_ptr<TPlayerEntry> entry(Entry(player));
    if (entry->sink)
        entry->sink->token->live = false;
    {
        // Waits for a window change under way; the panel's follower leaves the player alone
        // from now on.
        std::lock_guard lock(entry->link->lock);
        entry->link->player = nullptr;
    }
    if (entry->input)
        entry->input->Stop();
    // Joins libvlc's threads: nothing calls the input or the sink after it.
    FApi->libvlc_media_player_release(entry->player);
}

void TLibVlcBackend::ReleaseInstance(TVlcInstance* instance) {
    FApi->libvlc_release(Native(instance));
}

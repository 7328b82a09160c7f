#include "libvlc_backend.h"

#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "gui_thread.h"
#include "rtsp_input.h"

namespace {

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

struct TPlayerEntry {
    libvlc_media_player_t* player = nullptr;
    std::unique_ptr<TRtspInput> input;
    std::unique_ptr<TFrameSink> sink;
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
        FApi->libvlc_media_player_set_xwindow(entry->player,
                                              static_cast<std::uint32_t>(panel->winId()));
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
    TPlayerEntry* entry = Entry(player);
    if (entry->input)
        entry->input->AllowOpen();
    return FApi->libvlc_media_player_play(entry->player) == 0;
}

void TLibVlcBackend::Stop(TVlcPlayer* player) {
    TPlayerEntry* entry = Entry(player);
    // The input first, so that libvlc's stop never waits on a read.
    if (entry->input)
        entry->input->Stop();
    FApi->libvlc_media_player_stop(entry->player);
}

bool TLibVlcBackend::IsPlaying(TVlcPlayer* player) {
    return FApi->libvlc_media_player_is_playing(Entry(player)->player) != 0;
}

void TLibVlcBackend::ReleasePlayer(TVlcPlayer* player) {
    std::unique_ptr<TPlayerEntry> entry(Entry(player));
    if (entry->sink)
        entry->sink->token->live = false;
    if (entry->input)
        entry->input->Stop();
    // Joins libvlc's threads: nothing calls the input or the sink after it.
    FApi->libvlc_media_player_release(entry->player);
}

void TLibVlcBackend::ReleaseInstance(TVlcInstance* instance) {
    FApi->libvlc_release(Native(instance));
}

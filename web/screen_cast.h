#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <thread>

#include "pelk_types.h"

class QImage;
class TWebUiHttpServer;

// One screen-cast entry: for a screen state, the seconds until the next capture, the captured
// screen area in screen pixels and the size of the picture sent.
struct TScreenCastSettings {
    TPELK_State PELKState = plq_Blackout;
    std::int32_t Refresh = 0;
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int32_t ResizeWidth = 0;
    std::int32_t ResizeHeight = 0;

    bool operator==(const TScreenCastSettings&) const = default;
};

// The entry used when the settings give none: a portrait screen sent at half size.
constexpr TScreenCastSettings DefaultScreenCastSettings{plq_SSV, 1, 0, 0, 1080, 1920, 540, 960};

// Takes a picture (Format_RGB32) of the screen area.
using TScreenGrab = std::function<QImage(std::int32_t Left, std::int32_t Top, std::int32_t Width,
                                         std::int32_t Height)>;

// Where a grab runs: on the GUI thread, because it reads widgets, or on the capture's own
// thread, because it reads the display through a connection of its own and must not hold the
// GUI thread while the picture comes.
enum class TGrabThread { Gui, Capture };

// Triggers the server's captures while the server is active: it only measures time, the
// capture's grab runs on the GUI thread.
class TScreenshotThread {
  public:
    explicit TScreenshotThread(TWebUiHttpServer& owner);
    // Asks the thread to end and waits for it; a capture waiting for the GUI thread gives up.
    ~TScreenshotThread();
    TScreenshotThread(const TScreenshotThread&) = delete;
    TScreenshotThread& operator=(const TScreenshotThread&) = delete;

    std::uint64_t Turns() const { return FTurns; }

  private:
    void Execute(std::stop_token stop);

    TWebUiHttpServer& FOwner;
    std::atomic<std::uint64_t> FTurns{0};
    std::jthread FThread;
};

#pragma once

// The slide show: the slide lists stepped by their own GUI timer, and the drawing of the
// slide-show screen. The screen controller owns one, activates it exactly in the slide-show
// state and reloads it from the skin and the active template. A GUI-thread object: the web
// routes reach it only through RunOnGuiThread.

#include <memory>

#include "display_engine.h"
#include "slides_engine.h"
#include "xml_document.h"

class QTimer;
class TBlackOut;

class TSSVEngine : public TSlidesEngine {
  public:
    // The interval a new timer starts with, until a slide is available: an engine activated
    // before it has slides tries its rotation again every second.
    static constexpr int InitialTimerInterval = 1000;

    // Creates the timer stopped and deactivates the engine, which runs one timer step.
    TSSVEngine();
    ~TSSVEngine() override;

    // The shared drawing engine; not owned.
    TDisplayEngine* DisplayEngine = nullptr;
    // The default label font, read from the descriptor at every draw.
    TFontDesc DefaultSSVFontDesc;
    // The skin's SSV element and the full-screen area element the slides are drawn into.
    TXmlNode XML_SSV_DescriptorNode;
    TXmlNode XML_SSV_AreaNode;

    bool Active() const { return FSlideEngineActive; }
    // Stores the value and runs a timer step at once, so that every call, one that changes
    // nothing included, advances the rotation by one slide.
    void Set_Active(bool Value);

    // One step: the next available slide, shown for its interval while the engine is active. A
    // slide of 0 seconds (or less) stops the timer: it stays until the next Set_Active.
    void OnInternalTimer();
    const QTimer& InternalTimer() const { return *FInternalTimer; }

    // Rebuild the rotation from the Image children of the slides node, or the library from the
    // slides of the library node (its Banner of type "zuv_ssv", else its SSVImages), each image
    // named by its filename inside the banners folder; images whose file is missing are left
    // out. The current slide and the timer are left alone.
    void ReloadSlidesFromXML(const TXmlNode& _SSVImagesNode);
    void ReloadSlidesLibraryFromXML(const TXmlNode& _SSVImagesNode);

    // Draws the slide-show screen on the drawing engine's canvas: the descriptor's colour, the
    // current slide over the area, then the descriptor's images and labels in document order.
    // Throws std::logic_error without a drawing engine; drawing failures are the engine's.
    void DisplayAll();

  private:
    std::unique_ptr<QTimer> FInternalTimer;
    bool FSlideEngineActive = false;

    TDisplayEngine& RequireDisplayEngine() const;
};

// The skin's SSV element (a child of Display) with the area element the skin loading made:
// descriptor and area nodes, DefaultInterval from Interval (the current value when missing or
// not a number) and an empty rotation; its BlackOut child, when present, configures the
// blackout (ReadSkinBlackOut).
void ReadSkinSSV(const TXmlNode& ssvNode, const TXmlNode& areaNode, TSSVEngine& ssvEngine,
                 TBlackOut& blackOut);

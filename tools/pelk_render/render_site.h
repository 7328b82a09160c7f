#pragma once

// A program folder loaded by the display's own screen controller, without a window: the
// settings, the program file and the skin it chooses, with the template and daypart of a chosen
// time, and one off-screen canvas of the display's size that the controller renders into.

#include <memory>
#include <optional>
#include <string>

#include "clock.h"
#include "display_canvas.h"
#include "render_request.h"
#include "screen_controller.h"
#include "settings_loader.h"
#include "tray_control.h"

class TRenderSite {
  public:
    // The display window's bounds before a skin gives its own.
    static constexpr TControlBounds DefaultWindow{0, 0, 1920, 1080};

    // Makes the folder the program folder and the working folder, as the display does at start,
    // loads its settings, builds the screen controller and loads the site's program (the skin it
    // chooses, the template and daypart in force at the moment, which the site's clock keeps
    // while the site lives). Throws std::runtime_error when the program file cannot be read or
    // the skin gives the display no size. Needs a Qt GUI application.
    TRenderSite(const std::string& programFolder, TDateTime moment);
    ~TRenderSite();
    TRenderSite(const TRenderSite&) = delete;
    TRenderSite& operator=(const TRenderSite&) = delete;

    // Puts the controller in the request's state, then gives the order engine the request's
    // order data and the switches and info tag their values, as the order handlers store an
    // order after the state change. The site and time are the constructor's.
    void Apply(const TRenderRequest& request);

    // One paint: the controller renders its current state onto the canvas.
    void Render();

    const TDisplayCanvas& Canvas() const { return FCanvas; }
    TZQ_Container& Controller() const { return *FController; }

  private:
    // The site's settings are the program's while the site lives.
    class TSettingsInUse {
      public:
        explicit TSettingsInUse(TSettingsLoader& settings) { SetSettingsLoader(&settings); }
        ~TSettingsInUse() { SetSettingsLoader(nullptr); }
        TSettingsInUse(const TSettingsInUse&) = delete;
        TSettingsInUse& operator=(const TSettingsInUse&) = delete;
    };

    TManualClock FClock;
    TScopedClock FClockInUse{FClock};
    TSettingsLoader FSettings;
    TSettingsInUse FSettingsInUse{FSettings};
    TControlBounds FWindow = DefaultWindow;
    std::optional<int> FExitRequested;
    TDisplayCanvas FCanvas;
    std::unique_ptr<TZQ_Container> FController;
};

// Today at the request's time, or the present moment without one.
TDateTime RenderMoment(const TRenderRequest& request);

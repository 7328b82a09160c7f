#pragma once

// A program folder set up to draw its skin's screens through the display's own screen
// controller, without a window: the settings loaded, the controller built on the folder, the
// skin read into it as a skin load reads it, and one off-screen canvas of the display's size
// that the controller renders into.

#include <cstdint>
#include <memory>
#include <string>

#include "display_canvas.h"
#include "render_request.h"
#include "screen_controller.h"
#include "settings_loader.h"
#include "skin_screens.h"
#include "xml_document.h"

class TRenderSite {
  public:
    // The display window's bounds before a skin gives its own.
    static constexpr TSkinWindowBounds DefaultWindow{0, 0, 1920, 1080};

    // Makes the folder the program folder and the working folder, as the display does at start,
    // loads its settings, builds the screen controller (which loads the catalogue) and reads
    // skins/skin_<skin>/config.xml into it. Throws std::runtime_error when the skin cannot be
    // loaded. Needs a Qt GUI application.
    TRenderSite(const std::string& programFolder, std::int32_t skin);
    ~TRenderSite();
    TRenderSite(const TRenderSite&) = delete;
    TRenderSite& operator=(const TRenderSite&) = delete;

    // Puts the controller in the request's state, then gives the order engine the request's
    // order data and the switches, slides, side-bar pictures and info tag their values, as the
    // order handlers store an order after the state change.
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

    void LoadSkin(std::int32_t skin);
    void ReadDisplay(const TXmlNode& display);

    TSettingsLoader FSettings;
    TSettingsInUse FSettingsInUse{FSettings};
    TSkinWindowBounds FWindow = DefaultWindow;
    TDisplayCanvas FCanvas;
    TXmlDocument FSkin;
    TXmlNode FAreaNode;
    std::unique_ptr<TZQ_Container> FController;
};

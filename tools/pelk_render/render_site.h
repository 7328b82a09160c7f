#pragma once

// A program folder set up to draw its skin's screens as the display's render step does, without
// a window: the settings and the catalogue loaded, the skin read as a skin load reads it, and
// the engines that draw each screen state on one off-screen canvas of the display's size.

#include <cstdint>
#include <memory>
#include <string>

#include "blackout.h"
#include "display_canvas.h"
#include "display_engine.h"
#include "order_engine.h"
#include "render_request.h"
#include "settings_loader.h"
#include "skin_screens.h"
#include "ssv_engine.h"
#include "text_scroller.h"
#include "xml_document.h"

class TRenderSite {
  public:
    // The display window's bounds before a skin gives its own.
    static constexpr TSkinWindowBounds DefaultWindow{0, 0, 1920, 1080};

    // Makes the folder the program folder and the working folder, as the display does at start,
    // loads its settings and catalogue and reads skins/skin_<skin>/config.xml. Throws
    // std::runtime_error when the skin cannot be loaded. Needs a Qt GUI application.
    TRenderSite(const std::string& programFolder, std::int32_t skin);
    ~TRenderSite();
    TRenderSite(const TRenderSite&) = delete;
    TRenderSite& operator=(const TRenderSite&) = delete;

    // The order data, switches, slides and info tag of the request; the site and skin are the
    // constructor's.
    void Apply(const TRenderRequest& request);

    // Draws the state over what the canvas holds, as the render step does: the blackout, the
    // slide show, the order engine's screen of the state, or for plq_Order the order screen
    // with its side bars followed by one step of the text scroller; then the info tag.
    void Render(TPELK_State state);

    const TDisplayCanvas& Canvas() const { return FCanvas; }
    TOrderEngine& OrderEngine() { return FOrderEngine; }

  private:
    void LoadSkin(std::int32_t skin);
    void ReadDisplay(const TXmlNode& display);

    TSettingsLoader FSettings;
    TDisplayCanvas FCanvas;
    TDisplayEngine FDrawing;
    TOrderEngine FOrderEngine;
    TSSVEngine FSSVEngine;
    TBlackOut FBlackOut;
    std::unique_ptr<TVORQTextScroller> FTextScroll;
    TFontDesc FInfoTagStyle;
    bool FInfoTagVisible = false;
    std::string FInfoTagText;
    TXmlDocument FSkin;
    TXmlNode FAreaNode;
};

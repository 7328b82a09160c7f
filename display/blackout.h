#pragma once

// The blackout: a daily time window, set by the skin, in which the display shows a plain
// coloured screen instead of the slide show. A GUI-thread object.

#include <string>
#include <string_view>

#include "xml_document.h"

class TDisplayEngine;

class TBlackOut {
  public:
    // The window is in force.
    bool Enabled = false;
    // The shared drawing engine; not owned.
    TDisplayEngine* DisplayEngine = nullptr;
    // "r,g,b"; an empty or malformed text paints black.
    std::string BOColor;
    // The window's first and last minute as "hhnn".
    std::string BlackOutStart;
    std::string BlackOutStop;

    // Store the normalised time; a start that names no time becomes "9999", a stop "0000", and
    // either of those disables the blackout, so a stop written as midnight "0000" does too.
    void SetStart(std::string_view AStart);
    void SetStop(std::string_view AStop);

    // Enabled, start and stop differ as stored, and the present minute lies inside the window,
    // both ends included; a start after the stop wraps midnight.
    bool NowIsBlackOut() const;

    // Fills the drawing engine's canvas with BOColor when enabled; nothing otherwise. Throws
    // std::logic_error when enabled without a drawing engine.
    void DisplayAll();
};

// The first step of every skin load: start and stop "0000" and the colour black, so that a skin
// without a blackout never shows one. Enabled is left as it is.
void ResetBlackOutForSkinLoad(TBlackOut& blackOut);

// The skin's BlackOut element (a child of its SSV element): enables the blackout, then Start,
// Stop and Color, each empty when missing.
void ReadSkinBlackOut(const TXmlNode& blackOutNode, TBlackOut& blackOut);

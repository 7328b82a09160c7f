#pragma once

// The settings of one web-page pane of the order screen, as its skin's WebBrowser element
// gives them. Every skin load reads them afresh, in skin order; the browser panes are built
// from them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "xml_document.h"

// One kind of page the pane shows.
struct TWebBrowserContent {
    // The browser content name ("Fidelity", "Grills", "WebPage" ...).
    std::string Value;
    // The pane hides while an order is shown; only the exact text "true" sets it.
    bool HideOnOrder = false;

    bool operator==(const TWebBrowserContent&) const = default;
};

struct TWebBrowserSettings {
    std::string ID;
    // The name of the side bar that the pane covers; empty for none.
    std::string Overlay;
    // The pane on the order screen, in pixels; -1 for each side missing or not a number.
    std::int32_t Top = -1;
    std::int32_t Left = -1;
    std::int32_t Width = -1;
    std::int32_t Height = -1;
    std::vector<TWebBrowserContent> Contents;

    bool operator==(const TWebBrowserSettings&) const = default;
};

// Reads a WebBrowser element: ID (the pane's index among the skin's panes, in decimal, when
// missing), Overlay, Top, Left, Width, Height and the element children of its Contents, each
// with its value and HideOnOrder. Names are matched without regard to case.
TWebBrowserSettings ReadWebBrowserSettings(const TXmlNode& webBrowser, std::size_t index);

#pragma once

// The parts of a skin load that configure what the render step draws: the highlight switches,
// the display window's bounds and the full-screen area of the slide show, the screen
// definition of each state, the end screen's settings, the children of the order screen
// handed to their readers, and the info tag. The skin loading calls them in this order on the
// GUI thread; element and attribute names are matched without regard to case.

#include <cstdint>
#include <functional>

#include "display_engine.h"
#include "order_engine.h"
#include "xml_document.h"

// Sets the program-wide UseHighLights and HighLightNewItems from the skin's root element
// (whatever its name): each is on exactly when its attribute is "1".
void ReadSkinHighLightSwitches(const TXmlNode& root);

struct TSkinWindowBounds {
    std::int32_t Top = 0;
    std::int32_t Left = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    bool operator==(const TSkinWindowBounds&) const = default;
};

// The display window's bounds from the Rect child of Display: Top, Left, Width and Height
// each replace the current value when they are numbers; then the settings of the same names
// in the section ScreenPosition, when there is a settings store, replace them again (a failure
// there leaves the skin's values).
TSkinWindowBounds ReadSkinWindowBounds(const TXmlNode& rect, TSkinWindowBounds current);

// The full-screen area element "SSV_AREA" of the slide show: made in the skin document without
// being inserted, at Top and Left 0 with the window's width and height.
TXmlNode CreateSkinAreaNode(const TXmlDocument& skin, const TSkinWindowBounds& window);

// The definitions after a load of the skin whose root element is given, starting from those of
// the previous load: the Objects child of each screen element is the definition of its state
// (null when the screen element has none): Display for plq_Order, EndScreen for
// plq_EndScreen, CarPresenceScreen for plq_CarDetected and WelcomeScreen for plq_Welcome. The
// entry of a screen element that the skin lacks keeps its previous value.
TScreensDefinitions ReadSkinScreensDefinitions(const TXmlNode& root,
                                               TScreensDefinitions definitions);

struct TSkinEndScreen {
    static constexpr std::int32_t DefaultTTL = 5;
    // The order end shows the end screen; without one it returns to the slide show.
    bool EndScreenFound = false;
    // Seconds the end screen stays.
    std::int32_t EndScreenTTL = DefaultTTL;
    bool operator==(const TSkinEndScreen&) const = default;
};

// The EndScreen element of the skin whose root element is given: found, and its TTL (5 when
// missing or not a number); not found and 5 without one.
TSkinEndScreen ReadSkinEndScreen(const TXmlNode& root);

// The readers of the children of the order screen's Objects that a skin load configures
// something from; the other children are only drawn. An unset reader skips its children.
struct TSkinObjectReaders {
    using TReader = std::function<void(const TXmlNode&)>;
    TReader Tray;
    TReader TextScroll;
    TReader SideBar;
    TReader OrderList;
    TReader WebBrowser;
    TReader InfoTag;
};

// Hands each child element of Objects, in document order, to the reader of its name.
void ReadSkinObjects(const TXmlNode& objects, const TSkinObjectReaders& readers);

// The InfoTag child: its point first becomes (-1, -1), then its Font and Point update the
// style, the rest of which stays from earlier loads. True when both coordinates of the point
// are 0 or more: the info tag is shown from then on.
bool ReadSkinInfoTag(const TXmlNode& infoTag, const TDisplayEngine& drawing, TFontDesc& style);

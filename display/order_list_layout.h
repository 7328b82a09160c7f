#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "order_line_text.h"
#include "xml_document.h"

class TOrderEngine;

// The OrderList element of a screen definition: the shown lines of the order, one below the
// other, each with the columns its templates (ItemName, ItemQty, ItemPrice) give, the font
// shrunk until the lines fit the box. Lines that still do not fit are not drawn.

// The element's attributes, absent or unreadable ones at their defaults and values out of range
// at the value they count as.
struct TOrderListSettings {
    TLineTextSettings Text;
    std::int32_t Height = 200;
    std::int32_t Spacing = 12;
    // Percent per shrink step; 100 or more never shrinks.
    std::int32_t ScaleFactor = 100;
    std::int32_t MinFont = 6;
    std::int32_t MinSpacing = 6;
    bool ShowGrills = false;
    // Quantity of grill lines at level 1.
    bool ShowGrillsQty = true;
    bool ShowGrillsPrice = false;
    // Width limit of the name column; 0 or less: none.
    std::int32_t MaxItemNameWidth = 0;
    bool HidePriceIfZero = false;
};

TOrderListSettings ReadOrderListSettings(const TXmlNode& orderList);

// Font size and spacing of the list: line k (from 1) starts (k - 1) * (Size + Spacing) below
// the first.
struct TListPitch {
    std::int32_t Size = 0;
    std::int32_t Spacing = 0;
    bool operator==(const TListPitch&) const = default;
};

// The size and spacing at which lineCount lines fit into the height: unchanged when they fit
// or ScaleFactor is 100 or more; otherwise both shrink by ScaleFactor percent (halves to even,
// the spacing no less than MinSpacing) until they fit, the size is at MinFont or below, or a
// step changes neither (nothing would change any more).
TListPitch ShrinkToFit(TListPitch pitch, std::size_t lineCount, const TOrderListSettings& settings);

// How many of lineCount lines fit: line k fits when k * Size + (k - 1) * Spacing < height.
std::size_t LinesThatFit(TListPitch pitch, std::int32_t height, std::size_t lineCount);

// Draws the list from the engine's ProcessedOrder with the engine's fonts: the definition's Font
// and Point are applied to the order font once more, the highlight fonts are read when
// UseHighLights is on, and the order font and the highlight fonts keep the shrunk size. Writes
// the element's Height, Spacing, ScaleFactor, MinFont, MinSpacing and lang into the drawing
// engine's scale fields and language.
void DrawOrderList(TOrderEngine& engine, const TXmlNode& definition, const TXmlNode& orderList);

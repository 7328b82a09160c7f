/*
 * Turns the OrderList element of a screen definition into drawn text for the listed lines of the
 * engine's processed order. DrawOrderList reads the element into TOrderListSettings and writes
 * them to the drawing engine. It takes the order font from the definition and rebuilds the
 * highlight fonts. It then keeps the listed lines, shrinks size and spacing with ShrinkToFit, and
 * sets that size on all four engine fonts. It cuts the lines to those LinesThatFit. Only after
 * that does ReadTemplates copy the fonts, so every column template starts from the shrunk size.
 * ColumnText then produces each line's text per column.
 */
#include "order_list_layout.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "conversion_table.h"
#include "display_engine.h"
#include "order_engine.h"
#include "order_visibility.h"
#include "price_format.h"
#include "rounding.h"
#include "skin_switches.h"
#include "text_case.h"
#include "xml_helpers.h"

namespace {

// Saturates rather than wraps, so 3000000000 becomes 2147483647.
std::int32_t ClampToInt32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The space lineCount lines take: lineCount * Size + (lineCount - 1) * Spacing.
std::int64_t HeightNeeded(TListPitch pitch, std::int64_t lineCount) {
    // Computed in 64 bits, so a large line count cannot overflow int32 arithmetic.
    return lineCount * pitch.Size + (lineCount - 1) * pitch.Spacing;
}

// Percent of a value with halves rounded to even: 25 at 90 percent is 22.5, which gives 22.
std::int32_t Scaled(std::int32_t value, std::int32_t percent) {
    return ClampToInt32(RoundHalfEven(static_cast<double>(percent) * value / 100.0));
}

enum class TColumn { Name, Qty, Price };

// One column template with the fonts its lines are drawn with.
struct TColumnTemplate {
    TColumn Column = TColumn::Name;
    std::int32_t Y = 0;
    std::string Format;
    // The order font with the template's Font and Point.
    TFontDesc Font;
    // The highlight fonts with the template's Point alone.
    TFontDesc HighlightA;
    TFontDesc HighlightB;
    TFontDesc HighlightC;

    // Only the single flag values 1, 2 and 4 pick a highlight font; a combination such as 3 falls
    // back to the order font.
    const TFontDesc& FontFor(std::int32_t flags) const {
        switch (flags) {
            case 1:
                return HighlightA;
            case 2:
                return HighlightB;
            case 4:
                return HighlightC;
            default:
                return Font;
        }
    }
};

// Names other than these three give none, and ReadTemplates then skips the element.
std::optional<TColumn> ColumnOf(std::string_view name) {
    if (SameText(name, "ItemName"))
        return TColumn::Name;
    if (SameText(name, "ItemQty"))
        return TColumn::Qty;
    if (SameText(name, "ItemPrice"))
        return TColumn::Price;
    return std::nullopt;
}

// The element's templates in document order; one without a Point draws nothing and is left
// out.
std::vector<TColumnTemplate> ReadTemplates(const TDisplayEngine& drawing,
                                           const TOrderEngine& engine, const TXmlNode& orderList) {
    std::vector<TColumnTemplate> templates;
    for (const TXmlNode child : GetElementChildNodes(orderList)) {
        if (child.NodeType() != TXmlNodeType::Element)
            continue;
        const std::optional<TColumn> column = ColumnOf(child.NodeName());
        const TXmlNode point = FindChildNode(child, "Point");
        // A column element without a Point child has no position and is not drawn.
        if (!column || !point)
            continue;
        TColumnTemplate columnTemplate;
        columnTemplate.Column = *column;
        columnTemplate.Y = GetAttributeInt(point, "Y", 0);
        // Defaults to "%s", which gives the price text unchanged when it is formatted.
        columnTemplate.Format = GetAttributeValueFromNodeCaseUnsensitive(child, "Format", "%s");
        // Starts from the order font, which already carries the shrunk size, before the element's
        // own font node is applied over it.
        columnTemplate.Font = engine.DefaultOrderFontDesc;
        drawing.GD_GetFontDescFromFontNode(child, columnTemplate.Font);
        columnTemplate.HighlightA =
            drawing.GD_UpdatePointFontDescFromNode(child, engine.HighlightA);
        columnTemplate.HighlightB =
            drawing.GD_UpdatePointFontDescFromNode(child, engine.HighlightB);
        columnTemplate.HighlightC =
            drawing.GD_UpdatePointFontDescFromNode(child, engine.HighlightC);
        templates.push_back(std::move(columnTemplate));
    }
    return templates;
}

// Each highlight font is the order font with the colours and styles of its HighLights child.
void ReadHighlightFonts(const TDisplayEngine& drawing, TOrderEngine& engine,
                        const TXmlNode& orderList) {
    const TXmlNode highlights = FindChildNode(orderList, "HighLights");
    const struct {
        std::string_view Name;
        TFontDesc TOrderEngine::*Font;
    } fonts[] = {{"HighLightA", &TOrderEngine::HighlightA},
                 {"HighLightB", &TOrderEngine::HighlightB},
                 {"HighLightC", &TOrderEngine::HighlightC}};
    for (const auto& font : fonts) {
        // Resetting first means a missing HighLights child leaves the highlight equal to the order
        // font, not a value left from an earlier draw.
        engine.*font.Font = engine.DefaultOrderFontDesc;
        if (const TXmlNode element = FindChildNode(highlights, font.Name)) {
            engine.*font.Font =
                drawing.GD_UpdateHighLightFontDescFromNode(engine.DefaultOrderFontDesc, element);
        }
    }
}

// The text of a column for a line; none when the line shows nothing in that column.
std::optional<std::string> ColumnText(const TColumnTemplate& columnTemplate, const TPelkItem& line,
                                      const TOrderListSettings& settings, TDriverType driverType) {
    switch (columnTemplate.Column) {
        case TColumn::Name:
            return line.is_grill ? GrillLineName(line, settings.Text, driverType)
                                 : OrderLineName(line, settings.Text);
        case TColumn::Qty: {
            // A grill line shows its quantity only at level 1, only when it is not a side item and
            // only with Qty of at least 1. Other lines show it unless they are side items, whose
            // quantity is in the name.
            const bool shown = line.is_grill ? settings.ShowGrillsQty && !line.is_sideitem &&
                                                   line.Qty >= 1 && line.grill_level == 1
                                             : !line.is_sideitem;
            if (!shown)
                return std::nullopt;
            return std::to_string(line.Qty);
        }
        case TColumn::Price: {
            // While HasBItems is set, no line shows a price.
            if (HasBItems || (line.is_grill && !settings.ShowGrillsPrice))
                return std::nullopt;
            if (settings.HidePriceIfZero && line.Price == 0)
                return std::nullopt;
            // Without grills the list shows the price text as the POS sent it.
            if (!settings.ShowGrills)
                return line.Price_s;
            // A format that TryFormatPrice rejects falls back to the raw price text.
            return TryFormatPrice(columnTemplate.Format, line.Price_s).value_or(line.Price_s);
        }
    }
    // Only reached for a column value outside the three enumerators.
    return std::nullopt;
}

}  // namespace

TOrderListSettings ReadOrderListSettings(const TXmlNode& orderList) {
    TOrderListSettings settings;
    const auto integer = [&](std::string_view name, std::int32_t defaultValue) {
        return GetAttributeInt(orderList, name, defaultValue);
    };
    const std::int32_t nameField = integer("NameField", nfNameLong);
    // Values other than 2 and 3 count as nfNameLong, so 7 gives 1.
    settings.Text.NameField = nameField == nfNameDesc || nameField == nfNameDT
                                  ? static_cast<TNameField>(nameField)
                                  : nfNameLong;
    settings.Text.Language = GetAttributeValueFromNodeCaseUnsensitive(orderList, "lang", "");
    // Only exactly 2 places decorations after the name; any other value counts as before.
    settings.Text.AlignMode = integer("AlignMode", amDecorationsBefore) == amDecorationsAfter
                                  ? amDecorationsAfter
                                  : amDecorationsBefore;
    // An absent attribute keeps the struct default, for example Height 200 and Spacing 12.
    settings.Height = integer("Height", settings.Height);
    settings.Spacing = integer("Spacing", settings.Spacing);
    settings.ScaleFactor = integer("ScaleFactor", settings.ScaleFactor);
    settings.MinFont = integer("MinFont", settings.MinFont);
    settings.MinSpacing = integer("MinSpacing", settings.MinSpacing);
    // ShowGrills and ShowGrillsPrice need exactly 1, while ShowGrillsQty is on for any nonzero
    // value.
    settings.ShowGrills = integer("ShowGrills", 0) == 1;
    settings.ShowGrillsQty = integer("ShowGrillsQty", 1) != 0;
    settings.ShowGrillsPrice = integer("ShowGrillsPrice", 0) == 1;
    settings.MaxItemNameWidth = integer("MaxItemNameWidth", 0);
    settings.HidePriceIfZero = integer("HidePriceIfZero", 0) == 1;
    return settings;
}

TListPitch ShrinkToFit(TListPitch pitch, std::size_t lineCount,
                       const TOrderListSettings& settings) {
    const auto lines = static_cast<std::int64_t>(lineCount);
    // Fitting means strictly below Height. With 10 lines, Size 20 and Spacing 12, the lines need
    // 308, so shrinking is required for Height 200.
    if (HeightNeeded(pitch, lines) < settings.Height || settings.ScaleFactor >= 100)
        return pitch;
    // At ScaleFactor 80 and MinSpacing 6, {20,12} becomes {16,10} (250), then {13,8} (202), then
    // {10,6} (154 < 200), which is returned.
    while (true) {
        TListPitch next{Scaled(pitch.Size, settings.ScaleFactor),
                        Scaled(pitch.Spacing, settings.ScaleFactor)};
        next.Spacing = std::max(next.Spacing, settings.MinSpacing);
        // Stops a step that rounds back to itself, such as size 5 at 99 percent (4.95 to 5), which
        // would otherwise loop forever.
        const bool unchanged = next == pitch;
        pitch = next;
        // A negative ScaleFactor gives a size of 0 or less and ends the loop at once.
        if (unchanged || pitch.Size <= 0 || settings.MinFont >= pitch.Size ||
            HeightNeeded(pitch, lines) < settings.Height) {
            return pitch;
        }
    }
}

// With pitch {10,6} and height 200, k lines need 16k - 6 < 200, so 12 fit. A height at or below
// Size fits none.
std::size_t LinesThatFit(TListPitch pitch, std::int32_t height, std::size_t lineCount) {
    std::size_t fitting = 0;
    while (fitting < lineCount &&
           HeightNeeded(pitch, static_cast<std::int64_t>(fitting) + 1) < height) {
        ++fitting;
    }
    return fitting;
}

void DrawOrderList(TOrderEngine& engine, const TXmlNode& definition, const TXmlNode& orderList) {
    if (engine.TextDisplayEngine == nullptr)
        throw std::logic_error("The order list has no drawing engine");
    TDisplayEngine& drawing = *engine.TextDisplayEngine;
    const TOrderListSettings settings = ReadOrderListSettings(orderList);
    // The scale fields and language are written before anything else reads or draws.
    drawing.scale_height = settings.Height;
    drawing.scale_spacesize = settings.Spacing;
    drawing.scale_factor = settings.ScaleFactor;
    drawing.scale_minfontsize = settings.MinFont;
    drawing.scale_minspacesize = settings.MinSpacing;
    drawing.language = settings.Text.Language;

    drawing.GD_GetFontDescFromFontNode(definition, engine.DefaultOrderFontDesc);
    if (UseHighLights)
        ReadHighlightFonts(drawing, engine, orderList);

    std::vector<const TPelkItem*> lines;
    for (const TPelkItem& line : engine.ProcessedOrder()) {
        // Only Visibility 0 or 2 is listed, and grill lines only when ShowGrills is on.
        if (IsListedVisibility(line.Visibility) && (settings.ShowGrills || !line.is_grill))
            lines.push_back(&line);
    }
    const TListPitch pitch =
        ShrinkToFit({engine.DefaultOrderFontDesc.Size, settings.Spacing}, lines.size(), settings);
    // Fonts never go below MinFont, but the pitch used for positions stays shrunk. With MinFont 6
    // and a pitch Size of 5, the text is drawn at 6 while the lines are still stepped by 5 plus
    // Spacing.
    const std::int32_t fontSize = std::max(pitch.Size, settings.MinFont);
    for (TFontDesc* font : {&engine.DefaultOrderFontDesc, &engine.HighlightA, &engine.HighlightB,
                            &engine.HighlightC}) {
        font->Size = fontSize;
    }
    // Lines past those that fit are dropped from the end and never drawn.
    lines.resize(LinesThatFit(pitch, settings.Height, lines.size()));

    const std::vector<TColumnTemplate> templates = ReadTemplates(drawing, engine, orderList);
    const std::int64_t lineStep = static_cast<std::int64_t>(pitch.Size) + pitch.Spacing;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const TPelkItem& line = *lines[index];
        for (const TColumnTemplate& columnTemplate : templates) {
            const std::optional<std::string> text =
                ColumnText(columnTemplate, line, settings, engine.currentdrivertype);
            if (!text)
                continue;
            // A copy, so moving it to the line's Y leaves the template untouched.
            TFontDesc font = columnTemplate.FontFor(line.Flags);
            // With a template Y of 40 and a step of 16, the line at index 3 is drawn at 88.
            font.Point.Y =
                ClampToInt32(columnTemplate.Y + static_cast<std::int64_t>(index) * lineStep);
            // Only the name column is width-limited, and a negative limit becomes 0.
            const int maxWidth =
                columnTemplate.Column == TColumn::Name ? std::max(settings.MaxItemNameWidth, 0) : 0;
            drawing.GD_ShowLabelFromNodeW(*text, font, maxWidth);
        }
    }
}

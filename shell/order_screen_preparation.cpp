// The order screen's first render prepared at every program load: the first order after a
// start, a day change or a package update would otherwise decode and scale every picture of the
// screen and load every font while the customer waits for the order to show.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "display_engine.h"
#include "file_search.h"
#include "image_helpers.h"
#include "order_engine.h"
#include "order_list_layout.h"
#include "screen_controller.h"
#include "sidebar_images.h"
#include "skin_switches.h"
#include "text_case.h"
#include "text_utils.h"
#include "tray_control.h"
#include "xml_helpers.h"

namespace {

// A bound on the line counts tried for the order list's sizes, so that a list whose shrinking
// stops above its smallest font is not tried without end.
constexpr std::size_t MostListLinesTried = 1000;

// Every font size at which the order list may draw: as many sizes as its shrinking to fit gives
// for the line counts an order may have.
std::vector<std::int32_t> OrderListFontSizes(const TOrderListSettings& settings,
                                             std::int32_t namedSize) {
    std::vector<std::int32_t> sizes;
    for (std::size_t lines = 1; lines <= MostListLinesTried; ++lines) {
        const std::int32_t size = std::max(
            ShrinkToFit({namedSize, settings.Spacing}, lines, settings).Size, settings.MinFont);
        if (std::ranges::find(sizes, size) == sizes.end())
            sizes.push_back(size);
        if (size <= settings.MinFont)
            break;
    }
    return sizes;
}

// The order list's fonts at each size it may draw at: each column's, and the highlight fonts
// when the skin uses them.
void PrepareOrderListFonts(const TDisplayEngine& drawing, const TXmlNode& orderList,
                           const TFontDesc& orderFont) {
    const TXmlNode highlights = FindChildNode(orderList, "HighLights");
    for (const std::int32_t size :
         OrderListFontSizes(ReadOrderListSettings(orderList), orderFont.Size)) {
        TFontDesc sized = orderFont;
        sized.Size = size;
        for (const TXmlNode child : GetElementChildNodes(orderList)) {
            if (child.NodeType() != TXmlNodeType::Element)
                continue;
            if (!SameText(child.NodeName(), "HighLights")) {
                TFontDesc font = sized;
                drawing.GD_GetFontDescFromFontNode(child, font);
                drawing.PrepareFont(font);
            } else if (UseHighLights) {
                for (const TXmlNode highlight : GetElementChildNodes(highlights)) {
                    if (highlight.NodeType() == TXmlNodeType::Element)
                        drawing.PrepareFont(
                            drawing.GD_UpdateHighLightFontDescFromNode(sized, highlight));
                }
            }
        }
    }
}

void PrepareTenderPictures(TDisplayEngine& drawing, const TXmlNode& total) {
    for (const TXmlNode picture : GetElementChildNodes(total)) {
        if (picture.NodeType() == TXmlNodeType::Element && SameText(picture.NodeName(), "Image"))
            drawing.PrepareImage(picture, "", iamStretchToFit);
    }
}

// The picture files of the folder, as the tray's lines name them.
std::vector<std::string> PictureFilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const TSearchRec& entry : FindEntries(folder + "*.*")) {
        if (IsNormalFile(entry))
            names.push_back(entry.Name);
    }
    return names;
}

}  // namespace

void TZQ_Container::PrepareOrderScreen() {
    // The amounts' decimal separator comes from the system locale, read once at its first use.
    SystemDecimalSeparator();
    const TScreensDefinitions& definitions = FOrderEngine->ScreensDefinitions();
    const TXmlNode definition = definitions[plq_Order];
    if (!definition)
        return;
    TDisplayEngine& drawing = *FDisplayEngine;
    TFontDesc orderFont = FOrderEngine->DefaultOrderFontDesc;
    drawing.GD_GetFontDescFromFontNode(definition, orderFont);
    drawing.PrepareFont(orderFont);
    for (const TXmlNode child : GetElementChildNodes(definition)) {
        if (child.NodeType() != TXmlNodeType::Element)
            continue;
        const std::string name = child.NodeName();
        if (SameText(name, "Image")) {
            drawing.PrepareImage(child, "", iamStretchToFit);
        } else if (SameText(name, "OrderList")) {
            PrepareOrderListFonts(drawing, child, orderFont);
        } else if (SameText(name, "Tray")) {
            const std::string background =
                GetAttributeValueFromNodeCaseUnsensitive(child, "BgrColor", "");
            FDisplay1->PreparePictures(
                PictureFilesIn(FDisplay1->ItemsPath),
                background.empty() ? FDisplay1->BackgroundColor() : ColorFromRGBText(background));
            // The quantity badges' font.
            const TCanvasFont& badge = FDisplay1->PlateFont();
            TFontDesc badgeFont;
            badgeFont.Name = badge.Name;
            badgeFont.Size = badge.Size;
            badgeFont.Style = badge.Style;
            drawing.PrepareFont(badgeFont);
        } else if (FindChildNode(child, "Font")) {
            // Labels and totals: their font, and the pictures a total shows on tender.
            TFontDesc font = orderFont;
            drawing.GD_GetFontDescFromFontNode(child, font);
            drawing.PrepareFont(font);
            if (GetAttributeInt(child, "OnTender", 0) == 1)
                PrepareTenderPictures(drawing, child);
        }
    }
    for (const std::unique_ptr<TSlideImages>& sidebar : FOrderEngine->SidebarObjects) {
        for (const TMySlides& slide : sidebar->SIDEBARs)
            drawing.PrepareImageManual(sidebar->Width, sidebar->Height, slide.SIDEBARImage,
                                       sidebar->ImageScale);
    }
}

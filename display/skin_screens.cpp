/*
 * Reads the parts of a loaded skin that drive drawing. Each function either returns values built
 * from a node's attributes or writes into program-wide switches. Window bounds take the skin's
 * Rect attributes first and then the settings store's ScreenPosition section, so a local setting
 * wins. The Objects reader routes children by name through a fixed table to optional callbacks.
 */
#include "skin_screens.h"

#include <exception>
#include <string_view>

#include "settings_loader.h"
#include "skin_switches.h"
#include "text_case.h"
#include "xml_helpers.h"

namespace {

bool AttributeIsOne(const TXmlNode& node, std::string_view name) {
    // Only exactly "1" is on; a missing attribute reads as "0", and "true" or " 1" are off.
    return GetAttributeValueFromNodeCaseUnsensitive(node, name, "0") == "1";
}

// The Objects child of the root's screen element; nothing when the skin has no such element.
void ReadScreenDefinition(const TXmlNode& root, std::string_view screenElement, TPELK_State state,
                          TScreensDefinitions& definitions) {
    // A skin without the screen element leaves the previous definition in place; a screen element
    // without Objects sets the entry to a null node.
    if (const TXmlNode screen = FindChildNode(root, screenElement))
        definitions[state] = FindChildNode(screen, "Objects");
}

void OverrideFromScreenPosition(TSkinWindowBounds& bounds) {
    const TSettingsLoader* settings = SettingsLoader();
    if (settings == nullptr)
        return;
    // Each read falls back to the current field, so a missing key keeps the skin's value; an
    // exception partway keeps the fields already replaced, e.g. Top and Left set while Width and
    // Height stay from the skin.
    try {
        bounds.Top = settings->ReadInteger("ScreenPosition", "Top", bounds.Top);
        bounds.Left = settings->ReadInteger("ScreenPosition", "Left", bounds.Left);
        bounds.Width = settings->ReadInteger("ScreenPosition", "Width", bounds.Width);
        bounds.Height = settings->ReadInteger("ScreenPosition", "Height", bounds.Height);
    } catch (const std::exception&) {
        // A settings store that fails leaves the window where the skin puts it.
    }
}

}  // namespace

void ReadSkinHighLightSwitches(const TXmlNode& root) {
    UseHighLights = AttributeIsOne(root, "UseHighLights");
    HighLightNewItems = AttributeIsOne(root, "HighLightNewItems");
}

TSkinWindowBounds ReadSkinWindowBounds(const TXmlNode& rect, TSkinWindowBounds current) {
    current.Top = GetAttributeInt(rect, "Top", current.Top);
    current.Left = GetAttributeInt(rect, "Left", current.Left);
    current.Width = GetAttributeInt(rect, "Width", current.Width);
    current.Height = GetAttributeInt(rect, "Height", current.Height);
    // Runs after the skin's attributes so that the settings store has the last word.
    OverrideFromScreenPosition(current);
    return current;
}

TXmlNode CreateSkinAreaNode(const TXmlDocument& skin, const TSkinWindowBounds& window) {
    TXmlNode area = skin.CreateElement("SSV_AREA");
    // Only the window's size is copied; the origin stays 0,0 whatever the window's Top and Left.
    area.SetAttribute("Top", "0");
    area.SetAttribute("Left", "0");
    area.SetAttribute("Width", std::to_string(window.Width));
    area.SetAttribute("Height", std::to_string(window.Height));
    return area;
}

TScreensDefinitions ReadSkinScreensDefinitions(const TXmlNode& root,
                                               TScreensDefinitions definitions) {
    ReadScreenDefinition(root, "Display", plq_Order, definitions);
    ReadScreenDefinition(root, "EndScreen", plq_EndScreen, definitions);
    ReadScreenDefinition(root, "CarPresenceScreen", plq_CarDetected, definitions);
    ReadScreenDefinition(root, "WelcomeScreen", plq_Welcome, definitions);
    return definitions;
}

TSkinEndScreen ReadSkinEndScreen(const TXmlNode& root) {
    TSkinEndScreen endScreen;
    if (const TXmlNode element = FindChildNode(root, "EndScreen")) {
        endScreen.EndScreenFound = true;
        endScreen.EndScreenTTL = GetAttributeInt(element, "TTL", TSkinEndScreen::DefaultTTL);
    }
    return endScreen;
}

void ReadSkinObjects(const TXmlNode& objects, const TSkinObjectReaders& readers) {
    // The rows refer into readers, so the table is valid only during this call; a new configurable
    // element needs both a TSkinObjectReaders field and a row here.
    const struct {
        std::string_view Name;
        const TSkinObjectReaders::TReader& Reader;
    } byName[] = {{"Tray", readers.Tray},
                  {"TextScroll", readers.TextScroll},
                  {"SideBar", readers.SideBar},
                  {"OrderList", readers.OrderList},
                  {"WebBrowser", readers.WebBrowser},
                  {"InfoTag", readers.InfoTag}};
    for (const TXmlNode child : GetChildNodes(objects)) {
        if (!IsValidNodeElement(child))
            continue;
        const std::string name = child.NodeName();
        for (const auto& entry : byName) {
            // The first row with a matching name wins; names with no row are passed over.
            if (SameText(name, entry.Name)) {
                // An empty std::function is skipped, since calling it would throw
                // bad_function_call.
                if (entry.Reader)
                    entry.Reader(child);
                break;
            }
        }
    }
}

bool ReadSkinInfoTag(const TXmlNode& infoTag, const TDisplayEngine& drawing, TFontDesc& style) {
    // The reset keeps a point from an earlier load from showing the tag; only a point written by
    // this call with both coordinates at 0 or more returns true.
    style.Point = {-1, -1};
    drawing.GD_GetFontDescFromFontNode(infoTag, style);
    return style.Point.X >= 0 && style.Point.Y >= 0;
}

/*
 * Reads one WebBrowser skin element into a TWebBrowserSettings, matching every attribute name
 * without regard to case and giving each missing value a default.
 */
#include "web_browser_settings.h"

#include <string_view>

#include "xml_helpers.h"

namespace {

std::string Attribute(const TXmlNode& node, std::string_view name, std::string_view def) {
    return GetAttributeValueFromNodeCaseUnsensitive(node, name, def);
}

}  // namespace

TWebBrowserSettings ReadWebBrowserSettings(const TXmlNode& webBrowser, std::size_t index) {
    TWebBrowserSettings settings;
    // The index supplied by the caller gives a missing ID, e.g. index 2 gives "2".
    settings.ID = Attribute(webBrowser, "ID", std::to_string(index));
    settings.Overlay = Attribute(webBrowser, "Overlay", "");
    settings.Top = GetAttributeInt(webBrowser, "Top", -1);
    settings.Left = GetAttributeInt(webBrowser, "Left", -1);
    settings.Width = GetAttributeInt(webBrowser, "Width", -1);
    settings.Height = GetAttributeInt(webBrowser, "Height", -1);
    // Comments between the contents name no page.
    for (const TXmlNode content : GetElementChildNodes(FindChildNode(webBrowser, "Contents"))) {
        if (content.NodeType() != TXmlNodeType::Element)
            continue;
        settings.Contents.push_back({Attribute(content, "value", ""),
                                     Attribute(content, "HideOnOrder", "false") == "true"});
    }
    return settings;
}

#include "conversion_table.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>

#include "settings_loader.h"
#include "str_to_int.h"
#include "text_case.h"
#include "xml_helpers.h"

std::vector<TConversionItem> ConversionTable;
bool HasBItems = false;
std::int32_t DefaultVisibility = 0;

namespace {

// Display names are taken in this language, then "Def", then the second choice.
constexpr std::string_view NameLanguage = "RO";
constexpr std::string_view SecondNameLanguage = "RO";
constexpr std::string_view FallbackLanguage = "Def";

std::int32_t ReadDefaultVisibility() {
    const TSettingsLoader* settings = SettingsLoader();
    const std::int32_t value =
        settings != nullptr ? settings->ReadInteger("Settings", "DefaultVisibility", 0) : 0;
    return value >= 0 && value <= 3 ? value : 0;
}

std::string ExactAttribute(const TXmlNode& node, std::string_view name) {
    return GetAttributeByXPath(node, name, "");
}

std::int32_t ExactAttributeInt(const TXmlNode& node, std::string_view name,
                               std::int32_t defaultValue) {
    return StrToIntDef(ExactAttribute(node, name), defaultValue);
}

// The element's own LName attribute, even when empty; else the first non-empty name of its
// LName child in the name languages; else the id text.
std::string DisplayName(const TXmlNode& element, const std::string& idText) {
    if (HasAttribute(element, "LName"))
        return GetAttributeValueFromNodeCaseUnsensitive(element, "LName", "");
    const TXmlNode names = FindChildNode(element, "LName");
    for (std::string_view language : {NameLanguage, FallbackLanguage, SecondNameLanguage}) {
        std::string name = GetAttributeValueFromNodeCaseUnsensitive(names, language, "");
        if (!name.empty())
            return name;
    }
    return idText;
}

TAffichageItem MakeDisplayItem(const TXmlNode& element, const std::string& idText,
                               std::int32_t qty) {
    TAffichageItem item;
    item.PELKID = StrToIntDef(idText, -1);
    item.Qty = qty;
    item.PromoQty = ExactAttributeInt(element, "PromoQty", 0);
    item.NameLong = DisplayName(element, idText);
    item.NameDesc = item.NameLong;
    item.NameDT = item.NameLong;
    item.Image = ExactAttribute(element, "Image");
    item.Family = ExactAttributeInt(element, "Group", -1);
    item.Visibility = ExactAttributeInt(element, "Visibility", DefaultVisibility);
    return item;
}

// Top-level elements by the exact text of their ID attribute, the first one kept, as a scan from
// the start would find it. Nodes without an ID attribute (comments among them) match no part.
using TNodesByID = std::unordered_map<std::string, TXmlNode>;

TNodesByID IndexByID(const TXmlNodeList& nodes) {
    TNodesByID index;
    for (const TXmlNode& node : nodes) {
        if (const TXmlNode id = node.AttributeNode("ID"))
            index.try_emplace(id.Text(), node);
    }
    return index;
}

void AddCombinationParts(const TXmlNode& parts, const TNodesByID& nodesByID,
                         TConversionItem& entry) {
    for (const TXmlNode& part : GetChildNodes(parts)) {
        const TXmlNode partID = part.AttributeNode("ID");
        if (!partID)
            continue;
        const auto found = nodesByID.find(partID.Text());
        if (found != nodesByID.end()) {
            entry.PELKItem.push_back(
                MakeDisplayItem(found->second, partID.Text(), ExactAttributeInt(part, "Qty", 1)));
        }
    }
}

}  // namespace

void InitConversionTable() {
    ConversionTable.clear();
    HasBItems = false;
    DefaultVisibility = ReadDefaultVisibility();
}

void LoadConversionTable(const TXmlNode& DocumentElement) {
    InitConversionTable();
    const TXmlNodeList topLevel = GetChildNodes(DocumentElement);
    const TNodesByID nodesByID = IndexByID(topLevel);
    for (const TXmlNode& node : topLevel) {
        if (!SameText(node.NodeName(), "Item"))
            continue;
        const std::string idText = ExactAttribute(node, "ID");
        // Appended before it is filled, so that a failure keeps what was built so far.
        TConversionItem& entry = ConversionTable.emplace_back();
        entry.POSID = StrToIntDef(idText, -1);
        const TXmlNode parts = FindChildNode(node, "BItems");
        if (!parts) {
            entry.PELKItem.push_back(MakeDisplayItem(node, idText, 1));
            continue;
        }
        HasBItems = true;
        AddCombinationParts(parts, nodesByID, entry);
    }
}

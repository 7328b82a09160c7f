/*
 * Looks up items by ID in an XML document that LoadItems replaces when its file exists, and
 * returns the FamilyGroupName of the matching Item element.
 */
#include "items_info.h"

#include "paths.h"
#include "xml_dom_version.h"
#include "xml_helpers.h"

TItemsInfo ItemsInfo;

std::optional<std::vector<std::string>> TItemsInfo::GetFamilyGroups(std::int32_t ItemID) const {
    if (!FXMLItems)
        return std::nullopt;
    // The ID is bound as the XPath variable $id in decimal, so 42 matches ID="42" but not
    // ID="042".
    const std::string id = std::to_string(ItemID);
    const TXmlNode item = FXMLItems.AsNode().SelectSingleNode("/*/Item[@ID = $id]", {{"id", id}});
    if (!item)
        return std::vector<std::string>{};
    return std::vector<std::string>{
        GetAttributeValueFromNodeCaseUnsensitive(item, "FamilyGroupName", "")};
}

void TItemsInfo::LoadItems(std::string_view FileName) {
    // A missing file leaves the current document, which may be none, in place.
    if (!FileExists(ResolvePath(FileName)))
        return;
    FXMLItems = MyCoDOMDocument::Create();
    FXMLItems.Load(FileName);
}

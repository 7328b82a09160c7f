#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xml_document.h"

// Family groups of catalogue items, looked up in a document of items. The program-wide
// instance is never given a document, so its lookups find nothing.
class TItemsInfo {
  public:
    // Nothing while no document is loaded. Otherwise the FamilyGroupName of the first Item child
    // of the document element whose ID is ItemID in decimal (the name empty when the attribute
    // is missing), or an empty list when no Item has that ID.
    std::optional<std::vector<std::string>> GetFamilyGroups(std::int32_t ItemID) const;
    // Replaces the document by the file when the file exists.
    void LoadItems(std::string_view FileName);

  private:
    TXmlDocument FXMLItems;
};

extern TItemsInfo ItemsInfo;

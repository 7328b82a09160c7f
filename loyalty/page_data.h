#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xml_document.h"

// The display's data files that the loyalty page reads: where the product pictures are and
// which products are out of stock. The files lie in the program's folder + "../data/", the
// pictures in "../graphics/items/"; names are found without regard to case.
class TPageData {
  public:
    TPageData(std::string localPath, std::string debugFile);

    // Loads each data file that is not loaded yet. A missing or broken file leaves its
    // document without a root element, so every lookup in it finds nothing.
    void LoadXMLs();

    // The full name of the product's picture, or the empty text when it has none. A name that
    // would lead out of the pictures folder counts as no picture.
    std::string GetImage(const std::string& id);
    // The first picture that GetImage finds for the products in order; empty when none has one.
    std::string GetFirstImage(const std::vector<std::string>& ids);

    // Whether the prices-and-outages file marks the product as not to be offered.
    bool IsProductDisabled(const std::string& id) const;

  private:
    std::string GetImage(const std::string& id, std::vector<std::string>& lookups);
    // The image of a menu group: that of the first product of its Items list.
    std::string GetGroupImage(const std::string& id, std::vector<std::string>& lookups);
    // prefix + name when that names an existing file inside the pictures folder, else empty.
    std::string ExistingImage(std::string_view name) const;

    const std::string localPath;
    const std::string DebugFile;
    const std::string FImagePrefix;

    TXmlDocument xmlMenuGroups;
    TXmlDocument xmlJovIPacks;
    TXmlDocument xmlJovMenus;
    TXmlDocument xmlPLQItems;
    TXmlDocument xmlPLQPages;
    TXmlDocument xmlJovItems;
    TXmlDocument xmlJovPages;
    TXmlDocument PriceAndOutage;
};

/*
 * Loads the display's XML data files into documents and answers two questions from them: which
 * picture file a product id has, and whether a product is disabled. LoadXMLs has to run before any
 * lookup; a document without a root makes FindById return null, so its lookups find nothing.
 * GetImage first follows menu groups through GetGroupImage, which calls GetImage again with a
 * stack of the ids in progress to stop cycles. It then tries a fixed list of queries over the
 * other documents and finally a default file name. ExistingImage turns each candidate into a name
 * only when the file exists inside the pictures folder.
 */
#include "page_data.h"

#include <algorithm>
#include <filesystem>

#include "log_file.h"
#include "file_utils.h"
#include "page_files.h"
#include "paths.h"
#include "text_case.h"
#include "xml_dom_version.h"
#include "xml_helpers.h"

namespace {

// The first node the query finds with $id bound to the product identifier; null in a
// document that is not loaded or has no root.
TXmlNode FindById(const TXmlDocument& document, std::string_view query, std::string_view id) {
    if (!document || !document.DocumentElement())
        return {};
    // The id is bound to $id rather than pasted into the query text, so quotes inside an id stay
    // part of the value.
    return document.AsNode().SelectSingleNode(query, {{"id", id}});
}

}  // namespace

TPageData::TPageData(std::string localPath, std::string debugFile)
    : localPath(std::move(localPath)),
      DebugFile(std::move(debugFile)),
      FImagePrefix(this->localPath + "../graphics/items/") {}

void TPageData::LoadXMLs() {
    // Each entry pairs a document member with its file name under localPath + "../data/".
    const std::pair<TXmlDocument*, const char*> files[] = {
        {&xmlMenuGroups, "MenuGroups.xml"}, {&xmlJovIPacks, "JOVIPacks.xml"},
        {&xmlJovMenus, "JOVMenus.xml"},     {&xmlPLQItems, "PLQItems.xml"},
        {&xmlPLQPages, "PLQPages.xml"},     {&xmlJovItems, "JOVItems.xml"},
        {&xmlJovPages, "JOVPages.xml"},     {&PriceAndOutage, "PLQPricesAndOutages.xml"},
    };
    for (const auto& [document, name] : files) {
        // A document that is already set is skipped, so a repeated call loads nothing twice.
        if (*document)
            continue;
        *document = MyCoDOMDocument::Create();
        const std::string fileName = localPath + "../data/" + name;
        std::string errorText;
        // A missing file is passed over silently; only a file that exists but fails to load gets a
        // log line.
        if (LoadXMLDocument(fileName, *document, errorText) != 0 && FileExists(fileName))
            sync_log::V_LogFile(DebugFile, "Cannot load " + fileName + ": " + errorText);
    }
}

std::string TPageData::GetImage(const std::string& id) {
    std::vector<std::string> lookups;
    // The public overload starts with an empty stack of ids in progress.
    return GetImage(id, lookups);
}

std::string TPageData::GetFirstImage(const std::vector<std::string>& ids) {
    // The order of ids decides the result: for {"10","20"}, when 10 has no picture and 20 has
    // "i20.png", the result is the prefix + "i20.png".
    for (const std::string& id : ids) {
        std::string image = GetImage(id);
        if (!image.empty())
            return image;
    }
    return {};
}

bool TPageData::IsProductDisabled(const std::string& id) const {
    const TXmlNode item = FindById(PriceAndOutage, "/*/Item[@ID=$id]", id);
    // A product with no Item, or with no Enabled attribute, counts as enabled; only Enabled equal
    // to "false" in any letter case disables it.
    return item &&
           SameText(GetAttributeValueFromNodeCaseUnsensitive(item, "Enabled", "true"), "false");
}

std::string TPageData::GetImage(const std::string& id, std::vector<std::string>& lookups) {
    // lookups holds the ids on the current chain of group lookups; finding the id there means a
    // cycle, such as group A whose first item is group B whose first item is A.
    if (std::find(lookups.begin(), lookups.end(), id) != lookups.end()) {
        sync_log::V_LogFile(DebugFile, "Menu group " + id + " refers to itself: no group image");
        return {};
    }
    lookups.push_back(id);
    std::string image = GetGroupImage(id, lookups);
    // The pop keeps only the current chain on the stack, so a later lookup of the same id from
    // another branch is not taken for a cycle.
    lookups.pop_back();
    if (!image.empty())
        return image;

    struct TImageQuery {
        const TXmlDocument TPageData::*Document;
        const char* Query;
    };
    // The table's order is the priority of the queries. Pointers to members let one static table
    // serve every instance.
    static constexpr TImageQuery Queries[] = {
        {&TPageData::xmlJovIPacks, R"(//Item[@ID=$id][@ProductGroups="3,20"])"},
        {&TPageData::xmlJovMenus, "//Menu[@ID=$id]"},
        {&TPageData::xmlPLQItems, "//ZUVItems/Item[@ID=$id]"},
        {&TPageData::xmlPLQPages, "//ZUVPages/Page[@ID=$id]"},
        {&TPageData::xmlJovItems, "//Item[@ID=$id]"},
        {&TPageData::xmlJovPages, "//ButtonMenu[@Link=$id]"},
    };
    for (const TImageQuery& query : Queries) {
        const TXmlNode node = FindById(this->*query.Document, query.Query, id);
        if (!node)
            continue;
        // A node whose Image attribute is missing or names no existing file does not end the
        // search; the next query is tried.
        image = ExistingImage(GetAttributeValueFromNodeCaseUnsensitive(node, "Image", ""));
        if (!image.empty())
            return image;
    }
    // The last resort is a name built from the id: id "123" gives "i123.png" in the pictures
    // folder.
    return ExistingImage("i" + id + ".png");
}

std::string TPageData::GetGroupImage(const std::string& id, std::vector<std::string>& lookups) {
    const TXmlNode menu = FindById(xmlMenuGroups, "//Group/Menu[@ID=$id]", id);
    if (!menu)
        return {};
    const std::string items = GetAttributeValueFromNodeCaseUnsensitive(menu, "Items", "");
    const std::size_t comma = items.find(',');
    if (comma == std::string::npos)
        return {};
    // Only the text before the first comma is used, so Items "5,6,7" leads to the image of "5"; a
    // list with no comma gives no group image at all.
    return GetImage(items.substr(0, comma), lookups);
}

std::string TPageData::ExistingImage(std::string_view name) const {
    if (name.empty())
        return {};
    const std::string file = ResolvePath(FImagePrefix + std::string(name));
    // A name with ".." that resolves outside the pictures folder is refused even when the file
    // exists.
    if (!FileExists(file) || !IsInsideFolder(file, FImagePrefix))
        return {};
    // The file was found without regard to case; the browser matches names exactly, so the
    // page names it as it is spelt on disk.
    const std::size_t folderEnd = name.find_last_of("/\\") + 1;  // npos + 1 == 0
    // For the name "sub/Foo.png" found on disk as "foo.PNG", this gives the prefix +
    // "sub/foo.PNG".
    return FImagePrefix + std::string(name.substr(0, folderEnd)) +
           std::filesystem::path(file).filename().string();
}

/*
 * Turns the pages XML file into the JSON page list. LoadPagesDocument picks the file.
 * BuildPagesMessage then makes two passes over every Page element: the first indexes the pages by
 * their ID attribute, and the second builds one object per page. In that object, the linked pages
 * come from the page's ButtonPage children, looked up in the index. A link's name and image are
 * taken from the button first, then from the linked page, then from a fallback.
 */
#include "pages_message.h"

#include <unordered_map>
#include <vector>

#include "paths.h"
#include "xml_dom_version.h"
#include "xml_helpers.h"

namespace {

using nlohmann::ordered_json;

// The first Page of the document for each value of its attribute ID, the name as written.
using TPagesById = std::unordered_map<std::string, TXmlNode>;

std::string Attribute(const TXmlNode& node, std::string_view name, std::string_view fallback) {
    return GetAttributeValueFromNodeCaseUnsensitive(node, name, fallback);
}

// The button's attribute, else the linked page's, where an empty value counts as missing.
std::string ButtonOrPageAttribute(const TXmlNode& button, const TXmlNode& page,
                                  std::string_view name, const std::string& fallback) {
    // An empty attribute counts as missing. For example, a button with Name "" that links to a
    // page named "Drinks" gives "Drinks". When both names are empty, the fallback, such as "ID=7",
    // is used.
    std::string value = Attribute(button, name, "");
    if (value.empty())
        value = Attribute(page, name, "");
    return value.empty() ? fallback : value;
}

ordered_json LinkedPages(const TXmlNode& page, const TPagesById& pagesById) {
    ordered_json linked = ordered_json::array();
    for (const TXmlNode child : page.ChildNodes()) {
        if (child.NodeType() != TXmlNodeType::Element || child.NodeName() != "ButtonPage")
            continue;
        // A button with no Link attribute, or with a Link that matches no indexed ID, is left out
        // of the list. The "-1" default would only match a page whose ID is written as "-1".
        const std::string link = Attribute(child, "Link", "-1");
        const auto target = pagesById.find(link);
        if (target == pagesById.end())
            continue;
        ordered_json entry;
        entry["id"] = link;
        entry["name"] = ButtonOrPageAttribute(child, target->second, "Name", "ID=" + link);
        entry["image"] = ButtonOrPageAttribute(child, target->second, "image", "");
        linked.push_back(std::move(entry));
    }
    return linked;
}

ordered_json PageObject(const TXmlNode& page, const TPagesById& pagesById) {
    const std::string id = Attribute(page, "ID", "-1");
    ordered_json object;
    object["id"] = id;
    object["name"] = Attribute(page, "Name", "ID=" + id);
    // GetElementsByTagName searches at any depth, while LinkedPages looks only at direct children.
    // A page can therefore be "Category" and still have an empty pages list.
    object["type"] = page.GetElementsByTagName("ButtonPage").Length() > 0 ? "Category" : "";
    object["displayOnZuv"] = Attribute(page, "DisplayOnZuv", "false");
    object["mainPage"] = Attribute(page, "MainPage", "false");
    object["image"] = Attribute(page, "image", "");
    object["pages"] = LinkedPages(page, pagesById);
    return object;
}

}  // namespace

TXmlDocument LoadPagesDocument(const std::string& programFolder) {
    TXmlDocument document = MyCoDOMDocument::Create();
    const std::string plqPages = ResolvePath(programFolder, "data/PLQPages.xml");
    document.Load(FileExists(plqPages) ? plqPages
                                       : ResolvePath(programFolder, "data/JOVPages.xml"));
    return document;
}

nlohmann::ordered_json BuildPagesMessage(const TXmlDocument& document) {
    ordered_json message;
    message["type"] = "Pages";
    message["pages"] = ordered_json::array();
    // With no document, or with no root element, the message keeps its type and an empty pages
    // array and carries no version member.
    if (!document || !document.DocumentElement())
        return message;
    message["version"] = 0;

    const TXmlNodeList pages = document.AsNode().GetElementsByTagName("Page");
    TPagesById pagesById;
    // emplace keeps the first page for a repeated ID, so every link to that ID resolves to the
    // earliest such page in document order. A page without an ID attribute is not indexed, but the
    // second pass still lists it, with id "-1".
    for (const TXmlNode page : pages) {
        if (const TXmlNode id = page.AttributeNode("ID"))
            pagesById.emplace(id.Text(), page);
    }
    // Indexing is done before any object is built, so a button can link to a page that comes later
    // in the document.
    for (const TXmlNode page : pages)
        message["pages"].push_back(PageObject(page, pagesById));
    return message;
}

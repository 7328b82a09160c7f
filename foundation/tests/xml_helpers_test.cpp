/*
 * Exercises the XML helpers: loading files with error reports, lookup of attributes and children
 * without regard to case, attribute writers, text readers, child lists, and tag searches that
 * return snapshots. Documents come from ParseXml or LoadXMLDocument. Results are checked by
 * reading values back or by serializing the tree with Xml(). When there is nothing to list,
 * several helpers return one shared empty list, and the tests detect it with SameList.
 */
#include "xml_helpers.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "temp_folder.h"
#include "xml_dom_version.h"
#include "xml_test_support.h"

namespace {

using pelk_test::TTempFolder;

TEST(XmlHelpersTest, LoadReportsMissingFilesAndWhereTheDocumentBreaks) {
    TTempFolder folder;
    const struct {
        const char* name;
        const char* content;
        const char* reason;
        int line;
        int position;
        const char* source;
    } cases[] = {
        {"bare ampersand", "<r>\n  <p>A&B</p>\n</r>", "EntityRef: expecting ';'\n", 2, 9,
         "  <p>A&B</p>"},
        {"two roots", "<a/>\r\n<b/>", "Extra content at the end of the document\n", 2, 1, "<b/>"},
        {"text after the root", "<a/>\ntrailing text", "Extra content at the end of the document\n",
         2, 1, "trailing text"},
        {"unclosed tag", "<a>\n<b>\n</a>", "Opening and ending tag mismatch: b line 2 and a\n", 3,
         5, "</a>"},
    };
    // Every case writes the same file name, so each one overwrites the broken file from the case
    // before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = folder.WriteFile("broken.xml", c.content);
        TXmlDocument document = MyCoDOMDocument::Create();
        // Starting from "stale" shows that the loader overwrites the message rather than adding to
        // it.
        std::string errorText = "stale";
        EXPECT_EQ(LoadXMLDocument(file, document, errorText), -1);
        // The report is the parser's reason, then "At Line:", the line, ", Pos ", the position,
        // then ": \n\r" and the offending source line. For "two roots" this gives "Extra content
        // at the end of the document\nAt Line:2, Pos 1: \n\r<b/>".
        EXPECT_EQ(errorText, std::string(c.reason) + "At Line:" + std::to_string(c.line) +
                                 ", Pos " + std::to_string(c.position) + ": \n\r" + c.source);
        // A failed load leaves the document without a root element.
        EXPECT_FALSE(document.DocumentElement());
    }

    TXmlDocument document = MyCoDOMDocument::Create();
    std::string errorText = "stale";
    const std::string missing = folder / "data\\missing.xml";
    EXPECT_EQ(LoadXMLDocument(missing, document, errorText), -1);
    // A missing file gets its own message, and no parser reason is given.
    EXPECT_EQ(errorText, "File " + missing + " not found!");

    // The file is written as Data/Program.xml but loaded as data\program.XML. The load still
    // succeeds, so the loader finds the file whatever the letter case and separator.
    folder.WriteFile("Data/Program.xml", "<program/>");
    EXPECT_EQ(LoadXMLDocument(folder / "data\\program.XML", document, errorText), 0);
    // On success the error text is cleared to empty.
    EXPECT_EQ(errorText, "");
    EXPECT_EQ(document.DocumentElement().NodeName(), "program");

    // A default-built TXmlDocument was never made by MyCoDOMDocument::Create. Loading into it
    // fails with a message even though the file exists.
    TXmlDocument never;
    EXPECT_EQ(LoadXMLDocument(folder / "Data/Program.xml", never, errorText), -1);
    EXPECT_FALSE(errorText.empty());
}

TEST(XmlHelpersTest, Windows1252FileWithAccentedNames) {
    TTempFolder folder;
    // The file's bytes are windows-1252. After loading, names and values read back as UTF-8.
    const std::string file = folder.WriteFile("menu.xml",
                                              "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n"
                                              "<Men\xFC><Entr\xE9"
                                              "e Libell\xE9=\"Cr\xE8me br\xFBl\xE9"
                                              "e\" Prix=\"350\"/></Men\xFC>");
    TXmlDocument document = MyCoDOMDocument::Create();
    std::string errorText;
    ASSERT_EQ(LoadXMLDocument(file, document, errorText), 0) << errorText;

    const TXmlNode root = document.DocumentElement();
    EXPECT_EQ(root.NodeName(), "Men\xC3\xBC");
    // Only the ASCII letters of "ENTRéE" fold. The é is the same byte sequence as in "Entrée", so
    // the child is found.
    const TXmlNode entry = FindChildNode(root,
                                         "ENTR\xC3\xA9"
                                         "E");
    ASSERT_TRUE(entry);
    EXPECT_EQ(GetAttributeValueFromNodeCaseUnsensitive(entry, "libell\xC3\xA9", ""),
              "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
              "e");
    // Only ASCII letters fold: an accented capital is another letter.
    EXPECT_FALSE(FindChildNode(root,
                               "entr\xC3\x89"
                               "e"));
    // GetAttributeInt also looks up its name without regard to case.
    EXPECT_EQ(GetAttributeInt(entry, "PRIX", 0), 350);
}

// LoadXml takes text that is already decoded and ignores the encoding it declares. LoadBytes
// honours the declaration, so each of the two UTF-8 bytes of é becomes its own windows-1252
// character.
TEST(XmlHelpersTest, DecodedTextIgnoresItsDeclaredEncoding) {
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"windows-1252\"?><item name=\"Caf\xC3\xA9\"/>";
    TXmlDocument decoded = MyCoDOMDocument::Create();
    ASSERT_TRUE(decoded.LoadXml(text));
    EXPECT_EQ(GetAttributeValueFromNodeCaseUnsensitive(decoded.DocumentElement(), "name", ""),
              "Caf\xC3\xA9");

    // The same bytes read as windows-1252 would have been decoded a second time.
    TXmlDocument bytes = MyCoDOMDocument::Create();
    ASSERT_TRUE(bytes.LoadBytes(text));
    EXPECT_EQ(GetAttributeValueFromNodeCaseUnsensitive(bytes.DocumentElement(), "name", ""),
              "Caf\xC3\x83\xC2\xA9");
}

TEST(XmlHelpersTest, AttributesAreFoundWithoutRegardToCase) {
    // The element has both Visible and VISIBLE. Lookup without regard to case returns the first
    // one, "1".
    TXmlDocument document = ParseXml("<e Visible=\"1\" VISIBLE=\"0\" empty=\"\" Code=\"A\"/>");
    const TXmlNode element = document.DocumentElement();

    EXPECT_EQ(GetAttributeValueFromNodeCaseUnsensitive(element, "visible", "d"), "1");
    // An attribute that is present but empty returns "", not the default.
    EXPECT_EQ(GetAttributeValueFromNodeCaseUnsensitive(element, "EMPTY", "d"), "");
    EXPECT_EQ(GetAttributeValueFromNodeCaseUnsensitive(element, "missing", "d"), "d");
    // A null node returns the default.
    EXPECT_EQ(GetAttributeValueFromNodeCaseUnsensitive(TXmlNode(), "visible", "d"), "d");
    EXPECT_TRUE(HasAttribute(element, "vIsIbLe"));
    EXPECT_FALSE(HasAttribute(element, "missing"));
    // An attribute node is not an element, so HasAttribute is false even for the node's own name.
    EXPECT_FALSE(HasAttribute(element.AttributeNode("Code"), "Code"));

    // The path form matches letter case exactly.
    EXPECT_EQ(GetAttributeByXPath(element, "VISIBLE", "d"), "0");
    EXPECT_EQ(GetAttributeByXPath(element, "visible", "d"), "d");
    // A null node returns the default before the name is checked, so even an invalid name does not
    // throw here.
    EXPECT_EQ(GetAttributeByXPath(TXmlNode(), "bad name", "d"), "d");
    for (const char* bad : {"bad name", "", "1a", "a]"}) {
        SCOPED_TRACE(bad);
        // On a real element, a name that is not a valid XML name throws std::invalid_argument, and
        // so does an empty one.
        EXPECT_THROW(GetAttributeByXPath(element, bad, "d"), std::invalid_argument);
    }

    // Writing "visible" replaces the value of the first match, Visible, and keeps its spelling.
    // The later VISIBLE is gone, so three attributes remain.
    SetAttributeValue(element, "visible", "2");
    const std::vector<TXmlNode> attributes = element.Attributes();
    ASSERT_EQ(attributes.size(), 3u);
    EXPECT_EQ(attributes[0].NodeName(), "Visible");
    EXPECT_EQ(attributes[0].Text(), "2");
    EXPECT_EQ(document.Xml(), "<e Visible=\"2\" empty=\"\" Code=\"A\"/>\n");
}

// The cases show the parser: it takes a sign, 0x and $ hex, and a leading space. A trailing space,
// trailing letters, an empty value and 2147483648 (one past the int32 maximum) all fall back to
// the default.
TEST(XmlHelpersTest, GetAttributeIntUsesTheProgramsIntegerParser) {
    const struct {
        const char* value;
        std::optional<std::int32_t> expected;
    } cases[] = {
        {"-5", -5},
        {"0x1F", 31},
        {"$10", 16},
        {" 7", 7},
        {"0", 0},
        {"2147483648", std::nullopt},
        {"12a", std::nullopt},
        {"", std::nullopt},
        {"7 ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.value + "\"");
        TXmlDocument document = MyCoDOMDocument::Create();
        const TXmlNode element = document.AsNode().AppendChild(document.CreateElement("e"));
        // The value is stored as "Size" and read as "SIZE", so each case also checks that lookup
        // ignores case.
        ASSERT_TRUE(AddAttribute(element, "Size", c.value));
        EXPECT_EQ(GetAttributeInt(element, "SIZE", -99), c.expected.value_or(-99));
    }
    // A missing attribute returns the default.
    EXPECT_EQ(GetAttributeInt(ParseXml("<e/>").DocumentElement(), "size", -99), -99);
}

TEST(XmlHelpersTest, WritersChangeOnlyElements) {
    TXmlDocument document = ParseXml("<r>text<e a=\"1\" Mode=\"\"/></r>");
    const TXmlNode root = document.DocumentElement();
    const TXmlNode text = root.FirstChild();
    const TXmlNode element = root.LastChild();

    // Writers act only on elements. A text node, a null node or an invalid name makes AddAttribute
    // return false, and the setters leave the text node unchanged.
    EXPECT_FALSE(AddAttribute(text, "a", "1"));
    EXPECT_FALSE(AddAttribute(TXmlNode(), "a", "1"));
    EXPECT_FALSE(AddAttribute(element, "bad name", "1"));
    SetAttributeValue(text, "a", "1");
    SetAttributeInt(text, "a", 1);
    SetAttributeIfEmpty(text, "a", "1");
    EXPECT_EQ(text.Text(), "text");

    // AddAttribute matches the exact name. It overwrites "a" with "2" but adds "A" as a second
    // attribute.
    EXPECT_TRUE(AddAttribute(element, "a", "2"));
    EXPECT_TRUE(AddAttribute(element, "A", "3"));
    SetAttributeInt(element, "count", -12);
    // SetAttributeIfEmpty keeps a non-empty value, fills an empty one found without regard to case
    // (Mode keeps its spelling), and adds a missing one at the end.
    SetAttributeIfEmpty(element, "a", "ignored");
    SetAttributeIfEmpty(element, "MODE", "auto");
    SetAttributeIfEmpty(element, "Fresh", "new");
    EXPECT_EQ(document.Xml(),
              "<r>text<e a=\"2\" Mode=\"auto\" A=\"3\" count=\"-12\" Fresh=\"new\"/></r>\n");
}

TEST(XmlHelpersTest, TextReaders) {
    TXmlDocument document = ParseXml("<r>one<b>two<!--note--></b><![CDATA[three]]></r>");
    const TXmlNode root = document.DocumentElement();
    const TXmlNode comment = root.FirstChild().NextSibling().LastChild();

    // GetElementText joins all text and CDATA under the element and skips comments. A text node is
    // not an element, so it gets the default.
    EXPECT_EQ(GetElementText(root, "d"), "onetwothree");
    EXPECT_EQ(GetElementText(root.FirstChild(), "d"), "d");
    EXPECT_EQ(GetElementText(TXmlNode(), "d"), "d");
    // GetNodeText takes any node: the document yields its root's text, and a comment yields its
    // own content.
    EXPECT_EQ(GetNodeText(document.AsNode(), "d"), "onetwothree");
    EXPECT_EQ(GetNodeText(comment, "d"), "note");
    EXPECT_EQ(GetNodeText(TXmlNode(), "d"), "d");
}

TEST(XmlHelpersTest, ChildListsCountCommentsAndDropBlankText) {
    TXmlDocument document = ParseXml(
        "<?xml version=\"1.0\"?>\n<!--head-->\n<r>\n  <!--first-->\n  <a/>\n  <?pi data?>\n"
        "  <b> x </b>\n</r>");
    const TXmlNode root = document.DocumentElement();

    // Comments and processing instructions count as children, and text that is only whitespace is
    // dropped. The text " x " inside b keeps its spaces.
    EXPECT_EQ(NodeNames(GetChildNodes(root)),
              (std::vector<std::string>{"#comment", "a", "pi", "b"}));
    EXPECT_EQ(NodeNames(GetElementChildNodes(root)), NodeNames(GetChildNodes(root)));
    // At document level the XML declaration is not listed, but the head comment and the root are.
    EXPECT_EQ(NodeNames(GetChildNodes(document.AsNode())),
              (std::vector<std::string>{"#comment", "r"}));
    EXPECT_EQ(GetChildNodes(root).Item(3).Text(), " x ");
    // FindChildNode compares names without regard to case, even "#comment".
    EXPECT_EQ(FindChildNode(root, "#COMMENT").Text(), "first");
    EXPECT_EQ(FindChildNode(root, "B").NodeName(), "b");
    EXPECT_FALSE(FindChildNode(root, "c"));

    // Nothing to list: always the one shared empty list.
    const TXmlNodeList empty = GetEmptyNodeList();
    EXPECT_EQ(empty.Length(), 0u);
    // The childless element a, a document passed to GetElementChildNodes, a text node, and a tag
    // search without matches all yield the shared empty list.
    for (const TXmlNodeList& list :
         {GetChildNodes(TXmlNode()), GetChildNodes(TXmlNode()),
          GetChildNodes(FindChildNode(root, "a")), GetElementChildNodes(document.AsNode()),
          GetElementChildNodes(root.FirstChild()), GetElementsByTagNameSafe(TXmlNode(), "a"),
          GetElementsByTagNameSafe(root, "none")}) {
        EXPECT_TRUE(list.SameList(empty));
    }
    EXPECT_FALSE(FindChildNode(TXmlNode(), "a"));
}

TEST(XmlHelpersTest, FindChildByAttribute) {
    TXmlDocument document = ParseXml(
        "<pages>"
        "<PAGE ID=\"7\" n=\"1\"/><Page ID=\"7\" n=\"2\"/>"
        "<page id=\"8\" n=\"3\"/>"
        "<page id=\"AB\" n=\"4\"/>"
        "<Page ID='say \"hi\"' n=\"5\"/>"
        "<Page ID=\"x' or '1'='1\" n=\"6\"/>"
        "<page n=\"7\"/>"
        "</pages>");
    // The scan that follows a failed exact pass ignores case in the child name, the attribute name
    // and the value. Values are compared as plain strings, so quotes in them are no trouble.
    const TXmlNode pages = document.DocumentElement();
    const struct {
        const char* child;
        const char* attribute;
        const char* value;
        const char* expected;
    } cases[] = {
        {"Page", "ID", "7", "2"},             // the exact match beats an earlier close one
        {"page", "id", "7", "1"},             // no exact match: the first close one
        {"Page", "ID", "8", "3"},             // found by the scan after the exact pass failed
        {"page", "id", "ab", "4"},            // values compare without regard to case in the scan
        {"Page", "ID", "say \"hi\"", "5"},    // a double quote is just a character
        {"Page", "ID", "x' or '1'='1", "6"},  // and so is a quote meant to break a path
        {"page", "id", "", "7"},              // an empty value matches a missing attribute
        {"Page", "ID", "9", nullptr},
        {"", "ID", "7", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.child) + "/" + c.attribute + "=" + c.value);
        const TXmlNode found = FindChildByAttribute(pages, c.child, c.attribute, c.value);
        if (c.expected == nullptr) {
            EXPECT_FALSE(found);
        } else {
            EXPECT_EQ(GetAttributeValueFromNodeCaseUnsensitive(found, "n", ""), c.expected);
        }
    }
    // A null parent finds nothing.
    EXPECT_FALSE(FindChildByAttribute(TXmlNode(), "Page", "ID", "7"));
    // On a document only the exact pass looks: it finds the root element.
    EXPECT_EQ(
        FindChildByAttribute(ParseXml("<Page ID=\"7\"/>").AsNode(), "Page", "ID", "7").NodeName(),
        "Page");
    // The exact pass compares case, so the lowercase root is not found.
    EXPECT_FALSE(FindChildByAttribute(ParseXml("<page id=\"7\"/>").AsNode(), "Page", "ID", "7"));
}

TEST(XmlHelpersTest, GetElementsByTagNameSafeReturnsAnIndependentSnapshot) {
    TXmlDocument document = ParseXml("<item><item id=\"1\"/><x><item id=\"2\"/></x><Item/></item>");
    const TXmlNode outer = document.DocumentElement();

    // A search includes the start node itself and matches the tag's exact case. Here that is the
    // outer item, id 1 and id 2, while Item is left out, so both lists count 3.
    const TXmlNodeList inDocument = GetElementsByTagNameSafe(document.AsNode(), "item");
    const TXmlNodeList inCopy = GetElementsByTagNameSafe(outer, "item");
    const TXmlNodeList inner = GetElementsByTagNameSafe(outer.FirstChild(), "item");
    ASSERT_EQ(inDocument.Length(), 3u);
    ASSERT_EQ(inCopy.Length(), 3u);
    ASSERT_EQ(inner.Length(), 1u);
    EXPECT_EQ(GetAttributeValueFromNodeCaseUnsensitive(inner.Item(0), "id", ""), "1");
    // Item id 1 has no children, so the start node is null and the shared empty list comes back.
    EXPECT_TRUE(GetElementsByTagNameSafe(outer.FirstChild().FirstChild(), "item")
                    .SameList(GetEmptyNodeList()));

    // Later edits change neither list, and edits of the copy leave the source alone.
    outer.AppendChild(document.CreateElement("item"));
    outer.RemoveChild(outer.FirstChild());
    // Both lists are snapshots: appending and removing in the source change neither length.
    // Setting the id on the second node of inCopy changes only the copy's own document, as its Xml
    // shows.
    SetAttributeValue(inCopy.Item(1), "id", "changed");
    EXPECT_EQ(inDocument.Length(), 3u);
    EXPECT_EQ(inCopy.Length(), 3u);
    EXPECT_EQ(GetAttributeValueFromNodeCaseUnsensitive(inDocument.Item(1), "id", ""), "1");
    EXPECT_EQ(document.Xml(), "<item><x><item id=\"2\"/></x><Item/><item/></item>\n");
    EXPECT_EQ(inCopy.Item(0).OwnerDocument().Xml(),
              "<item><item id=\"changed\"/><x><item id=\"2\"/></x><Item/></item>\n");

    // Starting from an attribute node gives no items. Starting from a text node gives the shared
    // empty list.
    EXPECT_EQ(GetElementsByTagNameSafe(outer.AttributeNode("none"), "item").Length(), 0u);
    EXPECT_TRUE(
        GetElementsByTagNameSafe(ParseXml("<r>text</r>").DocumentElement().FirstChild(), "r")
            .SameList(GetEmptyNodeList()));
}

}  // namespace

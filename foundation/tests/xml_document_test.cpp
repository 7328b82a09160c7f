/*
 * Exercises the DOM wrapper, where TXmlDocument owns a parsed tree and TXmlNode and TXmlNodeList
 * are handles that keep their document alive and read as null when empty. Tests cover node
 * lifetime and moves, tree rules on insertion, importing between documents, and live versus
 * snapshot lists. They also cover XPath with bound variables, escaping on output, streamed
 * writing, parse errors, refused entities, and loading and saving files with encodings. A default
 * TXmlDocument has no backing, so working documents come from ParseXml or the factory's Create.
 */
#include "xml_document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "temp_folder.h"
#include "xml_dom_version.h"
#include "xml_test_support.h"

namespace {

using pelk_test::TTempFolder;

TEST(XmlDocumentTest, NodesKeepTheirDocumentAlive) {
    TXmlNode item;
    TXmlNode price;
    {
        // The document goes out of scope at the closing brace, so the two handles alone must keep
        // its tree alive.
        TXmlDocument document = ParseXml("<order><item name='fries' price='250'/></order>");
        item = document.DocumentElement().FirstChild();
        price = item.AttributeNode("price");
    }
    EXPECT_EQ(item.NodeName(), "item");
    EXPECT_EQ(price.Text(), "250");
    // Single-quoted attributes come back double-quoted, and whole-document output ends with a
    // newline.
    EXPECT_EQ(item.OwnerDocument().Xml(), "<order><item name=\"fries\" price=\"250\"/></order>\n");

    // Loading new content leaves nodes of the earlier content as they were.
    TXmlDocument document = item.OwnerDocument();
    // LoadXml gives this document fresh content, yet item still reports its old root: earlier
    // nodes stay on the previous tree rather than being moved.
    ASSERT_TRUE(document.LoadXml("<other/>"));
    EXPECT_EQ(document.DocumentElement().NodeName(), "other");
    EXPECT_EQ(item.ParentNode().NodeName(), "order");
    EXPECT_EQ(item.OwnerDocument().DocumentElement().NodeName(), "order");
}

TEST(XmlDocumentTest, RemovedNodesStayUsableAndCanBeInsertedAgain) {
    TXmlDocument document = ParseXml("<r><a><x>1</x></a><b/><c/></r>");
    const TXmlNode root = document.DocumentElement();
    const TXmlNode a = root.FirstChild();
    const TXmlNode x = a.FirstChild();

    // RemoveChild returns the node it removed, which then has no parent but keeps its own subtree.
    EXPECT_EQ(root.RemoveChild(a), a);
    EXPECT_FALSE(a.ParentNode());
    EXPECT_EQ(x.Text(), "1");
    EXPECT_EQ(document.Xml(), "<r><b/><c/></r>\n");

    EXPECT_EQ(root.InsertBefore(a, root.LastChild()), a);
    EXPECT_EQ(document.Xml(), "<r><b/><a><x>1</x></a><c/></r>\n");
    // Appending x to b moves it out of a, which is then written as <a/>.
    EXPECT_EQ(root.FirstChild().AppendChild(x), x);
    EXPECT_EQ(document.Xml(), "<r><b><x>1</x></b><a/><c/></r>\n");

    // Nodes removed without a handle, and many made and dropped, are freed as they go.
    root.RemoveChild(root.LastChild());
    // Trace: the 500 even values of i are appended, and the 250 multiples of 4 are removed again.
    // That leaves 250 new nodes plus b and a, since c was dropped above.
    for (int i = 0; i < 1000; ++i) {
        const TXmlNode made = document.CreateElement("n" + std::to_string(i));
        if (i % 2 == 0)
            root.AppendChild(made);
        if (i % 4 == 0)
            root.RemoveChild(made);
    }
    EXPECT_EQ(root.ChildNodes().Length(), 2u + 250u);
    EXPECT_EQ(x.ParentNode().NodeName(), "b");
}

TEST(XmlDocumentTest, MovedNodesKeepTheirNamespaceWhenItsDeclarationGoes) {
    TXmlDocument document = ParseXml("<r xmlns:x=\"urn:x\"><p><x:a x:k=\"1\"/></p></r>");
    const TXmlNode a = document.DocumentElement().FirstChild().FirstChild();
    a.ParentNode().RemoveChild(a);
    document.AsNode().RemoveChild(document.DocumentElement());
    // Enough new nodes that the removed root, which nothing refers to, is freed.
    for (int i = 0; i < 200; ++i)
        document.CreateElement("filler");

    // Prefixed names survive although the root that declared the prefix is gone.
    EXPECT_EQ(a.NodeName(), "x:a");
    EXPECT_EQ(a.Attributes().at(0).NodeName(), "x:k");
    const TXmlNode root = document.AsNode().AppendChild(document.CreateElement("root"));
    root.AppendChild(a);
    // Serialisation declares xmlns:x again on the moved element, so the output parses.
    const std::string xml = document.Xml();
    EXPECT_EQ(ParseXml(xml).DocumentElement().FirstChild().NodeName(), "x:a") << xml;
    EXPECT_NE(xml.find("xmlns:x=\"urn:x\""), std::string::npos) << xml;
}

TEST(XmlDocumentTest, InsertionsThatBreakTheTreeAreRefused) {
    TXmlDocument document = ParseXml("<r><a><b/></a></r>");
    const TXmlNode root = document.DocumentElement();
    const TXmlNode a = root.FirstChild();
    const TXmlNode documentNode = document.AsNode();

    // Appending an ancestor, or the node itself, would make a cycle, so the call returns a null
    // handle.
    EXPECT_FALSE(a.FirstChild().AppendChild(a));
    EXPECT_FALSE(a.AppendChild(a));
    // The document node accepts only one element and no text.
    EXPECT_FALSE(documentNode.AppendChild(document.CreateElement("second")));
    EXPECT_FALSE(documentNode.AppendChild(document.CreateTextNode("text")));
    // A null attribute handle is refused too, and none of the refused calls gave b a child.
    EXPECT_FALSE(a.AppendChild(root.AttributeNode("none")));
    EXPECT_FALSE(a.FirstChild().FirstChild());
    EXPECT_TRUE(documentNode.AppendChild(document.CreateComment("note")));
    EXPECT_EQ(document.Xml(), "<r><a><b/></a></r>\n<!--note-->\n");

    // Invalid XML names give null nodes, and SetAttribute returns false without adding anything.
    EXPECT_FALSE(document.CreateElement("two words"));
    EXPECT_FALSE(document.CreateElement(""));
    EXPECT_FALSE(root.SetAttribute("1st", "x"));
    EXPECT_TRUE(root.Attributes().empty());
}

TEST(XmlDocumentTest, NodesOfAnotherDocumentAreCopiedIn) {
    TXmlDocument source = ParseXml("<menu><item id='1'><name>Cola</name></item></menu>");
    TXmlDocument target = ParseXml("<order/>");
    const TXmlNode item = source.DocumentElement().FirstChild();

    // A node from another document is deep-copied in. The copy is a distinct node, so editing it
    // leaves the source unchanged.
    const TXmlNode copy = target.DocumentElement().AppendChild(item);
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy == item);
    copy.SetAttribute("id", "2");
    EXPECT_EQ(target.Xml(), "<order><item id=\"2\"><name>Cola</name></item></order>\n");
    EXPECT_EQ(source.Xml(), "<menu><item id=\"1\"><name>Cola</name></item></menu>\n");

    const TXmlNode shallow = item.CloneNode(false);
    // A shallow clone keeps attributes, drops children and has no parent. Output of a single node
    // has no trailing newline.
    EXPECT_EQ(shallow.Xml(), "<item id=\"1\"/>");
    EXPECT_FALSE(shallow.ParentNode());
}

TEST(XmlDocumentTest, ChildListsAreLiveAndSelectionsAreSnapshots) {
    TXmlDocument document = ParseXml("<r><a/><b/></r>");
    const TXmlNode root = document.DocumentElement();
    // ChildNodes follows later changes, while SelectNodes and GetElementsByTagName keep what
    // matched at the call, and "*" by tag name includes the root itself. Item past the end is
    // null, and the removed a in the selection still reads.
    const TXmlNodeList children = root.ChildNodes();
    const TXmlNodeList selected = root.SelectNodes("*");
    const TXmlNodeList byName = document.AsNode().GetElementsByTagName("*");

    root.AppendChild(document.CreateElement("c"));
    root.RemoveChild(root.FirstChild());

    EXPECT_EQ(NodeNames(children), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(children.Length(), 2u);
    EXPECT_EQ(children.Item(1).NodeName(), "c");
    EXPECT_FALSE(children.Item(2));
    EXPECT_EQ(NodeNames(selected), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(NodeNames(byName), (std::vector<std::string>{"r", "a", "b"}));
    EXPECT_TRUE(selected.Item(0).Text().empty());
}

TEST(XmlDocumentTest, XPathTakesOutsideValuesOnlyAsVariables) {
    TXmlDocument document =
        ParseXml("<r><i n='plain'/><i n='say &quot;hi&quot;'/><i n=\"it's\"/><i n='a]|//*'/></r>");
    const TXmlNode root = document.DocumentElement();
    for (const char* value : {"plain", "say \"hi\"", "it's", "a]|//*"}) {
        SCOPED_TRACE(value);
        // The value is bound as a variable, so quotes and XPath syntax inside it are never parsed.
        const TXmlNodeList found = root.SelectNodes("i[@n=$value]", {{"value", value}});
        ASSERT_EQ(found.Length(), 1u);
        EXPECT_EQ(found.Item(0).AttributeNode("n").Text(), value);
    }
    EXPECT_FALSE(root.SelectSingleNode("i[@n=$value]", {{"value", "none"}}));
    // XPath positions count from 1.
    EXPECT_EQ(document.AsNode().SelectSingleNode("/r/i[2]/@n").Text(), "say \"hi\"");

    // Each throws invalid_argument: broken syntax, a result that is not a node set, an unbound
    // variable, and trailing tokens.
    for (const char* bad : {"i[@n=", "count(i)", "i[@n=$unbound]", "@a b"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(root.SelectNodes(bad), std::invalid_argument);
    }
}

TEST(XmlDocumentTest, TextIsStoredAsGivenAndEscapedOnOutput) {
    TXmlDocument document = MyCoDOMDocument::Create();
    const TXmlNode root = document.AsNode().AppendChild(document.CreateElement("r"));
    ASSERT_TRUE(root);
    // Text is stored raw. Output escapes <, >, & and " in attributes but leaves ' alone, and in
    // text escapes & and <.
    root.SetAttribute("q", "<\"caf\xC3\xA9\" & 'x'>");
    const TXmlNode text = root.AppendChild(document.CreateTextNode("a &amp; b < c"));

    EXPECT_EQ(root.AttributeNode("q").Text(), "<\"caf\xC3\xA9\" & 'x'>");
    EXPECT_EQ(text.Text(), "a &amp; b < c");
    const std::string xml = document.Xml();
    EXPECT_EQ(xml, "<r q=\"&lt;&quot;caf\xC3\xA9&quot; &amp; 'x'&gt;\">a &amp;amp; b &lt; c</r>\n");
    // Parsing the output restores the stored text exactly.
    EXPECT_EQ(ParseXml(xml).DocumentElement().Text(), "a &amp; b < c");

    // SetText reuses the existing text node, as the earlier handle shows.
    EXPECT_TRUE(root.SetText("new"));
    EXPECT_EQ(text.Text(), "new");
    root.AppendChild(document.CreateComment("c"));
    // Empty text removes every child, the comment included, and detaches the old text node.
    EXPECT_TRUE(root.SetText(""));
    EXPECT_FALSE(root.FirstChild());
    EXPECT_FALSE(text.ParentNode());
}

TEST(XmlDocumentTest, XhtmlClosesVoidElementsAloneAndKeepsEndTagsOfEmptyOnes) {
    const TXmlDocument document = ParseXml(
        "<html><head><meta http-equiv='Content-Type' content='text/html; charset=utf-8'/></head>"
        "<body><div class='x'/><br/><img src='a&amp;b.png'/><p>A &amp; B</p><span></span>"
        "</body></html>");
    // Void elements such as br and img close as "<br />", while other empty elements get a
    // separate end tag.
    EXPECT_EQ(document.DocumentElement().LastChild().Xhtml(),
              "<body><div class=\"x\"></div><br /><img src=\"a&amp;b.png\" /><p>A &amp; B</p>"
              "<span></span></body>");
    EXPECT_EQ(TXmlNode().Xhtml(), "");
}

TEST(XmlDocumentTest, ANodeIsWrittenInPiecesAsItIsSerialisedAndAFailedWriteEndsIt) {
    std::string items;
    for (int i = 0; i < 5000; ++i)
        items += "<item code='" + std::to_string(i) + "' name='Caf&#233;'/>";
    const TXmlDocument document = ParseXml("<order><items>" + items + "</items></order>");
    const TXmlNode order = document.DocumentElement();

    struct TCase {
        TXmlNode Node;
        std::string Whole;
    };
    // An attribute node is written as name="value", with the character reference stored as UTF-8
    // bytes. A null handle writes nothing and still succeeds.
    const std::vector<TCase> cases{
        {order, order.Xml()},
        {order.FirstChild().FirstChild().AttributeNode("name"), "name=\"Caf\xC3\xA9\""},
        {TXmlNode(), ""},
    };
    for (const TCase& c : cases) {
        std::vector<std::string> pieces;
        EXPECT_TRUE(c.Node.WriteXml([&pieces](std::string_view piece) {
            pieces.emplace_back(piece);
            return true;
        }));
        std::string joined;
        for (const std::string& piece : pieces)
            joined += piece;
        EXPECT_EQ(joined, c.Whole);
        EXPECT_EQ(c.Node.Xml(), c.Whole);
    }

    // Never the whole document at once.
    std::size_t largest = 0;
    EXPECT_TRUE(order.WriteXml([&largest](std::string_view piece) {
        largest = std::max(largest, piece.size());
        return true;
    }));
    // The largest piece stays under a tenth of the output, so writing never builds the whole text
    // first.
    EXPECT_LT(largest * 10, order.Xml().size());

    int callsUntilFailure = 0;
    // A callback returning false stops writing at once, and WriteXml reports failure.
    EXPECT_FALSE(order.WriteXml([&callsUntilFailure](std::string_view) {
        ++callsUntilFailure;
        return false;
    }));
    EXPECT_EQ(callsUntilFailure, 1);
}

TEST(XmlDocumentTest, IdAttributesFollowTheirNewValue) {
    TXmlDocument document = ParseXml("<r><a xml:id=\"k\"/><b xml:id=\"n\"/></r>");
    const TXmlNode root = document.DocumentElement();
    // Both ids become "m", yet the lookup finds only a, the element changed first and first in
    // document order. The old ids k and n no longer resolve.
    root.FirstChild().AttributeNode("xml:id").SetText("m");
    root.LastChild().AttributeNode("xml:id").SetText("m");

    EXPECT_EQ(NodeNames(root.SelectNodes("id('m')")), std::vector<std::string>{"a"});
    root.SetText("");  // frees both elements: nothing refers to them
    // Once the elements are freed, no id resolves, old or new.
    EXPECT_EQ(root.SelectNodes("id('k') | id('m') | id('n')").Length(), 0u);
}

TEST(XmlDocumentTest, LoadRefusesUnsafeAndMalformedInput) {
    // Nine nested entities, each using the previous one ten times, would expand &i; to 10^9
    // characters, and loading must refuse it.
    const std::string laughs =
        "<!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c "
        "\"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
        "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e "
        "\"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
        "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g "
        "\"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
        "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\"><!ENTITY i "
        "\"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">"
        "]><l>&i;</l>";
    // Each failure reports a non-zero code, the 1-based line where the fault was seen, a column of
    // at least 1 and a reason ending in a newline, and it leaves no document element.
    const struct {
        const char* name;
        std::string text;
        int line;
    } refused[] = {
        {"unclosed", "<a>\n<b>\n</a>", 3},
        {"undeclared prefix", "<a>\n<x:b/></a>", 2},
        {"entity expansion", laughs, 1},
        {"not UTF-8", "<a>caf\xE9</a>", 1},
        {"empty", "", 1},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        TXmlDocument document = MyCoDOMDocument::Create();
        EXPECT_FALSE(document.LoadXml(c.text));
        const TXmlParseError& error = document.ParseError();
        EXPECT_NE(error.ErrorCode, 0);
        EXPECT_EQ(error.Line, c.line);
        EXPECT_GE(error.LinePos, 1);
        ASSERT_FALSE(error.Reason.empty());
        EXPECT_EQ(error.Reason.back(), '\n');
        EXPECT_FALSE(document.DocumentElement());
    }

    // An external entity is neither fetched nor read.
    TTempFolder folder;
    const std::string secret = folder.WriteFile("secret.txt", "secret");
    TXmlDocument document =
        ParseXml("<!DOCTYPE l [<!ENTITY x SYSTEM \"file://" + secret + "\">]><l>&x;</l>");
    // The external entity expands to nothing, so the file's content never appears.
    EXPECT_EQ(document.DocumentElement().Text(), "");
}

TEST(XmlDocumentTest, LoadsFilesAndSavesInTheDeclaredEncoding) {
    TTempFolder folder;
    folder.WriteFile("Data/Menu.xml",
                     "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n"
                     "<menu>\r\n  <item name=\"Caf\xE9\"/>\r\n</menu>\r\n");
    TXmlDocument document = MyCoDOMDocument::Create();
    // The lookup ignores letter case and accepts a backslash, so it finds Data/Menu.xml.
    ASSERT_TRUE(document.Load(folder / "data\\MENU.xml")) << document.ParseError().Reason;
    const TXmlNode item = document.DocumentElement().FirstChild();
    EXPECT_EQ(item.AttributeNode("name").Text(), "Caf\xC3\xA9");
    // Blank text between elements, CRLF breaks included, is dropped on load.
    EXPECT_EQ(document.Xml(), "<menu><item name=\"Caf\xC3\xA9\"/></menu>\n");
    item.SetAttribute("price", "1\xE2\x82\xAC");  // the euro sign exists in windows-1252

    // Save writes back in windows-1252 behind a declaration, one byte per character, and the
    // case-insensitive path overwrites the loaded file.
    ASSERT_TRUE(document.Save(folder / "data/menu.xml"));
    EXPECT_EQ(pelk_test::ReadFile(folder / "Data/Menu.xml"),
              "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n"
              "<menu><item name=\"Caf\xE9\" price=\"1\x80\"/></menu>\n");

    // Decoded text no longer has its declared encoding: it is saved as UTF-8.
    ASSERT_TRUE(
        document.LoadXml("<?xml version=\"1.0\" encoding=\"windows-1252\"?><a n=\"\xC3\xA9\"/>"));
    ASSERT_TRUE(document.Save(folder / "decoded.xml"));
    EXPECT_EQ(pelk_test::ReadFile(folder / "decoded.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a n=\"\xC3\xA9\"/>\n");

    folder.MakeFolder("taken.xml");
    // A folder at the path makes both Save and Load fail, and the load error names the path.
    EXPECT_FALSE(document.Save(folder / "taken.xml"));
    EXPECT_FALSE(document.Load(folder / "taken.xml"));
    EXPECT_NE(document.ParseError().ErrorCode, 0);
    EXPECT_NE(document.ParseError().Reason.find("taken.xml"), std::string::npos);
}

TEST(XmlDocumentTest, NullHandlesAreHarmless) {
    const TXmlNode node;
    // A null node answers with empty values, refuses changes and yields empty lists.
    EXPECT_EQ(node.NodeType(), TXmlNodeType::Invalid);
    EXPECT_EQ(node.NodeName(), "");
    EXPECT_EQ(node.Text(), "");
    EXPECT_FALSE(node.SetText("x"));
    EXPECT_EQ(node.ChildNodes().Length(), 0u);
    EXPECT_FALSE(node.AppendChild(node));
    EXPECT_EQ(node.SelectNodes("*").Length(), 0u);
    EXPECT_TRUE(node.Attributes().empty());

    TXmlDocument document;
    EXPECT_FALSE(document.DocumentElement());
    EXPECT_EQ(document.ParseError().ErrorCode, 0);
    // A default-constructed document throws logic_error on load and save instead of failing
    // quietly.
    EXPECT_THROW(document.LoadXml("<a/>"), std::logic_error);
    EXPECT_THROW(document.Save("x.xml"), std::logic_error);
}

}  // namespace

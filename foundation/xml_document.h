#pragma once

// A small DOM over libxml2. Handles have pointer semantics: copies refer to the same node, and
// a const handle can still change the tree. Every node handle keeps its whole document alive,
// including nodes that were removed from the tree, so a handle never dangles. A document and
// all handles into it are used by one thread at a time.
//
// Names are compared with letter case here; the case-insensitive lookups of the program are
// in xml_helpers.h. Refusals show in the results (a null node, false); only an invalid XPath
// expression throws, and so does loading or saving through a null document handle.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct _xmlNode;
class TXmlTree;
class TXmlDocument;
class TXmlNodeList;
class MyCoDOMDocument;

// True when name may name an element or an attribute.
bool IsXmlName(std::string_view name);

// Numbered as the DOM numbers them. A null handle has the type Invalid.
enum class TXmlNodeType {
    Invalid = 0,
    Element = 1,
    Attribute = 2,
    Text = 3,
    CData = 4,
    EntityReference = 5,
    ProcessingInstruction = 7,
    Comment = 8,
    Document = 9,
    DocumentType = 10,
};

// A string bound to $Name in an XPath expression: outside data goes into expressions this way
// and never as part of the expression text.
struct TXPathVariable {
    std::string_view Name;
    std::string_view Value;
};
using TXPathVariables = std::initializer_list<TXPathVariable>;

class TXmlNode {
  public:
    TXmlNode() = default;
    TXmlNode(const TXmlNode& other);
    TXmlNode(TXmlNode&& other) noexcept;
    TXmlNode& operator=(TXmlNode other) noexcept;
    ~TXmlNode();

    explicit operator bool() const { return FNode != nullptr; }
    // True when both handles refer to the same node.
    bool operator==(const TXmlNode& other) const { return FNode == other.FNode; }

    TXmlNodeType NodeType() const;
    // The DOM node name: the qualified name of elements and attributes, the target of a
    // processing instruction, "#text", "#comment", "#cdata-section", "#document".
    std::string NodeName() const;
    // Attributes, text, comments: their value. Elements and documents: the text of all their
    // descendants, concatenated.
    std::string Text() const;
    // Elements: the children are replaced by one text node (none for an empty text).
    // Attributes, text, comments, processing instructions: the value. The text is taken as
    // it is: "&amp;" stays five characters.
    bool SetText(std::string_view text) const;

    TXmlDocument OwnerDocument() const;
    // Null for attributes, documents and nodes that are not in a tree.
    TXmlNode ParentNode() const;
    // Only elements and documents expose children; attributes have no siblings.
    TXmlNode FirstChild() const;
    TXmlNode LastChild() const;
    TXmlNode NextSibling() const;
    TXmlNode PreviousSibling() const;
    // A live view: it follows later changes to the children.
    TXmlNodeList ChildNodes() const;

    // Attribute nodes of an element, in document order.
    std::vector<TXmlNode> Attributes() const;
    // The attribute with exactly this name, or null.
    TXmlNode AttributeNode(std::string_view name) const;
    // The first attribute whose name equals this one without regard to ASCII case, or null.
    TXmlNode AttributeNodeAnyCase(std::string_view name) const;
    // Sets the value of the attribute with exactly this name, adding it at the end when it is
    // missing. False when this is no element or the name is no XML name.
    bool SetAttribute(std::string_view name, std::string_view value) const;
    bool RemoveAttributeNode(const TXmlNode& attribute) const;

    // Moves child to the end of this node's children (before reference for InsertBefore). A
    // node of another document is copied in (deeply) and the copy is inserted. Returns the
    // inserted node, or null when the insertion is not allowed: a document takes one element
    // and comments or processing instructions; a node cannot go inside itself.
    TXmlNode AppendChild(const TXmlNode& child) const;
    TXmlNode InsertBefore(const TXmlNode& child, const TXmlNode& reference) const;
    // Returns the removed child, which stays usable and can be inserted again.
    TXmlNode RemoveChild(const TXmlNode& child) const;
    // A copy that is not in the tree yet; with deep, its descendants are copied too.
    TXmlNode CloneNode(bool deep) const;

    // Descendant elements whose node name equals name ("*": all), in document order. A
    // snapshot: later changes to the tree do not change the list.
    TXmlNodeList GetElementsByTagName(std::string_view name) const;
    // XPath 1.0 from this node. The result is a snapshot in document order. An invalid
    // expression, or one whose value is no node set, throws std::invalid_argument.
    TXmlNodeList SelectNodes(std::string_view expression, TXPathVariables variables = {}) const;
    TXmlNode SelectSingleNode(std::string_view expression, TXPathVariables variables = {}) const;

    // The node serialised as UTF-8 text, without an XML declaration.
    std::string Xml() const;
    // What Xml() gives, handed to write piece by piece as it is made, so that a large node
    // never lies whole in memory. False when write returns false or the serialisation fails.
    bool WriteXml(const std::function<bool(std::string_view piece)>& write) const;
    // The node serialised as UTF-8 XHTML, for pages that browsers read as HTML: void elements
    // (br, img, ...) closed as "<br />", every other empty element with its end tag.
    std::string Xhtml() const;

  private:
    friend class TXmlDocument;
    friend class TXmlNodeList;
    friend class TXmlTree;
    TXmlNode(std::shared_ptr<TXmlTree> tree, _xmlNode* node);
    TXmlNode Wrap(_xmlNode* node) const;

    std::shared_ptr<TXmlTree> FTree;
    _xmlNode* FNode = nullptr;
};

// Either a live view of a node's children or a snapshot of nodes. Every empty snapshot is the
// one shared empty list. Indexing a live view walks the children; iterate instead.
class TXmlNodeList {
  public:
    class const_iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = TXmlNode;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = TXmlNode;

        const_iterator() = default;
        TXmlNode operator*() const;
        const_iterator& operator++();
        const_iterator operator++(int);
        bool operator==(const const_iterator& other) const = default;

      private:
        friend class TXmlNodeList;
        const_iterator(const TXmlNodeList* list, _xmlNode* node, std::size_t index)
            : FList(list), FNode(node), FIndex(index) {}

        const TXmlNodeList* FList = nullptr;
        _xmlNode* FNode = nullptr;
        std::size_t FIndex = 0;
    };

    // The shared empty list.
    TXmlNodeList();

    std::size_t Length() const;
    // Null when index is out of range.
    TXmlNode Item(std::size_t index) const;
    const_iterator begin() const;
    const_iterator end() const;
    // True when both refer to the same list object.
    bool SameList(const TXmlNodeList& other) const;

  private:
    friend class TXmlNode;
    explicit TXmlNodeList(TXmlNode parent);
    explicit TXmlNodeList(std::vector<TXmlNode> items);
    bool IsLive() const { return static_cast<bool>(FParent); }

    TXmlNode FParent;
    std::shared_ptr<const std::vector<TXmlNode>> FItems;
};

// What the last load of a document found. ErrorCode 0: it loaded. Line and LinePos are
// 1-based; Reason ends with a line break; SrcText is the failing line.
struct TXmlParseError {
    int ErrorCode = 0;
    std::string Reason;
    int Line = 0;
    int LinePos = 0;
    std::string SrcText;
};

// A handle to a document. Documents are made by MyCoDOMDocument::Create (xml_dom_version.h);
// a default-constructed handle is null. Loading replaces this handle's content: nodes taken
// from the earlier content stay valid and keep it alive, and other copies of the handle keep
// it too. Loading refuses a document that is not well-formed (or not namespace-well-formed)
// and reads no external entity or DTD; whitespace-only text is dropped; comments and
// processing instructions are kept.
class TXmlDocument {
  public:
    TXmlDocument() = default;
    explicit operator bool() const { return FTree != nullptr; }

    // A file (found through ResolvePath) or bytes, decoded by their declared encoding.
    bool Load(std::string_view path);
    bool LoadBytes(std::string_view bytes);
    // Text the caller has already decoded to UTF-8: a declared encoding is ignored.
    bool LoadXml(std::string_view text);
    // Of the last load; empty for a null handle.
    const TXmlParseError& ParseError() const;

    // The document itself as a node (type Document), for navigation and XPath.
    TXmlNode AsNode() const;
    TXmlNode DocumentElement() const;
    // New nodes belong to this document but are in no tree until they are inserted.
    TXmlNode CreateElement(std::string_view name) const;
    TXmlNode CreateTextNode(std::string_view text) const;
    TXmlNode CreateComment(std::string_view text) const;
    TXmlNode ImportNode(const TXmlNode& node, bool deep) const;

    // The document as UTF-8 text, without an XML declaration.
    std::string Xml() const;
    // Writes the document with an XML declaration, in its declared encoding (UTF-8 when it
    // declared none or was loaded from decoded text), through a temporary file renamed into
    // place. False when it cannot be written.
    bool Save(std::string_view path) const;

  private:
    friend class MyCoDOMDocument;
    friend class TXmlNode;
    explicit TXmlDocument(std::shared_ptr<TXmlTree> tree) : FTree(std::move(tree)) {}
    static TXmlDocument CreateEmpty();
    void RequireDocument() const;

    std::shared_ptr<TXmlTree> FTree;
};

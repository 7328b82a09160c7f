/*
 * Wraps libxml2 in a DOM-like interface. TXmlDocument loads, parses, builds and saves a document;
 * TXmlNode is a handle to one node; TXmlNodeList is a live or snapshot list of handles. Every
 * handle shares ownership of a TXmlTree, which owns the libxml2 document, and counts itself in its
 * node's _private field. When a node leaves the tree, the tree frees it at once if nothing refers
 * into it, and otherwise keeps it in a set that is swept later. Parsing records the first error in
 * a TXmlParseError instead of printing it, and saving writes a temporary file that is renamed over
 * the target.
 */
#include "xml_document.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "code_page.h"
#include "paths.h"
#include "text_case.h"

namespace {

// NONET keeps the parser from fetching anything over the network. NOBLANKS drops whitespace-only
// text between elements, so such text never appears among the children.
constexpr int LoadOptions = XML_PARSE_NONET | XML_PARSE_NOBLANKS;
// For text that is already decoded: the encoding named in its declaration is ignored.
constexpr int DecodedTextOptions = LoadOptions | XML_PARSE_IGNORE_ENC;

// A std::unique_ptr deleter that hands a libxml2 object to its matching free function.
template <auto Free>
struct TLibXmlFree {
    template <typename T>
    void operator()(T* pointer) const {
        Free(pointer);
    }
};
using TDocPtr = std::unique_ptr<xmlDoc, TLibXmlFree<&xmlFreeDoc>>;

const xmlChar* XmlText(const std::string& text) {
    return reinterpret_cast<const xmlChar*>(text.c_str());
}

std::string FromXmlText(const xmlChar* text) {
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

// Copies a string that libxml2 allocated and frees it. A null pointer gives the empty string.
std::string TakeXmlText(xmlChar* text) {
    std::string result = FromXmlText(text);
    xmlFree(text);
    return result;
}

// Each node counts the handles that refer to it in its application field, so that a node
// that left the tree can be freed once nothing refers into it any more.
std::intptr_t HandleCount(const xmlNode* node) {
    // The count is stored as an integer in the node's _private pointer; a null pointer means no
    // handle.
    return reinterpret_cast<std::intptr_t>(node->_private);
}

void AddHandles(xmlNode* node, std::intptr_t delta) {
    node->_private = reinterpret_cast<void*>(HandleCount(node) + delta);
}

bool HasHandles(const xmlNode* node) {
    // A subtree is in use when any node in it, or any attribute of an element in it, has a handle,
    // because freeing the subtree would free those nodes too.
    if (HandleCount(node) != 0)
        return true;
    if (node->type == XML_ELEMENT_NODE) {
        for (const xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
            if (HasHandles(reinterpret_cast<const xmlNode*>(attribute)))
                return true;
        }
    }
    // The children of an entity reference belong to the entity's declaration.
    if (node->type == XML_ENTITY_REF_NODE)
        return false;
    for (const xmlNode* child = node->children; child; child = child->next) {
        if (HasHandles(child))
            return true;
    }
    return false;
}

TXmlNodeType TypeOf(const xmlNode* node) {
    switch (node->type) {
        case XML_ELEMENT_NODE:
            return TXmlNodeType::Element;
        case XML_ATTRIBUTE_NODE:
            return TXmlNodeType::Attribute;
        case XML_TEXT_NODE:
            return TXmlNodeType::Text;
        case XML_CDATA_SECTION_NODE:
            return TXmlNodeType::CData;
        case XML_ENTITY_REF_NODE:
            return TXmlNodeType::EntityReference;
        case XML_PI_NODE:
            return TXmlNodeType::ProcessingInstruction;
        case XML_COMMENT_NODE:
            return TXmlNodeType::Comment;
        case XML_DOCUMENT_NODE:
            return TXmlNodeType::Document;
        case XML_DTD_NODE:
        case XML_DOCUMENT_TYPE_NODE:
            return TXmlNodeType::DocumentType;
        default:
            return TXmlNodeType::Invalid;
    }
}

bool HoldsChildren(const xmlNode* node) {
    // Only elements and the document node give out children. Attributes hold their value as text
    // children that are never handed out.
    return node->type == XML_ELEMENT_NODE || node->type == XML_DOCUMENT_NODE;
}

// The kinds of node that can be copied and inserted below an element.
bool IsContentNode(const xmlNode* node) {
    switch (node->type) {
        case XML_ELEMENT_NODE:
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_ENTITY_REF_NODE:
        case XML_PI_NODE:
        case XML_COMMENT_NODE:
            return true;
        default:
            return false;
    }
}

// Gives "prefix:name" when the namespace has a prefix, otherwise the bare name, so a default
// namespace adds nothing.
std::string QualifiedName(const xmlNs* ns, const xmlChar* name) {
    std::string result;
    if (ns && ns->prefix) {
        result = FromXmlText(ns->prefix);
        result += ':';
    }
    return result + FromXmlText(name);
}

std::string ElementName(const xmlNode* element) {
    return QualifiedName(element->ns, element->name);
}

std::string AttributeName(const xmlAttr* attribute) {
    return QualifiedName(attribute->ns, attribute->name);
}

// The ancestor walk starts at parent itself, so a node can go neither into itself nor into its own
// descendants. Under the document node only comments, processing instructions and a single root
// element are allowed, and inserting the current root again counts as moving it.
bool MayInsert(xmlNode* parent, xmlNode* node) {
    if (!IsContentNode(node))
        return false;
    for (const xmlNode* ancestor = parent; ancestor; ancestor = ancestor->parent) {
        if (ancestor == node)
            return false;
    }
    if (parent->type != XML_DOCUMENT_NODE)
        return true;
    if (node->type == XML_PI_NODE || node->type == XML_COMMENT_NODE)
        return true;
    if (node->type != XML_ELEMENT_NODE)
        return false;
    const xmlNode* root = xmlDocGetRootElement(reinterpret_cast<xmlDoc*>(parent));
    return root == nullptr || root == node;
}

// Unlinks a node from its parent. Namespace references to declarations outside the node are
// moved to the document, so that they stay valid wherever the node goes.
void Detach(xmlNode* node) {
    if (node->parent == nullptr)
        return;
    // When this call has left the node linked, xmlUnlinkNode unlinks it plainly.
    xmlDOMWrapRemoveNode(nullptr, node->doc, node, 0);
    if (node->parent != nullptr)
        xmlUnlinkNode(node);
}

// Splices node into parent's child list before before, or at the end when before is null. The node
// must be unlinked, and before must be a child of parent. With children A and C and before C, node
// goes between them, and A's next and C's prev point to it.
void Link(xmlNode* parent, xmlNode* node, xmlNode* before) {
    node->parent = parent;
    node->next = before;
    node->prev = before ? before->prev : parent->last;
    if (node->prev) {
        node->prev->next = node;
    } else {
        parent->children = node;
    }
    if (before) {
        before->prev = node;
    } else {
        parent->last = node;
    }
}

// An attribute's text children are never handed out, so they are replaced directly. The
// document indexes ID attributes (xml:id) by value: the index must follow the value, or it
// would keep pointing at the attribute after the attribute is freed.
void SetAttributeText(xmlAttr* attribute, const std::string& value) {
    xmlDoc* doc = attribute->doc;
    const bool isId = attribute->atype == XML_ATTRIBUTE_ID;
    // The old entry is removed first, while the old text still names it.
    if (isId)
        xmlRemoveID(doc, attribute);
    xmlFreeNodeList(attribute->children);
    xmlNode* text = xmlNewDocText(doc, XmlText(value));
    text->parent = reinterpret_cast<xmlNode*>(attribute);
    attribute->children = attribute->last = text;
    if (!isId)
        return;
    // The new value is registered only if no attribute holds it yet, so each value in the index
    // names one attribute.
    if (xmlGetID(doc, XmlText(value)) == nullptr) {
        xmlAddID(nullptr, doc, XmlText(value), attribute);
    } else {
        // With atype cleared, a later change of this attribute skips xmlRemoveID, whose entry
        // belongs to the other attribute.
        attribute->atype = static_cast<xmlAttributeType>(0);  // the value names another element
    }
}

xmlDoc* NewDoc() {
    // Every new document declares version 1.0 and UTF-8, and Save passes that on as the output
    // encoding.
    xmlDoc* doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    doc->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>("UTF-8"));
    return doc;
}

// The pieces libxml2 writes, passed on to a writer.
struct TXmlPieceSink {
    // Held by reference, so the function must outlive the sink, which lives for one save only.
    const std::function<bool(std::string_view)>& Write;
    // libxml2 writes an attribute with the blank that separates it from the one before.
    bool SkipLeadingBlank;

    static int Pass(void* context, const char* bytes, int length) {
        auto& sink = *static_cast<TXmlPieceSink*>(context);
        std::string_view piece(bytes, static_cast<std::size_t>(length));
        if (sink.SkipLeadingBlank && !piece.empty()) {
            if (piece.front() == ' ')
                piece.remove_prefix(1);
            sink.SkipLeadingBlank = false;
        }
        // Reports the whole length as written even when the blank was dropped. -1 makes libxml2
        // treat the write as failed.
        return piece.empty() || sink.Write(piece) ? length : -1;
    }
};

// Serialises node piece by piece to sink; false when the sink or the serialisation fails.
bool SaveNode(xmlNode* node, const char* encoding, int options, TXmlPieceSink& sink) {
    // XML_SAVE_AS_XML keeps XML output rules whatever kind of document libxml2 takes this for.
    xmlSaveCtxt* save =
        xmlSaveToIO(&TXmlPieceSink::Pass, nullptr, &sink, encoding, options | XML_SAVE_AS_XML);
    if (save == nullptr)
        return false;
    const long written = node->type == XML_DOCUMENT_NODE
                             ? xmlSaveDoc(save, reinterpret_cast<xmlDoc*>(node))
                             : xmlSaveTree(save, node);
    // The save context is closed either way, and its close reports errors from flushing, so both
    // results must be good.
    return xmlSaveClose(save) >= 0 && written >= 0;
}

// The node's text, serialised whole; skipLeadingBlank as for TXmlPieceSink.
std::optional<std::string> Serialize(xmlNode* node, const char* encoding, int options,
                                     bool skipLeadingBlank = false) {
    std::string text;
    const std::function<bool(std::string_view)> append = [&text](std::string_view piece) {
        text.append(piece);
        return true;
    };
    TXmlPieceSink sink{append, skipLeadingBlank};
    if (!SaveNode(node, encoding, options, sink))
        return std::nullopt;
    return text;
}

// The bytes of a regular file; failure tells why when there are none.
std::optional<std::string> ReadWholeFile(const std::string& path, int& failure) {
    failure = 0;
    // O_NONBLOCK keeps open from waiting on a FIFO or a similar file. Such files are refused
    // below, since only regular files are read.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        failure = errno;
        return std::nullopt;
    }
    std::optional<std::string> bytes;
    struct stat info;
    if (fstat(fd, &info) != 0) {
        failure = errno;
    } else if (!S_ISREG(info.st_mode)) {
        // A directory reports EISDIR and anything else that is not a regular file reports EINVAL,
        // so the message built from failure tells which.
        failure = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    } else {
        bytes.emplace();
        char block[65536];
        ssize_t count;
        // Reads in 64 KiB blocks until end of file and retries after EINTR. Any other read error
        // discards what was read.
        while ((count = read(fd, block, sizeof block)) != 0) {
            if (count > 0) {
                bytes->append(block, count);
            } else if (errno != EINTR) {
                failure = errno;
                bytes.reset();
                break;
            }
        }
    }
    // Reached on every path once open has succeeded, so the descriptor is closed in all cases.
    close(fd);
    return bytes;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // write may take fewer bytes than given, and the loop goes on with the rest. A count of 0
        // counts as failure, so the loop cannot spin.
        const ssize_t count = write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        bytes.remove_prefix(count);
    }
    return true;
}

// Readers of the file see either the old or the new content, never a part.
bool WriteFileReplacing(const std::string& path, std::string_view bytes) {
    static std::atomic<unsigned> sequence{0};
    // The process id and a counter keep temporary names apart between concurrent writers in this
    // and other processes. The file sits beside the target, so the rename stays within one
    // directory.
    const std::string temporary =
        path + "." + std::to_string(getpid()) + "." + std::to_string(sequence++) + ".tmp";
    // O_EXCL refuses to open a file that already exists under the temporary name.
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const bool written = WriteAll(fd, bytes);
    // rename replaces the target in one step. A failed close counts as a failed write, since the
    // data may not have reached the file.
    if (close(fd) == 0 && written && rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    // On any failure the temporary file is removed and the target stays as it was.
    unlink(temporary.c_str());
    return false;
}

// The failing line, from the parser's decoded input around its current position.
std::string CurrentLine(const xmlParserInput* input) {
    if (input == nullptr || input->base == nullptr || input->cur == nullptr)
        return {};
    const xmlChar* start = input->cur;
    // Walks back to the start of the line and forward to its end, staying within the parser's
    // buffer.
    while (start > input->base && start[-1] != '\n')
        --start;
    const xmlChar* end = input->cur;
    while (end < input->end && *end != '\n' && *end != '\r')
        ++end;
    std::string line(reinterpret_cast<const char*>(start), end - start);
    return IsValidUtf8(line) ? line : AnsiToUtf8(line);
}

// Keeps the first error of a parse and stops libxml2 from printing it.
void CaptureParseError(void* userData, xmlError* error) {
    const auto* context = static_cast<const xmlParserCtxt*>(userData);
    auto* result = static_cast<TXmlParseError*>(context->_private);
    // Warnings are ignored, and so is every error after the first. An error without a code is
    // recorded as XML_ERR_INTERNAL_ERROR, so a recorded error never has ErrorCode 0.
    if (error == nullptr || error->level < XML_ERR_ERROR || result->ErrorCode != 0)
        return;
    result->ErrorCode = error->code != 0 ? error->code : XML_ERR_INTERNAL_ERROR;
    result->Reason = error->message ? error->message : "The document is not well-formed.";
    if (result->Reason.empty() || result->Reason.back() != '\n')
        result->Reason += '\n';
    result->Line = error->line;
    // For parser errors, int2 holds the column.
    result->LinePos = error->int2;
    result->SrcText = CurrentLine(context->input);
}

void CaptureXPathError(void* userData, xmlError* error) {
    auto* message = static_cast<std::string*>(userData);
    // Only the first message is kept, with its trailing line breaks removed so it fits inside the
    // exception text.
    if (!message->empty() || error == nullptr || error->message == nullptr)
        return;
    *message = error->message;
    while (!message->empty() && message->back() == '\n')
        message->pop_back();
}

const std::shared_ptr<const std::vector<TXmlNode>>& SharedEmptyItems() {
    // One empty vector is shared by all empty snapshot lists, so two of them are the same in
    // SameList and an empty list allocates nothing.
    static const auto empty = std::make_shared<const std::vector<TXmlNode>>();
    return empty;
}

}  // namespace

// Owns one libxml2 document and the nodes of it that are in no tree (new, copied or removed)
// while a handle refers into them.
class TXmlTree : public std::enable_shared_from_this<TXmlTree> {
  public:
    TXmlTree(TDocPtr doc, TXmlParseError error) : FDoc(std::move(doc)), FError(std::move(error)) {}
    // Kept nodes are freed here, before FDoc is destroyed after the body, so each is freed while
    // its document still exists. Every handle holds the tree through shared ownership, so this
    // runs only after all handles made by Handle are gone.
    ~TXmlTree() {
        for (xmlNode* node : FDetached)
            xmlFreeNode(node);
    }
    TXmlTree(const TXmlTree&) = delete;
    TXmlTree& operator=(const TXmlTree&) = delete;

    xmlDoc* Doc() const { return FDoc.get(); }
    const TXmlParseError& Error() const { return FError; }

    // shared_from_this requires the tree to be owned by a std::shared_ptr, as NewTree and
    // ParseTree make it.
    TXmlNode Handle(xmlNode* node) { return TXmlNode(shared_from_this(), node); }

    // A node made outside the tree: it lives while a handle refers into it.
    TXmlNode Adopt(xmlNode* node) {
        if (node == nullptr)
            return {};
        TXmlNode handle = Handle(node);
        Keep(node);
        return handle;
    }

    // A node just taken out of the tree.
    void Release(xmlNode* node) {
        // Freeing a subtree with a handle inside would leave that handle dangling, so such a node
        // is kept instead.
        if (HasHandles(node)) {
            Keep(node);
        } else {
            xmlFreeNode(node);
        }
    }

    // A kept node that was inserted into a tree again.
    void Attached(xmlNode* node) { FDetached.erase(node); }

  private:
    // Size of the kept set at which the first sweep runs.
    static constexpr std::size_t FirstSweep = 64;

    // Nodes without handles are freed in sweeps, each after the kept set has doubled, so that
    // editing a long-lived document does not let it grow.
    void Keep(xmlNode* node) {
        // Example: once 64 nodes are kept, the next Keep sweeps. If 40 still have handles, the
        // next sweep waits until 80 are kept; if only 10 do, until 64.
        if (FDetached.size() >= FSweepAt) {
            std::erase_if(FDetached, [](xmlNode* kept) {
                if (HasHandles(kept))
                    return false;
                xmlFreeNode(kept);
                return true;
            });
            FSweepAt = std::max(FirstSweep, 2 * FDetached.size());
        }
        FDetached.insert(node);
    }

    TDocPtr FDoc;
    TXmlParseError FError;
    // Nodes owned by this tree but linked into no document. A sweep or the destructor frees them.
    std::unordered_set<xmlNode*> FDetached;
    std::size_t FSweepAt = FirstSweep;
};

namespace {

std::shared_ptr<TXmlTree> NewTree(TXmlParseError error = {}) {
    // An empty document carrying error, used for new documents and for every failed load.
    return std::make_shared<TXmlTree>(TDocPtr(NewDoc()), std::move(error));
}

std::shared_ptr<TXmlTree> ParseTree(std::string_view bytes, int options) {
    TXmlParseError error;
    TDocPtr doc;
    // xmlCtxtReadMemory takes its size as an int, so larger input is refused before parsing.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        error.ErrorCode = XML_ERR_INTERNAL_ERROR;
        error.Reason = "The document is too large.\n";
    } else {
        std::unique_ptr<xmlParserCtxt, TLibXmlFree<&xmlFreeParserCtxt>> context(xmlNewParserCtxt());
        if (!context)
            throw std::bad_alloc();
        // The parser passes the context to serror as user data, and CaptureParseError finds the
        // error record through the context's _private. The local error must therefore outlive the
        // parse.
        context->_private = &error;
        context->sax->serror = CaptureParseError;
        doc.reset(xmlCtxtReadMemory(context.get(), bytes.data(), static_cast<int>(bytes.size()),
                                    nullptr, nullptr, options));
    }
    // A parse that failed without reporting an error still gets a code, so callers can rely on
    // ErrorCode alone.
    if (!doc && error.ErrorCode == 0) {
        error.ErrorCode = XML_ERR_INTERNAL_ERROR;
        error.Reason = "The document is not well-formed.\n";
    }
    // libxml2 hands back documents with namespace errors; the program refuses them.
    if (error.ErrorCode != 0)
        return NewTree(std::move(error));
    // A document without an encoding declaration is saved as UTF-8.
    if (doc->encoding == nullptr) {
        doc->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>("UTF-8"));
    }
    return std::make_shared<TXmlTree>(std::move(doc), std::move(error));
}

}  // namespace

bool IsXmlName(std::string_view name) {
    // An embedded NUL would cut the name short for libxml2, so it is refused before
    // xmlValidateName checks the rest.
    const std::string text(name);
    return !text.empty() && text.find('\0') == std::string::npos &&
           xmlValidateName(XmlText(text), 0) == 0;
}

// ---- TXmlNode

TXmlNode::TXmlNode(std::shared_ptr<TXmlTree> tree, _xmlNode* node) {
    // A null node gives the empty handle, which holds no tree.
    if (node == nullptr)
        return;
    FTree = std::move(tree);
    FNode = node;
    AddHandles(FNode, 1);
}

TXmlNode::TXmlNode(const TXmlNode& other) : FTree(other.FTree), FNode(other.FNode) {
    if (FNode)
        AddHandles(FNode, 1);
}

// Moving transfers the count together with the pointer, so the count stays unchanged.
TXmlNode::TXmlNode(TXmlNode&& other) noexcept
    : FTree(std::move(other.FTree)), FNode(std::exchange(other.FNode, nullptr)) {}

// Takes other by value: the swap hands this handle's old node to the parameter, whose destructor
// then drops its count.
TXmlNode& TXmlNode::operator=(TXmlNode other) noexcept {
    std::swap(FTree, other.FTree);
    std::swap(FNode, other.FNode);
    return *this;
}

TXmlNode::~TXmlNode() {
    // Only the count drops. The node is freed later, by a sweep of the kept set or along with the
    // tree, never here.
    if (FNode)
        AddHandles(FNode, -1);
}

// The new handle shares this handle's tree, so a node reached from here stays under the same
// owner.
TXmlNode TXmlNode::Wrap(_xmlNode* node) const {
    return TXmlNode(FTree, node);
}

TXmlNodeType TXmlNode::NodeType() const {
    return FNode ? TypeOf(FNode) : TXmlNodeType::Invalid;
}

std::string TXmlNode::NodeName() const {
    if (!FNode)
        return {};
    switch (FNode->type) {
        case XML_ELEMENT_NODE:
            return ElementName(FNode);
        case XML_ATTRIBUTE_NODE:
            return AttributeName(reinterpret_cast<const xmlAttr*>(FNode));
        case XML_TEXT_NODE:
            return "#text";
        case XML_CDATA_SECTION_NODE:
            return "#cdata-section";
        case XML_COMMENT_NODE:
            return "#comment";
        case XML_DOCUMENT_NODE:
            return "#document";
        default:
            // Other kinds give libxml2's name field, such as the target of a processing
            // instruction or the name of an entity reference.
            return FromXmlText(FNode->name);
    }
}

std::string TXmlNode::Text() const {
    // xmlNodeGetContent joins the text of all descendants; for an attribute, this is its value.
    return FNode ? TakeXmlText(xmlNodeGetContent(FNode)) : "";
}

bool TXmlNode::SetText(std::string_view text) const {
    if (!FNode)
        return false;
    const std::string value(text);
    switch (FNode->type) {
        case XML_ELEMENT_NODE: {
            xmlNode* only = FNode->children;
            // A lone text child is rewritten in place, so a handle to it stays valid and sees the
            // new text. An empty value takes the general path, which leaves no child at all.
            if (only && only == FNode->last && only->type == XML_TEXT_NODE && !value.empty()) {
                xmlNodeSetContent(only, XmlText(value));
                return true;
            }
            // Each child is detached and then released: freed at once, or kept while a handle
            // refers into it. For <a>x<b/></a> and "y", both x and b leave, and a gets the single
            // text child "y".
            while (xmlNode* child = FNode->children) {
                Detach(child);
                FTree->Release(child);
            }
            if (!value.empty())
                Link(FNode, xmlNewDocText(FNode->doc, XmlText(value)), nullptr);
            return true;
        }
        case XML_ATTRIBUTE_NODE:
            SetAttributeText(reinterpret_cast<xmlAttr*>(FNode), value);
            return true;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            xmlNodeSetContent(FNode, XmlText(value));
            return true;
        default:
            return false;
    }
}

TXmlDocument TXmlNode::OwnerDocument() const {
    return TXmlDocument(FTree);
}

TXmlNode TXmlNode::ParentNode() const {
    // Attributes report no parent. The root element's parent is the document node, and a node at
    // the top of a detached subtree gives the empty handle.
    if (!FNode || FNode->type == XML_ATTRIBUTE_NODE)
        return {};
    return Wrap(FNode->parent);
}

TXmlNode TXmlNode::FirstChild() const {
    return FNode && HoldsChildren(FNode) ? Wrap(FNode->children) : TXmlNode();
}

TXmlNode TXmlNode::LastChild() const {
    return FNode && HoldsChildren(FNode) ? Wrap(FNode->last) : TXmlNode();
}

TXmlNode TXmlNode::NextSibling() const {
    // An attribute or the document has no siblings to give.
    if (!FNode || FNode->type == XML_ATTRIBUTE_NODE || FNode->type == XML_DOCUMENT_NODE)
        return {};
    return Wrap(FNode->next);
}

TXmlNode TXmlNode::PreviousSibling() const {
    if (!FNode || FNode->type == XML_ATTRIBUTE_NODE || FNode->type == XML_DOCUMENT_NODE)
        return {};
    return Wrap(FNode->prev);
}

TXmlNodeList TXmlNode::ChildNodes() const {
    // A live list reads the children at each use, so it follows later inserts and removals.
    return FNode && HoldsChildren(FNode) ? TXmlNodeList(*this) : TXmlNodeList();
}

std::vector<TXmlNode> TXmlNode::Attributes() const {
    // A snapshot, so attributes added later are not in it.
    std::vector<TXmlNode> attributes;
    if (NodeType() != TXmlNodeType::Element)
        return attributes;
    for (xmlAttr* attribute = FNode->properties; attribute; attribute = attribute->next) {
        attributes.push_back(Wrap(reinterpret_cast<xmlNode*>(attribute)));
    }
    return attributes;
}

TXmlNode TXmlNode::AttributeNodeAnyCase(std::string_view name) const {
    if (NodeType() != TXmlNodeType::Element)
        return {};
    for (xmlAttr* attribute = FNode->properties; attribute; attribute = attribute->next) {
        // Compares the qualified name without regard to ASCII case and returns the first match.
        if (SameText(AttributeName(attribute), name))
            return Wrap(reinterpret_cast<xmlNode*>(attribute));
    }
    return {};
}

TXmlNode TXmlNode::AttributeNode(std::string_view name) const {
    if (NodeType() != TXmlNodeType::Element)
        return {};
    for (xmlAttr* attribute = FNode->properties; attribute; attribute = attribute->next) {
        // Exact match on the qualified name, "prefix:local" when prefixed.
        if (AttributeName(attribute) == name)
            return Wrap(reinterpret_cast<xmlNode*>(attribute));
    }
    return {};
}

bool TXmlNode::SetAttribute(std::string_view name, std::string_view value) const {
    if (NodeType() != TXmlNodeType::Element || !IsXmlName(name))
        return false;
    // An existing attribute of that exact name keeps its node and only its value changes, so
    // handles to it stay valid.
    if (const TXmlNode existing = AttributeNode(name))
        return existing.SetText(value);
    xmlAttr* attribute = xmlNewProp(FNode, XmlText(std::string(name)), nullptr);
    if (attribute == nullptr)
        return false;
    // The value is set the same way as for an existing attribute, so the ID index rules apply.
    SetAttributeText(attribute, std::string(value));
    return true;
}

bool TXmlNode::RemoveAttributeNode(const TXmlNode& attribute) const {
    // The attribute must belong to this element; any other gives false and changes nothing.
    if (!FNode || !attribute || attribute.FNode->type != XML_ATTRIBUTE_NODE ||
        attribute.FNode->parent != FNode) {
        return false;
    }
    Detach(attribute.FNode);
    FTree->Release(attribute.FNode);
    return true;
}

TXmlNode TXmlNode::AppendChild(const TXmlNode& child) const {
    // An empty reference means the end of the child list.
    return InsertBefore(child, {});
}

TXmlNode TXmlNode::InsertBefore(const TXmlNode& child, const TXmlNode& reference) const {
    if (!FNode || !child || !HoldsChildren(FNode))
        return {};
    if (reference &&
        (reference.FNode->parent != FNode || reference.FNode->type == XML_ATTRIBUTE_NODE)) {
        return {};
    }
    // A node from another document is first copied into this one. The copy is what gets inserted
    // and returned, and the original stays where it was.
    const TXmlNode inserted =
        child.FNode->doc == FNode->doc ? child : OwnerDocument().ImportNode(child, true);
    if (!inserted || !MayInsert(FNode, inserted.FNode))
        return {};
    xmlNode* node = inserted.FNode;
    // Inserting a node before itself leaves it in place.
    if (node == reference.FNode)
        return inserted;
    Detach(node);
    Link(FNode, node, reference.FNode);
    // A node that was kept after leaving the tree belongs to the document again and must leave the
    // kept set, or a sweep could free it while it is linked.
    FTree->Attached(node);
    // Namespace references of the moved element are matched to the declarations in scope at its
    // new place.
    if (node->type == XML_ELEMENT_NODE)
        xmlDOMWrapReconcileNamespaces(nullptr, node, 0);
    return inserted;
}

TXmlNode TXmlNode::RemoveChild(const TXmlNode& child) const {
    if (!FNode || !child || child.FNode->parent != FNode)
        return {};
    // Attributes are removed through RemoveAttributeNode, and the DTD is not removable here.
    if (child.FNode->type == XML_ATTRIBUTE_NODE || child.FNode->type == XML_DTD_NODE)
        return {};
    Detach(child.FNode);
    FTree->Release(child.FNode);
    // The child argument is itself a handle, so Release keeps the node instead of freeing it, and
    // the returned handle can insert it again.
    return child;
}

TXmlNode TXmlNode::CloneNode(bool deep) const {
    // Copies into this same document. A deep copy takes the whole subtree; otherwise the node
    // comes with its attributes and namespaces but no children.
    return FNode ? OwnerDocument().ImportNode(*this, deep) : TXmlNode();
}

TXmlNodeList TXmlNode::GetElementsByTagName(std::string_view name) const {
    std::vector<TXmlNode> found;
    if (!FNode || !HoldsChildren(FNode))
        return TXmlNodeList(std::move(found));
    // The name "*" matches every element; any other name must match the qualified name exactly.
    const bool any = name == "*";
    // Depth first in document order, without recursion.
    xmlNode* node = FNode->children;
    while (node != nullptr && node != FNode) {
        const bool element = node->type == XML_ELEMENT_NODE;
        if (element && (any || ElementName(node) == name))
            found.push_back(Wrap(node));
        // Descends only into elements, so the children of entity references are not searched.
        if (element && node->children) {
            node = node->children;
            continue;
        }
        // Climbs until a node has a next sibling or the start node is reached; reaching the start
        // node ends the walk.
        while (node != FNode && node->next == nullptr)
            node = node->parent;
        if (node != FNode)
            node = node->next;
    }
    return TXmlNodeList(std::move(found));
}

TXmlNodeList TXmlNode::SelectNodes(std::string_view expression, TXPathVariables variables) const {
    if (!FNode)
        return {};
    std::unique_ptr<xmlXPathContext, TLibXmlFree<&xmlXPathFreeContext>> context(
        xmlXPathNewContext(FNode->doc));
    if (!context)
        throw std::bad_alloc();
    std::string problem;
    // Relative paths are evaluated from this node.
    context->node = FNode;
    context->error = CaptureXPathError;
    context->userData = &problem;
    for (const TXPathVariable& variable : variables) {
        const std::string name(variable.Name);
        const std::string value(variable.Value);
        // Every variable is bound as a string value.
        xmlXPathRegisterVariable(context.get(), XmlText(name), xmlXPathNewString(XmlText(value)));
    }
    const std::string text(expression);
    const auto refuse = [&](std::string_view why) {
        return std::invalid_argument("Invalid XPath expression \"" + text +
                                     "\": " + (problem.empty() ? std::string(why) : problem));
    };
    std::unique_ptr<xmlXPathCompExpr, TLibXmlFree<&xmlXPathFreeCompExpr>> compiled(
        xmlXPathCtxtCompile(context.get(), XmlText(text)));
    if (!compiled)
        throw refuse("it does not compile");
    std::unique_ptr<xmlXPathObject, TLibXmlFree<&xmlXPathFreeObject>> result(
        xmlXPathCompiledEval(compiled.get(), context.get()));
    if (!result)
        throw refuse("it cannot be evaluated");
    // A number, string or boolean result is refused with invalid_argument, just like a syntax
    // error. The message prefers the text libxml2 reported.
    if (result->type != XPATH_NODESET)
        throw refuse("it does not select nodes");
    std::vector<TXmlNode> nodes;
    if (const xmlNodeSet* set = result->nodesetval) {
        for (int i = 0; i < set->nodeNr; ++i) {
            // Nodes whose type maps to Invalid, such as namespace nodes in the result, are left
            // out.
            if (TypeOf(set->nodeTab[i]) != TXmlNodeType::Invalid) {
                nodes.push_back(Wrap(set->nodeTab[i]));
            }
        }
    }
    return TXmlNodeList(std::move(nodes));
}

TXmlNode TXmlNode::SelectSingleNode(std::string_view expression, TXPathVariables variables) const {
    // The first selected node, or the empty handle when nothing is selected.
    return SelectNodes(expression, variables).Item(0);
}

std::string TXmlNode::Xml() const {
    if (!FNode)
        return {};
    // No XML declaration is written. An attribute serialises as name="value", without the blank
    // libxml2 writes before it.
    return Serialize(FNode, "UTF-8", XML_SAVE_NO_DECL, FNode->type == XML_ATTRIBUTE_NODE)
        .value_or("");
}

bool TXmlNode::WriteXml(const std::function<bool(std::string_view piece)>& write) const {
    // An empty handle writes nothing and succeeds.
    if (!FNode)
        return true;
    TXmlPieceSink sink{write, FNode->type == XML_ATTRIBUTE_NODE};
    // Streams to write piece by piece instead of building the whole text; a false from write stops
    // the save.
    return SaveNode(FNode, "UTF-8", XML_SAVE_NO_DECL, sink);
}

std::string TXmlNode::Xhtml() const {
    if (!FNode)
        return {};
    // Like Xml, but with libxml2's XHTML output rules.
    return Serialize(FNode, "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_XHTML).value_or("");
}

// ---- TXmlNodeList

TXmlNodeList::TXmlNodeList() : FItems(SharedEmptyItems()) {}

// A live list over parent's children.
TXmlNodeList::TXmlNodeList(TXmlNode parent) : FParent(std::move(parent)) {}

TXmlNodeList::TXmlNodeList(std::vector<TXmlNode> items)
    : FItems(items.empty() ? SharedEmptyItems()
                           : std::make_shared<const std::vector<TXmlNode>>(std::move(items))) {}

std::size_t TXmlNodeList::Length() const {
    // A live list counts the children on every call, so each Length costs one walk of the list.
    if (!IsLive())
        return FItems->size();
    std::size_t count = 0;
    for (const xmlNode* child = FParent.FNode->children; child; child = child->next)
        ++count;
    return count;
}

TXmlNode TXmlNodeList::Item(std::size_t index) const {
    if (!IsLive())
        return index < FItems->size() ? (*FItems)[index] : TXmlNode();
    xmlNode* child = FParent.FNode->children;
    // An index past the end runs off the list and gives the empty handle.
    for (; child && index > 0; --index)
        child = child->next;
    return FParent.Wrap(child);
}

TXmlNodeList::const_iterator TXmlNodeList::begin() const {
    // A live iterator walks node pointers and ends at null with index 0; a snapshot iterator walks
    // indexes. end matches either kind.
    return IsLive() ? const_iterator(this, FParent.FNode->children, 0)
                    : const_iterator(this, nullptr, 0);
}

TXmlNodeList::const_iterator TXmlNodeList::end() const {
    return const_iterator(this, nullptr, IsLive() ? 0 : FItems->size());
}

bool TXmlNodeList::SameList(const TXmlNodeList& other) const {
    // Two lists are the same when they have the same parent and share one item vector; all empty
    // snapshots share a single vector.
    return FParent == other.FParent && FItems == other.FItems;
}

TXmlNode TXmlNodeList::const_iterator::operator*() const {
    return FList->IsLive() ? FList->FParent.Wrap(FNode) : (*FList->FItems)[FIndex];
}

TXmlNodeList::const_iterator& TXmlNodeList::const_iterator::operator++() {
    if (FList->IsLive()) {
        // Follows the current node's next link at each step, so the current node must stay in the
        // list until the iterator moves on.
        FNode = FNode->next;
    } else {
        ++FIndex;
    }
    return *this;
}

TXmlNodeList::const_iterator TXmlNodeList::const_iterator::operator++(int) {
    const_iterator before = *this;
    ++*this;
    return before;
}

// ---- TXmlDocument

TXmlDocument TXmlDocument::CreateEmpty() {
    static std::once_flag initialised;
    // xmlInitParser runs once per process, in whichever thread first creates a document.
    std::call_once(initialised, xmlInitParser);
    return TXmlDocument(NewTree());
}

void TXmlDocument::RequireDocument() const {
    // A default-made document has no tree. Load, LoadBytes, LoadXml and Save all need one from
    // CreateEmpty.
    if (!FTree)
        throw std::logic_error("No XML document: it was never created");
}

bool TXmlDocument::Load(std::string_view path) {
    RequireDocument();
    const std::string resolved = ResolvePath(path);
    int failure = 0;
    const std::optional<std::string> bytes = ReadWholeFile(resolved, failure);
    if (!bytes) {
        TXmlParseError error;
        error.ErrorCode = XML_IO_LOAD_ERROR;
        // On a read error the document becomes empty and carries the error, so ParseError explains
        // the failure. Handles to the old tree keep that tree alive.
        error.Reason = "The file " + resolved + " cannot be read: " + std::strerror(failure) + "\n";
        FTree = NewTree(std::move(error));
        return false;
    }
    return LoadBytes(*bytes);
}

bool TXmlDocument::LoadBytes(std::string_view bytes) {
    RequireDocument();
    // LoadBytes honours the encoding the bytes declare, while LoadXml ignores it for text already
    // decoded. Both replace the whole tree, even on failure.
    FTree = ParseTree(bytes, LoadOptions);
    return FTree->Error().ErrorCode == 0;
}

bool TXmlDocument::LoadXml(std::string_view text) {
    RequireDocument();
    FTree = ParseTree(text, DecodedTextOptions);
    return FTree->Error().ErrorCode == 0;
}

const TXmlParseError& TXmlDocument::ParseError() const {
    static const TXmlParseError none;
    // Without a tree there is no error to report, so a static empty record is returned.
    return FTree ? FTree->Error() : none;
}

TXmlNode TXmlDocument::AsNode() const {
    // The document itself as a node, the parent of the root element.
    return FTree ? FTree->Handle(reinterpret_cast<xmlNode*>(FTree->Doc())) : TXmlNode();
}

TXmlNode TXmlDocument::DocumentElement() const {
    // The empty handle when the document has no root element.
    return FTree ? FTree->Handle(xmlDocGetRootElement(FTree->Doc())) : TXmlNode();
}

TXmlNode TXmlDocument::CreateElement(std::string_view name) const {
    if (!FTree || !IsXmlName(name))
        return {};
    // The element has no namespace and is placed nowhere in the tree. It lives while a handle
    // refers to it, or once it is inserted.
    return FTree->Adopt(xmlNewDocNode(FTree->Doc(), nullptr, XmlText(std::string(name)), nullptr));
}

TXmlNode TXmlDocument::CreateTextNode(std::string_view text) const {
    if (!FTree)
        return {};
    return FTree->Adopt(xmlNewDocText(FTree->Doc(), XmlText(std::string(text))));
}

TXmlNode TXmlDocument::CreateComment(std::string_view text) const {
    if (!FTree)
        return {};
    return FTree->Adopt(xmlNewDocComment(FTree->Doc(), XmlText(std::string(text))));
}

TXmlNode TXmlDocument::ImportNode(const TXmlNode& node, bool deep) const {
    if (!FTree || !node || !IsContentNode(node.FNode))
        return {};
    // Only content nodes are copied into this document: extended 1 copies recursively, 2 copies
    // the node with its attributes and namespaces.
    return FTree->Adopt(xmlDocCopyNode(node.FNode, FTree->Doc(), deep ? 1 : 2));
}

std::string TXmlDocument::Xml() const {
    return AsNode().Xml();
}

bool TXmlDocument::Save(std::string_view path) const {
    RequireDocument();
    xmlDoc* doc = FTree->Doc();
    // Options 0 write the XML declaration, in the document's own encoding.
    const std::optional<std::string> bytes =
        Serialize(reinterpret_cast<xmlNode*>(doc), reinterpret_cast<const char*>(doc->encoding), 0);
    // ResolvePath decides where the file goes. The bytes go to a temporary file that is renamed
    // over the target.
    return bytes && WriteFileReplacing(ResolvePath(path), *bytes);
}

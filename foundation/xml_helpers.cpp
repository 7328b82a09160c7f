/*
 * Loads XML files and wraps TXmlNode reads and writes so that names match without letter case and
 * missing nodes, attributes or children fall back to defaults or the shared empty list. Lookups go
 * through the node's own attribute and child walks rather than built XPath text. The setters go
 * through SetAttributeValue, which keeps one matching attribute per name.
 */
#include "xml_helpers.h"

#include <exception>
#include <stdexcept>

#include "paths.h"
#include "str_to_int.h"
#include "text_case.h"
#include "xml_dom_version.h"

namespace {

// The child that the path "./X[@Y="Z"]" selected, found without building a path, so that a
// value from outside never becomes part of an expression.
TXmlNode FindChildExactly(const TXmlNode& node, std::string_view childName,
                          std::string_view attributeName, std::string_view value) {
    // Both names and the value are compared exactly here, so this pass finds only what the
    // case-insensitive pass would find with matching case.
    for (TXmlNode child = node.FirstChild(); child; child = child.NextSibling()) {
        if (child.NodeType() != TXmlNodeType::Element || child.NodeName() != childName)
            continue;
        const TXmlNode attribute = child.AttributeNode(attributeName);
        if (attribute && attribute.Text() == value)
            return child;
    }
    return {};
}

}  // namespace

int LoadXMLDocument(std::string_view fileName, TXmlDocument& document, std::string& errorText) {
    errorText.clear();
    // The file is checked before loading so a missing file gets its own message instead of a
    // parser error.
    if (!FileExists(ResolvePath(fileName))) {
        errorText = "File " + std::string(fileName) + " not found!";
        return -1;
    }
    try {
        // Load's result is not read; ParseError decides. A null document handle throws here and
        // its message becomes errorText.
        document.Load(fileName);
        const TXmlParseError& error = document.ParseError();
        if (error.ErrorCode == 0)
            return 0;
        errorText = error.Reason + "At Line:" + std::to_string(error.Line) + ", Pos " +
                    std::to_string(error.LinePos) + ": \n\r" + error.SrcText;
    } catch (const std::exception& e) {
        errorText = e.what();
    }
    return -1;
}

bool IsValidNodeElement(const TXmlNode& node) {
    return node.NodeType() == TXmlNodeType::Element;
}

std::string GetAttributeValueFromNodeCaseUnsensitive(const TXmlNode& node,
                                                     std::string_view attributeName,
                                                     std::string_view defaultValue) {
    const TXmlNode attribute = node.AttributeNodeAnyCase(attributeName);
    return attribute ? attribute.Text() : std::string(defaultValue);
}

std::int32_t GetAttributeInt(const TXmlNode& node, std::string_view attributeName,
                             std::int32_t defaultValue) {
    return StrToIntDef(GetAttributeValueFromNodeCaseUnsensitive(node, attributeName, ""),
                       defaultValue);
}

std::string GetAttributeByXPath(const TXmlNode& node, std::string_view attributeName,
                                std::string_view defaultValue) {
    if (!node)
        return std::string(defaultValue);
    // The null check comes first, so a null node gives the default even for an invalid name.
    if (!IsXmlName(attributeName)) {
        throw std::invalid_argument("Invalid attribute name \"" + std::string(attributeName) +
                                    "\"");
    }
    const TXmlNode attribute = node.AttributeNode(attributeName);
    return attribute ? attribute.Text() : std::string(defaultValue);
}

bool HasAttribute(const TXmlNode& node, std::string_view attributeName) {
    return static_cast<bool>(node.AttributeNodeAnyCase(attributeName));
}

std::string GetElementText(const TXmlNode& node, std::string_view defaultValue) {
    return IsValidNodeElement(node) ? node.Text() : std::string(defaultValue);
}

std::string GetNodeText(const TXmlNode& node, std::string_view defaultValue) {
    return node ? node.Text() : std::string(defaultValue);
}

TXmlNode FindChildNode(const TXmlNode& node, std::string_view name) {
    for (TXmlNode child = node.FirstChild(); child; child = child.NextSibling()) {
        if (SameText(child.NodeName(), name))
            return child;
    }
    return {};
}

TXmlNode FindChildByAttribute(const TXmlNode& node, std::string_view childName,
                              std::string_view attributeName, std::string_view value) {
    // With an empty child or attribute name the exact pass is skipped and only the
    // case-insensitive pass runs.
    if (!childName.empty() && !attributeName.empty()) {
        if (TXmlNode exact = FindChildExactly(node, childName, attributeName, value))
            return exact;
    }
    // GetElementChildNodes gives the empty list unless node is an element, so on a document node
    // only the exact pass can find a match. A child without the attribute reads as "", so an empty
    // value matches it.
    for (const TXmlNode& child : GetElementChildNodes(node)) {
        if (SameText(child.NodeName(), childName) &&
            SameText(GetAttributeValueFromNodeCaseUnsensitive(child, attributeName, ""), value)) {
            return child;
        }
    }
    return {};
}

TXmlNodeList GetChildNodes(const TXmlNode& node) {
    // A childless node gets the shared empty list rather than a live view, so children added later
    // do not appear in that list.
    return node.FirstChild() ? node.ChildNodes() : GetEmptyNodeList();
}

TXmlNodeList GetElementChildNodes(const TXmlNode& node) {
    return IsValidNodeElement(node) ? GetChildNodes(node) : GetEmptyNodeList();
}

TXmlNodeList GetElementsByTagNameSafe(const TXmlNode& node, std::string_view tagName) {
    if (!node)
        return GetEmptyNodeList();
    if (node.NodeType() == TXmlNodeType::Document)
        return node.GetElementsByTagName(tagName);
    // The search runs in a fresh document holding a deep copy, so the copied node itself can
    // match.
    const TXmlDocument copy = MyCoDOMDocument::Create();
    // A node of another document is appended as a deep copy.
    if (!copy.AsNode().AppendChild(node))
        return GetEmptyNodeList();
    return copy.AsNode().GetElementsByTagName(tagName);
}

TXmlNodeList GetEmptyNodeList() {
    return TXmlNodeList();
}

bool AddAttribute(const TXmlNode& element, std::string_view name, std::string_view value) {
    return IsValidNodeElement(element) && element.SetAttribute(name, value);
}

void SetAttributeValue(const TXmlNode& element, std::string_view name, std::string_view value) {
    if (!IsValidNodeElement(element))
        return;
    TXmlNode kept;
    // Attributes() returns a vector built before the loop, so removing attributes inside it does
    // not disturb the walk. Example: Id="1" ID="2" with name "id" and value "3" leaves Id="3" and
    // removes ID.
    for (const TXmlNode& attribute : element.Attributes()) {
        if (!SameText(attribute.NodeName(), name))
            continue;
        if (kept) {
            element.RemoveAttributeNode(attribute);
        } else {
            kept = attribute;
            kept.SetText(value);
        }
    }
    if (!kept)
        element.SetAttribute(name, value);
}

void SetAttributeInt(const TXmlNode& element, std::string_view name, std::int32_t value) {
    SetAttributeValue(element, name, std::to_string(value));
}

void SetAttributeIfEmpty(const TXmlNode& element, std::string_view name, std::string_view value) {
    // A missing attribute and an empty one both read as "", so both get set.
    if (GetAttributeValueFromNodeCaseUnsensitive(element, name, "").empty()) {
        SetAttributeValue(element, name, value);
    }
}

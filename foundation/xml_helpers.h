#pragma once

// The functions through which the program loads XML files and reads or writes nodes. Element
// and attribute names are matched without regard to ASCII letter case unless a function says
// otherwise; attribute values are compared exactly. Missing things are no errors: reads give
// the caller's default and list functions give a usable list, the shared empty list when
// there is nothing.

#include <cstdint>
#include <string>
#include <string_view>

#include "xml_document.h"

// Loads a file into a document the caller has created. 0 on success; -1 on failure, with
// errorText "File <name> not found!", or the parser's reason followed by
// "At Line:<line>, Pos <position>: " LF CR and the failing line.
int LoadXMLDocument(std::string_view fileName, TXmlDocument& document, std::string& errorText);

bool IsValidNodeElement(const TXmlNode& node);

// The value of the node's first attribute, in document order, whose name matches; an
// attribute that exists with an empty value gives the empty text.
std::string GetAttributeValueFromNodeCaseUnsensitive(const TXmlNode& node,
                                                     std::string_view attributeName,
                                                     std::string_view defaultValue);
// That value as a signed 32-bit integer (StrToIntDef), else the default.
std::int32_t GetAttributeInt(const TXmlNode& node, std::string_view attributeName,
                             std::int32_t defaultValue);
// The value of the attribute with exactly this name. On a node, a name that is no XML name
// throws std::invalid_argument.
std::string GetAttributeByXPath(const TXmlNode& node, std::string_view attributeName,
                                std::string_view defaultValue);
bool HasAttribute(const TXmlNode& node, std::string_view attributeName);

// The text of an element and all its descendants; the default for anything else.
std::string GetElementText(const TXmlNode& node, std::string_view defaultValue);
// The text of any node, documents included; the default for a null node.
std::string GetNodeText(const TXmlNode& node, std::string_view defaultValue);

// The first child node of any type whose node name matches, or null.
TXmlNode FindChildNode(const TXmlNode& node, std::string_view name);
// The first child element named childName whose attribute attributeName has the given value:
// first an exact match of names and value, then a match of both names and the value without
// regard to letter case (an empty value then also matches a child without the attribute).
TXmlNode FindChildByAttribute(const TXmlNode& node, std::string_view childName,
                              std::string_view attributeName, std::string_view value);

// The live child list of any node, documents included.
TXmlNodeList GetChildNodes(const TXmlNode& node);
// The live child list (nodes of every type) of an element.
TXmlNodeList GetElementChildNodes(const TXmlNode& node);
// Elements with exactly this tag name, as a snapshot. For a node other than a document the
// search runs in a copy of the node, which includes the node itself; the elements found
// belong to that copy, so changing them leaves the source alone.
TXmlNodeList GetElementsByTagNameSafe(const TXmlNode& node, std::string_view tagName);
TXmlNodeList GetEmptyNodeList();

// The writers do nothing to a node that is no element.
// Sets the attribute with exactly this name, adding it when missing; false when it cannot.
bool AddAttribute(const TXmlNode& element, std::string_view name, std::string_view value);
// Sets the first attribute whose name matches and removes any later ones that match, so that
// one is left; adds the attribute with the name as given when none matches.
void SetAttributeValue(const TXmlNode& element, std::string_view name, std::string_view value);
void SetAttributeInt(const TXmlNode& element, std::string_view name, std::int32_t value);
// SetAttributeValue only when the attribute is missing or empty.
void SetAttributeIfEmpty(const TXmlNode& element, std::string_view name, std::string_view value);

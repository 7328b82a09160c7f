#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "xml_document.h"

// The pages file of the program folder: data/PLQPages.xml when it exists, else
// data/JOVPages.xml. A missing or broken file gives a document without a root element.
TXmlDocument LoadPagesDocument(const std::string& programFolder);

// The pages message that the control pages build their page list from: type "Pages", pages
// (one object per Page element at any depth, in document order, with the pages its direct
// ButtonPage children link to) and, only when the document has a root element, version 0.
nlohmann::ordered_json BuildPagesMessage(const TXmlDocument& document);

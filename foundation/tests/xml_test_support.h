#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "xml_document.h"
#include "xml_dom_version.h"

// A document loaded from text that the test expects to be well-formed.
inline TXmlDocument ParseXml(std::string_view text) {
    TXmlDocument document = MyCoDOMDocument::Create();
    EXPECT_TRUE(document.LoadXml(text)) << document.ParseError().Reason;
    return document;
}

inline std::vector<std::string> NodeNames(const TXmlNodeList& list) {
    std::vector<std::string> names;
    for (const TXmlNode& node : list)
        names.push_back(node.NodeName());
    return names;
}

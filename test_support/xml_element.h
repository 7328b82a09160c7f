#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "xml_document.h"
#include "xml_dom_version.h"

namespace pelk_test {

// The root element of the text parsed as a document, which stays alive through the node; a text
// that does not parse fails the test.
inline TXmlNode XmlElement(std::string_view xml) {
    TXmlDocument document = MyCoDOMDocument::Create();
    EXPECT_TRUE(document.LoadXml(xml)) << xml;
    return document.DocumentElement();
}

}  // namespace pelk_test

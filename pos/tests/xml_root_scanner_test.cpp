#include "xml_root_scanner.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr auto Incomplete = TXmlScanState::Incomplete;
constexpr auto Complete = TXmlScanState::Complete;
constexpr auto Malformed = TXmlScanState::Malformed;

TEST(XmlRootScannerTest, FindsWhereTheFirstDocumentEnds) {
    const std::string withNul("<a/>\0\0", 6);
    const struct {
        std::string bytes;
        TXmlScanState state;
        std::size_t length;  // for Complete; Malformed always takes everything
    } cases[] = {
        {"", Incomplete, 0},
        {"  \r\n", Incomplete, 0},
        {"<a/>", Complete, 4},
        {"<a></a>", Complete, 7},
        {"<a><b>x</b><b/></a>  ", Complete, 21},
        {"<a><a></a>", Incomplete, 0},
        {"<a><a></a></a>", Complete, 14},
        {"<a", Incomplete, 0},
        {"<", Incomplete, 0},
        {"<a b='>'/>", Complete, 10},
        {"<a b=\"</a>\">", Incomplete, 0},
        {"<a b=\"x", Incomplete, 0},
        {"<?xml version=\"1.0\"?>\n<a/>", Complete, 26},
        {"<?xml version=\"1.0\"?", Incomplete, 0},
        {"<!-- <b> --><a/>", Complete, 16},
        {"<!-- <b>", Incomplete, 0},
        {"<!-", Incomplete, 0},
        {"<!DOCTYPE a [<!ENTITY e \">\">]><a/>", Complete, 34},
        {"<!DOC", Incomplete, 0},
        {"<a><![CDATA[</a>]]></a>", Complete, 23},
        {"<a><![CDA", Incomplete, 0},
        {"<a><!-- </a> --></a>", Complete, 20},
        {"<a><?pi </a> ?></a>", Complete, 19},
        {"<a>A&B</a>", Complete, 10},
        {"<a></a >", Complete, 8},
        {withNul, Complete, 6},
        {"<a/> <!-- end -->\r\n", Complete, 19},
        {"<a/><?pi x?>", Complete, 12},
        {"<a/><b/>", Complete, 4},
        {"<a/>\n<?xml version='1.0'?><b/>", Complete, 5},
        {"<a/><!-- cut", Complete, 4},
        {"<a/><", Complete, 4},
        {"hello", Malformed, 5},
        {"x<a/>", Malformed, 5},
        {"</a>", Malformed, 4},
        {"<a></b>", Malformed, 7},
        {"<a/>text<b/>", Malformed, 12},
        {"<a/></b>", Malformed, 8},
        {"<a><!x></a>", Malformed, 11},
        {"<a b='1' <c>", Malformed, 12},
        {"< a/>", Malformed, 5},
        {"<1/>", Malformed, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const TXmlScan scan = ScanXmlDocument(c.bytes);
        EXPECT_EQ(scan.State, c.state);
        if (c.state != Incomplete) {
            EXPECT_EQ(scan.Length, c.length);
        }
    }
}

TEST(XmlRootScannerTest, BlankData) {
    EXPECT_TRUE(IsBlankXmlData(""));
    EXPECT_TRUE(IsBlankXmlData(std::string(" \t\r\n\0", 5)));
    EXPECT_FALSE(IsBlankXmlData(" x"));
}

}  // namespace

/*
 * Checks the XML root scanner against one table of byte strings, each with the state it must
 * report and, unless Incomplete, how many leading bytes make up the first document. The table is
 * used twice. First each string is scanned whole. Then each is fed as a stream split at every one
 * or two points, where a resumable TXmlDocumentScanner must cut the same documents as the
 * stateless ScanXmlDocument run afresh on each buffer. A last test covers the blank-data check.
 */
#include "xml_root_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr auto Incomplete = TXmlScanState::Incomplete;
constexpr auto Complete = TXmlScanState::Complete;
constexpr auto Malformed = TXmlScanState::Malformed;

struct TScanCase {
    std::string bytes;
    TXmlScanState state;
    // In the table, a whitespace-only tail after the root is taken with it, while a second root or
    // a new declaration starts the next document: "<a/><b/>" gives 4 and "<a/>\n<?xml ...?><b/>"
    // gives 5.
    std::size_t length;  // for Complete; Malformed always takes everything
};

const std::vector<TScanCase>& ScanCases() {
    // Built with an explicit length because a plain literal would end the string at the first NUL,
    // dropping the two trailing NULs that the scanner must take with the document (length 6).
    static const std::string withNul("<a/>\0\0", 6);
    // Static so that the returned reference stays valid and the table is built once for both
    // tests.
    static const std::vector<TScanCase> cases = {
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
    return cases;
}

TEST(XmlRootScannerTest, FindsWhereTheFirstDocumentEnds) {
    for (const auto& c : ScanCases()) {
        SCOPED_TRACE(c.bytes);
        const TXmlScan scan = ScanXmlDocument(c.bytes);
        EXPECT_EQ(scan.State, c.state);
        // An Incomplete scan has no length worth checking.
        if (c.state != Incomplete) {
            EXPECT_EQ(scan.Length, c.length);
        }
    }
}

// What a connection cuts from a stream that arrives in the given pieces: after each piece, the
// documents that its buffer holds, then what it keeps waiting.
template <typename Scan>
std::vector<std::string> CutsOf(const std::vector<std::string_view>& pieces, Scan scan) {
    std::vector<std::string> cuts;
    std::string buffer;
    for (const std::string_view piece : pieces) {
        buffer.append(piece);
        for (;;) {
            const TXmlScan result = scan(buffer);
            if (result.State == Incomplete) {
                cuts.push_back("waiting for more after " + buffer);
                break;
            }
            // Complete and Malformed results alike cut off their Length bytes and the loop scans
            // what is left. For "<a/><b/>" this gives "<a/>", then "<b/>", then a wait with an
            // empty buffer.
            cuts.push_back(buffer.substr(0, result.Length));
            buffer.erase(0, result.Length);
        }
    }
    return cuts;
}

TEST(XmlRootScannerTest, AStreamScannedOnAcrossItsPiecesIsCutAsWhenScannedWholeAtEach) {
    for (const auto& c : ScanCases()) {
        SCOPED_TRACE(c.bytes);
        const std::string_view bytes = c.bytes;
        // Each split gets a fresh scanner, so no state carries over from the previous split.
        const auto cutsOf = [](const std::vector<std::string_view>& pieces) {
            TXmlDocumentScanner scanner;
            // The scanner is captured by reference and keeps its state between calls, while CutsOf
            // erases each cut from the front of the buffer it passes in.
            const auto resumed = CutsOf(pieces, [&](std::string_view b) { return scanner.Scan(b); });
            EXPECT_EQ(resumed, CutsOf(pieces, ScanXmlDocument));
        };
        // Equal split points give empty pieces, so a string of n bytes is tried (n+1) +
        // (n+1)(n+2)/2 ways.
        for (std::size_t first = 0; first <= bytes.size(); ++first) {
            cutsOf({bytes.substr(0, first), bytes.substr(first)});
            for (std::size_t second = first; second <= bytes.size(); ++second) {
                cutsOf({bytes.substr(0, first), bytes.substr(first, second - first),
                        bytes.substr(second)});
            }
        }
    }
}

TEST(XmlRootScannerTest, BlankData) {
    EXPECT_TRUE(IsBlankXmlData(""));
    // Length 5 keeps the trailing NUL, which counts as blank like the whitespace.
    EXPECT_TRUE(IsBlankXmlData(std::string(" \t\r\n\0", 5)));
    EXPECT_FALSE(IsBlankXmlData(" x"));
}

}  // namespace

/*
 * Checks percent encoding of identifiers placed in a URL path, decoding of query text, and lookup
 * in name=value lines. Encoding and decoding work byte by byte without validating UTF-8.
 */
#include "url_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text_utils.h"

namespace {

TEST(UrlTextTest, IdentifiersAreEncodedAsOnePathSegment) {
    EXPECT_EQ(UrlEncode("DEMO123456"), "DEMO123456");
    EXPECT_EQ(UrlEncode("a-b.c_d~e"), "a-b.c_d~e");
    // Only letters, digits and "-._~" pass through. Everything else, '/' included, becomes %XX
    // with uppercase hex, so "../" cannot act as a path step.
    EXPECT_EQ(UrlEncode("12 3/../x?y#z"), "12%203%2F..%2Fx%3Fy%23z");
    EXPECT_EQ(UrlEncode("caf\xC3\xA9%"), "caf%C3%A9%25");
    EXPECT_EQ(UrlEncode(""), "");
}

TEST(UrlTextTest, DecodesEscapesAndKeepsWhatIsNoEscape) {
    struct TCase {
        std::string Text;
        bool PlusAsBlank;
        std::string Expected;
    };
    // Malformed escapes stay literal: in "%%41" the first '%' is kept because "%4" is not two hex
    // digits, then %41 decodes. Decoded bytes are not checked, so NUL, a lone high byte and "../"
    // come through.
    const std::vector<TCase> cases = {
        {"a%26b%3Dc", true, "a&b=c"},
        {"caf%c3%A9", true, "caf\xC3\xA9"},
        {"a+b", true, "a b"},
        {"a+b", false, "a+b"},
        {"%2e%2e/x", false, "../x"},
        {"a%00b", false, std::string("a\0b", 3)},
        {"%E9", false, "\xE9"},
        {"100%", true, "100%"},
        {"%4", true, "%4"},
        {"%zz%4g", true, "%zz%4g"},
        {"%%41", true, "%A"},
        {"", true, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(UrlDecode(c.Text, c.PlusAsBlank), c.Expected);
    }
}

TEST(UrlTextTest, ValueOfLinesTakesTheFirstLineWhoseNameMatchesInAnyCase) {
    // The name is what precedes the first '=', and everything after that '=' is the value. A line
    // without '=' never matches.
    const std::vector<std::string> lines = {"page=", "Name=first", "name=second", "x",
                                            "img=a=b"};
    EXPECT_EQ(ValueOfLines(lines, "NAME"), "first");
    EXPECT_EQ(ValueOfLines(lines, "img"), "a=b");
    EXPECT_EQ(ValueOfLines(lines, "page"), "");
    EXPECT_EQ(ValueOfLines(lines, "x"), "");
    EXPECT_EQ(ValueOfLines(lines, "missing"), "");
    EXPECT_EQ(ValueOfLines({}, "name"), "");
}

}  // namespace

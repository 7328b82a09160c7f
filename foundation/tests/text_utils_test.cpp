/*
 * Exercises the shared text helpers: trimming and printable forms of names, UTF-8 aware prefixes,
 * colour and range parsing built on the integer parser, splitting and quote-aware field
 * extraction, path delimiters and raw byte copying. Most tests are case tables, and SCOPED_TRACE
 * makes each failure name its input.
 */
#include "text_utils.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

TEST(TextUtilsTest, TrimDropsBlanksAndControlCharacters) {
    EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
    // Any byte at or below the blank is trimmed at either end, control bytes included. Bytes of
    // multi-byte characters are kept.
    EXPECT_EQ(Trim("\x01x\x1F"), "x");
    EXPECT_EQ(Trim("   "), "");
    EXPECT_EQ(Trim("caf\xC3\xA9"), "caf\xC3\xA9");
}

TEST(TextUtilsTest, PrintableNameShowsControlCharactersAsQuestionMarks) {
    struct TCase {
        std::string Text;
        std::string Printable;
        bool HoldsControl;
    };
    // Each control character becomes one '?': C0 bytes, DEL, and the two-byte UTF-8 forms from
    // \xC2\x80 to \xC2\x9F, so "\r\n" gives two. \xC2\xA0 lies above that range. A lead byte
    // without its continuation, as in "end\xC2", is left alone and not reported.
    const TCase cases[] = {
        {"ok name.jpg", "ok name.jpg", false},
        {"a\r\nb", "a??b", true},
        {std::string("a\0b", 3), "a?b", true},
        {"\t", "?", true},
        {"\x7F", "?", true},
        {"x\xC2\x85y", "x?y", true},
        {"\xC2\x80\xC2\x9F", "??", true},
        {"h\xC3\xA9", "h\xC3\xA9", false},
        {"\xC2\xA0", "\xC2\xA0", false},
        {"end\xC2", "end\xC2", false},
        {"", "", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Printable);
        EXPECT_EQ(PrintableName(c.Text), c.Printable);
        EXPECT_EQ(HoldsControlCharacter(c.Text), c.HoldsControl);
    }
}

TEST(TextUtilsTest, Utf8PrefixCountsCharactersNotBytes) {
    // The count is in characters, so one three-byte character takes all three bytes. A count
    // beyond the text returns the text whole.
    const struct {
        std::string_view Text;
        std::size_t Count;
        std::string_view Prefix;
    } cases[] = {
        {"abc", 2, "ab"},
        {"abc", 3, "abc"},
        {"abc", 9, "abc"},
        {"abc", 0, ""},
        {"\xC3\xA9t\xC3\xA9", 2, "\xC3\xA9t"},
        {"\xE2\x82\xAC\xE2\x82\xAC", 1, "\xE2\x82\xAC"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8Prefix(c.Text, c.Count), c.Prefix) << c.Text << " " << c.Count;
}

TEST(TextUtilsTest, StrToColorRGB) {
    // The result is R + G*256 + B*65536, so " 1, 2, 3" gives 1 + 512 + 196608 = 197121. Each
    // component keeps only its low byte: 300 gives 44, -1 gives 255 and 256 gives 0. Exactly three
    // fields parsed as by StrToInt are required; a trailing blank or a missing, extra or
    // non-numeric field gives 0.
    const struct {
        const char* text;
        std::int32_t expected;
    } cases[] = {
        {"255,0,0", 255},
        {"0,0,255", 16711680},
        {"0,255,0", 65280},
        {" 1, 2, 3", 197121},
        {"-1,0,0", 255},
        {"300,0,0", 44},
        {"0,256,0", 0},
        {"0,0", 0},
        {"1,2,3,4", 0},
        {"1 ,2,3", 0},
        {"1,2,3 ", 0},
        {"a,0,0", 0},
        {"1,2,", 0},
        {"", 0},
        {"255,255,255", 16777215},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(StrToColorRGB(c.text), c.expected);
    }
}

TEST(TextUtilsTest, StrToIntInRange) {
    // Text is parsed as by TryStrToInt, hex and leading blanks included, then bounded to 1..10
    // inclusive. A parse failure and an out-of-range value both give the default.
    const struct {
        const char* text;
        std::int32_t expected;
    } cases[] = {
        {"5", 5},  {"1", 1},   {"10", 10}, {"0", -1}, {"11", -1},
        {" 7", 7}, {"7 ", -1}, {"$A", 10}, {"x", -1}, {"", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(StrToIntInRange(c.text, 1, 10, -1), c.expected);
    }
}

TEST(TextUtilsTest, SplitStringKeepsTheLastPiece) {
    // n separators give n+1 pieces, and empty input gives one empty piece.
    EXPECT_EQ(SplitString("a,b,", ','), (Strings{"a", "b", ""}));
    EXPECT_EQ(SplitString("", ','), (Strings{""}));
    EXPECT_EQ(SplitString(",,", ','), (Strings{"", "", ""}));
    EXPECT_EQ(SplitString("a;b,c", ';'), (Strings{"a", "b,c"}));
}

TEST(TextUtilsTest, ExtractStringsKeepEmpty) {
    // Pieces are appended to the list, and the call returns how many were added. Leading bytes
    // from the blank set are skipped in each piece, while trailing ones are kept. A quote shields
    // separators until its match, and an unclosed quote runs to the end. CR and LF break pieces
    // like separators, a "\r\n" pair counts once, and a break at the very start adds no empty
    // piece.
    const struct {
        const char* text;
        Strings expected;
    } cases[] = {
        {"a|b", {"a", "b"}},
        {"a||b", {"a", "", "b"}},
        {"a|", {"a", ""}},
        {"|", {"", ""}},
        {"  a|  b", {"a", "b"}},
        {"a |b ", {"a ", "b "}},
        {"\"x|y\"|z", {"\"x|y\"", "z"}},
        {"'x|y'|z", {"'x|y'", "z"}},
        // Inside quoting the other quote takes over as the closing one.
        {"'a\"b|c\"|d", {"'a\"b|c\"", "d"}},
        {"\"open|quote", {"\"open|quote"}},
        {"a\r\nb", {"a", "b"}},
        {"a\rb\n", {"a", "b", ""}},
        {"\r\n a|b", {"a", "b"}},
        {" ", {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        Strings list{"kept"};
        EXPECT_EQ(ExtractStringsKeepEmpty("|", " ", c.text, list),
                  static_cast<int>(c.expected.size()));
        Strings expected{"kept"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(list, expected);
    }
}

TEST(TextUtilsTest, ExtractStringsKeepEmptyEdgeInputs) {
    Strings list{"kept"};
    // Empty text adds nothing, whereas a single blank (last case above) adds one empty piece.
    EXPECT_EQ(ExtractStringsKeepEmpty("|", " ", "", list), 0);
    EXPECT_EQ(list, Strings{"kept"});

    // The control separators of a MICROS data block, and several separators at once.
    list.clear();
    EXPECT_EQ(ExtractStringsKeepEmpty("\x1D\x1E", " ",
                                      "a\x1D"
                                      "b\x1E"
                                      "c\x1D",
                                      list),
              4);
    EXPECT_EQ(list, (Strings{"a", "b", "c", ""}));

    // A byte of a multi-byte character never separates, even when the set holds it.
    list.clear();
    // The blank set holds \xC3, yet the lead byte of "\xC3x" is not stripped either.
    EXPECT_EQ(ExtractStringsKeepEmpty("|\xA9", "\xC3", "caf\xC3\xA9|\xC3x", list), 2);
    EXPECT_EQ(list, (Strings{"caf\xC3\xA9", "\xC3x"}));
}

TEST(TextUtilsTest, IncludeTrailingDelimiterIfNotBlank) {
    // Blank paths stay empty. Otherwise '/' is appended unless the path already ends in '/' or
    // '\\', and blanks are not trimmed.
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"", ""},           {"  ", ""},           {"data", "data/"},
        {"data/", "data/"}, {"data\\", "data\\"}, {"C:\\dst", "C:\\dst/"},
        {" a ", " a /"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.path + "\"");
        EXPECT_EQ(IncludeTrailingDelimiterIfNotBlank(c.path), c.expected);
    }
}

TEST(TextUtilsTest, MemoryStreamBytesPassUnchanged) {
    // NUL and high bytes are copied one for one, so the length stays five.
    const std::array<std::byte, 5> bytes = {std::byte{'a'}, std::byte{0x00}, std::byte{0xE9},
                                            std::byte{0xFF}, std::byte{'z'}};
    EXPECT_EQ(MemoryStreamToAnsiString(bytes), std::string("a\0\xE9\xFFz", 5));
}

}  // namespace

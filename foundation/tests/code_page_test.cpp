/*
 * Tests conversions between single-byte code pages and UTF-8, UTF-8 validation and replacement,
 * UTF-8 to UTF-16, and the program-wide ANSI encoding. Encodings are accepted in several
 * spellings, such as "windows-1252", "cp1252" and "1252". Tests that change the ANSI encoding set
 * it back to "windows-1252" at the end, because the setting is shared and later tests expect it.
 */
#include "code_page.h"

#include <gtest/gtest.h>

namespace {

TEST(CodePageTest, Windows1252RoundTripsEveryByte) {
    // All 256 byte values must survive the round trip. This includes the five that windows-1252
    // leaves undefined, which the test maps to the control characters of the same number.
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    const std::string utf8 = ConvertToUtf8(all, "windows-1252");
    EXPECT_TRUE(IsValidUtf8(utf8));
    EXPECT_EQ(ConvertFromUtf8(utf8, "windows-1252"), all);
    EXPECT_EQ(ConvertToUtf8("\x80", "cp1252"), "\u20AC");
    EXPECT_EQ(ConvertToUtf8("\x81\x8D\x8F\x90\x9D", "1252"), "\u0081\u008D\u008F\u0090\u009D");
    EXPECT_EQ(ConvertToUtf8("Cr\xE8me", "windows-1252"), "Cr\u00E8me");
}

TEST(CodePageTest, UnmappableCharactersBecomeQuestionMarks) {
    EXPECT_EQ(ConvertFromUtf8("a\u4E2Db", "windows-1252"), "a?b");
    // The literal is split so that "b" is not read as one more hex digit of the \xFF escape.
    EXPECT_EQ(ConvertFromUtf8("a\xFF"
                              "b",
                              "windows-1252"),
              "a?b");  // not UTF-8 at all
    EXPECT_EQ(ConvertFromUtf8("a\u4E2Db\u00E9", "ISO-8859-2"), "a?b\xE9");
    // In CP437 both characters have single-byte codes, so nothing becomes "?" here.
    EXPECT_EQ(ConvertFromUtf8("\u2500\u00E9", "CP437"), "\xC4\x82");
    EXPECT_EQ(ConvertToUtf8("\xC4", "437"), "\u2500");
}

TEST(CodePageTest, AnsiFollowsTheProgramWideSetting) {
    EXPECT_EQ(AnsiEncoding(), "windows-1252");
    EXPECT_EQ(AnsiCharsetName(), "windows-1252");
    EXPECT_EQ(AnsiToUtf8("\xE9"), "\u00E9");
    SetAnsiEncoding("ISO-8859-2");
    EXPECT_EQ(AnsiCharsetName(), "ISO-8859-2");
    EXPECT_EQ(AnsiToUtf8("\xB1"), "\u0105");
    EXPECT_EQ(Utf8ToAnsi("\u0105"), "\xB1");
    // A bare code-page number is a Windows code page.
    SetAnsiEncoding("1250");
    EXPECT_EQ(AnsiCharsetName(), "windows-1250");
    EXPECT_EQ(Utf8ToAnsi("\u0105"), "\xB9");
    SetAnsiEncoding("windows-1252");
}

TEST(CodePageTest, Utf8Validation) {
    EXPECT_TRUE(IsValidUtf8("plain \u00E9\u20AC\U0001F600"));
    EXPECT_FALSE(IsValidUtf8("\xC3"));          // cut short
    EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));      // overlong
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));  // surrogate
    EXPECT_EQ(ReplaceInvalidUtf8("ABC\u00E9FGH"), "ABC\u00E9FGH");
    EXPECT_EQ(ReplaceInvalidUtf8("AB\xFF\xC3"
                                 "CD\xC0\xAF"),
              "AB\uFFFD\uFFFDCD\uFFFD\uFFFD");
}

TEST(CodePageTest, Utf8ToUtf16) {
    EXPECT_EQ(Utf8ToUtf16("POS1 \u00E9\u20AC"), u"POS1 \u00E9\u20AC");
    EXPECT_EQ(Utf8ToUtf16("\U0001F600"), u"\U0001F600");  // a surrogate pair
    // Here an invalid byte becomes "?", not U+FFFD as in ReplaceInvalidUtf8.
    EXPECT_EQ(Utf8ToUtf16("a\xC3" "b"), u"a?b");
}

TEST(CodePageTest, InvalidUtf8BytesAreReplacedOneByOne) {
    // Each bad byte gets its own U+FFFD, so an overlong pair gives two and an encoded surrogate
    // three. AdoptAsUtf8 must give the same text, and the replaced text must be valid UTF-8.
    const struct {
        const char* bytes;
        const char* text;
    } cases[] = {
        {"Cr\xE8me", "Cr\uFFFDme"},              // a windows-1252 letter
        {"Cr\xC3\xA8me", "Cr\u00E8me"},          // valid text stays as it is
        {"\xC3", "\uFFFD"},                      // cut short at the end
        {"\xC0\xAFx", "\uFFFD\uFFFDx"},          // overlong
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogate
        {"\xE2\x82\xAC\xFF\U0001F600", "\u20AC\uFFFD\U0001F600"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReplaceInvalidUtf8(c.bytes), c.text) << c.bytes;
        EXPECT_EQ(AdoptAsUtf8(c.bytes), c.text) << c.bytes;
        EXPECT_TRUE(IsValidUtf8(ReplaceInvalidUtf8(c.bytes)));
    }
}

// Bytes that are taken over give the text that their copy would.
TEST(CodePageTest, AdoptedAnsiBytesGiveTheTextOfTheirCopy) {
    // For every ANSI encoding, UTF-8 included, adopting the bytes must equal converting them. The
    // inputs are ASCII, windows-1252 bytes and valid UTF-8.
    for (const char* encoding : {"windows-1252", "UTF-8", "CP437", "1250"}) {
        SetAnsiEncoding(encoding);
        for (const char* bytes : {"<Order Name=\"Fries\"/>", "Cr\xE8me \x80", "Cr\xC3\xA8me"})
            EXPECT_EQ(AdoptAnsiAsUtf8(bytes), AnsiToUtf8(bytes)) << encoding << ": " << bytes;
    }
    SetAnsiEncoding("windows-1252");
}

}  // namespace

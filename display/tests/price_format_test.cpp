/*
 * Tests TryFormatPrice, which fills a format with one price text: s or S placeholders, optionally
 * indexed 0: and with width, '-' and precision, succeed, while any format asking for other or
 * further arguments gives nullopt.
 */
#include "price_format.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Width and precision count characters: the text with the euro sign is six characters though more
// bytes, so %7s adds one space and %.5s stops before the sign.
TEST(PriceFormatTest, StringPlaceholdersTakeThePriceText) {
    const struct {
        const char* format;
        const char* price;
        const char* expected;
    } cases[] = {
        {"%s", "12.50", "12.50"},
        {"%s EUR", "12.50", "12.50 EUR"},
        {"%S", "12.50", "12.50"},
        {"EUR", "12.50", "EUR"},
        {"", "12.50", ""},
        {"%-8s|", "12.50", "12.50   |"},
        {"%8s|", "12.50", "   12.50|"},
        {"%3s", "12.50", "12.50"},
        {"%.2s", "12.50", "12"},
        {"%-6.4s|", "12.50", "12.5  |"},
        {"%s %0:s", "3,00", "3,00 3,00"},
        {"%0:s/%0:S", "3,00", "3,00/3,00"},
        {"%0:-7s|", "3,00", "3,00   |"},
        {"100%% %s", "3,00", "100% 3,00"},
        {"%s", "", ""},
        // Widths count characters, not bytes.
        {"%7s", "3,00 \u20AC", " 3,00 \u20AC"},
        {"%.5s", "3,00 \u20AC", "3,00 "},
        {"\u20AC %s", "3,00", "\u20AC 3,00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(TryFormatPrice(c.format, c.price), std::optional<std::string>(c.expected));
    }
}

// Huge widths and indexes fail instead of padding, and star widths fail since the only argument is
// the price string.
TEST(PriceFormatTest, AnythingButOneStringArgumentFails) {
    const char* formats[] = {
        "%s%s",     // a second argument
        "%0:s %s",  // the placeholder after index 0 takes index 1
        "%1:s",     // another argument by index
        "%d",          "%2d",
        "%x",          "%f",
        "%n",          "%p",
        "%",  // unfinished
        "price %",     "%-",
        "%8",          "%.s",
        "%.",          "%:s",
        "%*s",         "%-*s",
        "%.*s",
        "%99999999s",  // a width nothing shows
        "%.99999999s", "%4294967296:s",
    };
    for (const char* format : formats) {
        SCOPED_TRACE(format);
        EXPECT_EQ(TryFormatPrice(format, "12.50"), std::nullopt);
    }
}

}  // namespace

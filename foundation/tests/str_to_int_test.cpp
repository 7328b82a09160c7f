/*
 * Checks TryStrToInt, StrToIntDef and TryStrToInt64 on one grammar: optional leading spaces and
 * sign, decimal or hex marked by "$" or "0x", and nothing after the digits. Each 32-bit case runs
 * through both 32-bit entry points, so the success flag, the value and the default path stay
 * consistent.
 */
#include "str_to_int.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(StrToIntTest, ParsesLikeTheOriginal) {
    // Hex reads up to 32 bits and wraps into the sign, so $FFFFFFFF is -1 while one more digit is
    // refused. Only spaces count as leading blanks; a tab does not.
    const struct {
        const char* text;
        std::optional<std::int32_t> expected;
    } cases[] = {
        {"42", 42},
        {"   42", 42},
        {"42 ", std::nullopt},
        {"-5", -5},
        {"+7", 7},
        {"$1F", 31},
        {"0x1F", 31},
        {"0X1f", 31},
        {"-$10", -16},
        {"$FFFFFFFF", -1},
        {"$100000000", std::nullopt},
        {"12a", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"2147483647", 2147483647},
        {"2147483648", std::nullopt},
        {"-2147483648", INT32_MIN},
        {"-2147483649", std::nullopt},
        {"1 2", std::nullopt},
        {"\t1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        // The starting value is not checked after a failure; only a success must overwrite it.
        std::int32_t value = 12345;
        EXPECT_EQ(TryStrToInt(c.text, value), c.expected.has_value());
        if (c.expected) {
            EXPECT_EQ(value, *c.expected);
        }
        // Every refused case must return the default -77 unchanged.
        EXPECT_EQ(StrToIntDef(c.text, -77), c.expected.value_or(-77));
    }
}

TEST(StrToIntTest, TheSixtyFourBitReadingWidensDecimalsOnly) {
    // Decimals reach the full 64-bit range, but hex stays 32-bit. $80000000 is INT32_MIN, and
    // negating it within 32 bits gives INT32_MIN again before the value is widened.
    const struct {
        const char* text;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {"  -42", -42},
        {"2147483648", 2147483648LL},
        {"-2147483649", -2147483649LL},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"$FFFFFFFF", -1},
        {"$80000000", INT32_MIN},
        {"-$80000000", INT32_MIN},
        {"0x7FFFFFFF", INT32_MAX},
        {"$100000000", std::nullopt},
        {"1 ", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        std::int64_t value = 12345;
        EXPECT_EQ(TryStrToInt64(c.text, value), c.expected.has_value());
        if (c.expected) {
            EXPECT_EQ(value, *c.expected);
        }
    }
}

}  // namespace

/*
 * Checks FormatAmount, which divides an integer amount by a divisor and prints the quotient with a
 * given count of decimals and a given separator, rounding half away from zero. It also checks the
 * Effective helpers, which put defaults in place of divisors and counts that cannot be used. The
 * tables cover rounding, sign, fallback values and extreme quotients.
 */
#include "amount_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

// Half away from zero means 12.50 at 0 decimals gives 13, -12.50 gives -13 and 12.49 stays 12. The
// carry in 9.995 gives 10.00, a negative divisor flips the sign, and the int32 extremes divided by
// 100 print exactly.
TEST(AmountTextTest, DividesAndRoundsHalfAwayFromZero) {
    struct TCase {
        std::int64_t amount;
        double divisor;
        std::int32_t count;
        const char* expected;
    } const cases[] = {
        {1250, 100, 2, "12.50"},
        {1250, 100, 0, "13"},
        {-1250, 100, 0, "-13"},
        {1260, 100, 0, "13"},
        {1249, 100, 0, "12"},
        {-1249, 100, 0, "-12"},
        {0, 100, 2, "0.00"},
        {5, 100, 1, "0.1"},
        {-5, 100, 1, "-0.1"},
        // The decimal value, not its nearest double (1.2349999...), decides the rounding.
        {1235, 1000, 2, "1.24"},
        {-1235, 1000, 2, "-1.24"},
        {9995, 1000, 2, "10.00"},
        {99999, 10, 0, "10000"},
        {123, 1, 3, "123.000"},
        {1, 3, 9, "0.333333333"},
        {2, 3, 4, "0.6667"},
        {-2, 3, 4, "-0.6667"},
        {1250, -100, 1, "-12.5"},
        // A result that rounds to zero shows no sign.
        {-4, 100, 1, "0.0"},
        {-49, 100, 0, "0"},
        {std::numeric_limits<std::int32_t>::max(), 100, 2, "21474836.47"},
        {std::numeric_limits<std::int32_t>::min(), 100, 2, "-21474836.48"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.amount << " / " << c.divisor << " at " << c.count);
        EXPECT_EQ(FormatAmount(c.amount, c.divisor, c.count, '.'), c.expected);
    }
}

// Zero, negative zero, NaN and either infinity as divisors fall back to the default, as do counts
// outside 0..9. Because 1234 then prints as 12.34, the default divisor is 100 and the default
// count is 2. A fractional divisor such as 0.5 is kept.
TEST(AmountTextTest, UnusableDivisorsAndCountsTakeTheDefaults) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct TCase {
        double divisor;
        std::int32_t count;
        const char* expected;
    } const cases[] = {
        {0.0, 2, "12.34"},  {-0.0, 2, "12.34"}, {nan, 2, "12.34"},  {inf, 2, "12.34"},
        {-inf, 2, "12.34"}, {100, -1, "12.34"}, {100, 10, "12.34"}, {100, 9, "12.340000000"},
        {10, 0, "123"},     {0.0, 10, "12.34"}, {1, 2, "1234.00"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.divisor << " at " << c.count);
        EXPECT_EQ(FormatAmount(1234, c.divisor, c.count, '.'), c.expected);
    }
    EXPECT_EQ(EffectiveDecimalCount(0), 0);
    EXPECT_EQ(EffectiveDecimalCount(9), 9);
    EXPECT_EQ(EffectiveDecimalCount(10), DefaultDecimalCount);
    EXPECT_EQ(EffectiveDecimalDivisor(0.5), 0.5);
    EXPECT_EQ(EffectiveDecimalDivisor(nan), DefaultDecimalDivisor);
}

TEST(AmountTextTest, WritesTheGivenSeparatorAndNoneWithoutDecimals) {
    EXPECT_EQ(FormatAmount(1250, 100, 2, ','), "12,50");
    // -1.99 at one decimal rounds to -2.0, and the comma takes the place of the point.
    EXPECT_EQ(FormatAmount(-199, 100, 1, ','), "-2,0");
    EXPECT_EQ(FormatAmount(1250, 100, 0, ','), "13");
}

// The int64 maximum divided by the smallest positive double overflows the double, so it prints as
// INF. 1 divided by 1e300 rounds to zero at 2 decimals.
TEST(AmountTextTest, ExtremeQuotientsStayReadable) {
    // A tiny divisor from a strange configuration gives a long but exact text.
    EXPECT_EQ(FormatAmount(1, 1e-20, 0, '.'), "100000000000000000000");
    EXPECT_EQ(FormatAmount(1, 1e300, 2, '.'), "0.00");
    EXPECT_EQ(FormatAmount(std::numeric_limits<std::int64_t>::max(), 5e-324, 2, '.'), "INF");
}

}  // namespace

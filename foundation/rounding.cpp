/*
 * Rounds a double to the nearest int64, ties to even, clamping values outside the int64 range to
 * its ends and mapping NaN to 0. A tie such as -2.5 floors to -3; since -3 % 2 is -1 in C++, the
 * result is -2.
 */
#include "rounding.h"

#include <cmath>
#include <limits>

std::int64_t RoundHalfEven(double value) {
    if (std::isnan(value))
        return 0;
    constexpr double twoTo63 = 9223372036854775808.0;
    if (value >= twoTo63)
        return std::numeric_limits<std::int64_t>::max();
    if (value < -twoTo63)
        return std::numeric_limits<std::int64_t>::min();
    // From 2^52 on every double is a whole number.
    if (std::fabs(value) >= 4503599627370496.0)
        return static_cast<std::int64_t>(value);

    const auto below = static_cast<std::int64_t>(std::floor(value));
    const double half = static_cast<double>(below) + 0.5;  // exact below 2^52
    if (value < half)
        return below;
    if (value > half)
        return below + 1;
    return below % 2 == 0 ? below : below + 1;
}

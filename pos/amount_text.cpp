/*
 * Turns an integer amount in minor units into fixed-decimal text. The divisor and the decimal
 * count are first replaced by their defaults when out of range. The quotient is printed in its
 * shortest fixed form that reads back as the same double. That digit string is then cut or padded
 * to the decimal count and rounded half away from zero on the text itself. The sign is added
 * afterwards, and only when some digit is nonzero.
 */
#include "amount_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "text_utils.h"

namespace {

constexpr std::int32_t MaxDecimalCount = 9;

// Adds one unit at the last digit of a text of decimal digits.
void IncrementDigits(std::string& digits) {
    // Walks from the last digit leftwards, turning each 9 into 0 until a digit can take the carry,
    // so "0999" becomes "1000".
    for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit) {
        if (*digit != '9') {
            ++*digit;
            return;
        }
        *digit = '0';
    }
    // Reached only when every digit was 9, so "99" becomes "100".
    digits.insert(digits.begin(), '1');
}

}  // namespace

std::int32_t EffectiveDecimalCount(std::int32_t decimalCount) {
    return decimalCount >= 0 && decimalCount <= MaxDecimalCount ? decimalCount
                                                                : DefaultDecimalCount;
}

double EffectiveDecimalDivisor(double decimalDivisor) {
    return decimalDivisor != 0.0 && std::isfinite(decimalDivisor) ? decimalDivisor
                                                                  : DefaultDecimalDivisor;
}

std::string FormatAmount(std::int64_t amount, double decimalDivisor, std::int32_t decimalCount,
                         char decimalSeparator) {
    const auto decimals = static_cast<std::size_t>(EffectiveDecimalCount(decimalCount));
    const double value = static_cast<double>(amount) / EffectiveDecimalDivisor(decimalDivisor);
    if (!std::isfinite(value))
        return value < 0 ? "-INF" : "INF";

    // The shortest decimal text that reads back as the value is the number the division meant
    // (1235 / 1000 is 1.235, not the binary 1.23499...), so it is rounded as written.
    std::array<char, 512> buffer;
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                       std::fabs(value), std::chars_format::fixed);
    const std::string_view text(buffer.data(), written.ptr - buffer.data());
    const std::size_t point = text.find('.');
    std::string digits(text.substr(0, point));
    std::string fraction(point == std::string_view::npos ? std::string_view{}
                                                         : text.substr(point + 1));
    // For 1250 / 100 at 0 decimals the text is "12.5": digits "12", fraction "5", fraction[0] is
    // '5', so roundUp holds and "12" becomes "13".
    const bool roundUp = fraction.size() > decimals && fraction[decimals] >= '5';
    fraction.resize(decimals, '0');
    digits += fraction;
    if (roundUp)
        IncrementDigits(digits);

    // A negative value that rounds to all zeros, such as -4 / 1000 at 2 decimals giving "000", is
    // written without a minus.
    const bool isZero = std::all_of(digits.begin(), digits.end(), [](char c) { return c == '0'; });
    std::string result = value < 0 && !isZero ? "-" : "";
    // digits holds the integer part followed by exactly decimals fraction digits, so the split
    // lies decimals from the end; at 0 decimals all of it is the integer part.
    result.append(digits, 0, digits.size() - decimals);
    if (decimals > 0) {
        result += decimalSeparator;
        result.append(digits, digits.size() - decimals);
    }
    return result;
}

std::string FormatAmount(std::int64_t amount, double decimalDivisor, std::int32_t decimalCount) {
    return FormatAmount(amount, decimalDivisor, decimalCount, SystemDecimalSeparator());
}

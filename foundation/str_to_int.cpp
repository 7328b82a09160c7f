#include "str_to_int.h"

#include <limits>
#include <optional>

namespace {

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

struct TParsedInteger {
    bool Negative = false;
    bool Hex = false;
    std::uint64_t Magnitude = 0;
};

constexpr std::uint64_t HexLimit = 0xFFFFFFFFull;

// The parts of an integer text whose decimal magnitude is at most maxPositive, or one more for
// a negative value; hexadecimal magnitudes take at most 32 bits.
std::optional<TParsedInteger> ParseInteger(std::string_view text, std::uint64_t maxPositive) {
    TParsedInteger parsed;
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        parsed.Negative = text[i] == '-';
        ++i;
    }
    if (i < text.size() && text[i] == '$') {
        parsed.Hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        parsed.Hex = true;
        i += 2;
    }
    if (i >= text.size())
        return std::nullopt;

    const std::uint64_t base = parsed.Hex ? 16 : 10;
    const std::uint64_t limit = parsed.Hex ? HexLimit : maxPositive + (parsed.Negative ? 1 : 0);
    for (; i < text.size(); ++i) {
        const int digit = parsed.Hex ? HexDigitValue(text[i])
                                     : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (digit < 0)
            return std::nullopt;
        // Checked before the step, which could otherwise pass 64 bits.
        if (parsed.Magnitude > (limit - static_cast<std::uint64_t>(digit)) / base)
            return std::nullopt;
        parsed.Magnitude = parsed.Magnitude * base + static_cast<std::uint64_t>(digit);
    }
    return parsed;
}

// A hexadecimal value as 32 bits, the sign applied in 32 bits.
std::int32_t HexValue(const TParsedInteger& parsed) {
    const auto bits = static_cast<std::uint32_t>(parsed.Magnitude);
    return static_cast<std::int32_t>(parsed.Negative ? 0u - bits : bits);
}

}  // namespace

bool TryStrToInt(std::string_view text, std::int32_t& value) {
    const std::optional<TParsedInteger> parsed =
        ParseInteger(text, std::numeric_limits<std::int32_t>::max());
    if (!parsed)
        return false;
    // A decimal value in range gives the same bits as the hexadecimal reading.
    value = HexValue(*parsed);
    return true;
}

std::int32_t StrToIntDef(std::string_view text, std::int32_t defaultValue) {
    std::int32_t value;
    return TryStrToInt(text, value) ? value : defaultValue;
}

bool TryStrToInt64(std::string_view text, std::int64_t& value) {
    const std::optional<TParsedInteger> parsed =
        ParseInteger(text, std::numeric_limits<std::int64_t>::max());
    if (!parsed)
        return false;
    if (parsed->Hex)
        value = HexValue(*parsed);
    else
        value =
            static_cast<std::int64_t>(parsed->Negative ? 0 - parsed->Magnitude : parsed->Magnitude);
    return true;
}

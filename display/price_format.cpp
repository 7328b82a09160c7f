#include "price_format.h"

#include <cstddef>
#include <cstdint>

namespace {

// Widths and precisions beyond this are taken as malformed: a skin has no use for them and they
// would only make the text as long as they ask.
constexpr std::int64_t MaxFieldWidth = 1024;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads the digits at pos into value; false when there are none or they exceed MaxFieldWidth.
bool ReadNumber(std::string_view format, std::size_t& pos, std::int64_t& value) {
    const std::size_t start = pos;
    value = 0;
    while (pos < format.size() && IsDigit(format[pos])) {
        value = value * 10 + (format[pos] - '0');
        if (value > MaxFieldWidth)
            return false;
        ++pos;
    }
    return pos > start;
}

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::size_t CharacterCount(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        if (!IsContinuationByte(c))
            ++count;
    }
    return count;
}

// The first count characters of the text.
std::string_view LeadingCharacters(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t taken = 0; pos < text.size(); ++pos) {
        if (!IsContinuationByte(text[pos]) && taken++ == count)
            break;
    }
    return text.substr(0, pos);
}

struct TPlaceholder {
    std::int64_t Argument = 0;
    bool LeftJustified = false;
    std::int64_t Width = 0;
    std::optional<std::int64_t> Precision;
};

// Reads the placeholder after the "%" at pos, up to and including its conversion letter;
// nextArgument is the argument a placeholder without index takes. False when it is malformed or
// not a string conversion.
bool ReadPlaceholder(std::string_view format, std::size_t& pos, std::int64_t& nextArgument,
                     TPlaceholder& placeholder) {
    placeholder = {};
    placeholder.Argument = nextArgument;
    std::int64_t number = 0;
    const std::size_t numberStart = pos;
    const bool hasNumber = ReadNumber(format, pos, number);
    if (pos < format.size() && format[pos] == ':') {
        if (!hasNumber)
            return false;
        placeholder.Argument = number;
        ++pos;
    } else {
        pos = numberStart;
    }
    if (pos < format.size() && format[pos] == '-') {
        placeholder.LeftJustified = true;
        ++pos;
    }
    if (pos < format.size() && IsDigit(format[pos]) &&
        !ReadNumber(format, pos, placeholder.Width)) {
        return false;
    }
    if (pos < format.size() && format[pos] == '.') {
        ++pos;
        std::int64_t precision = 0;
        if (!ReadNumber(format, pos, precision))
            return false;
        placeholder.Precision = precision;
    }
    if (pos >= format.size() || (format[pos] != 's' && format[pos] != 'S'))
        return false;
    ++pos;
    nextArgument = placeholder.Argument + 1;
    return true;
}

void AppendField(std::string& out, std::string_view price, const TPlaceholder& placeholder) {
    const std::string_view text =
        placeholder.Precision
            ? LeadingCharacters(price, static_cast<std::size_t>(*placeholder.Precision))
            : price;
    const std::size_t length = CharacterCount(text);
    const std::size_t padding = static_cast<std::size_t>(placeholder.Width) > length
                                    ? static_cast<std::size_t>(placeholder.Width) - length
                                    : 0;
    if (!placeholder.LeftJustified)
        out.append(padding, ' ');
    out.append(text);
    if (placeholder.LeftJustified)
        out.append(padding, ' ');
}

}  // namespace

std::optional<std::string> TryFormatPrice(std::string_view format, std::string_view price) {
    std::string out;
    std::int64_t nextArgument = 0;
    std::size_t pos = 0;
    while (pos < format.size()) {
        const std::size_t percent = format.find('%', pos);
        out.append(format.substr(pos, percent - pos));
        if (percent == std::string_view::npos)
            break;
        pos = percent + 1;
        if (pos < format.size() && format[pos] == '%') {
            out.push_back('%');
            ++pos;
            continue;
        }
        TPlaceholder placeholder;
        if (!ReadPlaceholder(format, pos, nextArgument, placeholder) || placeholder.Argument != 0)
            return std::nullopt;
        AppendField(out, price, placeholder);
    }
    return out;
}

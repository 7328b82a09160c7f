/*
 * Text helpers over byte strings: trimming, screening for control characters, UTF-8 prefixes,
 * number and colour parsing, splitting, joining and field extraction. The only shared state is the
 * decimal separator, which is read from the locale once and then cached. Character classes look at
 * single bytes. The C1 controls are the only two-byte UTF-8 sequences recognised, so multi-byte
 * characters pass through whole.
 */
#include "text_utils.h"

#include <locale>
#include <optional>
#include <stdexcept>

#include "str_to_int.h"
#include "text_case.h"

namespace {

bool IsBlankOrControl(char c) {
    // Every byte from NUL through the blank counts. Bytes from 0x80 up never do, so UTF-8 text at
    // either end is never trimmed.
    return static_cast<unsigned char>(c) <= ' ';
}

bool IsLineBreak(char c) {
    return c == '\r' || c == '\n';
}

bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

bool InAsciiSet(std::string_view set, char c) {
    // Bytes from 0x80 up never match, so a lead or continuation byte of a UTF-8 character is never
    // taken for a separator or a blank.
    return static_cast<unsigned char>(c) < 0x80 && set.find(c) != std::string_view::npos;
}

// Cuts the text before the next comma off the front of rest; empty when there is no comma.
std::optional<std::string_view> TakeUpToComma(std::string_view& rest) {
    const std::size_t comma = rest.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    const std::string_view component = rest.substr(0, comma);
    // The comma is consumed as well, so the next call starts on the following component.
    rest.remove_prefix(comma + 1);
    return component;
}

std::optional<std::int32_t> ColourComponent(std::optional<std::string_view> text) {
    std::int32_t value = 0;
    if (!text || !TryStrToInt(*text, value))
        return std::nullopt;
    // Only the low 8 bits survive: 256 gives 0 and -1 gives 255.
    return value & 0xFF;
}

// The length of the control character at text[i]: 1 for a C0 control or DEL, 2 for a C1
// control in UTF-8 (0xC2 0x80..0x9F), 0 when none starts there.
std::size_t ControlCharacterLength(std::string_view text, std::size_t i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F)
        return 1;
    // The bound check keeps a lone 0xC2 at the very end from being read past.
    if (byte == 0xC2 && i + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[i + 1]);
        if (next >= 0x80 && next <= 0x9F)
            return 2;
    }
    return 0;
}

}  // namespace

bool HoldsControlCharacter(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (ControlCharacterLength(text, i) != 0)
            return true;
    }
    return false;
}

std::string PrintableName(std::string_view text) {
    std::string printable;
    printable.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t control = ControlCharacterLength(text, i);
        if (control == 0) {
            printable += text[i];
            continue;
        }
        printable += '?';
        // Skips the second byte of a C1 control so that it yields a single "?". For example "a",
        // 0xC2, 0x85, "b" becomes "a?b".
        i += control - 1;
    }
    return printable;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlankOrControl(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlankOrControl(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view Utf8Prefix(std::string_view text, std::size_t maxCharacters) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes (binary 10xxxxxx) belong to the character before them. The cut falls
        // before the lead byte of character maxCharacters + 1. For "aé b" and 2, "a" and the 0xC3
        // of é are counted, 0xA9 is not, and the blank returns "aé". A maxCharacters of 0 gives
        // the empty text.
        const bool startsCharacter = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (startsCharacter && characters++ == maxCharacters)
            return text.substr(0, i);
    }
    return text;
}

std::int32_t StrToIntInRange(std::string_view text, std::int32_t low, std::int32_t high,
                             std::int32_t defaultValue) {
    std::int32_t value = 0;
    // Both bounds are inclusive. An unparsable text and one out of range both give defaultValue.
    if (TryStrToInt(text, value) && low <= value && value <= high)
        return value;
    return defaultValue;
}

std::int32_t StrToColorRGB(std::string_view text) {
    std::string_view rest = text;
    const auto red = ColourComponent(TakeUpToComma(rest));
    const auto green = ColourComponent(TakeUpToComma(rest));
    // Everything after the second comma is passed whole as the blue component. Example:
    // "255,128,0" gives 255 + 128 * 256 = 33023.
    const auto blue = ColourComponent(rest);
    if (!red || !green || !blue)
        return 0;
    return *red + (*green << 8) + (*blue << 16);
}

std::vector<std::string> SplitString(std::string_view text, char delimiter) {
    std::vector<std::string> pieces;
    for (;;) {
        // When no delimiter is left, at is npos and substr takes the whole rest. That is how the
        // last piece, possibly empty, is always added.
        const std::size_t at = text.find(delimiter);
        pieces.emplace_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return pieces;
        text.remove_prefix(at + 1);
    }
}

std::string JoinStrings(const std::vector<std::string>& pieces, std::string_view delimiter) {
    std::string joined;
    for (const std::string& piece : pieces) {
        // Compares addresses, not values, so equal pieces still get their delimiter and only the
        // first element skips it.
        if (&piece != &pieces.front())
            joined += delimiter;
        joined += piece;
    }
    return joined;
}

std::string ValueOfLines(const std::vector<std::string>& lines, std::string_view name) {
    for (const std::string& line : lines) {
        const std::size_t equals = line.find('=');
        // Only the first "=" splits, so "a=b=c" yields "b=c" for the name "a". Lines without "="
        // are passed over.
        if (equals != std::string::npos && SameText(std::string_view(line).substr(0, equals), name))
            return line.substr(equals + 1);
    }
    return {};
}

int ExtractStringsKeepEmpty(std::string_view separators, std::string_view whiteSpace,
                            std::string_view text, std::vector<std::string>& list) {
    if (text.empty())
        return 0;
    int count = 0;
    std::size_t pos = 0;
    for (;;) {
        // Only blanks before a field are skipped; those after it stay in the field.
        while (pos < text.size() && (InAsciiSet(whiteSpace, text[pos]) || IsLineBreak(text[pos]))) {
            ++pos;
        }
        const std::size_t start = pos;
        char quote = '\0';
        for (; pos < text.size(); ++pos) {
            const char c = text[pos];
            // Inside quotes, the same kind of quote closes, and the other kind takes over as the
            // closing one. Separators and line breaks belong to the field.
            if (quote != '\0') {
                if (IsQuote(c))
                    quote = c == quote ? '\0' : c;
            } else if (InAsciiSet(separators, c) || IsLineBreak(c)) {
                break;
            } else if (IsQuote(c)) {
                quote = c;
            }
        }
        list.emplace_back(text.substr(start, pos - start));
        ++count;
        // Reaching the end after a field ends the list, so a trailing separator yields one empty
        // last field. With separators "," and whiteSpace " ", "a, 'b,c'," gives "a", "'b,c'" and
        // "", a count of 3.
        if (pos == text.size())
            return count;
        ++pos;  // over the separator
    }
}

std::string IncludeTrailingDelimiterIfNotBlank(std::string_view path) {
    // Blankness is judged on the trimmed text, but the path is returned untrimmed.
    if (Trim(path).empty())
        return {};
    std::string result(path);
    if (result.back() != '/' && result.back() != '\\')
        result += '/';
    return result;
}

std::string MemoryStreamToAnsiString(std::span<const std::byte> stream) {
    return {reinterpret_cast<const char*>(stream.data()), stream.size()};
}

char SystemDecimalSeparator() {
    static const char separator = [] {
        try {
            // std::locale("") follows the environment and throws std::runtime_error when that
            // names a locale that is not available. The static is initialised once and
            // thread-safely, so later changes to the environment are not seen.
            return std::use_facet<std::numpunct<char>>(std::locale("")).decimal_point();
        } catch (const std::runtime_error&) {
            return '.';
        }
    }();
    return separator;
}

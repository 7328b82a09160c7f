/*
 * Converts text between UTF-8 and other encodings. UTF-8 passes through, windows-1252 is mapped
 * in-house through a table for the bytes 0x80 to 0x9F, and any other encoding goes to iconv, where
 * a unit that cannot be converted becomes "?". Utf8SequenceLength is the single decoder that every
 * routine here uses to step through UTF-8 and find invalid input. The ANSI encoding, windows-1252
 * unless set otherwise, is one process-wide string under a mutex that the Ansi routines read on
 * each call. DecodeTextFile picks a file's encoding from its byte-order mark, then from whether
 * the file is valid UTF-8.
 */
#include "code_page.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "text_case.h"

namespace {

// windows-1252 from 0x80 to 0x9F; the five bytes it leaves undefined map to the C1 controls
// of the same value, so that every byte survives a round trip.
constexpr std::array<char32_t, 32> Cp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool IsCodePageNumber(std::string_view encoding) {
    return !encoding.empty() &&
           std::all_of(encoding.begin(), encoding.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A bare number is taken as a code page: "1252" becomes "CP1252", which IsCp1252 also accepts.
std::string IconvName(std::string_view encoding) {
    return IsCodePageNumber(encoding) ? "CP" + std::string(encoding) : std::string(encoding);
}

bool IsCp1252(std::string_view encoding) {
    const std::string name = IconvName(encoding);
    return SameText(name, "windows-1252") || SameText(name, "cp1252");
}

// A byte outside ASCII: the windows-1252 bytes that converting changes.
bool IsHighByte(char c) {
    return static_cast<unsigned char>(c) >= 0x80;
}

bool IsUtf8(std::string_view encoding) {
    return SameText(encoding, "utf-8") || SameText(encoding, "utf8");
}

// Encodes one code point. 0xE9 falls in the two-byte range and gives 0xC0 | 3 = C3 and 0x80 | 0x29
// = A9.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Length of the well-formed UTF-8 sequence at the start of text, or 0 when it is not one.
std::size_t Utf8SequenceLength(std::string_view text, char32_t* codePoint = nullptr) {
    if (text.empty())
        return 0;
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length;
    char32_t cp;
    char32_t minimum;
    if (lead < 0x80) {
        if (codePoint)
            *codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, minimum = 0x10000;
    } else {
        // A lead byte from 0x80 to 0xBF is a continuation byte, and one from 0xF8 up starts no
        // sequence; both give 0.
        return 0;
    }
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    // Rejects overlong forms, code points past 0x10FFFF and UTF-16 surrogates. For example, C0 80
    // decodes to 0, which is below the two-byte minimum 0x80, so it is refused. On failure
    // codePoint is left unwritten.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    if (codePoint)
        *codePoint = cp;
    return length;
}

std::optional<unsigned char> Cp1252Byte(char32_t cp) {
    // ASCII and 0xA0 to 0xFF have the same value as byte and as code point. Anything else must
    // appear in the table, whose index gives the byte 0x80 plus that index; otherwise it has no
    // byte.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<unsigned char>(cp);
    const auto it = std::find(Cp1252High.begin(), Cp1252High.end(), cp);
    if (it == Cp1252High.end())
        return std::nullopt;
    return static_cast<unsigned char>(0x80 + (it - Cp1252High.begin()));
}

// Runs iconv over the whole input; an input unit that cannot be converted becomes "?" and
// conversion goes on after it. skipLength tells how long that unit is.
std::string ConvertWithIconv(std::string_view input, const std::string& from, const std::string& to,
                             std::size_t (*skipLength)(std::string_view)) {
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    // An encoding iconv does not know leaves the input unchanged.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::string(input);
    }
    std::string out;
    std::array<char, 4096> buffer;
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        std::size_t outLeft = buffer.size();
        const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer.data(), buffer.size() - outLeft);
        // E2BIG only means the 4096-byte buffer is full; the buffer was drained above, so the loop
        // just goes on. Other errors, an invalid or incomplete unit, put "?" and skip at least one
        // byte, clamped to what is left, so the loop always advances.
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
            const std::size_t skip = std::max<std::size_t>(1, skipLength({in, inLeft}));
            out += '?';
            in += std::min(skip, inLeft);
            inLeft -= std::min(skip, inLeft);
        }
    }
    // Resets the conversion state before the descriptor is closed.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    iconv_close(cd);
    return out;
}

std::mutex AnsiLock;
std::string Ansi = "windows-1252";

}  // namespace

bool IsValidUtf8(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = Utf8SequenceLength(text);
        if (length == 0)
            return false;
        text.remove_prefix(length);
    }
    return true;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        // An invalid sequence leaves cp unwritten, so it stays "?" and one byte is skipped.
        char32_t cp = u'?';
        const std::size_t length = Utf8SequenceLength(utf8, &cp);
        // Code points past 0xFFFF become a surrogate pair. For 0x1F600, subtracting 0x10000 leaves
        // 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        utf8.remove_prefix(std::max<std::size_t>(length, 1));
    }
    return out;
}

std::string ReplaceInvalidUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const std::size_t length = Utf8SequenceLength(bytes);
        // Each bad byte is replaced on its own and the scan resumes at the next byte. A three-byte
        // sequence cut off after two bytes therefore yields two replacements.
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            bytes.remove_prefix(1);
        } else {
            out.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
        }
    }
    return out;
}

std::string AdoptAsUtf8(std::string&& bytes) {
    // Valid input is moved, not copied.
    if (IsValidUtf8(bytes))
        return std::move(bytes);
    return ReplaceInvalidUtf8(bytes);
}

std::string ConvertToUtf8(std::string_view bytes, std::string_view encoding) {
    if (IsUtf8(encoding))
        return std::string(bytes);
    if (IsCp1252(encoding)) {
        std::string out;
        out.reserve(bytes.size());
        for (auto at = bytes.begin(); at != bytes.end();) {
            // Runs of ASCII, most of a register's text, are copied whole.
            const auto high = std::find_if(at, bytes.end(), IsHighByte);
            out.append(at, high);
            if (high == bytes.end())
                break;
            const auto b = static_cast<unsigned char>(*high);
            // Only 0x80 to 0x9F need the table; 0xA0 to 0xFF are the same code point.
            AppendUtf8(out, b < 0xA0 ? Cp1252High[b - 0x80] : char32_t{b});
            at = high + 1;
        }
        return out;
    }
    // Other encodings skip one byte for each unit iconv refuses.
    return ConvertWithIconv(bytes, IconvName(encoding), "UTF-8",
                            [](std::string_view) -> std::size_t { return 1; });
}

std::string ConvertFromUtf8(std::string_view utf8, std::string_view encoding) {
    if (IsUtf8(encoding))
        return std::string(utf8);
    if (IsCp1252(encoding)) {
        std::string out;
        out.reserve(utf8.size());
        while (!utf8.empty()) {
            char32_t cp = 0;
            const std::size_t length = Utf8SequenceLength(utf8, &cp);
            // A code point that windows-1252 lacks gives one "?" for its whole sequence, while an
            // invalid byte gives one "?" of its own.
            const auto byte = length ? Cp1252Byte(cp) : std::nullopt;
            out += byte ? static_cast<char>(*byte) : '?';
            utf8.remove_prefix(std::max<std::size_t>(length, 1));
        }
        return out;
    }
    // Skips the whole refused UTF-8 sequence, or one byte when the sequence is invalid.
    return ConvertWithIconv(utf8, "UTF-8", IconvName(encoding),
                            [](std::string_view rest) { return Utf8SequenceLength(rest); });
}

std::string AnsiEncoding() {
    std::lock_guard lock(AnsiLock);
    return Ansi;
}

std::string AnsiCharsetName() {
    const std::string encoding = AnsiEncoding();
    // A bare number names a windows code page: "1252" gives "windows-1252".
    return IsCodePageNumber(encoding) ? "windows-" + encoding : encoding;
}

void SetAnsiEncoding(std::string encoding) {
    std::lock_guard lock(AnsiLock);
    Ansi = std::move(encoding);
}

std::string AnsiToUtf8(std::string_view bytes) {
    return ConvertToUtf8(bytes, AnsiEncoding());
}

std::string AdoptAnsiAsUtf8(std::string&& bytes) {
    const std::string encoding = AnsiEncoding();
    // Text without bytes from 0x80 up is the same in windows-1252 and UTF-8, so it is moved
    // unchanged.
    if (IsUtf8(encoding) ||
        (IsCp1252(encoding) && std::none_of(bytes.begin(), bytes.end(), IsHighByte))) {
        return std::move(bytes);
    }
    return ConvertToUtf8(bytes, encoding);
}

std::string Utf8ToAnsi(std::string_view utf8) {
    return ConvertFromUtf8(utf8, AnsiEncoding());
}

TDecodedText DecodeTextFile(std::string_view bytes, std::string_view ansiEncoding) {
    constexpr std::string_view utf8Bom = "\xEF\xBB\xBF";
    constexpr std::string_view utf16LEBom = "\xFF\xFE";
    constexpr std::string_view utf16BEBom = "\xFE\xFF";
    // Byte-order marks are checked first and stripped. Without one, valid UTF-8, an empty input
    // included, is taken as is. Only the rest is converted, using the ansiEncoding argument rather
    // than the process-wide setting.
    if (bytes.starts_with(utf8Bom))
        return {std::string(bytes.substr(utf8Bom.size())), TTextEncoding::Utf8WithBom};
    if (bytes.starts_with(utf16LEBom))
        return {ConvertToUtf8(bytes.substr(utf16LEBom.size()), "UTF-16LE"),
                TTextEncoding::Utf16LE};
    if (bytes.starts_with(utf16BEBom))
        return {ConvertToUtf8(bytes.substr(utf16BEBom.size()), "UTF-16BE"), TTextEncoding::Utf16BE};
    if (IsValidUtf8(bytes))
        return {std::string(bytes), TTextEncoding::Utf8};
    return {ConvertToUtf8(bytes, ansiEncoding), TTextEncoding::Ansi};
}

/*
 * Percent-encoding and decoding of URL text, byte by byte, without regard to the character
 * encoding.
 */
#include "url_text.h"

namespace {

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string UrlEncode(std::string_view text) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Each byte outside this set becomes "%" and two upper-case hex digits. A blank gives
        // "%20", and the two bytes of "é" give "%C3%A9".
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += Hex[byte >> 4];
            encoded += Hex[byte & 0x0F];
        }
    }
    return encoded;
}

std::string UrlDecode(std::string_view text, bool plusAsBlank) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        // Hex digits of either case decode: "a%2fb" gives "a/b", while "%G1" stays as written.
        if (c == '%' && at + 2 < text.size()) {
            const int high = HexDigitValue(text[at + 1]);
            const int low = HexDigitValue(text[at + 2]);
            if (high >= 0 && low >= 0) {
                decoded += static_cast<char>(high * 16 + low);
                at += 2;
                continue;
            }
        }
        decoded += plusAsBlank && c == '+' ? ' ' : c;
    }
    return decoded;
}

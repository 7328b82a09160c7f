/*
 * Turns bytes into uppercase two-digit hex pairs, with a blank before each pair except the first.
 */
#include "hex_text.h"

#include <cstdio>

std::string HexBytes(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%s%02X", text.empty() ? "" : " ",
                      static_cast<unsigned char>(c));
        text += hex;
    }
    return text;
}

#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace pelk_test {

// The bytes as hexadecimal pairs separated by blanks, for comparisons that people read.
inline std::string HexBytes(std::string_view bytes) {
    std::string text;
    char pair[4];
    for (const char c : bytes) {
        std::snprintf(pair, sizeof pair, text.empty() ? "%02X" : " %02X",
                      static_cast<unsigned char>(c));
        text += pair;
    }
    return text;
}

}  // namespace pelk_test

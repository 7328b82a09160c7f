#include "plain_file_name.h"

#include <cstdio>

namespace {

bool IsControlCharacter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

}  // namespace

bool IsPlainFileName(std::string_view name) {
    if (name == "..")
        return false;
    for (const char c : name) {
        if (c == '/' || c == '\\' || c == ':' || IsControlCharacter(c))
            return false;
    }
    return true;
}

std::string PrintableName(std::string_view name) {
    std::string printable;
    printable.reserve(name.size());
    for (const char c : name) {
        if (!IsControlCharacter(c)) {
            printable += c;
            continue;
        }
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
        printable += escaped;
    }
    return printable;
}

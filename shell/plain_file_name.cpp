/*
 * Accepts a name only when it is not ".." and has no slash, backslash, colon or control character.
 */
#include "plain_file_name.h"

namespace {

bool IsControlCharacter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

}  // namespace

// An empty name and "." pass.
bool IsPlainFileName(std::string_view name) {
    if (name == "..")
        return false;
    for (const char c : name) {
        if (c == '/' || c == '\\' || c == ':' || IsControlCharacter(c))
            return false;
    }
    return true;
}

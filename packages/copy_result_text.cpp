/*
 * Turns an integer copy result into a numbered status line, with the optional tag between the
 * number and the text. Results 0, 1, 2, 4 and 5 map to 400 to 405, and every other value, 3
 * included, maps to 406 with the value appended.
 */
#include "copy_result_text.h"

namespace {

// Number, space, then the tag and a space only when the tag is not empty, then the text: "401",
// "QKT" gives "401 QKT No file found to be copied".
std::string Numbered(std::string_view number, std::string_view tag, std::string_view text) {
    std::string line(number);
    line += ' ';
    if (!tag.empty())
        line.append(tag).append(" ");
    return line.append(text);
}

}  // namespace

std::string CopyResultText(int result, std::string_view tag) {
    switch (result) {
        case 0:
            return Numbered("400", tag, "All files copied successfully");
        case 1:
            return Numbered("401", tag, "No file found to be copied");
        case 2:
            return Numbered("402", tag, "No file was copied");
        case 4:
            return Numbered("404", tag, "Error in ForceDirectories");
        case 5:
            return Numbered("405", tag, "Copy operation canceled");
        default:
            return Numbered("406", tag, "Unknown copy operation result: " + std::to_string(result));
    }
}

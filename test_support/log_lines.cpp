/*
 * Splits log content into lines and strips each line's prefix for tests. SplitLogLines cuts at
 * every "\r\n". The two readers pass a file's lines through it, then cut off the time and thread,
 * or the time alone.
 */
#include "log_lines.h"

#include <algorithm>
#include <iterator>

#include "temp_folder.h"
#include "text_utils.h"

namespace pelk_test {

std::vector<std::string> SplitLogLines(std::string_view content) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        const std::size_t end = content.find("\r\n", start);
        // With no further "\r\n", end is npos and substr clamps the length, so an unterminated
        // last line is kept whole. A terminated last line adds no empty line, because start then
        // equals the size.
        lines.emplace_back(content.substr(start, end - start));
        start = end == std::string_view::npos ? content.size() : end + 2;
    }
    return lines;
}

std::vector<std::string> LogLineTexts(const std::filesystem::path& file) {
    std::vector<std::string> texts;
    for (const std::string& line : SplitLogLines(ReadFile(file)))
        texts.push_back(line.substr(line.find("] ") + 2));
    return texts;
}

std::vector<std::string> SyncLogLineTexts(const std::filesystem::path& file) {
    // Ten characters, the time pattern and its blank: "120305001 text" gives "text". min turns
    // shorter lines into empty ones instead of throwing.
    constexpr std::size_t TimeWidth = std::string_view("hhnnsszzz ").size();
    std::vector<std::string> texts;
    for (const std::string& line : SplitLogLines(ReadFile(file)))
        texts.push_back(line.substr(std::min(TimeWidth, line.size())));
    return texts;
}

std::vector<std::string> LinesWithControlCharacters(const std::vector<std::string>& lines) {
    std::vector<std::string> found;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
                 [](const std::string& line) { return HoldsControlCharacter(line); });
    return found;
}

}  // namespace pelk_test

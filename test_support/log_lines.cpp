#include "log_lines.h"

#include "temp_folder.h"

namespace pelk_test {

std::vector<std::string> LogLineTexts(const std::filesystem::path& file) {
    const std::string content = ReadFile(file);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        const std::size_t end = content.find("\r\n", start);
        const std::string line = content.substr(start, end - start);
        lines.push_back(line.substr(line.find("] ") + 2));
        start = end == std::string::npos ? content.size() : end + 2;
    }
    return lines;
}

}  // namespace pelk_test

#include "micros_line_reader.h"

#include "code_page.h"

namespace {

constexpr char STX = 0x02;
constexpr char ETX = 0x03;

bool IsUtf8Continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

void TMicrosLineReader::Append(std::string_view bytes) {
    FBuffer.append(bytes);
}

std::optional<TMicrosLineReader::TLine> TMicrosLineReader::Next() {
    const std::size_t lineFeed = FBuffer.find('\n', FSearched);
    if (lineFeed == std::string::npos) {
        FBuffer.erase(0, FStart);
        FStart = 0;
        FSearched = FBuffer.size();
        // A carriage return may still come before the line feed of a line of the largest size.
        if (!FDiscarding && FBuffer.size() <= MaxLineLength + 1)
            return std::nullopt;
        const bool announce = !FDiscarding;
        FDiscarding = true;
        FBuffer.clear();
        FStart = FSearched = 0;
        if (announce)
            return TLine{"", true};
        return std::nullopt;
    }
    std::string_view line = std::string_view(FBuffer).substr(FStart, lineFeed - FStart);
    FStart = FSearched = lineFeed + 1;
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (FDiscarding) {
        // The end of a line already reported as too long.
        FDiscarding = false;
        return Next();
    }
    if (line.size() > MaxLineLength)
        return TLine{"", true};
    return TLine{AnsiToUtf8(line), false};
}

std::string TMicrosLineReader::Unfinished() const {
    if (FDiscarding)
        return {};
    return AnsiToUtf8(std::string_view(FBuffer).substr(FStart));
}

std::optional<std::string> MicrosDataBlockContent(std::string_view line) {
    if (line.size() < 3 || line.front() != STX)
        return std::nullopt;
    // Characters, not bytes: the last one may take several bytes in UTF-8.
    std::size_t last = line.size() - 1;
    while (last > 0 && IsUtf8Continuation(line[last]))
        --last;
    if (last < 2 || line[last - 1] != ETX)
        return std::nullopt;
    return std::string(line.substr(1, last - 2));
}

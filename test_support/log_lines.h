#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pelk_test {

// The lines of a queued log's content, each whole (time, thread and text) without its "\r\n".
std::vector<std::string> SplitLogLines(std::string_view content);

// The texts of the lines of a queued log file, without their time and thread; empty when the
// file is missing.
std::vector<std::string> LogLineTexts(const std::filesystem::path& file);

// The same for a log written at once by sync_log, whose lines carry a time but no thread.
std::vector<std::string> SyncLogLineTexts(const std::filesystem::path& file);

// The lines that hold a control character: a peer's bytes that could break or forge a line.
std::vector<std::string> LinesWithControlCharacters(const std::vector<std::string>& lines);

}  // namespace pelk_test

#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pelk_test {

// The texts of the lines of a queued log file, without their time and thread; empty when the
// file is missing.
std::vector<std::string> LogLineTexts(const std::filesystem::path& file);

}  // namespace pelk_test

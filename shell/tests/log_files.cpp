/*
 * Gathers the files in the folder's "Debug" subfolder whose names start with the prefix, sorts
 * their paths, and joins their text in that order. Because the error_code overload is used, a
 * missing Debug folder gives empty text instead of throwing.
 */
#include "log_files.h"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace pelk_test {

std::string ReadLogCategory(const TTempFolder& folder, std::string_view prefix) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path() / "Debug", error)) {
        if (entry.path().filename().string().starts_with(prefix))
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::string text;
    for (const auto& file : files)
        text += ReadFile(file);
    return text;
}

}  // namespace pelk_test

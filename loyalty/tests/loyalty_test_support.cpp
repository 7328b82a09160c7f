/*
 * Helpers for the loyalty tests: reading a program's logs, counting text, making a folder current
 * for a scope, and building a display's site in a temporary folder.
 */
#include "loyalty_test_support.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "paths.h"

namespace pelk_test {

std::string ReadLog(const std::string& programFolder, std::string_view category) {
    const std::filesystem::path folder = std::filesystem::path(programFolder) / "Debug";
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // The error_code overload does not throw: a missing Debug folder yields no entries and so the
    // empty text.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(category) && name.ends_with(".log"))
            files.push_back(entry.path());
    }
    // Sorting by path joins the day files in name order.
    std::sort(files.begin(), files.end());
    std::string text;
    for (const auto& file : files)
        text += ReadFile(file);
    return text;
}

// Counting resumes after each match, so matches never overlap: "aaaa" holds "aa" twice.
int CountOf(std::string_view text, std::string_view part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos;
         at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// The previous folder is read before the change so the destructor can return to it.
TScopedCurrentFolder::TScopedCurrentFolder(const std::string& folder)
    : FPrevious(std::filesystem::current_path().string()) {
    std::filesystem::current_path(folder);
}

TScopedCurrentFolder::~TScopedCurrentFolder() {
    std::error_code error;
    // The error_code form keeps the destructor from throwing; a failed return is ignored.
    std::filesystem::current_path(FPrevious, error);
}

TLoyaltySite::TLoyaltySite() {
    // The folders exist before SetProgramFolder is given the rwd_module folder.
    FRoot.MakeFolder("site/rwd_module");
    FRoot.MakeFolder("site/data");
    FRoot.MakeFolder("site/graphics/items");
    SetProgramFolder(ModuleFolder());
}

std::string TLoyaltySite::WriteModuleFile(std::string_view name, std::string_view content) const {
    return FRoot.WriteFile("site/rwd_module/" + std::string(name), content);
}

std::string TLoyaltySite::WriteDataFile(std::string_view name, std::string_view content) const {
    return FRoot.WriteFile("site/data/" + std::string(name), content);
}

std::string TLoyaltySite::WriteImage(std::string_view name) const {
    return FRoot.WriteFile("site/graphics/items/" + std::string(name), "picture");
}

std::string TLoyaltySite::Log(std::string_view category) const {
    return ReadLog(ModuleFolder(), category);
}

}  // namespace pelk_test

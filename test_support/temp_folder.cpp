/*
 * Creates a uniquely named folder under the system temporary folder when constructed and removes
 * it with all its contents when destroyed. The members build paths inside it, and write files or
 * create folders there after creating any missing parent folders. ReadFile reads a whole file back
 * as bytes.
 */
#include "temp_folder.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace pelk_test {

TTempFolder::TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pelk-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so pattern has to be a mutable string and
    // holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    FPath = pattern;
}

TTempFolder::~TTempFolder() {
    std::error_code ignored;
    // The error_code overload reports a failed removal through ignored instead of throwing out of
    // the destructor.
    std::filesystem::remove_all(FPath, ignored);
}

std::string TTempFolder::Folder() const {
    return FPath.string() + "/";
}

std::string TTempFolder::operator/(std::string_view relative) const {
    return (FPath / relative).string();
}

std::string TTempFolder::WriteFile(std::string_view relative, std::string_view content) const {
    const std::filesystem::path file = FPath / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
    return file.string();
}

std::string TTempFolder::MakeFolder(std::string_view relative) const {
    const std::filesystem::path folder = FPath / relative;
    std::filesystem::create_directories(folder);
    return folder.string();
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    // When the file cannot be opened nothing is copied, so the result stays empty.
    content << in.rdbuf();
    return content.str();
}

}  // namespace pelk_test

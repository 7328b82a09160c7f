#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pelk_test {

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes away.
class TTempFolder {
  public:
    TTempFolder();
    ~TTempFolder();
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    // The folder as text with a trailing "/", the form program folders take.
    std::string Folder() const;
    // Path of a file or folder inside, relative parts joined with "/".
    std::string operator/(std::string_view relative) const;

    // Writes bytes to a file inside, creating missing folders; returns its full path.
    std::string WriteFile(std::string_view relative, std::string_view content) const;
    std::string MakeFolder(std::string_view relative) const;

  private:
    std::filesystem::path FPath;
};

// The whole content of a file, or the empty text when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

}  // namespace pelk_test

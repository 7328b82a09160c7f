/*
 * Finds a requested static file inside one folder, or returns empty. The name is first turned into
 * a relative path. It is refused if any component is "..", if it names a settings file, if it is
 * not a regular file, or if its resolved path lies outside the resolved folder. StaticContentType
 * chooses the reply type by the extension alone.
 */
#include "static_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "file_utils.h"
#include "paths.h"
#include "text_case.h"
#include "text_utils.h"

namespace {

// The name as a path relative to the folder, or empty when it may not be looked up.
std::string RelativeName(std::string_view name) {
    // A name containing a NUL byte is refused.
    if (name.find('\0') != std::string_view::npos)
        return {};
    std::string relative(name);
    for (char& c : relative) {
        if (c == '\\')
            c = '/';
    }
    // Leading slashes are dropped, so "/css/a.css" and "\css\a.css" both become "css/a.css". A
    // name made only of slashes becomes empty and is refused.
    relative.erase(0, relative.find_first_not_of('/'));
    for (const std::string& component : SplitString(relative, '/')) {
        if (component == "..")
            return {};
    }
    return relative;
}

bool IsInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    // Compares whole components, so "/srv/web2/x" is not inside "/srv/web". The path must have at
    // least one more component than the folder, so the folder itself does not count as inside.
    const auto [folderEnd, pathAt] =
        std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return folderEnd == folder.end() && pathAt != path.end();
}

}  // namespace

std::string FindFileInFolder(const std::string& folder, std::string_view name) {
    const std::string relative = RelativeName(name);
    if (relative.empty() || IsSettingsFile(relative))
        return {};
    std::error_code error;
    const std::filesystem::path candidate = ResolvePath(folder, relative);
    if (!std::filesystem::is_regular_file(candidate, error))
        return {};
    const std::filesystem::path real = std::filesystem::canonical(candidate, error);
    if (error)
        return {};
    const std::filesystem::path realFolder = std::filesystem::canonical(folder, error);
    // The settings check is repeated on the resolved name, so a link that points to a settings
    // file is refused too.
    if (error || !IsInside(real, realFolder) || IsSettingsFile(real.filename().string()))
        return {};
    return real.string();
}

std::string StaticContentType(std::string_view path) {
    // Any path not ending in ".css" is served as HTML.
    return EndsText(".css", path) ? "text/css; charset=utf-8" : "text/html; charset=utf-8";
}

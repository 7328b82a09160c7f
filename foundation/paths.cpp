#include "paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include "program_info.h"
#include "text_case.h"

namespace {

std::mutex ProgramFolderLock;
std::optional<std::string> ProgramFolderValue;

std::string WithTrailingSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

bool PathExists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// The entry of folder whose name equals name without regard to ASCII case, first in the
// order Windows lists a folder.
std::optional<std::string> FindEntryIgnoringCase(const std::string& folder, std::string_view name) {
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return std::nullopt;
    std::optional<std::string> best;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view candidate = entry->d_name;
        if (SameText(candidate, name) && (!best || WindowsNameLess(candidate, *best))) {
            best = std::string(candidate);
        }
    }
    closedir(dir);
    return best;
}

std::vector<std::string_view> SplitComponents(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        parts.push_back(path.substr(start, end - start));
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return parts;
}

std::string JoinPath(std::string_view base, std::string_view relative) {
    if (base.empty() || (!relative.empty() && relative.front() == '/')) {
        return std::string(relative);
    }
    std::string joined(base);
    if (joined.back() != '/')
        joined += '/';
    joined += relative;
    return joined;
}

}  // namespace

std::string NormalizePath(std::string_view path) {
    std::string result(path);
    if (result.rfind("\\\\", 0) == 0)
        return result;
    for (char& c : result) {
        if (c == '\\')
            c = '/';
    }
    return result;
}

std::string ExecutableFolder() {
    const std::string exe = GetModuleName();
    if (exe.empty())
        return "./";
    return exe.substr(0, exe.rfind('/') + 1);
}

std::string PelkProgramFolder() {
    const char* home = std::getenv("PELK_HOME");
    if (home != nullptr && *home != '\0')
        return WithTrailingSlash(home);
    return ExecutableFolder();
}

std::string ProgramFolder() {
    std::lock_guard lock(ProgramFolderLock);
    if (!ProgramFolderValue)
        ProgramFolderValue = ExecutableFolder();
    return *ProgramFolderValue;
}

void SetProgramFolder(std::string_view folder) {
    std::lock_guard lock(ProgramFolderLock);
    ProgramFolderValue = WithTrailingSlash(std::string(folder));
}

std::string ResolvePath(std::string_view path) {
    return ResolvePath("", path);
}

std::string ResolvePath(std::string_view base, std::string_view relative) {
    const std::string normalized = NormalizePath(relative);
    if (normalized.rfind("\\\\", 0) == 0)
        return normalized;
    const std::string exact = JoinPath(base, normalized);
    if (exact.empty() || PathExists(exact))
        return exact;

    const bool absolute = normalized.front() == '/';
    std::string resolved = absolute ? "" : std::string(base);
    bool matching = true;
    bool first = true;
    for (const std::string_view part : SplitComponents(
             absolute ? std::string_view(normalized).substr(1) : std::string_view(normalized))) {
        const std::string prefix = absolute && first ? "/" : JoinPath(resolved, "");
        first = false;
        std::string component(part);
        if (matching && !part.empty() && part != "." && part != ".." &&
            !PathExists(prefix + component)) {
            if (auto found = FindEntryIgnoringCase(prefix, part)) {
                component = *found;
            } else {
                matching = false;
            }
        }
        resolved = prefix + component;
    }
    return resolved;
}

std::string ExtractFileName(std::string_view path) {
    const std::size_t separator = path.find_last_of("/\\");
    return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

bool FileExists(std::string_view path) {
    struct stat info;
    return stat(ResolvePath(path).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool DirectoryExists(std::string_view path) {
    struct stat info;
    return stat(ResolvePath(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

#include "paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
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

// The names in a folder, kept while the folder is unchanged: its entries change only with its
// modification time. A listing read within a few seconds of the folder's last change is not
// kept, since a change that follows soon may get the same time (some file systems keep times
// to two seconds only).
struct TFolderListing {
    std::int64_t ModificationTime = 0;
    std::vector<std::string> Names;
};
constexpr std::size_t MaxKeptListings = 256;
constexpr std::int64_t SettledNanoseconds = 3'000'000'000;
std::mutex ListingsLock;
std::map<std::pair<dev_t, ino_t>, TFolderListing> KeptListings;

std::int64_t Nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

std::optional<std::vector<std::string>> ReadFolderNames(const char* folder) {
    DIR* dir = opendir(folder);
    if (dir == nullptr)
        return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir))
        names.emplace_back(entry->d_name);
    closedir(dir);
    return names;
}

std::optional<std::vector<std::string>> FolderNames(const std::string& folder) {
    const char* path = folder.empty() ? "." : folder.c_str();
    struct stat info;
    if (stat(path, &info) != 0 || !S_ISDIR(info.st_mode))
        return ReadFolderNames(path);
    const std::pair<dev_t, ino_t> id{info.st_dev, info.st_ino};
    const std::int64_t modified = Nanoseconds(info.st_mtim);
    {
        std::lock_guard lock(ListingsLock);
        const auto kept = KeptListings.find(id);
        if (kept != KeptListings.end() && kept->second.ModificationTime == modified)
            return kept->second.Names;
    }
    std::optional<std::vector<std::string>> names = ReadFolderNames(path);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (names && Nanoseconds(now) - modified > SettledNanoseconds) {
        std::lock_guard lock(ListingsLock);
        if (KeptListings.size() >= MaxKeptListings)
            KeptListings.clear();
        KeptListings[id] = {modified, *names};
    }
    return names;
}

// The entry of folder whose name equals name without regard to ASCII case, first in the
// order Windows lists a folder.
std::optional<std::string> FindEntryIgnoringCase(const std::string& folder, std::string_view name) {
    const std::optional<std::vector<std::string>> names = FolderNames(folder);
    if (!names)
        return std::nullopt;
    std::optional<std::string> best;
    for (const std::string& candidate : *names) {
        if (SameText(candidate, name) && (!best || WindowsNameLess(candidate, *best)))
            best = candidate;
    }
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

std::string AbsolutePath(std::string_view base, std::string_view path) {
    std::string normalized(path);
    std::replace(normalized.begin(), normalized.end(), '\\', '/');
    std::filesystem::path absolute(normalized);
    if (absolute.is_relative())
        absolute = std::filesystem::path(NormalizePath(base)) / absolute;
    return absolute.lexically_normal().string();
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
    const std::vector<std::string_view> parts = SplitComponents(
        absolute ? std::string_view(normalized).substr(1) : std::string_view(normalized));
    const auto prefixFor = [&](const std::string& resolved, std::size_t index) {
        return absolute && index == 0 ? std::string("/") : JoinPath(resolved, "");
    };
    // The path as given up to each component. Every shorter prefix of one that exists exists
    // too: the walk would keep those components as they are, so it starts after the longest.
    std::vector<std::string> asGiven{absolute ? "" : std::string(base)};
    for (std::size_t index = 0; index < parts.size(); ++index)
        asGiven.push_back(prefixFor(asGiven.back(), index) + std::string(parts[index]));
    std::size_t kept = parts.size() - 1;
    while (kept > 0 && !PathExists(asGiven[kept]))
        --kept;

    std::string resolved = asGiven[kept];
    bool matching = true;
    for (std::size_t index = kept; index < parts.size(); ++index) {
        const std::string_view part = parts[index];
        const std::string prefix = prefixFor(resolved, index);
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

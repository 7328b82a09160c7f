/*
 * Builds Windows-style attribute bits and a size from lstat and stat, and maps the read-only bit
 * back onto permission bits with chmod. FileGetAttr and FileSetAttr resolve the name with
 * ResolvePath first. ReadFileStatus takes the path exactly as given.
 */
#include "file_attributes.h"

#include <sys/stat.h>

#include <cerrno>

#include "paths.h"

namespace {

// The last component of a path; "." and ".." name folders and so are not hidden names.
bool IsHiddenName(std::string_view path) {
    // Trailing slashes are dropped so that "data/.cache/" still yields ".cache". With no "/" at
    // all, rfind's npos + 1 is 0 and the whole path is the name.
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    const std::string_view name = path.substr(path.rfind('/') + 1);
    return !name.empty() && name.front() == '.' && name != "." && name != "..";
}

}  // namespace

std::optional<TFileStatus> ReadFileStatus(const std::string& path) {
    struct stat info;
    // lstat comes first so that a link is seen as a link. stat then describes its target.
    if (lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    TFileStatus status;
    if (S_ISLNK(info.st_mode)) {
        status.Attr |= faSymLink;
        if (stat(path.c_str(), &info) != 0) {
            status.Attr |= faSysFile;
            return status;
        }
    }
    if (S_ISDIR(info.st_mode)) {
        status.Attr |= faDirectory;
    } else if (S_ISREG(info.st_mode)) {
        // Only regular files get a size; folders and other kinds keep 0.
        status.Size = info.st_size;
    } else {
        status.Attr |= faSysFile;
    }
    // Only the owner's write bit decides read-only; group and other bits are ignored.
    if ((info.st_mode & S_IWUSR) == 0)
        status.Attr |= faReadOnly;
    if (IsHiddenName(path))
        status.Attr |= faHidden;
    return status;
}

int FileGetAttr(std::string_view fileName) {
    const std::optional<TFileStatus> status = ReadFileStatus(ResolvePath(fileName));
    return status ? status->Attr : -1;
}

int FileSetAttr(std::string_view fileName, int attr) {
    const std::string path = ResolvePath(fileName);
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return errno;
    // 07777 keeps the permission and setuid, setgid and sticky bits, and drops the file-type bits,
    // as chmod expects. Example: 0644 with faReadOnly gives 0444. Without faReadOnly it stays
    // 0644, and chmod is skipped.
    const mode_t mode = info.st_mode & 07777;
    const mode_t wanted =
        (attr & faReadOnly) != 0 ? mode & ~(S_IWUSR | S_IWGRP | S_IWOTH) : mode | S_IWUSR;
    if (wanted != mode && chmod(path.c_str(), wanted) != 0)
        return errno;
    return 0;
}

/*
 * Names the folder for the user's run-time files and makes sure a folder is a private directory
 * owned by the current user before it is used. SingleInstanceLockFolder only builds the name and
 * touches nothing on disk. ForceOwnFolder creates the folder when it is missing and then checks
 * it, so callers run it on each folder level they rely on.
 */
#include "runtime_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace {

[[noreturn]] void Refuse(std::errc error, const std::string& folder, const char* why) {
    throw std::system_error(std::make_error_code(error), "folder " + folder + " " + why);
}

}  // namespace

std::string SingleInstanceLockFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An empty XDG_RUNTIME_DIR counts as unset, so the fallback is never "/".
    std::string folder = runtime != nullptr && *runtime != '\0'
                             ? runtime
                             : "/run/lock/pelk-" + std::to_string(geteuid());
    if (!folder.ends_with('/'))
        folder += '/';
    return folder;
}

void ForceOwnFolder(const std::string& folder) {
    // EEXIST is accepted because an existing folder is still checked below; the umask can only
    // narrow 0700.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::system_error(errno, std::generic_category(), "folder " + folder);
    struct stat status {};
    // The folder itself, never what a link planted in its place points to.
    const std::string path = folder.ends_with('/') ? folder.substr(0, folder.size() - 1) : folder;
    if (lstat(path.c_str(), &status) != 0)
        throw std::system_error(errno, std::generic_category(), "folder " + folder);
    if (!S_ISDIR(status.st_mode))
        Refuse(std::errc::not_a_directory, folder, "is no folder");
    if (status.st_uid != geteuid())
        Refuse(std::errc::permission_denied, folder, "belongs to another user");
    // Any group or other bit is refused, not cleared: mode 0750 gives 0050 here and throws.
    if ((status.st_mode & 0077) != 0)
        Refuse(std::errc::permission_denied, folder, "is open to other users");
}

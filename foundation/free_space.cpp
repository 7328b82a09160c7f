/*
 * Measures free space with statvfs, retrying on the nearest existing ancestor of a missing path,
 * and subtracts a reserve clamped at zero.
 */
#include "free_space.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

std::uint64_t FreeSpaceAt(const std::string& path) {
    std::filesystem::path asked = path.empty() ? "." : path;
    for (;;) {
        struct statvfs info {};
        if (statvfs(asked.c_str(), &info) == 0)
            return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
        const int error = errno;
        const std::filesystem::path parent = asked.parent_path();
        // Only a missing component moves the query up a level; at the root, parent_path returns
        // the path itself, which ends the climb.
        if ((error != ENOENT && error != ENOTDIR) || parent.empty() || parent == asked)
            throw std::system_error(error, std::generic_category(),
                                    "free space of " + asked.string());
        asked = parent;
    }
}

std::uint64_t SpaceAboveReserve(std::uint64_t free, std::uint64_t reserve) {
    return free > reserve ? free - reserve : 0;
}

#include "runtime_folder.h"

#include <cstdlib>

std::string SingleInstanceLockFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = runtime != nullptr && *runtime != '\0' ? runtime : "/run/lock";
    if (!folder.ends_with('/'))
        folder += '/';
    return folder;
}

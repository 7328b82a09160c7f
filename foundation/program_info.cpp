/*
 * Reports the running program's file name, read from the /proc/self/exe link, and its version text
 * built from the version numbers compiled in.
 */
#include "program_info.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <vector>

#include "pelk_version.h"

std::string GetModuleName() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return {};
        // readlink adds no zero byte and silently cuts a long name, so a result that fills the
        // buffer may be cut; the buffer then doubles (4096, 8192, ...) and the read repeats.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string GetAppVersion(int partCount) {
    constexpr std::array parts = {pelk_version::Major, pelk_version::Minor, pelk_version::Release,
                                  pelk_version::Build};
    const int count = std::clamp(partCount, 1, static_cast<int>(parts.size()));
    std::string version = std::to_string(parts[0]);
    for (int i = 1; i < count; ++i)
        version += "." + std::to_string(parts[i]);
    return version;
}

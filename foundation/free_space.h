#pragma once

#include <cstdint>
#include <functional>
#include <string>

// What a peer sends is stored only while the disk keeps this much free for the logs, the
// settings and the pages that the display itself writes.
inline constexpr std::uint64_t FreeSpaceReserve = 512ull * 1024 * 1024;

// The bytes free to this process (f_bavail × f_frsize) on the file system of path, or of its
// nearest existing parent when path does not exist yet. Throws std::system_error with the
// reason when no parent can be asked.
std::uint64_t FreeSpaceAt(const std::string& path);

// The query as the servers and the extractor take it, so that tests can pass their own.
using TFreeSpaceQuery = std::function<std::uint64_t(const std::string& path)>;

// What may still be stored when free bytes are free: below the reserve nothing counts as free.
std::uint64_t SpaceAboveReserve(std::uint64_t free, std::uint64_t reserve = FreeSpaceReserve);

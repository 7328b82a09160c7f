#pragma once

#include <cstdint>
#include <string_view>

// The standard CRC-32 of a file's bytes, as zip archives use it. A file that cannot be read
// gives 0, the same as an empty file.
std::uint32_t FileCRC32(std::string_view fileName);

/*
 * Streams the resolved file through zlib's crc32 in fixed-size blocks, so any file size uses one
 * buffer.
 */
#include "file_crc32.h"

#include <zlib.h>

#include <fstream>
#include <vector>

#include "paths.h"

std::uint32_t FileCRC32(std::string_view fileName) {
    std::ifstream file(ResolvePath(fileName), std::ios::binary);
    if (!file)
        return 0;
    constexpr std::size_t blockSize = 65521;
    std::vector<char> block(blockSize);
    uLong crc = crc32(0, nullptr, 0);
    // A short final block fails the read but leaves gcount above 0, so it is still added. The loop
    // ends once a read yields nothing.
    while (file.read(block.data(), blockSize) || file.gcount() > 0) {
        crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()),
                    static_cast<uInt>(file.gcount()));
    }
    return static_cast<std::uint32_t>(crc);
}

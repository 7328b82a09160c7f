/*
 * Appends and reads unsigned integers and doubles as little-endian bytes, shifting values byte by
 * byte so the result does not depend on the host's byte order; doubles travel as their 64-bit
 * pattern.
 */
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Little-endian wire numbers, whatever the byte order of the machine.

inline void AppendUInt32LE(std::string& out, std::uint32_t value) {
    // Lowest byte first: 0x01020304 appends 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

inline void AppendUInt64LE(std::string& out, std::uint64_t value) {
    for (int shift = 0; shift < 64; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// An IEEE 754 double, 8 bytes.
inline void AppendDoubleLE(std::string& out, double value) {
    AppendUInt64LE(out, std::bit_cast<std::uint64_t>(value));
}

// The number at offset of bytes, which must hold it.
inline std::uint32_t ReadUInt32LE(std::string_view bytes, std::size_t offset) {
    std::uint32_t value = 0;
    // Builds from the highest byte down, so bytes 04 03 02 01 at offset give 0x01020304 again.
    // Each byte goes through unsigned char, so a byte such as 0xFF is not sign-extended into the
    // high bits.
    for (int index = 3; index >= 0; --index)
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + index]);
    return value;
}

inline std::uint64_t ReadUInt64LE(std::string_view bytes, std::size_t offset) {
    std::uint64_t value = 0;
    for (int index = 7; index >= 0; --index)
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + index]);
    return value;
}

inline double ReadDoubleLE(std::string_view bytes, std::size_t offset) {
    return std::bit_cast<double>(ReadUInt64LE(bytes, offset));
}

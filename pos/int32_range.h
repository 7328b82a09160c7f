#pragma once

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

// Arithmetic on values from a POS message is done in 64 bits; a result that the display's 32-bit
// fields cannot hold abandons the message rather than wrap.
inline std::int32_t CheckedInt32(std::int64_t value, std::string_view what) {
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        throw std::out_of_range(std::string(what) + " out of range");
    return static_cast<std::int32_t>(value);
}

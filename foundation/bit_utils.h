#pragma once

#include <cstdint>

// Bit n of a 32-bit integer, n from 0 to 31; other bit numbers name no bit: IsBitSet gives
// false and SetBit returns the value unchanged.
constexpr bool IsBitSet(std::int32_t value, int bit) {
    return bit >= 0 && bit < 32 && ((static_cast<std::uint32_t>(value) >> bit) & 1u) != 0;
}

constexpr std::int32_t SetBit(std::int32_t value, int bit, bool on) {
    if (bit < 0 || bit >= 32)
        return value;
    const std::uint32_t mask = 1u << bit;
    const std::uint32_t bits = static_cast<std::uint32_t>(value);
    return static_cast<std::int32_t>(on ? bits | mask : bits & ~mask);
}

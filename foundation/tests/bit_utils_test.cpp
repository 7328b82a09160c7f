/*
 * Checks SetBit and IsBitSet on signed 32-bit values. This includes bit 31, the sign bit, and bit
 * numbers outside 0..31, which leave the value unchanged.
 */
#include "bit_utils.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(BitUtilsTest, SetAndClearBits) {
    const struct {
        std::int32_t value;
        int bit;
        bool on;
        std::int32_t expected;
    } cases[] = {
        {5, 0, false, 4},           {4, 1, true, 6},    {4, 2, true, 4},  {0, 31, true, INT32_MIN},
        {-1, 31, false, INT32_MAX}, {-1, 0, false, -2}, {7, 32, true, 7}, {7, -1, false, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " bit " + std::to_string(c.bit));
        EXPECT_EQ(SetBit(c.value, c.bit, c.on), c.expected);
        // Only real bit numbers are read back. IsBitSet gives false for 32 and -1 whatever c.on
        // says.
        if (c.bit >= 0 && c.bit < 32) {
            EXPECT_EQ(IsBitSet(c.expected, c.bit), c.on);
        }
    }
}

TEST(BitUtilsTest, TestsBits) {
    EXPECT_TRUE(IsBitSet(4, 2));
    EXPECT_FALSE(IsBitSet(4, 1));
    EXPECT_TRUE(IsBitSet(INT32_MIN, 31));
    EXPECT_FALSE(IsBitSet(INT32_MAX, 31));
    EXPECT_FALSE(IsBitSet(-1, 32));
    EXPECT_FALSE(IsBitSet(-1, -1));
}

}  // namespace

#include "heap_retention.h"

#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::size_t ResidentBytes() {
    std::size_t total = 0;
    std::size_t resident = 0;
    std::ifstream("/proc/self/statm") >> total >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Large blocks freed below a smaller one that stays, as messages at their size limit leave the
// heap while the log and the order keep what they made after them.
TEST(HeapRetentionTest, FreedLargeBlocksGoBackToTheSystem) {
    LimitHeapRetention();
    constexpr std::size_t BlockSize = 2 * OwnPagesFrom;
    constexpr std::size_t Blocks = 16;
    // Value-initialised, so that every page is written and resident. The first block freed is
    // what makes glibc serve the next ones from the heap when nothing limits it.
    std::make_unique<char[]>(BlockSize).reset();
    const std::size_t before = ResidentBytes();
    std::vector<std::unique_ptr<char[]>> blocks;
    for (std::size_t i = 0; i < Blocks; ++i)
        blocks.push_back(std::make_unique<char[]>(BlockSize));
    const auto kept = std::make_unique<char[]>(512u << 10);
    blocks.clear();
    EXPECT_LT(ResidentBytes(), before + 2 * BlockSize)
        << "the freed blocks stayed resident: " << (ResidentBytes() - before) / 1024 << " KiB";
}

}  // namespace

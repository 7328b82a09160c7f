#include "heap_retention.h"

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

std::size_t ResidentBytes() {
    std::size_t total = 0;
    std::size_t resident = 0;
    std::ifstream("/proc/self/statm") >> total >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

bool ResidentFallsBelow(std::size_t limit, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (ResidentBytes() >= limit) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Large blocks freed below a smaller one that stays, as messages at their size limit leave the
// heap while the log and the order keep what they made after them.
TEST(HeapTrimmerTest, FreedBlocksInTheMiddleOfTheHeapGoBackWithinAPeriod) {
    constexpr std::size_t BlockSize = 4u << 20;
    constexpr std::size_t Blocks = 16;
    // Value-initialised, so that every page is written and resident. The first large block
    // freed makes glibc serve the next ones from the heap.
    std::make_unique<char[]>(2 * BlockSize).reset();
    const std::size_t before = ResidentBytes();
    std::vector<std::unique_ptr<char[]>> blocks;
    for (std::size_t i = 0; i < Blocks; ++i)
        blocks.push_back(std::make_unique<char[]>(BlockSize));
    const auto kept = std::make_unique<char[]>(512u << 10);
    blocks.clear();
    ASSERT_GT(ResidentBytes(), before + Blocks / 2 * BlockSize)
        << "the freed blocks did not stay in the heap: nothing for the trimmer to give back";

    {
        const THeapTrimmer trimmer(10ms);
        EXPECT_TRUE(ResidentFallsBelow(before + 2 * BlockSize, 10s))
            << "the freed blocks stayed resident: " << (ResidentBytes() - before) / 1024 << " KiB";
    }
    // Destroyed in the middle of its period, it stops at once instead of at the period's end.
    const THeapTrimmer idle(std::chrono::hours(1));
}

}  // namespace

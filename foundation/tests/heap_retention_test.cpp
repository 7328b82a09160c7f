#include "heap_retention.h"

#include <unistd.h>

#include <barrier>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <memory>
#include <thread>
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

// Blocks below OwnPagesFrom freed between smaller ones that stay, as a large order's lines are
// freed between what the log and the screens made meanwhile: the heap keeps their pages until
// the next return.
TEST(HeapRetentionTest, FreePagesInTheHeapsMiddleGoBackAtTheNextReturn) {
    LimitHeapRetention();
    constexpr auto Period = std::chrono::milliseconds(200);
    constexpr std::size_t BlockSize = OwnPagesFrom / 2;
    constexpr std::size_t Blocks = 16;
    constexpr std::size_t Freed = Blocks * BlockSize;
    const std::size_t before = ResidentBytes();
    std::vector<std::unique_ptr<char[]>> freed;
    std::vector<std::unique_ptr<char[]>> kept;
    for (std::size_t i = 0; i < Blocks; ++i) {
        freed.push_back(std::make_unique<char[]>(BlockSize));
        kept.push_back(std::make_unique<char[]>(64));
    }
    freed.clear();
    ASSERT_GT(ResidentBytes(), before + Freed / 2) << "the freed blocks did not stay resident";

    const THeapPagesReturner returner(Period);
    const auto limit = std::chrono::steady_clock::now() + Period * 25;
    while (ResidentBytes() >= before + Freed / 4 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(Period / 4);
    EXPECT_LT(ResidentBytes(), before + Freed / 4)
        << "the heap kept " << (ResidentBytes() - before) / 1024 << " KiB";
}

// A display that stops between two returns stops at once.
TEST(HeapRetentionTest, AReturnerStopsWithoutWaitingForItsPeriod) {
    const auto start = std::chrono::steady_clock::now();
    { const THeapPagesReturner returner(std::chrono::hours(1)); }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// Threads that run at once each take a block below the trim threshold and free it before they
// end, as a camera player's or a web connection's threads do. The heap each used keeps the freed
// block at its top: with a heap for each thread, what the heaps keep grows with the threads.
TEST(HeapRetentionTest, ThreadsThatComeAndGoKeepABoundedTotalAtTheHeapsTops) {
    LimitHeapRetention();
    constexpr std::size_t BlockSize = TrimHeapTopFrom * 3 / 4;
    constexpr int Threads = 2 * MostHeaps;
    const std::size_t before = ResidentBytes();
    std::barrier allHoldTheirBlock(Threads);
    std::vector<std::jthread> threads;
    for (int i = 0; i < Threads; ++i) {
        threads.emplace_back([&] {
            const auto block = std::make_unique<char[]>(BlockSize);
            allHoldTheirBlock.arrive_and_wait();
        });
    }
    threads.clear();
    EXPECT_LT(ResidentBytes(), before + MostHeaps * TrimHeapTopFrom)
        << "the heaps kept " << (ResidentBytes() - before) / 1024 << " KiB";
}

}  // namespace

#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Gives the heaps' free pages back to the system once a period, on a thread of its own. By
// itself glibc returns only the free top of a heap, and once the first large block is freed it
// serves blocks of up to 32 MiB from its heaps: a display that receives messages at their
// 4 MiB limit and 64 MiB transfers for months would keep resident what they once took, in the
// free middle of its heaps. Blocks stay where the allocator put them, so the GUI thread keeps
// reusing pages instead of faulting in fresh ones at every large block; a trim holds each heap
// only while it walks that heap's free blocks. It stops at once when destroyed.
class THeapTrimmer {
  public:
    static constexpr std::chrono::milliseconds DefaultPeriod{60000};

    explicit THeapTrimmer(std::chrono::milliseconds period = DefaultPeriod);
    THeapTrimmer(const THeapTrimmer&) = delete;
    THeapTrimmer& operator=(const THeapTrimmer&) = delete;

  private:
    void Execute(std::stop_token stop);

    const std::chrono::milliseconds FPeriod;
    std::mutex FSleepLock;
    std::condition_variable_any FWake;
    // Last, so that it stops and joins before the members it uses go away.
    std::jthread FThread;
};

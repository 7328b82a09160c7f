#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

// Blocks of this many bytes or more get pages of their own from the allocator, which go back to
// the system when the block is freed. Smaller blocks come from the heaps, whose freed pages stay
// resident and are reused. Above the largest block that the GUI thread takes again for every
// large order (the line lists of a 5,000-item order, about 1.4 MB), so that such an order reuses
// resident pages; below a message at its 4 MiB limit, a transfer's buffers and a full-screen
// picture, which a display that runs for months must not keep once freed.
inline constexpr std::size_t OwnPagesFrom = 2 * 1024 * 1024;

// A heap gives the free pages at its top back to the system once they come to this many bytes.
// Blocks below OwnPagesFrom come from the heaps: with a lower bound, a block that the GUI thread
// frees and takes again at every render or large order would go back at each free and be
// faulted in afresh at the next use. As larger blocks have pages of their own, this is also the
// most that a heap's top keeps free.
inline constexpr std::size_t TrimHeapTopFrom = OwnPagesFrom;

// The threads share at most this many heaps, each of which may keep up to TrimHeapTopFrom free at
// its top. glibc's own bound is eight heaps for each core: on a machine of several cores, the
// threads that come and go left such a top in one heap after another, dozens of them, and the
// display's resident size grew through the hours while the bytes in use stayed flat.
inline constexpr int MostHeaps = 8;

// Keeps freed large blocks from staying resident for the process's life. Without it, glibc
// raises its threshold to the size of the first such block freed (up to 32 MiB) and serves the
// next ones from the heaps, whose free middle it never returns. A large block that the GUI
// thread takes again and again is kept by its user instead (TPixelBlockPool, the screen cast's
// picture): fresh pages are faulted in and cleared at every use. Fixing that threshold also
// fixes the heap tops' trim threshold at glibc's 128 KiB, so it sets TrimHeapTopFrom too, and
// MostHeaps, which bounds what the heaps' tops keep in all.
// Called first thing in main, before any thread allocates.
void LimitHeapRetention();

// How often the program gives the heaps' free pages back: within seconds of a peak, so that the
// pages a peak freed do not stay resident for a minute at a time, and seldom beside the frames,
// which take their blocks again between two returns.
inline constexpr std::chrono::seconds HeapPagesReturnPeriod{10};

// Gives the free pages of every heap back to the system, in its middle as well as at its top,
// once each period until it is destroyed. The heaps keep freed blocks below OwnPagesFrom resident
// for reuse, and each large order, transfer or flood leaves megabytes of them wherever the
// blocks that outlived it pinned them: through the hours the resident size would step with
// where they fell while the bytes in use stay flat. A return walks every heap's free blocks
// under that heap's lock, a few milliseconds (tens after a large order), so it runs on a
// thread of its own, and a thread that allocates meanwhile waits only for the heap it uses.
// What the frames take again between two returns stays resident; what a large order took is
// faulted in afresh by the next one, where faults are slow, save its message's tree, which
// scratch memory keeps resident (TXmlScratchScope).
class THeapPagesReturner {
  public:
    explicit THeapPagesReturner(std::chrono::milliseconds period = HeapPagesReturnPeriod);
    THeapPagesReturner(const THeapPagesReturner&) = delete;
    THeapPagesReturner& operator=(const THeapPagesReturner&) = delete;

  private:
    void Run(const std::stop_token& stop);

    const std::chrono::milliseconds FPeriod;
    std::mutex FLock;
    std::condition_variable_any FWakeUp;
    // Last, so that it stops and joins before the members it uses go away.
    std::jthread FThread;
};

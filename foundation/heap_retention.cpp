#include "heap_retention.h"

#include <malloc.h>

void LimitHeapRetention() {
    // Setting the threshold also ends glibc's raising of it and of the heap top's trim threshold,
    // which would stay at 128 KiB.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(OwnPagesFrom));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(TrimHeapTopFrom));
    mallopt(M_ARENA_MAX, MostHeaps);
}

THeapPagesReturner::THeapPagesReturner(std::chrono::milliseconds period)
    : FPeriod(period), FThread([this](std::stop_token stop) { Run(stop); }) {}

void THeapPagesReturner::Run(const std::stop_token& stop) {
    std::unique_lock lock(FLock);
    for (;;) {
        FWakeUp.wait_for(lock, stop, FPeriod, [] { return false; });
        if (stop.stop_requested())
            return;
        malloc_trim(0);
    }
}

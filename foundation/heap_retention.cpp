#include "heap_retention.h"

#include <malloc.h>

void LimitHeapRetention() {
    // Setting the threshold also ends glibc's raising of it and of the heap top's trim threshold,
    // which would stay at 128 KiB.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(OwnPagesFrom));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(TrimHeapTopFrom));
    mallopt(M_ARENA_MAX, MostHeaps);
}

THeapPagesReturner::THeapPagesReturner(std::chrono::milliseconds quietTime)
    : FQuietTime(quietTime), FThread([this](std::stop_token stop) { Run(stop); }) {}

void THeapPagesReturner::Request() {
    {
        const std::lock_guard lock(FLock);
        FLastRequest = TClock::now();
    }
    FRequested.notify_one();
}

int THeapPagesReturner::Returns() const {
    const std::lock_guard lock(FLock);
    return FReturns;
}

void THeapPagesReturner::Run(const std::stop_token& stop) {
    std::unique_lock lock(FLock);
    while (!stop.stop_requested()) {
        if (!FLastRequest) {
            FRequested.wait(lock, stop, [this] { return FLastRequest.has_value(); });
            continue;
        }
        const TClock::time_point due = *FLastRequest + FQuietTime;
        if (TClock::now() < due) {
            FRequested.wait_until(lock, stop, due, [] { return false; });
            continue;
        }
        FLastRequest.reset();
        lock.unlock();
        malloc_trim(0);
        lock.lock();
        ++FReturns;
    }
}

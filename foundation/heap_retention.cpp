#include "heap_retention.h"

#include <malloc.h>

THeapTrimmer::THeapTrimmer(std::chrono::milliseconds period)
    : FPeriod(period), FThread([this](std::stop_token stop) { Execute(stop); }) {}

void THeapTrimmer::Execute(std::stop_token stop) {
    std::unique_lock lock(FSleepLock);
    while (true) {
        FWake.wait_for(lock, stop, FPeriod, [] { return false; });
        if (stop.stop_requested())
            return;
        malloc_trim(0);
    }
}

#include "heap_retention.h"

#include <malloc.h>

void LimitHeapRetention() {
    // Setting the threshold also ends glibc's raising of it and of the heap top's trim threshold,
    // which would stay at 128 KiB.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(OwnPagesFrom));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(TrimHeapTopFrom));
    mallopt(M_ARENA_MAX, MostHeaps);
}

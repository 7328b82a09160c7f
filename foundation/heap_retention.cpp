#include "heap_retention.h"

#include <malloc.h>

namespace {

constexpr int OwnPagesFrom = 1 << 20;

}  // namespace

void LimitHeapRetention() {
    // Setting the threshold also ends glibc's raising of it and of the heap top's trim threshold.
    mallopt(M_MMAP_THRESHOLD, OwnPagesFrom);
}

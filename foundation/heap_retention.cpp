#include "heap_retention.h"

#include <malloc.h>

void LimitHeapRetention() {
    // Setting the threshold also ends glibc's raising of it and of the heap top's trim threshold.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(OwnPagesFrom));
}

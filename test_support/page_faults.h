#pragma once

#include <sys/resource.h>

namespace pelk_test {

// The pages this thread has faulted in without reading a file: fresh pages among them, each of
// which the kernel clears before it is used.
inline long MinorFaultsOfThisThread() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

}  // namespace pelk_test

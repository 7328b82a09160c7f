#pragma once

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace pelk_test {

// The most that the heap of the process's first thread (glibc's main arena, which the GUI
// thread allocates from) has taken from the system so far. A heap keeps what it took: the pages
// of its freed blocks stay part of it.
inline std::size_t MainHeapPeakBytes() {
    char* text = nullptr;
    std::size_t length = 0;
    FILE* stream = open_memstream(&text, &length);
    if (stream == nullptr)
        throw std::runtime_error("open_memstream failed");
    malloc_info(0, stream);
    std::fclose(stream);
    const std::string info(text, length);
    std::free(text);
    // The main arena is reported first.
    const std::string key = "<system type=\"max\" size=\"";
    const std::size_t at = info.find(key, info.find("<heap nr=\"0\">"));
    if (at == std::string::npos)
        throw std::runtime_error("no heap size in malloc_info");
    return std::stoull(info.substr(at + key.size()));
}

}  // namespace pelk_test

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "npre_abi.h"

// The resource names registered with the layer, in the order they were added; a name added
// twice is held twice.
class TNpreResourceList {
  public:
    // 0, or EINVAL for a missing or empty name.
    std::int32_t Add(const char16_t* name);
    // Takes one of the name away: 0, or ENOENT when it is not held.
    std::int32_t Delete(const char16_t* name);
    // 0 when the name is held, else ENOENT.
    std::int32_t Query(const char16_t* name);
    // The names as a chain of entries, valid until Release; null when none is held.
    const NpreResourceEntry* Grab();
    std::int32_t Release();

  private:
    std::mutex FLock;
    std::vector<std::u16string> FNames;
    std::vector<std::unique_ptr<std::byte[]>> FGrabbed;
};

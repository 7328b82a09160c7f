#pragma once

#include <net/if.h>

#include <memory>
#include <string>

namespace pelk_test {

// True when the loopback is the only interface, as in the private network namespace that
// scripts/private_network makes: multicast then reaches no real interface.
inline bool InPrivateNetwork() {
    const std::unique_ptr<struct if_nameindex[], decltype(&if_freenameindex)> interfaces(
        if_nameindex(), if_freenameindex);
    if (interfaces == nullptr)
        return false;
    for (const struct if_nameindex* entry = interfaces.get(); entry->if_index != 0; ++entry) {
        if (std::string(entry->if_name) != "lo")
            return false;
    }
    return true;
}

}  // namespace pelk_test

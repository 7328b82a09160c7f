// One NewPOS 6 register connection (the standard frames, or with NEWPOS6_EXTENDED the extended
// messages) through the listener into the adapter, as the display's NewPOS 6 slot wires them.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "adapter_newpos6.h"
#include "connection_reads.h"
#include "fuzz_support.h"
#include "xml_tcp_listener.h"

namespace {

#ifdef NEWPOS6_EXTENDED
constexpr EnumListenerType Framing = ltNewpos6Extended;
#else
constexpr EnumListenerType Framing = ltNewpos6;
#endif

struct TNewpos6Slot {
    TNewpos6Slot() {
        Adapter.SetListener(&Listener);
        Adapter.Open(0, Framing);
    }
    TXMLTCPListener Listener;
    TAdapterNewpos6 Adapter;
};

std::unique_ptr<TNewpos6Slot> Slot;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pelk_fuzz::SampleProgramFolder();
    pelk_fuzz::EnsureCoreApplication();
    Slot = std::make_unique<TNewpos6Slot>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pelk_fuzz::PlayConnection(Slot->Listener, data, size);
    return 0;
}

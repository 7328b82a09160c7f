// One NewPOS 6 register connection (the standard frames, or with NEWPOS6_EXTENDED the extended
// messages) through the listener into the adapter, as the display's NewPOS 6 slot wires them.

#include <cstddef>
#include <cstdint>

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

// Made at the start of the run, after every static object of the program, so that it goes
// before them at its end.
TNewpos6Slot& Slot() {
    static TNewpos6Slot object;
    return object;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pelk_fuzz::SampleProgramFolder();
    pelk_fuzz::EnsureCoreApplication();
    Slot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pelk_fuzz::PlayConnection(Slot().Listener, data, size);
    return 0;
}

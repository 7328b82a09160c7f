// One generic register connection: documents cut from the stream where their root element
// closes, through the listener into the generic adapter, as the display's generic slot wires
// them.

#include <cstddef>
#include <cstdint>

#include "adapter_generic_pos.h"
#include "connection_reads.h"
#include "fuzz_support.h"
#include "xml_tcp_listener.h"

namespace {

struct TGenericSlot {
    TGenericSlot() {
        Adapter.SetListener(&Listener);
        Adapter.Open(0);
    }
    TXMLTCPListener Listener;
    TAdapterGenericPOS Adapter;
};

// Made at the start of the run, after every static object of the program, so that it goes
// before them at its end.
TGenericSlot& Slot() {
    static TGenericSlot object;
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

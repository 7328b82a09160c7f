// The datagrams of a NewPOS 3 register: each read of the input is one datagram, decoded as the
// messaging layer decodes a request and handed to the listeners' message handler as the layer
// hands it on; the listener's queue then gives its payload to the adapter, which prepares the
// text (encoding declaration, control bytes, ampersands) and reads the order.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "adapter_qov.h"
#include "connection_reads.h"
#include "fuzz_support.h"
#include "newpos3_listener.h"
#include "npre_binding.h"
#include "npre_wire.h"

namespace {

// The resource and command the register addresses; the seeds' datagrams carry them.
constexpr std::int32_t Command = 6;

// The layer's sockets join a multicast group, which only a private network may: the handler is
// reached without them, so the listener stays closed and its layer unbound.
struct TNewpos3Slot {
    TNewpos3Slot() : Binding(""), Listener(Binding) {
        Listener.SetCommand(Command);
        Listener.SetResourceHosted("POS1");
        Listener.SetCheckInterval(0);
        Adapter.Open();
        Listener.SetOnForwardNewData(
            [this](void* sender, const std::string& text) { Adapter.DataIncoming(sender, text); });
    }
    TNpreBinding Binding;
    TListener Listener;
    TAdapterQov Adapter;
};

// Made at the start of the run, after every static object of the program, so that it goes
// before them at its end.
TNewpos3Slot& Slot() {
    static TNewpos3Slot object;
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
    for (const std::string_view datagram : pelk_fuzz::ConnectionReads(data, size)) {
        std::string why;
        const std::optional<TNpreWireMessage> request =
            DecodeNpreDatagram(datagram, NPRE_KIND_REQUEST, why);
        if (!request)
            continue;
        const std::string payload = request->Payload + '\0';
        NpreMsgRecord record = NpreRequestRecord(*request, payload);
        NpreMsgHandler(&record, nullptr);
        Slot().Listener.Drain();
    }
    pelk_fuzz::ProcessPendingEvents();
    return 0;
}

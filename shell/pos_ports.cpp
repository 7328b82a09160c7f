#include "pos_ports.h"

#include <utility>

#include "adapter_newpos6.h"
#include "debug_class.h"
#include "xml_tcp_listener.h"
#include "zip_listener_np6.h"

// The listener is declared after its adapter so that it goes first: it delivers to the adapter.
struct TPOSPorts::TNewpos6Slot {
    TNewpos6Slot() { Adapter.SetListener(&Listener); }

    TAdapterNewpos6 Adapter;
    TXMLTCPListener Listener;
};

TPOSPorts::TPOSPorts() {
    for (auto& slot : FNewpos6Slots)
        slot = std::make_unique<TNewpos6Slot>();
}

TPOSPorts::~TPOSPorts() = default;

TAdapterNewpos6& TPOSPorts::AdapterNewpos6(std::size_t slot) const {
    return FNewpos6Slots.at(slot)->Adapter;
}

TXMLTCPListener& TPOSPorts::Newpos6Listener(std::size_t slot) const {
    return FNewpos6Slots.at(slot)->Listener;
}

void TPOSPorts::SetMyDebugClass(TDebugClass* Value) {
    for (const auto& slot : FNewpos6Slots) {
        slot->Adapter.MyDebug = Value;
        slot->Listener.MyDebug = Value;
    }
}

void TPOSPorts::ResetPOSDefinition() {
    FListenerCheckInterval = DefaultListenerCheckInterval;
    FNewpos3RecallStartEvents = DefaultNewpos3RecallStartEvents;
    FNewpos3RecallStopEvents = DefaultNewpos3RecallStopEvents;
    FPOSDefinition.reset();
}

void TPOSPorts::ApplyPOSDefinition(TPOSDefinition definition) {
    if (definition.NewPOS) {
        FNewpos3RecallStartEvents = definition.NewPOS->RecallStartEvents;
        FNewpos3RecallStopEvents = definition.NewPOS->RecallStopEvents;
        FListenerCheckInterval = definition.NewPOS->CheckInterval;
    }
    if (definition.Newpos6 && definition.Newpos6->Price) {
        for (const auto& slot : FNewpos6Slots) {
            slot->Adapter.SetDecimalDivisor(definition.Newpos6->Price->Divisor);
            slot->Adapter.SetDecimalCount(definition.Newpos6->Price->Decimals);
        }
    }
    if (const std::optional<TPriceDefinition> price = definition.LastPrice()) {
        FCurrent_GlobalDecimalDivisor = price->Divisor;
        FCurrent_GlobalDecimalCount = price->Decimals;
    }
    FPOSDefinition = std::move(definition);
}

bool TPOSPorts::HasRegisterDescriptor() const {
    return FPOSDefinition && FPOSDefinition->HasRegisterDescriptor();
}

void TPOSPorts::SetZVDevices() {
    for (std::size_t slot = 0; slot < POSSlotCount; ++slot) {
        TAdapterNewpos6& adapter = FNewpos6Slots[slot]->Adapter;
        adapter.Close();
        if (!FPOSDefinition || !FPOSDefinition->Newpos6)
            continue;
        if (const auto& descriptor = FPOSDefinition->Newpos6->XMLNewpos6RegisterDescriptor[slot])
            adapter.Open(descriptor->Port, descriptor->ListenerType);
    }
    if (!FNP6ZipServer && FPOSDefinition && FPOSDefinition->Newpos6 &&
        FPOSDefinition->Newpos6->XMLNp6ZipServer) {
        FNP6ZipServer = std::make_unique<TZipListenerNP6>();
        FNP6ZipServer->OpenZipChannel(FPOSDefinition->Newpos6->XMLNp6ZipServer->Port);
    }
}

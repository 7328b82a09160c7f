/*
 * Holds a display's POS register ports and opens them from the POS definition of the current skin
 * load. The constructor builds the fixed slots: three TAdapterQov each owning a TListener, three
 * NewPOS 6 slots and three generic slots, each of the last two pairing an adapter with its
 * TXMLTCPListener. Each load calls ResetPOSDefinition, then ApplyPOSDefinition, then SetZVDevices.
 * Reset drops the stored definition and retires the MICROS pairs. Apply pushes values onto the
 * adapters, builds new MICROS pairs and stores the definition. SetZVDevices closes the ports and
 * reopens them from that stored FPOSDefinition. Retired MICROS pairs are freed by a zero-delay
 * timer. Each opened NewPOS 6 listener's handler is wrapped so that its deliveries pass through
 * the gate.
 */
#include "pos_ports.h"

#include <QObject>
#include <QTimer>

#include <cstdio>
#include <utility>

#include "adapter_generic_pos.h"
#include "adapter_micros.h"
#include "adapter_newpos6.h"
#include "adapter_qov.h"
#include "debug_class.h"
#include "micros_listener.h"
#include "newpos3_listener.h"
#include "register_filters.h"
#include "xml_dom_version.h"
#include "xml_tcp_listener.h"
#include "zip_listener_np6.h"

// The listener is declared after its adapter so that it goes first: it delivers to the adapter.
struct TPOSPorts::TNewpos6Slot {
    // Both members live in one heap object that is never moved, so the listener pointer stays
    // valid for the slot's whole life.
    TNewpos6Slot() { Adapter.SetListener(&Listener); }

    TAdapterNewpos6 Adapter;
    TXMLTCPListener Listener;
};

struct TPOSPorts::TGenericSlot {
    // Same arrangement as TNewpos6Slot: the listener is declared after the adapter, so it is
    // destroyed first.
    TGenericSlot() { Adapter.SetListener(&Listener); }

    TAdapterGenericPOS Adapter;
    TXMLTCPListener Listener;
};
namespace {

// Indexed by slot, for the log lines of OpenNewpos3Slot.
constexpr const char* Newpos3SlotNames[POSSlotCount] = {"first", "secondary", "third"};
constexpr const char* Newpos3InactiveLines[POSSlotCount] = {"First NP3 adapter is not active",
                                                            "Second NP3 adapter is not active",
                                                            "Third NP3 adapter is not active"};

}  // namespace

// The MICROS pairs of one skin load: an adapter and its listener at each index, in the order of
// their registers.
struct TPOSPorts::TMicrosPairs {
    // Indexing the listeners by the adapter count relies on ApplyPOSDefinition pushing exactly one
    // of each per register.
    ~TMicrosPairs() {
        // Each listener before its adapter: it delivers to the adapter.
        for (std::size_t index = 0; index < FAdaptersMicros.size(); ++index) {
            FListerensMicros[index].reset();
            FAdaptersMicros[index].reset();
        }
    }

    void Close() const {
        for (const auto& adapter : FAdaptersMicros)
            adapter->Close();
    }

    std::vector<std::unique_ptr<TAdapterMicros>> FAdaptersMicros;
    std::vector<std::unique_ptr<TMicrosListener>> FListerensMicros;
};

// FRetiredMicrosContext is the timer context used by RetireMicrosPairs. Qt drops a pending
// single-shot whose context object has been destroyed, so the clear never runs on destroyed ports.
TPOSPorts::TPOSPorts(TMicrosWiring wireMicros, TDeliveryGate gateNewpos6)
    : FMicrosPairs(std::make_unique<TMicrosPairs>()),
      FRetiredMicrosContext(std::make_unique<QObject>()),
      FWireMicros(std::move(wireMicros)),
      FGateNewpos6(std::move(gateNewpos6)) {
    for (auto& adapter : FQovAdapters) {
        // The adapter takes ownership of its listener; NPListener reaches it through Listener().
        adapter = std::make_unique<TAdapterQov>();
        adapter->SetListener(std::make_unique<TListener>());
    }
    for (auto& slot : FNewpos6Slots)
        slot = std::make_unique<TNewpos6Slot>();
    for (auto& slot : FGenericSlots)
        slot = std::make_unique<TGenericSlot>();
}

// Defined here because the slot and pair types are complete only in this file, and std::unique_ptr
// needs a complete type to delete.
TPOSPorts::~TPOSPorts() = default;

TAdapterNewpos6& TPOSPorts::AdapterNewpos6(std::size_t slot) const {
    // at() throws std::out_of_range for a slot of 3 or more.
    return FNewpos6Slots.at(slot)->Adapter;
}

TXMLTCPListener& TPOSPorts::Newpos6Listener(std::size_t slot) const {
    return FNewpos6Slots.at(slot)->Listener;
}

TAdapterGenericPOS& TPOSPorts::AdapterGeneric(std::size_t slot) const {
    return FGenericSlots.at(slot)->Adapter;
}

TXMLTCPListener& TPOSPorts::GenericListener(std::size_t slot) const {
    return FGenericSlots.at(slot)->Listener;
}

TAdapterQov& TPOSPorts::AdapterQov(std::size_t slot) const {
    return *FQovAdapters.at(slot);
}

TListener& TPOSPorts::NPListener(std::size_t slot) const {
    return *FQovAdapters.at(slot)->Listener();
}

std::size_t TPOSPorts::MicrosPairCount() const {
    return FMicrosPairs->FAdaptersMicros.size();
}

TAdapterMicros& TPOSPorts::AdapterMicros(std::size_t index) const {
    // Pairs are rebuilt on every load. A reference taken before ResetPOSDefinition refers to a
    // retired pair, which is freed once the event loop runs.
    return *FMicrosPairs->FAdaptersMicros.at(index);
}

TMicrosListener& TPOSPorts::MicrosListener(std::size_t index) const {
    return *FMicrosPairs->FListerensMicros.at(index);
}

// The MICROS pairs do not receive the logger here.
void TPOSPorts::SetMyDebugClass(TDebugClass* Value) {
    FMyDebug = Value;
    for (const auto& adapter : FQovAdapters)
        adapter->Listener()->SetMyDebugClass(Value);
    for (const auto& adapter : FQovAdapters)
        adapter->MyDebug = Value;
    for (const auto& slot : FNewpos6Slots) {
        slot->Adapter.MyDebug = Value;
        slot->Listener.MyDebug = Value;
    }
    for (const auto& slot : FGenericSlots)
        slot->Listener.MyDebug = Value;
}

void TPOSPorts::ResetPOSDefinition() {
    // Only the stored copies return to their defaults. The values that an earlier
    // ApplyPOSDefinition pushed onto the NewPOS 3 adapters stay on them.
    FListenerCheckInterval = DefaultListenerCheckInterval;
    FNewpos3RecallStartEvents = DefaultNewpos3RecallStartEvents;
    FNewpos3RecallStopEvents = DefaultNewpos3RecallStopEvents;
    FPOSDefinition.reset();
    RetireMicrosPairs();
}

// A cancel or an order end runs the minute handler, whose day-change reload lands here from
// inside the handling of a MICROS line: the pair handling it must outlive that call.
void TPOSPorts::RetireMicrosPairs() {
    // With no pairs, no timer is queued.
    if (FMicrosPairs->FAdaptersMicros.empty())
        return;
    // The pairs are closed now, but freed only later.
    FMicrosPairs->Close();
    // Swaps in an empty set, so ApplyPOSDefinition starts appending from index 0.
    FRetiredMicrosPairs.push_back(std::exchange(FMicrosPairs, std::make_unique<TMicrosPairs>()));
    // Clears every retired set queued up to that point, including those of several reloads that
    // happen before the event loop runs.
    QTimer::singleShot(0, FRetiredMicrosContext.get(), [this] { FRetiredMicrosPairs.clear(); });
}

void TPOSPorts::ApplyPOSDefinition(TPOSDefinition definition) {
    // Without a NewPOS block, the recall lists and the interval keep the values that
    // ResetPOSDefinition set.
    if (definition.NewPOS) {
        FNewpos3RecallStartEvents = definition.NewPOS->RecallStartEvents;
        FNewpos3RecallStopEvents = definition.NewPOS->RecallStopEvents;
        FListenerCheckInterval = definition.NewPOS->CheckInterval;
        for (const auto& adapter : FQovAdapters) {
            adapter->exceptioneventsstart = FNewpos3RecallStartEvents;
            adapter->exceptioneventsstop = FNewpos3RecallStopEvents;
            // Reads the ZUVType global: the recall filter is active only when ZUVType is 1.
            adapter->exceptioneventsactive = ZUVType == 1;
            adapter->Listener()->SetCheckInterval(FListenerCheckInterval);
            adapter->SetUseUTF8Decode(definition.NewPOS->UseUTF8Decode);
            if (definition.NewPOS->Price) {
                adapter->SetDecimalDivisor(definition.NewPOS->Price->Divisor);
                adapter->SetDecimalCount(definition.NewPOS->Price->Decimals);
            }
        }
    }
    if (definition.Micros) {
        // One pair per register, in order, so pair i matches FXMLRegisterMicros[i] when
        // SetZVDevices reads it.
        for (std::size_t index = 0; index < definition.Micros->FXMLRegisterMicros.size(); ++index) {
            auto listener = std::make_unique<TMicrosListener>();
            auto adapter = std::make_unique<TAdapterMicros>();
            adapter->SetListener(listener.get());
            // The adapter is wired before it is stored. Without FWireMicros its events are left
            // unbound.
            if (FWireMicros)
                FWireMicros(*adapter);
            FMicrosPairs->FListerensMicros.push_back(std::move(listener));
            FMicrosPairs->FAdaptersMicros.push_back(std::move(adapter));
        }
        if (definition.Micros->Price) {
            for (const auto& adapter : FMicrosPairs->FAdaptersMicros) {
                adapter->SetDecimalDivisor(definition.Micros->Price->Divisor);
                adapter->SetDecimalCount(definition.Micros->Price->Decimals);
            }
        }
    }
    // The price is set on all three slots, including those that the definition gives no register.
    if (definition.Newpos6 && definition.Newpos6->Price) {
        for (const auto& slot : FNewpos6Slots) {
            slot->Adapter.SetDecimalDivisor(definition.Newpos6->Price->Divisor);
            slot->Adapter.SetDecimalCount(definition.Newpos6->Price->Decimals);
        }
    }
    if (definition.GenericPOS && definition.GenericPOS->Price) {
        for (const auto& slot : FGenericSlots) {
            slot->Adapter.SetDecimalDivisor(definition.GenericPOS->Price->Divisor);
            slot->Adapter.SetDecimalCount(definition.GenericPOS->Price->Decimals);
        }
    }
    // The global values change only when some family has a Price. A load with no Price keeps the
    // previous load's divisor, for example 100.
    if (const std::optional<TPriceDefinition> price = definition.LastPrice()) {
        FCurrent_GlobalDecimalDivisor = price->Divisor;
        FCurrent_GlobalDecimalCount = price->Decimals;
    }
    // Stored last, after its values have been pushed. SetZVDevices and HasRegisterDescriptor read
    // it from here.
    FPOSDefinition = std::move(definition);
}

bool TPOSPorts::HasRegisterDescriptor() const {
    return FPOSDefinition && FPOSDefinition->HasRegisterDescriptor();
}

// A register without command or resource stays closed.
void TPOSPorts::OpenNewpos3Slot(std::size_t slot) {
    // Called only from SetZVDevices, with slots 0 to 2.
    TAdapterQov& adapter = *FQovAdapters[slot];
    TListener& listener = *adapter.Listener();
    adapter.Close();
    // Lets the reference below bind to an empty optional when there is no NewPOS block.
    const std::optional<TNewPOSRegisterDescriptor> none;
    const std::optional<TNewPOSRegisterDescriptor>& descriptor =
        FPOSDefinition && FPOSDefinition->NewPOS
            ? FPOSDefinition->NewPOS->XMLRegisterDescriptor[slot]
            : none;
    // Set even when the slot stays closed, so an inactive slot's listener holds 0 and an empty
    // resource.
    listener.SetCommand(descriptor ? descriptor->Command : 0);
    listener.SetResourceHosted(descriptor ? descriptor->Resource : std::string());
    // Both are required: Command 5 with an empty Resource logs the inactive line.
    if (listener.Command() != 0 && !listener.ResourceHosted().empty()) {
        listener.SetMultiCastAddr(descriptor->MultiCastAddress);
        listener.SetMultiCastPort(descriptor->MultiCastPort);
        adapter.Open();
        char line[512];
        // snprintf truncates the line to 511 characters.
        std::snprintf(line, sizeof line, " Initializing %s adapter on  %s:%u  cmd :%s - %u ...",
                      Newpos3SlotNames[slot], listener.MultiCastAddr().c_str(),
                      static_cast<unsigned>(listener.MultiCastPort()),
                      listener.ResourceHosted().c_str(), static_cast<unsigned>(listener.Command()));
        DebugLog(line, 2);
    } else {
        DebugLog(Newpos3InactiveLines[slot], 2);
    }
    // The adapter's last error is logged in both cases, at level 1 for the third slot and level 2
    // for the others.
    DebugLog(adapter.LastErrorMessage, slot == 2 ? 1 : 2);
}

void TPOSPorts::SetZVDevices() {
    for (std::size_t slot = 0; slot < POSSlotCount; ++slot)
        OpenNewpos3Slot(slot);
    for (std::size_t index = 0; index < MicrosPairCount(); ++index) {
        TAdapterMicros& adapter = AdapterMicros(index);
        adapter.Close();
        // A pair with no matching descriptor stays closed with cumulating on.
        adapter.SetCumulateRequired(true);
        if (!FPOSDefinition || !FPOSDefinition->Micros ||
            index >= FPOSDefinition->Micros->FXMLRegisterMicros.size())
            continue;
        const TMicrosRegisterDescriptor& descriptor =
            FPOSDefinition->Micros->FXMLRegisterMicros[index];
        adapter.SetCumulateRequired(descriptor.CumulateRequired);
        adapter.SetUseMicrosTotal(descriptor.UseMicrosTotal);
        adapter.Open(descriptor.Port);
    }
    for (std::size_t slot = 0; slot < POSSlotCount; ++slot) {
        TAdapterNewpos6& adapter = FNewpos6Slots[slot]->Adapter;
        adapter.Close();
        if (!FPOSDefinition || !FPOSDefinition->Newpos6)
            continue;
        // A slot with no register element stays closed, and its handler is not wrapped.
        if (const auto& descriptor = FPOSDefinition->Newpos6->XMLNewpos6RegisterDescriptor[slot]) {
            adapter.Open(descriptor->Port, descriptor->ListenerType);
            // Wraps the handler the listener holds at this point, after Open.
            GateNewpos6Deliveries(FNewpos6Slots[slot]->Listener);
        }
    }
    for (std::size_t slot = 0; slot < POSSlotCount; ++slot) {
        TAdapterGenericPOS& adapter = FGenericSlots[slot]->Adapter;
        adapter.Close();
        if (!FPOSDefinition || !FPOSDefinition->GenericPOS)
            continue;
        if (const auto& descriptor = FPOSDefinition->GenericPOS->XMLGenericRegisterDescriptor[slot])
            adapter.Open(descriptor->Port);
    }
    // Checked before the definition, so an existing receiver is kept even when a later definition
    // names none or names another port.
    if (!FNP6ZipServer && FPOSDefinition && FPOSDefinition->Newpos6 &&
        FPOSDefinition->Newpos6->XMLNp6ZipServer) {
        FNP6ZipServer = std::make_unique<TZipListenerNP6>();
        FNP6ZipServer->OpenZipChannel(FPOSDefinition->Newpos6->XMLNp6ZipServer->Port);
    }
}

void TPOSPorts::GateNewpos6Deliveries(TXMLTCPListener& listener) const {
    // Without a gate, or without a bound handler, deliveries go straight to the adapter.
    if (!FGateNewpos6 || !listener.OnNewXML)
        return;
    // The handler belongs to the listener, which is alive whenever it calls it.
    listener.OnNewXML = [gate = FGateNewpos6, deliver = listener.OnNewXML, &listener](
                            void* sender, const TXmlDocument& document,
                            const std::string& remoteIP) {
        // The listener's document is its own; a held delivery keeps a copy.
        TXmlDocument copy = MyCoDOMDocument::Create();
        // ImportNode with true copies the whole subtree of the root into the new document.
        copy.AsNode().AppendChild(copy.ImportNode(document.DocumentElement(), true));
        gate([deliver, sender, copy, remoteIP] { deliver(sender, copy, remoteIP); },
             listener.XMLMessage().size());
    };
}

// FMyDebug may be null, and then nothing is written.
void TPOSPorts::DebugLog(const std::string& text, std::int32_t level) const {
    if (FMyDebug != nullptr)
        FMyDebug->DebugLog(text, level);
}

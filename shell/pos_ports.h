#pragma once

// The display's POS register ports. Owns the fixed NewPOS 3, NewPOS 6 and generic slots (a
// listener and the adapter it feeds, made once and only closed and reopened by every skin load)
// and the MICROS pairs that each skin load makes anew, keeps the register descriptors of the POS
// definition that the last skin load read, and opens the ports that definition names.
//
// How the screen controller uses it (GUI thread only):
//   at construction:   FPOSPorts = std::make_unique<TPOSPorts>(wiring of a MICROS adapter);
//                      wire each AdapterNewpos6(slot)'s and AdapterGeneric(slot)'s events
//                      to the order handlers;
//   SetMyDebugClass:   FPOSPorts->SetMyDebugClass(MyDebug);
//   each skin load:    FPOSPorts->ResetPOSDefinition();                       (with the resets)
//                      if (auto pos = LoadPOSDefinition(skinRoot, ZUV_ID, MyDebug)) {
//                          order engine's itemshiddingpolicy := pos->ItemsHidingPolicy;
//                          FPOSPorts->ApplyPOSDefinition(std::move(*pos));
//                      }
//                      ...
//                      if (FPOSPorts->HasRegisterDescriptor()) FPOSPorts->SetZVDevices();
//                      else log "No Descriptor device created." under "ZuvDebug_";
//   destruction:       FPOSPorts.reset() closes every port before the order handlers go.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pos_definition.h"

class QObject;
class TAdapterGenericPOS;
class TAdapterMicros;
class TAdapterNewpos6;
class TAdapterQov;
class TDebugClass;
class TListener;
class TMicrosListener;
class TXMLTCPListener;
class TZipListenerNP6;

class TPOSPorts {
  public:
    // Wires the events of a MICROS adapter that a skin load made.
    using TMicrosWiring = std::function<void(TAdapterMicros&)>;
    // Runs a delivery now or holds it to run later, in arrival order; heldBytes is what the
    // delivery keeps while it is held.
    using TDeliveryGate =
        std::function<void(std::function<void()> delivery, std::size_t heldBytes)>;

    // The three NewPOS 3 slots, then the three NewPOS 6 slots, then the three generic ones,
    // closed; no MICROS pair. Each message that an opened NewPOS 6 listener delivers to its
    // adapter passes gateNewpos6 (when given) with a copy of its document, counted as the
    // length of the message's text: the adapter rewrites the choices files that a running web
    // module may read.
    explicit TPOSPorts(TMicrosWiring wireMicros = {}, TDeliveryGate gateNewpos6 = {});
    // Frees the NewPOS 3 adapters (each with its listener) first, then the MICROS pairs, then
    // each NewPOS 6 listener before its adapter, then the generic slots in the same way.
    ~TPOSPorts();
    TPOSPorts(const TPOSPorts&) = delete;
    TPOSPorts& operator=(const TPOSPorts&) = delete;

    // slot: 0 first, 1 secondary, 2 third (below POSSlotCount).
    TAdapterNewpos6& AdapterNewpos6(std::size_t slot) const;
    TXMLTCPListener& Newpos6Listener(std::size_t slot) const;
    TAdapterGenericPOS& AdapterGeneric(std::size_t slot) const;
    TXMLTCPListener& GenericListener(std::size_t slot) const;
    TAdapterQov& AdapterQov(std::size_t slot) const;
    // The listener the NewPOS 3 adapter of the slot owns.
    TListener& NPListener(std::size_t slot) const;
    // The MICROS pairs of the last skin load, one per register in document order.
    std::size_t MicrosPairCount() const;
    TAdapterMicros& AdapterMicros(std::size_t index) const;
    TMicrosListener& MicrosListener(std::size_t index) const;

    // Keeps the logger (not owned, may be null) for the lines of SetZVDevices and hands it to
    // the NewPOS 3 listeners, the NewPOS 3 adapters, then the NewPOS 6 adapters and listeners,
    // then the generic listeners; the generic adapters log without it.
    void SetMyDebugClass(TDebugClass* Value);

    // The start of every skin load: the NewPOS 3 values go back to their defaults, every
    // register descriptor is released and every MICROS pair is closed and dropped. A pair may be
    // handling the line that led to this load: it is freed once control is back in the event
    // loop. The other ports stay as they are until SetZVDevices.
    void ResetPOSDefinition();
    // Keeps the definition's descriptors and applies its values: the NewPOS 3 recall lists (with
    // the recall filter on exactly for a display of type 1), check interval, name decoding and
    // price on the NewPOS 3 adapters and listeners, a wired MICROS pair per MICROS register with
    // the MICROS price, the NewPOS 6 price on the three NewPOS 6 adapters, the generic price on
    // the three generic adapters, and the last price read as the global one. What the definition
    // lacks stays as it was.
    void ApplyPOSDefinition(TPOSDefinition definition);
    // The definition applied since the last reset; none after a reset.
    const std::optional<TPOSDefinition>& POSDefinition() const { return FPOSDefinition; }
    // The definition applied since the last reset names a register.
    bool HasRegisterDescriptor() const;

    // Closes every NewPOS 3 slot and reopens those whose descriptor names a command and a
    // resource, logging each slot's outcome. Then closes every MICROS pair and reopens it with
    // its register's settings and port; closes every NewPOS 6 slot and reopens those with a
    // descriptor, on its port and framing; then the same for the generic slots.
    // A port that cannot be opened is logged by its listener; the other slots still open. Then,
    // the first time a definition names an image-archive receiver, creates the file receiver
    // and opens it on that port; later calls leave it as it is.
    void SetZVDevices();

    // The NewPOS 6 file receiver; null until SetZVDevices made it.
    TZipListenerNP6* NP6ZipServer() const { return FNP6ZipServer.get(); }

    std::int32_t ListenerCheckInterval() const { return FListenerCheckInterval; }
    const std::string& Newpos3RecallStartEvents() const { return FNewpos3RecallStartEvents; }
    const std::string& Newpos3RecallStopEvents() const { return FNewpos3RecallStopEvents; }
    // Of the last Price read while the program runs; 0 until one is read.
    double Current_GlobalDecimalDivisor() const { return FCurrent_GlobalDecimalDivisor; }
    std::int32_t Current_GlobalDecimalCount() const { return FCurrent_GlobalDecimalCount; }

  private:
    struct TNewpos6Slot;
    struct TGenericSlot;
    struct TMicrosPairs;

    void OpenNewpos3Slot(std::size_t slot);
    // Puts the gate between the listener and the handler that its adapter bound.
    void GateNewpos6Deliveries(TXMLTCPListener& listener) const;
    void DebugLog(const std::string& text, std::int32_t level) const;
    void RetireMicrosPairs();

    // Declared before the NewPOS 6 slots so that they go after them.
    std::array<std::unique_ptr<TGenericSlot>, POSSlotCount> FGenericSlots;
    std::array<std::unique_ptr<TNewpos6Slot>, POSSlotCount> FNewpos6Slots;
    // Declared after the NewPOS 6 slots so that they go first.
    std::unique_ptr<TMicrosPairs> FMicrosPairs;
    // The pairs of earlier loads, closed, until control is back in the event loop; the
    // context ends that wait when the ports go first.
    std::vector<std::unique_ptr<TMicrosPairs>> FRetiredMicrosPairs;
    std::unique_ptr<QObject> FRetiredMicrosContext;
    TMicrosWiring FWireMicros;
    TDeliveryGate FGateNewpos6;
    std::unique_ptr<TZipListenerNP6> FNP6ZipServer;
    // Declared after the NewPOS 6 slots so that they go first.
    std::array<std::unique_ptr<TAdapterQov>, POSSlotCount> FQovAdapters;
    TDebugClass* FMyDebug = nullptr;
    std::optional<TPOSDefinition> FPOSDefinition;
    std::int32_t FListenerCheckInterval = DefaultListenerCheckInterval;
    std::string FNewpos3RecallStartEvents{DefaultNewpos3RecallStartEvents};
    std::string FNewpos3RecallStopEvents{DefaultNewpos3RecallStopEvents};
    double FCurrent_GlobalDecimalDivisor = 0.0;
    std::int32_t FCurrent_GlobalDecimalCount = 0;
};

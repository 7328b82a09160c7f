#pragma once

// The POS definition: which registers the display listens to, on which ports, and how their
// amounts are written. It is a POS element that every skin load looks for in
// "data\posadaptors.xml", then in this display's entry of "pnlref.xml" (version 2 and above),
// then in the skin. Reading it gives one descriptor per register the definition names; a
// register it does not name has no descriptor and its port stays closed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "amount_text.h"
#include "pelk_types.h"
#include "xml_document.h"

class TDebugClass;

// Registers of each fixed family: first, secondary, third.
constexpr std::size_t POSSlotCount = 3;

// The values every skin load starts from for the NewPOS 3 registers.
constexpr std::int32_t DefaultListenerCheckInterval = 500;
inline constexpr std::string_view DefaultNewpos3RecallStartEvents = "0";
inline constexpr std::string_view DefaultNewpos3RecallStopEvents = "6,46,47";

// A Price element: how a register family's integer amounts become amount texts. A divisor of
// 0 or one that is not finite, and decimals outside 0 to 9, give the defaults, so no adapter
// divides by zero or formats garbage.
struct TPriceDefinition {
    double Divisor = DefaultDecimalDivisor;
    std::int32_t Decimals = DefaultDecimalCount;

    bool operator==(const TPriceDefinition&) const = default;
};

struct TNewPOSRegisterDescriptor {
    // 0 leaves the register inactive, and so does an empty Resource.
    std::int32_t Command = 0;
    std::string Resource;
    std::string MultiCastAddress = "231.0.0.233";
    std::int32_t MultiCastPort = 6666;

    bool operator==(const TNewPOSRegisterDescriptor&) const = default;
};

struct TMicrosRegisterDescriptor {
    std::int32_t Port = 2100;
    // Only the text "0" turns cumulating off.
    bool CumulateRequired = true;
    bool UseMicrosTotal = false;

    bool operator==(const TMicrosRegisterDescriptor&) const = default;
};

struct TNewpos6RegisterDescriptor {
    std::int32_t Port = 0;
    // ltNewpos6Extended for the Type "ExtendedInfo", ltNewpos6 otherwise.
    EnumListenerType ListenerType = ltNewpos6;

    bool operator==(const TNewpos6RegisterDescriptor&) const = default;
};

struct TGenericRegisterDescriptor {
    std::int32_t Port = 0;

    bool operator==(const TGenericRegisterDescriptor&) const = default;
};

struct TImagesArchiveReceiverDescriptor {
    std::int32_t Port = 2400;

    bool operator==(const TImagesArchiveReceiverDescriptor&) const = default;
};

// Index 0 is the first register, 1 the secondary, 2 the third.
template <typename Descriptor>
using TSlotDescriptors = std::array<std::optional<Descriptor>, POSSlotCount>;

struct TNewPOSDefinition {
    std::string RecallStartEvents{DefaultNewpos3RecallStartEvents};
    std::string RecallStopEvents{DefaultNewpos3RecallStopEvents};
    // Milliseconds; below 50 gives the default.
    std::int32_t CheckInterval = DefaultListenerCheckInterval;
    bool UseUTF8Decode = true;
    TSlotDescriptors<TNewPOSRegisterDescriptor> XMLRegisterDescriptor;
    std::optional<TPriceDefinition> Price;
};

struct TMicrosDefinition {
    // One per register, in document order.
    std::vector<TMicrosRegisterDescriptor> FXMLRegisterMicros;
    std::optional<TPriceDefinition> Price;
};

struct TNewpos6Definition {
    TSlotDescriptors<TNewpos6RegisterDescriptor> XMLNewpos6RegisterDescriptor;
    std::optional<TImagesArchiveReceiverDescriptor> XMLNp6ZipServer;
    std::optional<TPriceDefinition> Price;
};

struct TGenericPOSDefinition {
    TSlotDescriptors<TGenericRegisterDescriptor> XMLGenericRegisterDescriptor;
    std::optional<TPriceDefinition> Price;
};

struct TPOSDefinition {
    // The POS element read; it keeps the document it came from alive.
    TXmlNode Node;
    // 0 to 2; anything else gives 0.
    std::int32_t ItemsHidingPolicy = 0;
    std::optional<TNewPOSDefinition> NewPOS;
    std::optional<TMicrosDefinition> Micros;
    std::optional<TNewpos6Definition> Newpos6;
    std::optional<TGenericPOSDefinition> GenericPOS;

    // The Price that sets Current_GlobalDecimalDivisor and Current_GlobalDecimalCount: the
    // last one in the order NewPOS, Micros, Newpos6, GenericPOS; none when no family has one.
    std::optional<TPriceDefinition> LastPrice() const;
    // A NewPOS 3, MICROS, NewPOS 6 or generic register is named (the image-archive receiver
    // does not count).
    bool HasRegisterDescriptor() const;
};

// The divisor and decimals of a Price element. The divisor text takes "." or "," as its
// decimal separator.
TPriceDefinition ReadPriceDefinition(const TXmlNode& price);

// The POS element that this display uses: the root of the program folder's
// "data\posadaptors.xml" when that root is named POS, else the POS child of this display's ZUV
// entry in the loaded "pnlref.xml" (version 2 and above), else the POS child of the skin root.
// Null when none of them gives one. Its source lines go to debug at level 1; debug may be null.
TXmlNode FindPOSDefinition(const TXmlNode& skinRoot, std::int32_t zuvId, TDebugClass* debug);

// Reads a POS element; the blocks it lacks stay absent.
TPOSDefinition ReadPOSDefinition(const TXmlNode& pos);

// FindPOSDefinition, then ReadPOSDefinition. Without a definition it logs
// "CRITICAL !!! - There is no POS node defined" at level 0 and gives none.
std::optional<TPOSDefinition> LoadPOSDefinition(const TXmlNode& skinRoot, std::int32_t zuvId,
                                                TDebugClass* debug);

/*
 * Finds the POS element that a display uses and reads it into a TPOSDefinition whose NewPOS,
 * Micros, Newpos6 and GenericPOS blocks are each optional. FindPOSDefinition tries three sources
 * in a fixed order and takes the first that gives a node. ReadPOSDefinition hands each family
 * child present to its reader through ReadFamily. The NewPOS, Newpos6 and generic readers fill
 * three fixed slots through ReadSlots, MICROS fills a vector, and each family reads an optional
 * Price through ReadPriceDefinition. The helpers keep no state of their own; the panel reference
 * step reads PnlRefDocument and PnlRefVersion, which this code never sets.
 */
#include "pos_definition.h"

#include <charconv>
#include <string>
#include <system_error>

#include "debug_class.h"
#include "paths.h"
#include "register_filters.h"
#include "text_case.h"
#include "text_utils.h"
#include "xml_dom_version.h"
#include "xml_helpers.h"

namespace {

// Joined to ProgramFolder() by ResolvePath in FindOverrideFileDefinition.
constexpr std::string_view POSOverrideFile = "data\\posadaptors.xml";
// Index i is the element read into slot i, so a "RegisterThird" child fills slot 2.
constexpr std::array<std::string_view, POSSlotCount> SlotElementNames = {
    "Register", "RegisterSecondary", "RegisterThird"};
// Compared in ReadNewPOS: a CheckInterval of 40 becomes 500, while 50 is kept.
constexpr std::int32_t MinListenerCheckInterval = 50;
// The default port is this plus the slot when a register has no Port: Register gets 2200 and
// RegisterThird gets 2202.
constexpr std::int32_t FirstNewpos6Port = 2200;
// The same scheme for generic registers: 2300, 2301 and 2302.
constexpr std::int32_t FirstGenericPort = 2300;
// Debug levels of the integer form, which gates on the mode itself (a negative mode writes
// neither line).
constexpr int SourceLogLevel = 1;
constexpr int MissingDefinitionLogLevel = 0;

// The attribute name is matched without regard to case, and defaultValue is returned when the
// attribute is absent.
std::string Attribute(const TXmlNode& node, std::string_view name, std::string_view defaultValue) {
    return GetAttributeValueFromNodeCaseUnsensitive(node, name, defaultValue);
}

// The logger handed down from LoadPOSDefinition may be null, so every log line goes through this
// check.
void DebugLog(TDebugClass* debug, std::string_view text, int level) {
    if (debug != nullptr)
        debug->DebugLog(text, level);
}

// A decimal number with "." or "," as its separator, blanks around it allowed; the default
// for anything else.
double StrToDecimalDivisor(std::string_view text) {
    // Trim is needed because from_chars accepts no blanks. " 2,5 " becomes "2.5", which gives 2.5.
    // "1.000,5" holds both separators and gives the default.
    std::string number(Trim(text));
    if (const std::size_t comma = number.find(','); comma != std::string::npos) {
        if (number.find('.') != std::string::npos)
            return DefaultDecimalDivisor;
        // Only the first comma is replaced. "1,000,5" becomes "1.000,5", and from_chars then stops
        // at the second comma, so the end check below gives the default.
        number[comma] = '.';
    }
    std::string_view digits = number;
    // std::from_chars does not accept a leading '+', so "+100" would fail without this step. A '-'
    // is left in place and parsed.
    if (digits.starts_with('+'))
        digits.remove_prefix(1);
    double value = 0.0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // An empty text, or trailing text as in "100x", fails here.
    if (error != std::errc{} || end != digits.data() + digits.size())
        return DefaultDecimalDivisor;
    // Every parsed value, including 0, passes through EffectiveDecimalDivisor.
    return EffectiveDecimalDivisor(value);
}

// An absent Price leaves the family's Price empty, and LastPrice skips empty Prices.
std::optional<TPriceDefinition> ReadPrice(const TXmlNode& family) {
    if (const TXmlNode price = FindChildNode(family, "Price"))
        return ReadPriceDefinition(price);
    return std::nullopt;
}

// Each slot's child read by readSlot(element, slot index), absent children left empty.
template <typename Descriptor, typename ReadSlot>
TSlotDescriptors<Descriptor> ReadSlots(const TXmlNode& family, ReadSlot readSlot) {
    TSlotDescriptors<Descriptor> slots;
    for (std::size_t slot = 0; slot < POSSlotCount; ++slot) {
        // A slot whose element is missing keeps its empty optional.
        if (const TXmlNode element = FindChildNode(family, SlotElementNames[slot]))
            slots[slot] = readSlot(element, static_cast<std::int32_t>(slot));
    }
    return slots;
}

// The slot is not used; the parameter only matches the call that ReadSlots makes. Each default
// comes from the new descriptor, so a missing attribute keeps the struct's value. A missing
// Resource gives an empty text, which keeps the register inactive.
TNewPOSRegisterDescriptor ReadNewPOSRegister(const TXmlNode& element, std::int32_t) {
    TNewPOSRegisterDescriptor descriptor;
    descriptor.Command = GetAttributeInt(element, "Command", descriptor.Command);
    descriptor.Resource = Attribute(element, "Resource", "");
    descriptor.MultiCastAddress =
        Attribute(element, "MultiCastAddress", descriptor.MultiCastAddress);
    descriptor.MultiCastPort = GetAttributeInt(element, "MultiCastPort", descriptor.MultiCastPort);
    return descriptor;
}

TNewPOSDefinition ReadNewPOS(const TXmlNode& element) {
    TNewPOSDefinition newPOS;
    newPOS.RecallStartEvents = Attribute(element, "RecallStartEvents", newPOS.RecallStartEvents);
    newPOS.RecallStopEvents = Attribute(element, "RecallStopEvents", newPOS.RecallStopEvents);
    const std::int32_t checkInterval =
        GetAttributeInt(element, "CheckInterval", DefaultListenerCheckInterval);
    newPOS.CheckInterval =
        checkInterval < MinListenerCheckInterval ? DefaultListenerCheckInterval : checkInterval;
    // Any nonzero integer turns decoding on, and so does a missing attribute, whose default is 1.
    newPOS.UseUTF8Decode = GetAttributeInt(element, "UseUTF8Decode", 1) != 0;
    newPOS.XMLRegisterDescriptor =
        ReadSlots<TNewPOSRegisterDescriptor>(element, ReadNewPOSRegister);
    newPOS.Price = ReadPrice(element);
    return newPOS;
}

TMicrosRegisterDescriptor ReadMicrosRegister(const TXmlNode& element) {
    TMicrosRegisterDescriptor descriptor;
    descriptor.Port = GetAttributeInt(element, "Port", descriptor.Port);
    // A missing Cumulate gives "", which is not "0", so cumulating stays on. UseMicrosTotal is on
    // only for exactly "1".
    descriptor.CumulateRequired = Attribute(element, "Cumulate", "") != "0";
    descriptor.UseMicrosTotal = Attribute(element, "UseMicrosTotal", "0") == "1";
    return descriptor;
}

TMicrosDefinition ReadMicros(const TXmlNode& element) {
    TMicrosDefinition micros;
    // Every element child whose name starts with "Register" adds one descriptor, in document
    // order. MICROS is not limited to three slots.
    for (const TXmlNode& child : GetElementChildNodes(element)) {
        if (child.NodeType() == TXmlNodeType::Element && StartsText("Register", child.NodeName()))
            micros.FXMLRegisterMicros.push_back(ReadMicrosRegister(child));
    }
    micros.Price = ReadPrice(element);
    return micros;
}

TNewpos6RegisterDescriptor ReadNewpos6Register(const TXmlNode& element, std::int32_t slot) {
    TNewpos6RegisterDescriptor descriptor;
    descriptor.Port = GetAttributeInt(element, "Port", FirstNewpos6Port + slot);
    // A missing Type falls back to "none", which gives ltNewpos6.
    descriptor.ListenerType = SameText(Attribute(element, "Type", "none"), "ExtendedInfo")
                                  ? ltNewpos6Extended
                                  : ltNewpos6;
    return descriptor;
}

TNewpos6Definition ReadNewpos6(const TXmlNode& element) {
    TNewpos6Definition newpos6;
    newpos6.XMLNewpos6RegisterDescriptor =
        ReadSlots<TNewpos6RegisterDescriptor>(element, ReadNewpos6Register);
    // The receiver exists only when this child is present; its Port defaults to 2400 from the
    // struct.
    if (const TXmlNode receiver = FindChildNode(element, "ImagesArchiveReceiver")) {
        TImagesArchiveReceiverDescriptor descriptor;
        descriptor.Port = GetAttributeInt(receiver, "Port", descriptor.Port);
        newpos6.XMLNp6ZipServer = descriptor;
    }
    newpos6.Price = ReadPrice(element);
    return newpos6;
}

TGenericRegisterDescriptor ReadGenericRegister(const TXmlNode& element, std::int32_t slot) {
    return {GetAttributeInt(element, "Port", FirstGenericPort + slot)};
}

TGenericPOSDefinition ReadGenericPOS(const TXmlNode& element) {
    TGenericPOSDefinition generic;
    generic.XMLGenericRegisterDescriptor =
        ReadSlots<TGenericRegisterDescriptor>(element, ReadGenericRegister);
    generic.Price = ReadPrice(element);
    return generic;
}

// A missing family child gives nullopt. A present but empty child still gives a block that holds
// only defaults.
template <typename Family, typename Read>
std::optional<Family> ReadFamily(const TXmlNode& pos, std::string_view name, Read read) {
    if (const TXmlNode element = FindChildNode(pos, name))
        return read(element);
    return std::nullopt;
}

// Any filled slot counts. A NewPOS register with Command 0 counts here, even though
// OpenNewpos3Slot keeps it closed.
template <typename Descriptor>
bool HasAny(const TSlotDescriptors<Descriptor>& slots) {
    for (const auto& slot : slots) {
        if (slot)
            return true;
    }
    return false;
}

// Gives a null node when the file is missing, fails to load, or has a root not named POS. Only the
// load failure writes a log line.
TXmlNode FindOverrideFileDefinition(TDebugClass* debug) {
    const std::string fileName = ResolvePath(ProgramFolder(), POSOverrideFile);
    if (!FileExists(fileName))
        return {};
    TXmlDocument document = MyCoDOMDocument::Create();
    std::string errorText;
    if (LoadXMLDocument(fileName, document, errorText) != 0) {
        DebugLog(debug,
                 "ERROR - The attempt to load POS override file has failed because of the error:" +
                     errorText,
                 SourceLogLevel);
        return {};
    }
    const TXmlNode root = document.DocumentElement();
    // A root with another name falls through to the pnlref step without any log line.
    if (!root || !SameText(root.NodeName(), "POS"))
        return {};
    DebugLog(debug, "POS definition overriden from file:" + fileName, SourceLogLevel);
    return root;
}

TXmlNode FindPanelReferenceDefinition(std::int32_t zuvId, TDebugClass* debug) {
    // Skipped when no pnlref document is loaded or its version is below 2.
    if (!PnlRefDocument || PnlRefVersion < 2)
        return {};
    const TXmlNode display =
        FindChildByAttribute(PnlRefDocument.DocumentElement(), "ZUV", "ID", std::to_string(zuvId));
    if (!display)
        return {};
    // Written as soon as the ZUV entry matches, even if that entry has no POS child. In that case
    // a null node is returned and FindPOSDefinition goes on to the skin.
    DebugLog(debug, "POS definition overriden from pnlref.xml", SourceLogLevel);
    return FindChildNode(display, "POS");
}

}  // namespace

std::optional<TPriceDefinition> TPOSDefinition::LastPrice() const {
    std::optional<TPriceDefinition> last;
    // Later families overwrite earlier ones: if NewPOS and Newpos6 both have a Price, Newpos6's is
    // returned.
    for (const std::optional<TPriceDefinition>* price :
         {NewPOS ? &NewPOS->Price : nullptr, Micros ? &Micros->Price : nullptr,
          Newpos6 ? &Newpos6->Price : nullptr, GenericPOS ? &GenericPOS->Price : nullptr}) {
        if (price != nullptr && *price)
            last = *price;
    }
    return last;
}

bool TPOSDefinition::HasRegisterDescriptor() const {
    return (NewPOS && HasAny(NewPOS->XMLRegisterDescriptor)) ||
           (Micros && !Micros->FXMLRegisterMicros.empty()) ||
           (Newpos6 && HasAny(Newpos6->XMLNewpos6RegisterDescriptor)) ||
           (GenericPOS && HasAny(GenericPOS->XMLGenericRegisterDescriptor));
}

TPriceDefinition ReadPriceDefinition(const TXmlNode& price) {
    // A missing Divisor reads as "", which gives the default divisor. Decimals passes through
    // EffectiveDecimalCount.
    return {StrToDecimalDivisor(Attribute(price, "Divisor", "")),
            EffectiveDecimalCount(GetAttributeInt(price, "Decimals", DefaultDecimalCount))};
}

TXmlNode FindPOSDefinition(const TXmlNode& skinRoot, std::int32_t zuvId, TDebugClass* debug) {
    // The override file wins over pnlref, and pnlref wins over the skin.
    if (TXmlNode pos = FindOverrideFileDefinition(debug))
        return pos;
    if (TXmlNode pos = FindPanelReferenceDefinition(zuvId, debug))
        return pos;
    return FindChildNode(skinRoot, "POS");
}

TPOSDefinition ReadPOSDefinition(const TXmlNode& pos) {
    TPOSDefinition definition;
    definition.Node = pos;
    definition.ItemsHidingPolicy =
        StrToIntInRange(Attribute(pos, "ItemsHidingPolicy", "0"), 0, 2, 0);
    // The families are read independently, so several can be present at once.
    definition.NewPOS = ReadFamily<TNewPOSDefinition>(pos, "NewPOS", ReadNewPOS);
    definition.Micros = ReadFamily<TMicrosDefinition>(pos, "Micros", ReadMicros);
    definition.Newpos6 = ReadFamily<TNewpos6Definition>(pos, "Newpos6", ReadNewpos6);
    definition.GenericPOS = ReadFamily<TGenericPOSDefinition>(pos, "GenericPOS", ReadGenericPOS);
    return definition;
}

std::optional<TPOSDefinition> LoadPOSDefinition(const TXmlNode& skinRoot, std::int32_t zuvId,
                                                TDebugClass* debug) {
    const TXmlNode pos = FindPOSDefinition(skinRoot, zuvId, debug);
    // A null node means no source gave a POS element.
    if (!pos) {
        DebugLog(debug, "CRITICAL !!! - There is no POS node defined", MissingDefinitionLogLevel);
        return std::nullopt;
    }
    return ReadPOSDefinition(pos);
}

/*
 * Reads Micros register orders into MicrosList. They arrive either as XML documents or as
 * separator-delimited data blocks on the listener that Open binds. Both paths filter by remote
 * address, handle a cancel event at once, read the items in reverse order of the message, set
 * FTotalReached and end in ProcessLastPackage. There, MicrosList is turned into tempOrderList:
 * either flat or, when fcumulate_required is set, through an item tree merged by
 * CumulateOrderItems. That list is converted into ConvertedOrderList and either shown as a changed
 * order or, once the total is reached, closed with its totals. Failures are logged under the error
 * category and drop the message.
 */
#include "adapter_micros.h"

#include <exception>
#include <limits>
#include <optional>
#include <string_view>

#include "conversion_table.h"
#include "debug_copy.h"
#include "int32_range.h"
#include "item_conversion.h"
#include "log_file.h"
#include "micros_listener.h"
#include "register_filters.h"
#include "str_to_int.h"
#include "text_case.h"
#include "text_utils.h"
#include "xml_helpers.h"

namespace {

constexpr std::string_view LogCategory = "MicrosAdaptor_";
constexpr std::string_view ErrorCategory = "Errors_";
constexpr std::string_view DebugCopyName = "lastordermicros.xml";

// Only TypeMain lines are shown; Main, Discount and Service prices are summed into the calculated
// total, and Tender prices into the paid value.
constexpr std::int32_t TypeMain = 2;
constexpr std::int32_t TypeDiscount = 3;
constexpr std::int32_t TypeService = 4;
constexpr std::int32_t TypeTender = 5;

// Compared with a Reason attribute in the XML path; 10 is also looked for as "EVENT=10" in the
// data block path.
constexpr std::int32_t ReasonCancel = 10;
constexpr std::int32_t ReasonTotalStart = 1;
constexpr std::int32_t ReasonTotalStop = 2;

// The separators of a data block: groups, records, fields.
constexpr std::string_view GroupSeparator = "\x1d";
constexpr std::string_view RecordSeparator = "\x1e";
constexpr std::string_view FieldSeparator = "\x1f";
constexpr std::string_view Blanks = " ";
// A data block is dropped unless it splits into exactly three groups; a record is skipped unless
// it splits into exactly seven fields.
constexpr std::size_t BlockGroups = 3;
constexpr std::size_t RecordFields = 7;

void Log(const std::string& text) {
    V_LogFile(LogCategory, text);
}

void LogError(std::string_view context, const std::exception& error) {
    V_LogFile(ErrorCategory,
              "Exception while " + std::string(context) + ": [" + error.what() + "]");
}

bool ContainsText(std::string_view text, std::string_view part) {
    // Case is ignored on both sides, so "isrecalled=1" matches "IsRecalled=1".
    return AsciiUpperCase(text).find(AsciiUpperCase(part)) != std::string::npos;
}

// The item type of a type text by its first letter; none for an item to drop, whose reason is
// logged with the type as given and the suffix.
std::optional<std::int32_t> ItemType(std::string_view type, std::string_view unknownSuffix) {
    // Only the first letter counts, so "Main" and "M" both give TypeMain. The XML reader
    // upper-cases the text first, while data block types are used as given, so a lower-case "m"
    // there is unknown. An empty type takes the X branch.
    const char letter = type.empty() ? 'X' : type.front();
    switch (letter) {
        case 'I':
            return 1;
        case 'M':
            return TypeMain;
        case 'D':
            return TypeDiscount;
        case 'S':
            return TypeService;
        case 'T':
            return TypeTender;
        case 'R':
            return 6;
        case 'C':
            return 7;
        case 'X':
            Log("Empty item type received. Item discarded");
            return std::nullopt;
        default:
            Log("Unknown item type received: " + PrintableName(type) + std::string(unknownSuffix));
            return std::nullopt;
    }
}

// A data block's price: a trailing "-" makes it negative, every "." and "," is left out, and
// the rest is an integer, 0 when it is none. The sign is applied before the value must fit 32
// bits, so "2147483648-" is a price and "-2147483648-" is none, like "abc".
std::int32_t BlockPrice(std::string_view text) {
    // Example: "12.50-" loses the minus and the dot, giving digits 1250 and the price -1250;
    // "1,234" gives 1234.
    const bool negative = !text.empty() && text.back() == '-';
    if (negative)
        text.remove_suffix(1);
    std::string digits;
    for (const char c : text) {
        if (c != '.' && c != ',')
            digits += c;
    }
    std::int64_t value = 0;
    if (!TryStrToInt64(digits, value))
        return 0;
    // The magnitude of a 64-bit minimum cannot be negated; it is out of range anyway.
    if (value == std::numeric_limits<std::int64_t>::min())
        return 0;
    if (negative)
        value = -value;
    // Example: "2147483648-" becomes -2147483648 and fits; "2147483648" with no sign exceeds the
    // 32-bit maximum and gives 0.
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        return 0;
    return static_cast<std::int32_t>(value);
}

bool IsSummed(std::int32_t itemtype) {
    // Tender lines are left out: they count as paid, not as part of the order total.
    return itemtype == TypeMain || itemtype == TypeDiscount || itemtype == TypeService;
}

RGrill Condiment(const RMicrosItem& item) {
    // Carries code, quantity, price and name; the grill and side flags do not pass into the
    // condiment.
    return {item.itemcode, item.itemqty, item.itemprice, item.itemname};
}

}  // namespace

void TAdapterMicros::Open(std::int32_t port) {
    if (fListener == nullptr)
        return;
    fListener->OpenMicrosListener(port);
    fListener->OnNewXML = [this](void* Sender, const TXmlDocument& NewDocument,
                                 const std::string& RemoteIPXML) {
        DoOnNewXML(Sender, NewDocument, RemoteIPXML);
    };
    fListener->OnNewDataBlock = [this](void* Sender, const std::string& DataBlock,
                                       const std::string& RemoteIPXML) {
        DoOnNewDataBlock(Sender, DataBlock, RemoteIPXML);
    };
}

void TAdapterMicros::Close() {
    if (fListener != nullptr)
        fListener->CloseMicrosListener();
}

// ---- XML messages

void TAdapterMicros::DoOnNewXML(void* /*Sender*/, const TXmlDocument& NewDocument,
                                const std::string& RemoteIPXML) {
    // Only the remote address is checked here, with workstation 0.
    if (!IsRegisterEnabled(0, RemoteIPXML)) {
        Log(" micros order dropped because RemoteIP=" + RemoteIPXML);
        return;
    }
    try {
        HandleXml(NewDocument);
    } catch (const std::exception& e) {
        LogError("DoOnNewXML", e);
    }
}

void TAdapterMicros::HandleXml(const TXmlDocument& NewDocument) {
    // The listener made the document for this message alone and keeps nothing of it, and
    // nothing here writes to it: a handle on it serves as well as a copy.
    fLastDocument = NewDocument;
    // The previous message's state is reset first; FPaidValue restarts at 0 and then sums this
    // message's Tender prices.
    MicrosList.clear();
    FTotalReached = false;
    const TXmlNode root = fLastDocument.DocumentElement();
    // The root's Total is the fallback; a nonzero Amount on a Total child replaces it.
    FXMLTotal = GetAttributeInt(root, "Total", 0);
    FPaidValue = 0;

    // A cancel raises OnOrderCanceled and returns before any item is read, so MicrosList stays
    // empty and no debug copy is written.
    if (GetAttributeInt(FindChildNode(root, "Events"), "Reason", -1) == ReasonCancel) {
        Log("ORDER CANCELATION RECEIVED !!! - Switching to screen saver.");
        if (OnOrderCanceled)
            OnOrderCanceled(this);
        return;
    }
    // From the last child to the first, as the register's messages have always been read.
    for (TXmlNode child = root.LastChild(); child; child = child.PreviousSibling()) {
        if (child.NodeType() != TXmlNodeType::Element)
            continue;
        // Because children are visited last to first, MicrosList is in reverse document order. In
        // OrderItemTree, a side item or condiment therefore attaches to the nearest plain main
        // item that follows it in the document.
        if (SameText(child.NodeName(), "Item"))
            ReadXmlItem(child);
        else if (SameText(child.NodeName(), "Total"))
            ReadXmlTotal(child);
    }
    SaveDebugCopy();
    ProcessLastPackage();
}

void TAdapterMicros::ReadXmlItem(const TXmlNode& item) {
    // A missing Type counts as "I"; the text is upper-cased, so "m" is Main.
    const std::string type =
        AsciiUpperCase(GetAttributeValueFromNodeCaseUnsensitive(item, "Type", "I"));
    const std::optional<std::int32_t> itemtype = ItemType(type, ". Item discarded");
    if (!itemtype)
        return;
    RMicrosItem micros;
    micros.itemtype = *itemtype;
    micros.itemcode = GetAttributeInt(item, "Code", 0);
    micros.itemqty = GetAttributeInt(item, "Qty", 0);
    micros.itemname = Trim(GetAttributeValueFromNodeCaseUnsensitive(item, "Name", ""));
    micros.itemprice = GetAttributeInt(item, "Price", 0);
    micros.itemisgrill = GetAttributeInt(item, "IsGrill", 0) == 1;
    micros.itemissideitem = GetAttributeInt(item, "IsSideItem", 0) == 1;
    // Tender prices accumulate into FPaidValue even though these lines are never shown.
    if (micros.itemtype == TypeTender)
        FPaidValue += micros.itemprice;
    MicrosList.push_back(std::move(micros));
}

void TAdapterMicros::ReadXmlTotal(const TXmlNode& total) {
    if (const std::int32_t amount = GetAttributeInt(total, "Amount", 0); amount != 0)
        FXMLTotal = amount;
    switch (GetAttributeInt(total, "Reason", 0)) {
        // Start and stop are raised at once while the children are read, so they come before the
        // OnOrderChange or OnOrderEnd of the same message.
        case ReasonTotalStart:
            if (OnTotalStart)
                OnTotalStart(this);
            break;
        case ReasonTotalStop:
            if (OnTotalStop)
                OnTotalStop(this);
            // Set only here; any other Reason leaves FTotalReached false for a fresh message.
            FTotalReached = true;
            break;
        default:
            break;
    }
}

// Only people read the copy: failing to write it does not keep the order off the screen.
void TAdapterMicros::SaveDebugCopy() const {
    try {
        WriteXmlRootDebugCopy(DebugCopyName, fLastDocument.DocumentElement());
    } catch (const std::exception& e) {
        Log("Exception while DoOnNewXML.SaveXMLForDebug (to be ignored): [" +
            std::string(e.what()) + "]");
    }
}

// ---- data blocks

void TAdapterMicros::DoOnNewDataBlock(void* /*Sender*/, const std::string& DataBlock,
                                      const std::string& RemoteIPXML) {
    // Logged before the address filter, so rejected blocks appear in the log too.
    Log("Received DataBlock: " + PrintableName(DataBlock));
    if (!IsRegisterEnabled(0, RemoteIPXML)) {
        Log(" micros order dropped because RemoteIP=" + RemoteIPXML);
        return;
    }
    std::vector<std::string> groups;
    // The three groups are a header carrying the recall flag, the item records, and the events;
    // any other count drops the block without a log line.
    if (ExtractStringsKeepEmpty(GroupSeparator, Blanks, DataBlock, groups) != BlockGroups)
        return;
    if (ContainsText(groups[0], "IsRecalled=1")) {
        Log("Order dropped because in recall mode");
        return;
    }
    // Recall is checked first, so a recalled block carrying EVENT=10 is dropped without
    // cancelling.
    if (ContainsText(groups[2], "EVENT=10")) {
        if (OnOrderCanceled)
            OnOrderCanceled(this);
        return;
    }
    MicrosList.clear();
    FTotalReached = false;
    std::vector<std::string> records;
    ExtractStringsKeepEmpty(RecordSeparator, Blanks, groups[1], records);
    // Records are read last to first, the same reversal as in the XML path.
    for (auto record = records.rbegin(); record != records.rend(); ++record)
        ReadBlockRecord(*record);
    // The total comes only from the events group, and OnTotalStart and OnTotalStop are never
    // raised on this path. FXMLTotal is not reset here and keeps the value of the last XML
    // message.
    FTotalReached = ContainsText(groups[2], "TOTAL=1") || ContainsText(groups[2], "TOTAL=2");
    ProcessLastPackage();
}

// Fields: "ITEM", the type letter, code, quantity, price, name, flags.
void TAdapterMicros::ReadBlockRecord(const std::string& record) {
    // Blank records are skipped without a log line.
    if (Trim(record).empty())
        return;
    std::vector<std::string> fields;
    if (ExtractStringsKeepEmpty(FieldSeparator, Blanks, record, fields) != RecordFields ||
        !SameText(fields[0], "ITEM"))
        return;
    // With an empty suffix, an unknown letter is logged with no trailing text.
    const std::optional<std::int32_t> itemtype = ItemType(fields[1], "");
    if (!itemtype)
        return;
    RMicrosItem micros;
    micros.itemtype = *itemtype;
    micros.itemcode = StrToIntDef(fields[2], 0);
    micros.itemqty = StrToIntDef(fields[3], 0);
    micros.itemprice = BlockPrice(fields[4]);
    micros.itemname = Trim(fields[5]);
    // Flags shorter than seven characters mark nothing.
    const std::string& flags = fields[6];
    // Example: flags "0001001" mark a side item through position 3 and a grill through position 6;
    // position 4 is never read.
    if (flags.size() >= 7) {
        micros.itemisgrill = flags[6] == '1';
        micros.itemissideitem = flags[3] == '1' || flags[5] == '1';
    }
    MicrosList.push_back(std::move(micros));
}

// ---- lines and events

void TAdapterMicros::ProcessLastPackage() {
    try {
        // A message whose lines cannot be built or converted is dropped; the previous order
        // stays on the screen.
        if (!BuildPelkListMicros())
            return;
        // The sum covers every Main, Discount and Service line in MicrosList, whether or not the
        // line reached tempOrderList; example: Main 500, Discount -100 and Tender 400 give 400.
        FCalculatedTotalOrder = 0;
        for (const RMicrosItem& item : MicrosList) {
            if (IsSummed(item.itemtype))
                FCalculatedTotalOrder += item.itemprice;
        }
        try {
            ::ApplyConversionTable(tempOrderList, ConversionTable, DefaultVisibility,
                                   TVoidedQtyRule::Dropped, ConvertedOrderList);
        } catch (const std::exception& e) {
            LogError("ApplyConversionTable", e);
            return;
        }
        // FUseMicrosTotal picks the register's total over the summed one; the calculated amount
        // always comes from the sum.
        const std::string total = AmountText(FUseMicrosTotal ? FXMLTotal : FCalculatedTotalOrder);
        const std::string calculated = FormatAmount(FCalculatedTotalOrder, DecimalDivisor(), 2);
        // Before the total is reached, each message refreshes the order, with tax, without-tax and
        // discount sent as "0".
        if (!FTotalReached) {
            if (OnOrderChange)
                OnOrderChange(this, ConvertedOrderList, total, total, "0", "0", "0", calculated,
                              dtMicros);
            return;
        }
        // At the total, the amounts go out through SetOrderTotals, in this key order because
        // ordered_json keeps insertion order, and no order change is raised.
        if (SetOrderTotals) {
            nlohmann::ordered_json totals;
            totals["Amount_Initial"] = total;
            totals["Amount_ToPay"] = total;
            totals["Amount_WithoutTax"] = "0";
            totals["Amount_Tax"] = "0";
            totals["Amount_Discount"] = "0";
            totals["Amount_Calculated"] = calculated;
            SetOrderTotals(this, totals);
        }
        // OnOrderEnd is skipped when both totals are 0, so an empty order that reaches its total
        // does not end.
        if ((FCalculatedTotalOrder != 0 || FXMLTotal != 0) && OnOrderEnd)
            OnOrderEnd(this);
    } catch (const std::exception& e) {
        LogError("ProcessLastPackage", e);
    }
}

bool TAdapterMicros::BuildPelkListMicros() {
    try {
        // Cleared in both modes; if the build throws, the partial list is left, but
        // ProcessLastPackage stops before converting it.
        tempOrderList.clear();
        if (fcumulate_required)
            return CumulateMicrosList();
        BuildWithoutCumulation();
        return true;
    } catch (const std::exception& e) {
        LogError("BuildPelkListMicros", e);
        return false;
    }
}

void TAdapterMicros::BuildWithoutCumulation() {
    for (const RMicrosItem& item : MicrosList) {
        // Without cumulation, only Main lines are kept, each at level 0 with its own grill and
        // side flags.
        if (item.itemtype == TypeMain)
            tempOrderList.push_back(Line(item.itemcode, item.itemqty, item.itemprice, item.itemname,
                                         item.itemisgrill, 0, item.itemissideitem));
    }
}

TPelkItem TAdapterMicros::Line(std::int32_t code, std::int32_t qty, std::int32_t price,
                               const std::string& name, bool isGrill, std::uint8_t level,
                               bool isSideItem) const {
    TPelkItem line;
    // The code becomes the identity; Parent is left unset, so these lines carry structure only
    // through level and flags.
    line.PELKID = code;
    line.Qty = qty;
    line.NameLong = name;
    line.NameDesc = name;
    line.NameDT = name;
    line.Price = price;
    line.Price_s = AmountText(price);
    line.is_grill = isGrill;
    line.grill_level = level;
    line.is_sideitem = isSideItem;
    return line;
}

std::vector<Rorderitem> TAdapterMicros::OrderItemTree() const {
    std::vector<Rorderitem> items;
    // The side item started after the current order item, if any.
    RSubitem* side = nullptr;
    for (const RMicrosItem& micros : MicrosList) {
        if (micros.itemtype != TypeMain)
            continue;
        // A Main that is neither grill nor side starts a new order item and closes any open side
        // item.
        if (!micros.itemisgrill && !micros.itemissideitem) {
            items.push_back({micros.itemcode,
                             micros.itemqty,
                             micros.itemprice,
                             micros.itemname,
                             false,
                             {},
                             {}});
            side = nullptr;
        } else if (items.empty()) {
            // Nothing to attach to.
        } else if (!micros.itemisgrill) {
            items.back().subs_array.push_back(
                {micros.itemcode, micros.itemqty, micros.itemprice, micros.itemname, {}});
            // Later grill lines attach to this side item until the next plain item or side item.
            side = &items.back().subs_array.back();
        } else if (side != nullptr) {
            side->subconds_array.push_back(Condiment(micros));
        } else {
            // A grill before any side item of its item is a condiment of the item itself. Example:
            // the list A (plain), G1 (grill), B (side), G2 (grill) gives A with condiment G1 and
            // side B, and B with condiment G2.
            items.back().conds_array.push_back(Condiment(micros));
        }
    }
    return items;
}

bool TAdapterMicros::CumulateMicrosList() {
    try {
        std::vector<Rorderitem> items = OrderItemTree();
        CumulateOrderItems(items);
        for (const Rorderitem& item : items) {
            // Items that CumulateOrderItems marks deleted, or whose quantity is 0 or less, are
            // left out together with their sides and condiments.
            if (item.deleted || item.itemqty <= 0)
                continue;
            // Output levels: each item at 0; its side items at 0, marked side; their condiments at
            // 2, marked grill and side; the item's own condiments at 1, marked grill.
            tempOrderList.push_back(
                Line(item.itemcode, item.itemqty, item.itemprice, item.itemname, false, 0, false));
            for (const RSubitem& side : item.subs_array) {
                tempOrderList.push_back(Line(side.subitemcode, side.subitemqty, side.subitemprice,
                                             side.subitemname, false, 0, true));
                for (const RGrill& grill : side.subconds_array)
                    tempOrderList.push_back(Line(grill.grillcode, grill.grillqty, grill.grillprice,
                                                 grill.grillname, true, 2, true));
            }
            for (const RGrill& grill : item.conds_array)
                tempOrderList.push_back(Line(grill.grillcode, grill.grillqty, grill.grillprice,
                                             grill.grillname, true, 1, false));
        }
        return true;
    } catch (const std::exception& e) {
        LogError("CumulateMicrosList", e);
        return false;
    }
}

/*
 * Receives generic XML orders from a TCP listener and turns each one into display lines and order
 * events. Open binds the listener to DoOnNewXML, which runs HandleMessage under a catch-all.
 * HandleMessage keeps the document, reads the header into OrderHeader, applies the register, POD
 * type and recall filters, flattens the item tree into tempOrderList and writes a debug copy.
 * ProcessLastPackage then converts tempOrderList into ConvertedOrderList and raises the events
 * that OrderState selects. Each message starts from a cleared line list and header, so nothing
 * carries over between orders.
 */
#include "adapter_generic_pos.h"

#include <exception>
#include <string_view>
#include <system_error>

#include "conversion_table.h"
#include "debug_copy.h"
#include "item_conversion.h"
#include "item_translation.h"
#include "log_file.h"
#include "register_filters.h"
#include "settings_loader.h"
#include "text_case.h"
#include "text_utils.h"
#include "xml_helpers.h"
#include "xml_tcp_listener.h"

namespace {

constexpr std::string_view LogCategory = "pelkdebug";
constexpr std::string_view DebugCopyName = "lastordergenericpos.xml";
constexpr std::string_view NoDate = "00000000000000";
constexpr std::size_t MaxDateLength = 255;  // code points
// Display types that show recalled orders.
constexpr int RecallDisplayType = 2;

void Log(const std::string& text) {
    V_LogFile(LogCategory, text);
}

std::string Attribute(const TXmlNode& node, std::string_view name, std::string_view defaultValue) {
    return GetAttributeValueFromNodeCaseUnsensitive(node, name, defaultValue);
}

// A missing date gives NoDate; a longer text keeps only its first MaxDateLength code points.
std::string DateText(const TXmlNode& header, std::string_view name) {
    return std::string(Utf8Prefix(Attribute(header, name, NoDate), MaxDateLength));
}

std::string TrimmedAttribute(const TXmlNode& node, std::string_view name) {
    return std::string(Trim(Attribute(node, name, "")));
}

// The element children of node with that name, compared without regard to case, in order.
template <typename Action>
void ForEachChild(const TXmlNode& node, std::string_view name, Action action) {
    // Text, comment and other non-element nodes are skipped; "item" and "ITEM" both match "Item".
    for (const TXmlNode& child : node.ChildNodes()) {
        if (child.NodeType() == TXmlNodeType::Element && SameText(child.NodeName(), name))
            action(child);
    }
}

}  // namespace

TAdapterGenericPOS::TAdapterGenericPOS() {
    // Without a settings loader, items stay identified by their code.
    if (const TSettingsLoader* settings = SettingsLoader())
        fUseNameForItemIdentification =
            settings->ReadBool("Settings", "UseNameForItemIdentification", false);
    FPrintingEvents = TPrintingEvents::Read(LogCategory);
}

void TAdapterGenericPOS::Open(std::int32_t _port) {
    // Without a listener, Open does nothing and no handler is bound.
    if (fListener == nullptr)
        return;
    fListener->OpenListener(_port, ltGenericXML);
    fListener->OnNewXML = [this](void* Sender, const TXmlDocument& NewDocument,
                                 const std::string& RemoteIPXML) {
        DoOnNewXML(Sender, NewDocument, RemoteIPXML);
    };
}

void TAdapterGenericPOS::Close() {
    if (fListener != nullptr)
        fListener->CloseListener();
}

void TAdapterGenericPOS::DoOnNewXML(void* /*Sender*/, const TXmlDocument& NewDocument,
                                    const std::string& RemoteIPXML) {
    // A message that cannot be handled is dropped as it is: the register resends the whole
    // order with its next message.
    try {
        HandleMessage(NewDocument, RemoteIPXML);
    } catch (const std::exception&) {
    }
}

void TAdapterGenericPOS::HandleMessage(const TXmlDocument& NewDocument,
                                       const std::string& RemoteIPXML) {
    if (!KeepMessage(NewDocument))
        return;
    // Both are reset before any check. OrderHeader therefore describes the last message kept, even
    // one the filters then drop, while ConvertedOrderList still holds the last message handled.
    tempOrderList.clear();
    OrderHeader = ROrderHeader{};

    const TXmlNode root = fLastDocument.DocumentElement();
    // Without a Header, every field keeps its default, so the filters see WorkstationID 0, PODType
    // 1 and no recall.
    if (const TXmlNode header = FindChildNode(root, "Header"))
        ReadHeader(header);
    else
        Log(" Header node of document is missing");
    Log("OrderState[" + std::to_string(OrderHeader.OrderState) + "] WorkstationID[" +
        std::to_string(OrderHeader.WorkstationID) + "] OriginatorWorkstationID[" +
        std::to_string(OrderHeader.OriginatorWorkstationID) + "] OrderNumber[" +
        std::to_string(OrderHeader.ReceiptNumber) + "] RemoteIP[" + RemoteIPXML + "]");
    // A filtered message returns here, before items are read, the debug copy is written or any
    // event is raised.
    if (!PassesFilters(RemoteIPXML))
        return;

    // Items are looked for under "Items" first and "Order" second; with neither, the order has no
    // lines but its header events are still raised.
    TXmlNode itemList = FindChildNode(root, "Items");
    if (!itemList)
        itemList = FindChildNode(root, "Order");
    if (itemList)
        ReadItems(itemList);
    SaveDebugCopy();
    ProcessLastPackage();
}

// The listener made the document for this message alone and keeps nothing of it, and nothing
// here writes to it: a handle on it serves as well as a copy, without a second parse.
bool TAdapterGenericPOS::KeepMessage(const TXmlDocument& NewDocument) {
    if (!NewDocument || !NewDocument.DocumentElement())
        return false;
    fLastDocument = NewDocument;
    return true;
}

void TAdapterGenericPOS::ReadHeader(const TXmlNode& header) {
    OrderHeader.OrderState = GetAttributeInt(header, "OrderState", 0);
    OrderHeader.Price = GetAttributeInt(header, "Price", 0);
    OrderHeader.TotalPaid = GetAttributeInt(header, "TotalPaid", 0);
    OrderHeader.PriceWithoutTax = GetAttributeInt(header, "PriceWithoutTax", 0);
    OrderHeader.Tax = GetAttributeInt(header, "Tax", 0);
    OrderHeader.Discount = GetAttributeInt(header, "TotalDiscount", 0);
    OrderHeader.ReceiptNumber = GetAttributeInt(header, "ReceiptNumber", 0);
    OrderHeader.OrderStartDate = DateText(header, "OrderStartDate");
    OrderHeader.OrderCurrentDate = DateText(header, "OrderCurrentDate");
    OrderHeader.OrderTotalDate = DateText(header, "OrderTotalDate");
    OrderHeader.OrderPaidDate = DateText(header, "OrderPaidDate");
    OrderHeader.WorkstationID = GetAttributeInt(header, "WorkstationID", 0);
    OrderHeader.OriginatorWorkstationID = GetAttributeInt(header, "OriginatorWorkstationID", 0);
    OrderHeader.PODType = GetAttributeInt(header, "PODType", 1);
    // Only the value 1 marks a recalled order; 2 or any other value counts as not recalled.
    OrderHeader.OrderIsRecalled = GetAttributeInt(header, "OrderIsRecalled", 0) == 1;
}

bool TAdapterGenericPOS::PassesFilters(const std::string& RemoteIPXML) const {
    if (!IsRegisterEnabled(OrderHeader.WorkstationID, RemoteIPXML)) {
        Log(" order dropped because WorkstationID=" + std::to_string(OrderHeader.WorkstationID) +
            " and RemoteIP=" + RemoteIPXML);
        return false;
    }
    if (IsPODTypeDisabled(OrderHeader.PODType)) {
        Log(" order dropped because PODType=" + std::to_string(OrderHeader.PODType) +
            " is not allowed");
        return false;
    }
    // A recalled order reaches only a display whose ZUVType is RecallDisplayType.
    if (OrderHeader.OrderIsRecalled && ZUVType != RecallDisplayType) {
        Log(" order dropped because RECALLED while not FC");
        return false;
    }
    return true;
}

void TAdapterGenericPOS::ReadItems(const TXmlNode& itemList) {
    ForEachChild(itemList, "Item", [this](const TXmlNode& item) {
        // Only top-level items with a positive Qty are read; their sub-items and modifiers are
        // taken whatever their quantity.
        if (GetAttributeInt(item, "Qty", 0) > 0)
            ReadItem(item);
    });
}

// The item, each sub-item followed by its own modifiers, then the item's modifiers.
void TAdapterGenericPOS::ReadItem(const TXmlNode& item) {
    // Level 0 with no parent; the identity returned becomes the Parent of the sub-items and
    // modifiers below.
    const std::int32_t itemID = AppendLine(item, 0, 0, false, false);
    if (const TXmlNode subItems = FindChildNode(item, "Items")) {
        ForEachChild(subItems, "Item", [&](const TXmlNode& subItem) {
            const std::int32_t subItemID = AppendLine(subItem, itemID, 1, false, true);
            AppendModifiers(subItem, subItemID, 2);
        });
    }
    AppendModifiers(item, itemID, 1);
}

void TAdapterGenericPOS::AppendModifiers(const TXmlNode& node, std::int32_t parent,
                                         std::uint8_t level) {
    ForEachChild(node, "Modifier", [&](const TXmlNode& modifier) {
        // Every modifier line is marked grill and never side item.
        AppendLine(modifier, parent, level, true, false);
    });
}

std::int32_t TAdapterGenericPOS::AppendLine(const TXmlNode& node, std::int32_t parent,
                                            std::uint8_t level, bool isGrill, bool isSideItem) {
    TPelkItem line;
    line.PELKID = Identity(node);
    // Voided units stay in the quantity; the voided count travels with the line.
    line.Qty = GetAttributeInt(node, "Qty", 0);
    line.QtyVoided = GetAttributeInt(node, "QtyVoided", 0);
    line.Parent = parent;
    line.NameLong = TrimmedAttribute(node, "LongName");
    line.NameDesc = TrimmedAttribute(node, "ShortName");
    line.NameDT = line.NameDesc;
    line.Price = GetAttributeInt(node, "Price", 0);
    line.Price_s = AmountText(line.Price);
    line.grill_level = level;
    line.is_grill = isGrill;
    line.is_sideitem = isSideItem;
    tempOrderList.push_back(std::move(line));
    // The value returned is the line's identity (code or name lookup), which children store as
    // Parent; it is not a position in the list.
    return tempOrderList.back().PELKID;
}

// A name the catalogue does not know gives 0, which converts like any code without entry and
// shows the names the register sent.
std::int32_t TAdapterGenericPOS::Identity(const TXmlNode& node) const {
    if (fUseNameForItemIdentification)
        return getitemidbyname(TrimmedAttribute(node, "LongName"));
    return GetAttributeInt(node, "Code", 0);
}

// Only people read the copy: failing to write it does not keep the order off the screen.
void TAdapterGenericPOS::SaveDebugCopy() const {
    try {
        WriteXmlRootDebugCopy(DebugCopyName, fLastDocument.DocumentElement());
    } catch (const std::system_error& error) {
        Log("Could not save " + std::string(DebugCopyName) + ": " + error.what());
    }
}

// Voided quantities are kept in the converted lines here, where the Micros adapter drops them.
void TAdapterGenericPOS::ApplyConversionTable() {
    ::ApplyConversionTable(tempOrderList, ConversionTable, DefaultVisibility, TVoidedQtyRule::Kept,
                           ConvertedOrderList);
}

void TAdapterGenericPOS::ProcessLastPackage() {
    ApplyConversionTable();
    const std::int32_t state = OrderHeader.OrderState;
    const std::string price = AmountText(OrderHeader.Price);
    const std::string withoutTax = AmountText(OrderHeader.PriceWithoutTax);
    const std::string tax = AmountText(OrderHeader.Tax);
    const std::string discount = AmountText(OrderHeader.Discount);
    // States 1 to 3 refresh the order; the header price is passed for the initial, to-pay and
    // calculated amounts alike.
    if (state >= 1 && state <= 3 && OnOrderChange)
        OnOrderChange(this, ConvertedOrderList, price, price, withoutTax, tax, discount, price,
                      dtGenericPOS);
    // Which states print a ticket comes from the settings read in the constructor; the receipt
    // number is passed as decimal text.
    if (FPrintingEvents.IsPrintingEvent(state) && OnPrintTicket)
        OnPrintTicket(this, std::to_string(OrderHeader.ReceiptNumber));
    // The events are raised in this order. For state 2, the order change comes before the total
    // start; for states 4 and 5, the total stop comes before the order end. State 6 stops the
    // total without ending the order, and state 7 only cancels.
    if (state == 2 && OnTotalStart)
        OnTotalStart(this);
    if (state >= 4 && state <= 6 && OnTotalStop)
        OnTotalStop(this);
    if ((state == 4 || state == 5) && OnOrderEnd)
        OnOrderEnd(this);
    if (state == 7 && OnOrderCanceled)
        OnOrderCanceled(this);
}

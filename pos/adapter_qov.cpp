/*
 * Turns each raw text message from the listener into order events for a NewPOS 3 register.
 * DataIncoming strips the declared encoding and control bytes, escapes ampersands, converts the
 * text to UTF-8 and parses it into XMLOrder. HandleMessage then reads the header's Event, Number
 * and Date and passes them through the recall filter to ApplyEvent. An order-update code refills
 * FPOSItems, FGrillItems and the totals from the message alone, rebuilds OrderList and raises
 * OnOrderChange; other codes raise the print, total, end, cancel or unknown events. Open must bind
 * the listener's forwarder before any message arrives, and messages are dropped while the adapter
 * is disabled.
 */
#include "adapter_qov.h"

#include <exception>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "code_page.h"
#include "conversion_table.h"
#include "debug_class.h"
#include "debug_copy.h"
#include "exception_class.h"
#include "int32_range.h"
#include "log_file.h"
#include "newpos3_listener.h"
#include "program_info.h"
#include "str_to_int.h"
#include "text_case.h"
#include "text_utils.h"
#include "xml_dom_version.h"
#include "xml_helpers.h"

namespace {

// Log file categories, passed to LogEntry and V_LogFile.
constexpr std::string_view ErrorsCategory = "Errors_";
constexpr std::string_view XmlErrorsCategory = "XMLerrors";
constexpr std::string_view ExceptionsCategory = "exceptions";
constexpr std::string_view EventTypesCategory = "eventtypes";
// Registers declare a code page that the text no longer has once it is decoded for parsing.
constexpr std::string_view DeclaredEncoding = "encoding=\"ISO-8859-1\"";
// The copy is the message as we hold it, in UTF-8, whatever the register declared.
constexpr std::string_view XmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// Debug modes of 4 and above write the raw message to a bulk copy; only mode 3 logs the recall
// filter's decisions.
constexpr int BulkCopyMode = 4;
constexpr int EventTypesMode = 3;
constexpr std::size_t MaxGrillCodeLength = 255;  // characters
constexpr std::string_view GrillPrefix = "GRILL_";
// Grill lines get Visibility 2. Grills under a converted display line get family -1; grills under
// an unconverted item get family 0.
constexpr std::int32_t GrillVisibility = 2;
constexpr std::int32_t ConvertedGrillFamily = -1;

bool IsOneOf(std::int32_t code, std::initializer_list<std::int32_t> codes) {
    for (const std::int32_t listed : codes) {
        if (code == listed)
            return true;
    }
    return false;
}

// Code 10 is both an update and TotalEvent. It rebuilds the order, raises OnTotalStart and,
// through UpdateOrder, OnOrderTotal.
bool IsOrderUpdate(std::int32_t code) {
    return IsOneOf(code, {0, 1, 2, 3, 5, 10, 30, 49, 73});
}

bool IsOrderEnd(std::int32_t code) {
    return IsOneOf(code, {6, 15, 46, 47});
}

// Code 4 is in neither list above, so it reaches the cancel branch of ApplyEvent.
constexpr std::int32_t TotalEvent = 10;
constexpr std::int32_t CancelEvent = 4;

std::string LogHeader() {
    return "Logfile created by PELK ver " + GetAppVersion(4);
}

void LogEntry(std::string_view category, std::string_view text) {
    V_LogFileWithHeader(category, text, LogHeader());
}

// The failure being handled, as its entries read: mark, class and message.
std::string ErrorRaised(std::string_view mark) {
    std::string message;
    try {
        // Rethrows the exception being handled so its text can be read, so this may only be called
        // from inside a catch handler. Exceptions not derived from std::exception give an empty
        // message.
        throw;
    } catch (const std::exception& error) {
        message = error.what();
    } catch (...) {
    }
    return std::string(mark) + CurrentExceptionClass() + " error raised, with message : " + message;
}

// Removes every occurrence, scanning left to right without overlap. For example, "a<x>b<x>c"
// without "<x>" gives "abc".
std::string RemoveAll(std::string_view text, std::string_view part) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t found; (found = text.find(part)) != std::string_view::npos;) {
        result.append(text.substr(0, found));
        text.remove_prefix(found + part.size());
    }
    result.append(text);
    return result;
}

std::string WithoutControlBytes(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        // The unsigned cast keeps bytes 128 to 255, the code page's accented letters, which a
        // signed char would make negative. Tab, CR and LF are dropped along with the other bytes
        // below 32.
        if (static_cast<unsigned char>(c) >= 32)
            result += c;
    }
    return result;
}

// Every "&" becomes "&amp;", also one that starts an entity reference, so a register's raw "&"
// parses. Apostrophes stay as sent: escaping them would break a declaration or attribute quoted
// with them.
std::string EscapeAmpersands(std::string_view text) {
    // "A&B" becomes "A&amp;B", and "&lt;" becomes "&amp;lt;", which parses as the literal text
    // "&lt;".
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        if (c == '&')
            result += "&amp;";
        else
            result += c;
    }
    return result;
}

// A null node gives a null node, so a lookup under a missing element stays null instead of
// failing.
TXmlNode Child(const TXmlNode& node, std::string_view name) {
    return node ? FindChildNode(node, name) : TXmlNode{};
}

// A node's children as name and text, read in one pass: a message's fields are looked up by
// name, and walking the children again for each field would make a handle and a name per child
// and field.
class TChildTexts {
  public:
    explicit TChildTexts(const TXmlNode& node) {
        // Without a node the list stays empty, so every field lookup returns its default.
        if (!node)
            return;
        for (TXmlNode child = node.FirstChild(); child; child = child.NextSibling())
            FChildren.emplace_back(child.NodeName(), child.Text());
    }

    // The text of the first child with the name (letter case ignored), or none without one.
    std::optional<std::string> Text(std::string_view name) const {
        // Only the first child with a matching name counts; later duplicates are ignored.
        for (const auto& [childName, text] : FChildren) {
            if (SameText(childName, name))
                return text;
        }
        return std::nullopt;
    }

    std::int32_t Int(std::string_view name, std::int32_t defaultValue) const {
        const std::optional<std::string> text = Text(name);
        // A missing child gives defaultValue, and otherwise the text goes to StrToIntDef with the
        // same default.
        return text ? StrToIntDef(*text, defaultValue) : defaultValue;
    }

  private:
    std::vector<std::pair<std::string, std::string>> FChildren;
};

// Lets ReadOrderUpdate skip text, whitespace and comment nodes between the items.
bool IsElement(const TXmlNode& node) {
    return node.NodeType() == TXmlNodeType::Element;
}

// Where "GRILL_" starts in the name, letter case ignored.
std::size_t GrillPrefixPosition(std::string_view name) {
    // The prefix need not start the name: "grill_Onion" gives 0 and "XGRILL_A" gives 1. The result
    // is npos when the prefix is absent.
    return AsciiUpperCase(name).find(GrillPrefix);
}

}  // namespace

TAdapterQov::TAdapterQov() : XMLOrder(MyCoDOMDocument::Create()) {
    try {
        // If the printing events fail to read, the set falls back to a default-constructed one
        // instead of failing construction.
        FPrintingEvents = TPrintingEvents::Read("ZuvDebug_");
    } catch (...) {
        FPrintingEvents = {};
    }
}

// The destructor must not throw, so Close and the listener's destruction swallow any errors.
TAdapterQov::~TAdapterQov() {
    OrderList.clear();
    FPOSItems.clear();
    FGrillItems.clear();
    DataLinkItem.clear();
    DataItems.clear();
    Close();
    try {
        FListener.reset();
    } catch (...) {
    }
}

void TAdapterQov::SetListener(std::unique_ptr<TListener> value) {
    // The previous listener is destroyed. A new one delivers nothing until Open binds its
    // forwarder.
    FListener = std::move(value);
}

void TAdapterQov::SetEnabled(bool value) {
    if (value)
        Open();
    else
        Close();
}

void TAdapterQov::Open() {
    // The error state is reset on every open, so a successful reopen clears an earlier failure.
    // Without a listener the adapter counts as open but has no source of messages.
    LastErrorCode = 0;
    LastErrorMessage = "Adapter succesfuly opened";
    if (!FListener) {
        FEnabled = true;
        return;
    }
    FListener->SetEnabled(true);
    FListener->SetOnForwardNewData(
        [this](void* Sender, const std::string& S) { DataIncoming(Sender, S); });
    // The adapter takes its state from the listener itself, so a listener that failed to open is
    // caught here.
    FEnabled = FListener->Enabled();
    if (!FEnabled) {
        LastErrorCode = 1;
        LastErrorMessage = "Adapter's listener failed to open";
        Close();
    }
}

void TAdapterQov::Close() {
    FEnabled = false;
    if (!FListener)
        return;
    // Errors from the listener are swallowed so that Close can run from the destructor and from a
    // failed Open.
    try {
        FListener->SetEnabled(false);
    } catch (...) {
    }
}

void TAdapterQov::DebugLog(const std::string& msg, std::int32_t level) const {
    if (MyDebug != nullptr)
        MyDebug->DebugLog(msg, level);
}

void TAdapterQov::DataIncoming(void* /*Sender*/, const std::string& S) {
    if (!FEnabled)
        return;
    std::string prepared;
    try {
        // LastData keeps the message exactly as it came. The declaration is removed because, after
        // AnsiToUtf8, an ISO-8859-1 declaration would make the parser decode the text a second
        // time.
        LastData = S;
        prepared = WithoutControlBytes(RemoveAll(S, DeclaredEncoding));
        if (MyDebug != nullptr && MyDebug->Mode() >= BulkCopyMode)
            WriteDebugCopy("lastordernewpos_bulk.txt", S);
    } catch (...) {
        // Step A is logged but not fatal. If stripping threw, prepared is still empty and the
        // parse fails; if only the copy threw, prepared is already complete.
        LogEntry(ErrorsCategory, ErrorRaised("A: "));
    }
    try {
        // Ampersands are escaped while the text is still 8-bit, and only then are the code page's
        // bytes turned into UTF-8.
        prepared = AnsiToUtf8(EscapeAmpersands(prepared));
    } catch (...) {
        LogEntry(ErrorsCategory, ErrorRaised("B: "));
        LogEntry(ErrorsCategory, "Exception preparing XML file: (#9+&+')");
        return;
    }
    // A message that does not parse raises no event and leaves OrderChanged as it was.
    if (!ParseMessage(S, prepared))
        return;
    SaveMessageCopy(prepared);
    try {
        // For example, a std::out_of_range from CheckedInt32 lands here. The events raised before
        // the throw stay raised, and OnOrderChange is skipped for that message.
        HandleMessage();
    } catch (...) {
        LogEntry(ExceptionsCategory, ErrorRaised("D: "));
        LogEntry(XmlErrorsCategory, PrintableName(S));
    }
}

bool TAdapterQov::ParseMessage(const std::string& S, const std::string& prepared) {
    if (XMLOrder.LoadXml(prepared))
        return true;
    const std::string_view reason = Trim(XMLOrder.ParseError().Reason);
    // The parser's reason is logged only when it is not blank; the raw text is always logged.
    if (!reason.empty())
        LogEntry(XmlErrorsCategory, PrintableName(reason));
    LogEntry(XmlErrorsCategory, PrintableName(S));
    LogEntry(XmlErrorsCategory, "UseUnicode is disabled");
    return false;
}

void TAdapterQov::SaveMessageCopy(const std::string& prepared) {
    try {
        WriteDebugCopy("lastordernewpos.xml", std::string(XmlDeclaration) + XMLOrder.Xml());
    } catch (...) {
        LogEntry(ExceptionsCategory,
                 ErrorRaised("C: (dump related only) ") + "\r\n" + PrintableName(prepared));
    }
    // This is set for every parsed message, even when the copy fails and even when the recall
    // filter later drops the message.
    OrderChanged = true;
}

void TAdapterQov::HandleMessage() {
    // Without a Header, Event and Number are -1. That code is neither an update nor an end, so
    // unless it is a printing event it is reported as unknown.
    const TChildTexts header(Child(XMLOrder.DocumentElement(), "Header"));
    TMessageHeader values;
    values.Event = header.Int("Event", -1);
    values.Number = header.Int("Number", -1);
    values.Date = header.Text("Date").value_or("");
    if (PassesRecallFilter(values))
        ApplyEvent(values);
}

// With the defaults "0" and "6,46,47", the sequence 0, 1, 6, 1 lets only the last 1 through. Both
// the start and the stop message are dropped, so update code 0 never applies while the filter is
// on.
bool TAdapterQov::PassesRecallFilter(const TMessageHeader& header) {
    if (!exceptioneventsactive)
        return true;
    const bool logEvents = MyDebug != nullptr && MyDebug->Mode() == EventTypesMode;
    const std::string order = " -> Order number: " + std::to_string(header.Number) +
                              ". Date: " + PrintableName(header.Date);
    const std::string code = std::to_string(header.Event);
    if (IsEventListed(exceptioneventsstart, header.Event)) {
        // A start code is checked first, so it drops the message even when a recall is already
        // under way.
        IsInRecall = true;
        if (logEvents)
            V_LogFile(EventTypesCategory, "300 RECEIVED 0" + order);
        return false;
    }
    if (!IsInRecall)
        return true;
    if (IsEventListed(exceptioneventsstop, header.Event)) {
        IsInRecall = false;
        if (logEvents)
            V_LogFile(EventTypesCategory,
                      "330 RECEIVED " + code + " interpreted as end of recall" + order);
    } else if (logEvents) {
        V_LogFile(EventTypesCategory, "350 RECEIVED " + code + " while in recall" + order);
    }
    return false;
}

void TAdapterQov::ApplyEvent(const TMessageHeader& header) {
    const std::int32_t code = header.Event;
    const bool update = IsOrderUpdate(code);
    const bool print = FPrintingEvents.IsPrintingEvent(code);
    // One message can cause several things: code 10 updates the order, may print, and starts the
    // total.
    if (update)
        UpdateOrder(code);
    if (print && OnPrintTicket)
        OnPrintTicket(this, std::to_string(header.Number));
    if (code == TotalEvent && OnTotalStart)
        OnTotalStart(this);
    if (IsOrderEnd(code)) {
        if (OnTotalStop)
            OnTotalStop(this);
        DebugLog("Order end received in adapter", 2);
        if (OnOrderEnd)
            OnOrderEnd(this);
        // Ordering is cleared only after OnOrderEnd, so its handlers still see POSStatus 1.
        Ordering = false;
    } else if (code == CancelEvent) {
        DebugLog("Order canceled received in adapter", 2);
        if (OnOrderCanceled)
            OnOrderCanceled(this);
        Ordering = false;
    } else if (!update && !print) {
        DebugLog("Unknown event received in adapter: " + std::to_string(code), 0);
        if (OnUnknownEvent)
            OnUnknownEvent(this, code);
    }
}

void TAdapterQov::UpdateOrder(std::int32_t event) {
    // The items and totals are read and OrderList is built before OnOrderChange, so its handlers
    // see this message's order.
    Ordering = true;
    const TXmlNode root = XMLOrder.DocumentElement();
    ReadOrderUpdate(root);
    ReadTotals(root);
    BuildPelkList();
    if (OnOrderChange)
        OnOrderChange(this, OrderList, TotalAmount_Initial, TotalAmount_ToPay,
                      TotalAmount_WithoutTax, TotalAmount_Tax, TotalAmount_Discount,
                      TotalAmount_Initial, dtNewpos3);
    // Running up raises OnOrderTotal on every update; otherwise only code 10 raises it.
    if ((FTotalRunningUp || event == TotalEvent) && OnOrderTotal)
        OnOrderTotal(this, TotalAmount_Initial, TotalAmount_ToPay);
}

void TAdapterQov::ReadOrderUpdate(const TXmlNode& root) {
    // The lists hold only this message's lines. A message without Items empties them, and with
    // them OrderList.
    FPOSItems.clear();
    FGrillItems.clear();
    const TXmlNode items = Child(root, "Items");
    if (!items)
        return;
    // A grill belongs to the nearest Item above it. For Item 100, GRILL_A, Item 200, GRILL_B, A
    // goes to 100 and B to 200; a grill before any Item gets code 0.
    std::int32_t currentItem = 0;
    for (const TXmlNode& element : items.ChildNodes()) {
        if (!IsElement(element))
            continue;
        const std::string name = element.NodeName();
        if (SameText(name, "Item")) {
            ReadItem(element);
            currentItem = FPOSItems.back().POSID;
        } else if (GrillPrefixPosition(name) != std::string::npos) {
            ReadGrill(element, currentItem);
        }
    }
}

// Names arrive UTF-8 encoded inside the 8-bit message, which was read in the code page: with
// UseUTF8Decode the code page's bytes are decoded again as UTF-8. A name whose bytes are no
// UTF-8 keeps the code page's reading.
std::string TAdapterQov::DecodeName(std::string text) const {
    if (!fUseUTF8Decode)
        return text;
    // The parsed text is turned back into code-page bytes. If those bytes form valid UTF-8 they
    // are used as the name; otherwise the text as read is kept.
    std::string bytes = Utf8ToAnsi(text);
    return IsValidUtf8(bytes) ? bytes : text;
}

void TAdapterQov::ReadItem(const TXmlNode& element) {
    const TChildTexts fields(element);
    TPOSItem item;
    // Without a Plu the item code is -1.
    item.POSID = fields.Int("Plu", -1);
    item.Qty = fields.Int("Qty", 0);
    item.PromoQty = fields.Int("PromoQty", 0);
    item.NameLong = DecodeName(fields.Text("LongName").value_or(""));
    item.NameDesc = DecodeName(fields.Text("Desc").value_or(""));
    item.NameDT = DecodeName(fields.Text("DTName").value_or(""));
    item.PU = fields.Int("UnitPrice", 0);
    item.Price = fields.Int("TotalPrice", 0);
    // Unlike a grill's price, a TotalPrice of "0" is still formatted.
    if (!fields.Text("TotalPrice").value_or("").empty())
        item.Price_s = AmountText(item.Price);
    FPOSItems.push_back(std::move(item));
}

void TAdapterQov::ReadGrill(const TXmlNode& element, std::int32_t itemCode) {
    const TChildTexts fields(element);
    TGrillItem grill;
    grill.POSID = itemCode;
    grill.GrillItemCode = fields.Int("Plu", -1);
    grill.Qty = fields.Int("Qty", 0);
    grill.PromoQty = fields.Int("PromoQty", 0);
    grill.NameLong = DecodeName(fields.Text("LongName").value_or(""));
    grill.NameDesc = DecodeName(fields.Text("Desc").value_or(""));
    grill.NameDT = DecodeName(fields.Text("DTName").value_or(""));
    grill.PU = fields.Int("UnitPrice", 0);
    grill.Price = fields.Int("TotalPrice", 0);
    // A grill's price is always in hundredths, whatever the register's price settings.
    const std::string priceText = fields.Text("TotalPrice").value_or("");
    if (!priceText.empty() && priceText != "0")
        grill.Price_s = FormatAmount(grill.Price, DefaultDecimalDivisor, DefaultDecimalCount);
    const std::string name = element.NodeName();
    // The code is the part after the prefix, cut to 255 characters and upper-cased: "GRILL_Onion"
    // gives "ONION".
    grill.GrillCode = AsciiUpperCase(
        Utf8Prefix(std::string_view(name).substr(GrillPrefixPosition(name) + GrillPrefix.size()),
                   MaxGrillCodeLength));
    // A grill code already seen anywhere in this message gives level 2; the first grill with that
    // code keeps level 1.
    for (const TGrillItem& earlier : FGrillItems) {
        if (earlier.GrillCode == grill.GrillCode) {
            grill.GrillLevel = 2;
            break;
        }
    }
    FGrillItems.push_back(std::move(grill));
}

void TAdapterQov::ReadTotals(const TXmlNode& root) {
    const TChildTexts sale(Child(root, "Sale"));
    // The sums are taken in 64 bits, and CheckedInt32 throws when a result does not fit. For
    // example, a SaleTotal of 1500, TotalDiscounts of 200 and TotalTax of 100 give Initial 1300
    // and WithoutTax 1200.
    const std::int64_t saleTotal = sale.Int("SaleTotal", 0);
    const std::int64_t discounts = sale.Int("TotalDiscounts", 0);
    const std::int64_t tax = sale.Int("TotalTax", 0);
    const std::int32_t initial = CheckedInt32(saleTotal - discounts, "Amount");
    const std::int32_t withoutTax = CheckedInt32(saleTotal - discounts - tax, "Amount");
    TotalAmount_Initial = AmountText(initial);
    TotalAmount_ToPay = AmountText(sale.Int("TotalDue", 0));
    TotalAmount_Discount = AmountText(discounts);
    TotalAmount_Tax = AmountText(tax);
    TotalAmount_WithoutTax = AmountText(withoutTax);
}

bool TAdapterQov::IsSkippedByLink(std::int32_t posId) const {
    // The first link entry with the code decides, and it skips the item only when Ignore is above
    // 0.
    for (const TLinkItem& link : DataLinkItem) {
        if (link.POSID == posId)
            return link.Ignore > 0;
    }
    return false;
}

// The grills of the message that belong to the POS item posId, as lines after its line.
void TAdapterQov::AppendGrillLines(std::int32_t posId, std::int32_t parent, std::int32_t family) {
    for (const TGrillItem& grill : FGrillItems) {
        // Grills are matched by their owning item's code and appended in message order.
        if (grill.POSID != posId)
            continue;
        TPelkItem line;
        line.PELKID = grill.GrillItemCode;
        line.Qty = grill.Qty;
        line.PromoQty = grill.PromoQty;
        line.Parent = parent;
        line.NameLong = grill.NameLong;
        line.NameDesc = grill.NameDesc;
        line.NameDT = grill.NameDT;
        line.Family = family;
        line.PU = grill.PU;
        line.Price = grill.Price;
        line.Price_s = grill.Price_s;
        line.Visibility = GrillVisibility;
        line.is_grill = true;
        line.grill_level = grill.GrillLevel;
        OrderList.push_back(std::move(line));
    }
}

// Unlike the conversion of the other registers, lines of one display item merge into the first
// line with it, and the quantities are always multiplied by the POS item's.
void TAdapterQov::BuildPelkList() {
    OrderList.clear();
    // Returns the first line with that PELKID, or null when there is none.
    const auto findLine = [this](std::int32_t pelkId) -> TPelkItem* {
        for (TPelkItem& line : OrderList) {
            if (line.PELKID == pelkId)
                return &line;
        }
        return nullptr;
    };
    for (const TPOSItem& item : FPOSItems) {
        bool converted = false;
        // Every conversion entry with the item's code applies, not only the first one.
        for (const TConversionItem& entry : ConversionTable) {
            if (entry.POSID != item.POSID)
                continue;
            converted = true;
            for (const TAffichageItem& display : entry.PELKItem) {
                // For example, a display quantity of 2 times an item quantity of 3 gives 6. The
                // product is taken in 64 bits before the checked narrowing.
                const std::int64_t qty = std::int64_t{display.Qty} * item.Qty;
                const std::int64_t promoQty = std::int64_t{display.Qty} * item.PromoQty;
                // A merged line keeps the names and price of its first line, and only its
                // quantities grow. Grill lines are appended only when a new line is created.
                if (TPelkItem* line = findLine(display.PELKID)) {
                    line->Qty = CheckedInt32(line->Qty + qty, "Quantity");
                    line->PromoQty = CheckedInt32(line->PromoQty + promoQty, "Quantity");
                    continue;
                }
                TPelkItem line;
                line.PELKID = display.PELKID;
                line.Qty = CheckedInt32(qty, "Quantity");
                line.PromoQty = CheckedInt32(promoQty, "Quantity");
                line.NameLong = display.NameLong;
                line.NameDesc = display.NameDesc;
                line.NameDT = display.NameDT;
                line.Image = display.Image;
                line.Family = display.Family;
                line.PU = display.PU;
                line.Visibility = display.Visibility;
                // The line takes the POS item's price, not the display entry's.
                line.Price = item.Price;
                line.Price_s = item.Price_s;
                OrderList.push_back(std::move(line));
                AppendGrillLines(item.POSID, display.PELKID, ConvertedGrillFamily);
            }
        }
        // A converted item, or one that a link marks as ignored, gets no line of its own.
        if (converted || IsSkippedByLink(item.POSID))
            continue;
        // An unconverted item also merges into any earlier line with the same number, including a
        // converted display line.
        if (TPelkItem* line = findLine(item.POSID)) {
            line->Qty = CheckedInt32(std::int64_t{line->Qty} + item.Qty, "Quantity");
            line->PromoQty = CheckedInt32(std::int64_t{line->PromoQty} + item.PromoQty, "Quantity");
            continue;
        }
        TPelkItem line;
        line.PELKID = item.POSID;
        line.Qty = item.Qty;
        line.PromoQty = item.PromoQty;
        line.NameLong = item.NameLong;
        line.NameDesc = item.NameDesc;
        line.NameDT = item.NameDT;
        line.PU = item.PU;
        line.Price = item.Price;
        line.Price_s = item.Price_s;
        line.Visibility = DefaultVisibility;
        OrderList.push_back(std::move(line));
        // The grills' parent is the item's own code, with family 0.
        AppendGrillLines(item.POSID, item.POSID, 0);
    }
}

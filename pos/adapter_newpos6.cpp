/*
 * Turns XML order messages from a register, in a standard or an extended layout, into order
 * events. The listener hands each message to DoOnNewXML or DoOnNewXMLExtended, depending on how
 * Open bound it. Each path then follows the same order: copy the message, reset the last* order
 * values, read the header, apply the filters, remember a recall denial, read the items into
 * tempOrderList, save the debug and choice files, and finally call ProcessLastPackage. That last
 * step converts the lines and raises events according to the order state. The recall-denial fields
 * are kept across messages, and the choice and level indexes are loaded once in the constructor.
 */
#include "adapter_newpos6.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "amount_text.h"
#include "clock.h"
#include "conversion_table.h"
#include "debug_copy.h"
#include "int32_range.h"
#include "item_conversion.h"
#include "items_info.h"
#include "log_file.h"
#include "paths.h"
#include "printing_events.h"
#include "register_filters.h"
#include "rounding.h"
#include "str_to_int.h"
#include "text_case.h"
#include "text_utils.h"
#include "xml_dom_version.h"
#include "xml_helpers.h"
#include "xml_tcp_listener.h"

namespace {

constexpr std::string_view LogCategory = "AdapterNP6_";
// The recall time that marks an order as not recalled. It is the default when the header lacks
// OrderRecallTime, and PassesFilters drops any other value.
constexpr std::string_view NoRecallTime = "000000";
// The rank ChoiceRank gives a code that has no ChoiceLevel element, or whose Level attribute is
// missing or not a number.
constexpr std::int32_t DefaultChoiceRank = 99;
constexpr std::int32_t DefaultOpenedChoiceLevel = 9;
// The starting rank of an extended walk, so the first choice whose rank is lower replaces it.
constexpr std::int32_t NoExtendedChoiceRank = 9999;
// The rank given to a choice under a currentSelected item. A later choice replaces it only if its
// rank is below -1 or it is also under a selected item.
constexpr std::int32_t SelectedChoiceRank = -1;
constexpr std::int32_t MaxWalkDepth = 32;
constexpr std::size_t MaxNameLength = 255;  // code points
// Bulk copies of every message are written only when the debug object's mode is at least this
// value.
constexpr int BulkCopyMode = 4;
// The recall denial reaches this many order numbers below the denied one. See IsRecallDenied.
constexpr std::int64_t RecallDenialWindow = 20;

void Log(const std::string& text) {
    V_LogFile(LogCategory, text);
}

std::string Attribute(const TXmlNode& node, std::string_view name, std::string_view defaultValue) {
    return GetAttributeValueFromNodeCaseUnsensitive(node, name, defaultValue);
}

bool IsElementNamed(const TXmlNode& node, std::string_view name) {
    return node.NodeType() == TXmlNodeType::Element && SameText(node.NodeName(), name);
}

bool IsTrue(const TXmlNode& node, std::string_view attribute) {
    return SameText(Attribute(node, attribute, "false"), "true");
}

std::string ProgramFile(std::string_view name) {
    return ResolvePath(ProgramFolder(), name);
}

// Takes the leading decimal digits off text; returns how many there were.
std::size_t TakeDigits(std::string_view& text) {
    std::size_t count = 0;
    // The cast to unsigned char keeps std::isdigit defined for bytes above 127.
    while (count < text.size() && std::isdigit(static_cast<unsigned char>(text[count])))
        ++count;
    text.remove_prefix(count);
    return count;
}

void TakeSign(std::string_view& text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-'))
        text.remove_prefix(1);
}

// A floating-point number as registers write them, without locale: [sign] digits [. digits]
// with digits on at least one side of the point, then an optional exponent. No blanks.
bool IsDecimalNumber(std::string_view text) {
    // Examples: ".5" gives 0 digits, then a point and 1 digit, so it is accepted. "." has no
    // digits and is rejected. "1e" has an exponent with no digits and is rejected. "1 " is
    // rejected because a blank is left over.
    TakeSign(text);
    std::size_t digits = TakeDigits(text);
    if (!text.empty() && text.front() == '.') {
        text.remove_prefix(1);
        digits += TakeDigits(text);
    }
    if (digits == 0)
        return false;
    if (!text.empty() && (text.front() == 'e' || text.front() == 'E')) {
        text.remove_prefix(1);
        TakeSign(text);
        if (TakeDigits(text) == 0)
            return false;
    }
    return text.empty();
}

// Whether a decimal number that a double cannot hold is too large rather than too small: its
// integer digits and its exponent put its magnitude above 1.
bool IsHuge(std::string_view number) {
    // Precondition: number passed IsDecimalNumber, so any exponent has at least one digit and
    // front() below is safe. A leading "-" is allowed, since find_first_of skips it.
    const std::size_t exponentAt = number.find_first_of("eE");
    const std::string_view mantissa = number.substr(0, exponentAt);
    const std::string_view integerPart = mantissa.substr(0, mantissa.find('.'));
    const std::size_t firstNonZero = integerPart.find_first_of("123456789");
    const auto integerDigits = static_cast<std::int64_t>(
        firstNonZero == std::string_view::npos ? 0 : integerPart.size() - firstNonZero);
    std::int64_t exponent = 0;
    if (exponentAt != std::string_view::npos) {
        std::string_view exponentText = number.substr(exponentAt + 1);
        const bool negative = exponentText.front() == '-';
        TakeSign(exponentText);
        // Beyond any double's exponent either way; more digits change nothing.
        constexpr std::int64_t Cap = 100000;
        for (const char c : exponentText)
            exponent = std::min(exponent * 10 + (c - '0'), Cap);
        if (negative)
            exponent = -exponent;
    }
    // Example: "123.4e-5" has 3 integer digits and exponent -5, giving -2, so it is not huge.
    // "0.001e400" has 0 integer digits and exponent 400, so it is huge. "-1e-400" gives 1 - 400,
    // so it is tiny.
    return integerDigits + exponent > 0;
}

// A decimal text of the message in minor units: times 100, halves to even. Leading blanks are
// skipped; a text that is no decimal number counts 0; one beyond 32 bits abandons the message.
std::int32_t MinorUnits(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    if (!IsDecimalNumber(text))
        return 0;
    // std::from_chars rejects a leading "+", so it is dropped here. A "-" is left for from_chars
    // to read.
    if (text.front() == '+')
        text.remove_prefix(1);
    double value = 0.0;
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec ==
        std::errc::result_out_of_range) {
        // A fraction too small for a double leaves the value 0, which is right.
        if (IsHuge(text))
            throw std::out_of_range("Amount out of range");
        value = 0.0;
    }
    // Example: "0.125" becomes 12.5, which rounds half to even to 12. "2.50" becomes 250.
    // CheckedInt32 rejects a result beyond 32 bits.
    return CheckedInt32(RoundHalfEven(value * 100.0), "Amount");
}

// "desc/long": the part before the first "/" is the descriptive name, the rest the long name.
void SetNames(TPelkItem& line, std::string_view name) {
    // Example: " Menu/Big Menu " gives NameDesc "Menu", NameLong "Big Menu" and NameDT "Menu/Big
    // Menu". Only NameLong is cut to 255 code points, while NameDT keeps the whole trimmed text.
    const std::string_view trimmed = Trim(name);
    const std::size_t slash = trimmed.find('/');
    if (slash == std::string_view::npos) {
        line.NameDesc.clear();
        line.NameLong = std::string(Utf8Prefix(trimmed, MaxNameLength));
    } else {
        line.NameDesc = trimmed.substr(0, slash);
        line.NameLong = std::string(Utf8Prefix(trimmed.substr(slash + 1), MaxNameLength));
    }
    line.NameDT = trimmed;
}

// A grill's quantity is given per item ordered.
std::int32_t GrillQuantity(std::int32_t grillQty, std::int32_t itemQty, std::int32_t netQty) {
    // Thrown as a std::exception, so DoOnNewXML logs it and the whole message is abandoned.
    if (itemQty == 0)
        throw std::domain_error("Division by zero");
    // The integer division comes first. Example: grill Qty 3, item Qty 2 and net 2 give 3/2 = 1,
    // times 2 = 2. Grill Qty 4, item Qty 2 and net 1 give 2.
    return CheckedInt32(std::int64_t{grillQty} / itemQty * netQty, "Quantity");
}

// Only used when a grill's Modifier attribute is missing or 0. Example: qty 2 with ModifiedQty 1
// gives 1, and qty 0 with ModifiedQty -1 gives 3. Any other mix gives 0.
std::int32_t DerivedModifier(std::int32_t qty, std::int32_t modifiedQty) {
    if (qty == 0 && modifiedQty < 0)
        return 3;
    if (qty == 1 && modifiedQty == 1)
        return 2;
    if (qty > 1 && modifiedQty > 0)
        return 1;
    return 0;
}

// Maps an extended message's status value to the standard OrderState numbers, so the same recall
// memory and ProcessLastPackage tests apply. A status not listed, including any with several bits
// set, gives 0. State 0 matches none of the states ProcessLastPackage tests directly.
std::int32_t OrderStateOfStatus(std::int32_t status) {
    switch (status) {
        case 1:
        case 8:
        case 32:
            return 1;
        case 2:
        case 4:
            return 2;
        case 64:
            return 3;
        case 16:
            return 4;
        case 128:
            return 5;
        case 1024:
            return 6;
        case 512:
            return 7;
        case 2048:
            return 8;
        case 4096:
            return 9;
        case 8192:
            return 21;
        default:
            return 0;
    }
}

// The node after node in document order within top, or null after the last.
TXmlNode NextInDocumentOrder(const TXmlNode& node, const TXmlNode& top) {
    // This is a pre-order step: the first child, else the next sibling of the node or of its
    // nearest ancestor that has one. Climbing stops at top, so nothing outside top is reached.
    if (TXmlNode child = node.FirstChild())
        return child;
    for (TXmlNode ancestor = node; ancestor && !(ancestor == top);
         ancestor = ancestor.ParentNode()) {
        if (TXmlNode next = ancestor.NextSibling())
            return next;
    }
    return {};
}

// What "//element[@attribute=$value]" (or "//parent/element[...]") selects first, for every
// value at once: names and values compared exactly, the first element in document order kept.
using TElementsByValue = std::unordered_map<std::string, TXmlNode>;

// Scans the whole document once, so each later lookup is a hash find instead of a tree search per
// item. Elements that lack the attribute are skipped. try_emplace keeps the first element for a
// repeated value. When parent is given, only elements whose direct parent has that name count.
TElementsByValue IndexElements(const TXmlDocument& document, std::string_view element,
                               std::string_view attribute, std::string_view parent = {}) {
    TElementsByValue index;
    const TXmlNode top = document.AsNode();
    for (TXmlNode node = top.FirstChild(); node; node = NextInDocumentOrder(node, top)) {
        if (node.NodeType() != TXmlNodeType::Element || node.NodeName() != element)
            continue;
        if (!parent.empty() && node.ParentNode().NodeName() != parent)
            continue;
        if (const TXmlNode value = node.AttributeNode(attribute))
            index.try_emplace(value.Text(), node);
    }
    return index;
}

TXmlNode Find(const TElementsByValue& index, const std::string& value) {
    const auto found = index.find(value);
    // A null node for an unknown value, which callers test as false.
    return found == index.end() ? TXmlNode{} : found->second;
}

// Files for the web modules are written to a temporary name and renamed into place.
void SaveNodeAsDocument(const TXmlNode& node, std::string_view fileName) {
    // The node is copied through its XML text, so the saved file has the element as its root.
    // Either failure throws, and because callers save before ProcessLastPackage, a failure also
    // skips the events of that message.
    TXmlDocument document = MyCoDOMDocument::Create();
    if (!document.LoadXml(node.Xml()))
        throw std::runtime_error("Cannot copy the element for " + std::string(fileName));
    if (!document.Save(ProgramFile(fileName)))
        throw std::runtime_error("Cannot write " + std::string(fileName));
}

}  // namespace

// The opened choices of a standard message: the current one and copies of all of them.
struct TAdapterNewpos6::TOpenedChoices {
    // The winning component from the choices file. Level and Rank are its level and rank, used to
    // compare later choices.
    TXmlNode Current;
    std::int32_t Level = 0;
    std::int32_t Rank = 0;
    // Created on the first opened choice with a "Components" root, so it stays null when a message
    // has none.
    TXmlDocument All;
};

// The state of one walk through an extended message.
struct TAdapterNewpos6::TExtendedWalk {
    // Built from Choice elements anywhere in the message. A Product whose code is found here
    // becomes a choice candidate instead of a line.
    TElementsByValue ChoicesByCode;
    // Only Component elements directly under GrillInfo, keyed by their code attribute.
    TElementsByValue GrillOptionsByCode;
    TXmlNode CurrentChoice;
    std::int32_t CurrentRank = NoExtendedChoiceRank;
    TXmlNode GrillOptions;
    // Keeps the depth-limit message to one log line per message.
    bool DepthLimitLogged = false;
};

TAdapterNewpos6::TAdapterNewpos6() {
    // The choices file is optional. Without it predictive choices are turned off. If it exists but
    // fails to load, FUsePredictive keeps its value and SelectOpenedChoice throws on the first
    // opened choice.
    FPrintingEvents = TPrintingEvents::Read(LogCategory);

    const std::string choicesFile = ProgramFile("data/JOVMenusComponents.xml");
    if (FileExists(choicesFile)) {
        FChoicesXML = MyCoDOMDocument::Create();
        if (FChoicesXML.Load(choicesFile))
            FComponentsByID = IndexElements(FChoicesXML, "Component", "ID");
    } else {
        FUsePredictive = false;
    }
    const std::string levelsFile = ProgramFile("data/Levels.xml");
    // Without a readable levels file the index stays empty, so every choice ranks 99.
    if (FileExists(levelsFile)) {
        TXmlDocument levels = MyCoDOMDocument::Create();
        if (levels.Load(levelsFile))
            FChoiceLevelsByID = IndexElements(levels, "ChoiceLevel", "ID");
    }
}

void TAdapterNewpos6::Open(std::int32_t _port, EnumListenerType _type) {
    if (fListener == nullptr)
        return;
    // The listener type chooses the handler. Both lambdas capture this, so the listener refers to
    // this adapter until OnNewXML is replaced.
    fListener->OpenListener(_port, _type);
    if (_type == ltNewpos6Extended) {
        fListener->OnNewXML = [this](void* Sender, const TXmlDocument& NewDocument,
                                     const std::string& RemoteIPXML) {
            DoOnNewXMLExtended(Sender, NewDocument, RemoteIPXML);
        };
    } else {
        fListener->OnNewXML = [this](void* Sender, const TXmlDocument& NewDocument,
                                     const std::string& RemoteIPXML) {
            DoOnNewXML(Sender, NewDocument, RemoteIPXML);
        };
    }
}

void TAdapterNewpos6::Close() {
    if (fListener != nullptr)
        fListener->CloseListener();
}

void TAdapterNewpos6::DebugLog(const std::string& msg, TVerboseLevels level) const {
    if (MyDebug != nullptr)
        MyDebug->DebugLog(msg, level);
}

void TAdapterNewpos6::LogException(const std::string& message) const {
    DebugLog("Exception on DoOnNewXML NP6: " + message, vlExceptions);
}

std::int32_t TAdapterNewpos6::ChoiceRank(const std::string& code) const {
    // Example: ID "12" with Level="3" gives 3. A missing element, a missing attribute or text such
    // as "x" gives 99.
    const TXmlNode level = Find(FChoiceLevelsByID, code);
    const TXmlNode rank = level ? level.AttributeNode("Level") : TXmlNode{};
    return rank ? StrToIntDef(rank.Text(), DefaultChoiceRank) : DefaultChoiceRank;
}

void TAdapterNewpos6::DoOnNewXML(void* /*Sender*/, const TXmlDocument& NewDocument,
                                 const std::string& RemoteIPXML) {
    // Every std::exception from a message ends here as a log entry, so one bad message does not
    // reach the listener. "New XML processed" is logged even after a failure.
    try {
        HandleStandardMessage(NewDocument, RemoteIPXML);
    } catch (const std::exception& error) {
        LogException(error.what());
    }
    DebugLog("New XML processed", vlDebug);
}

void TAdapterNewpos6::HandleStandardMessage(const TXmlDocument& NewDocument,
                                            const std::string& RemoteIPXML) {
    // A null document, a document without a root, or one whose XML cannot be reloaded is ignored
    // with no log and no event.
    if (!CopyMessage(NewDocument))
        return;
    WriteBulkCopy("lastordernewpos6_bulk_");
    // Values are reset before the header is read, so a missing header leaves the defaults: state
    // 0, PODType 1 and no recall time. lastWorkstationID is not reset and keeps the previous
    // message's value.
    ResetOrderValues();

    const TXmlNode root = fLastDocument.DocumentElement();
    if (const TXmlNode header = FindChildNode(root, "Header"))
        ReadHeader(header);
    else
        Log(" Header node of document is missing");
    Log("OrderState[" + std::to_string(lastOrderState) + "] WorkstationID[" +
        std::to_string(lastWorkstationID) + "] OrderNumber[" + std::to_string(lastOrderNumber) +
        "] RemoteIP[" + RemoteIPXML + "]");
    // Filtering comes before RememberRecallDenied, so a dropped state-3 message does not change
    // the recall memory.
    if (!PassesFilters(RemoteIPXML))
        return;
    if (lastOrderState == 3)
        RememberRecallDenied();

    TOpenedChoices choices;
    if (const TXmlNode order = FindChildNode(root, "Order"))
        ReadOrder(order, choices);
    SaveDebugCopy("lastordernewpos6.xml");
    SaveChoiceFiles(choices);
    ProcessLastPackage();
}

bool TAdapterNewpos6::CopyMessage(const TXmlDocument& NewDocument) {
    const TXmlNode root = NewDocument ? NewDocument.DocumentElement() : TXmlNode{};
    if (!root)
        return false;
    fLastDocument = MyCoDOMDocument::Create();
    // The root is copied through its XML text into a new document, which later steps read and
    // save.
    return fLastDocument.LoadXml(root.Xml());
}

void TAdapterNewpos6::WriteBulkCopy(const std::string& fileStem) const {
    // Only std::system_error is caught here. Any other exception reaches the catch in the message
    // handler and abandons the message.
    if (MyDebug == nullptr || MyDebug->Mode() < BulkCopyMode)
        return;
    try {
        // The tick count in the name gives each message its own file.
        WriteDebugCopy(fileStem + std::to_string(TickCount64()) + ".txt", fLastDocument.Xml());
    } catch (const std::system_error& error) {
        LogException(error.what());
    }
}

void TAdapterNewpos6::SaveDebugCopy(const std::string& fileName) const {
    try {
        WriteXmlDebugCopy(fileName, fLastDocument);
    } catch (const std::system_error& error) {
        LogException(error.what());
    }
}

void TAdapterNewpos6::ResetOrderValues() {
    tempOrderList.clear();
    lastOrderState = 0;
    lastOrderTotal = 0;
    lastOrderTax = 0;
    lastOrderTotalWithoutTax = 0;
    lastOrderNumber = 0;
    lastRecallTime = NoRecallTime;
    lastPODType = 1;
    lastMultiOrder = 0;
}

bool TAdapterNewpos6::PassesRegisterFilters(const std::string& logPrefix,
                                            const std::string& RemoteIPXML) const {
    // logPrefix only marks the log lines, as " " for standard messages and "EXT: " for extended
    // ones.
    if (!IsRegisterEnabled(lastWorkstationID, RemoteIPXML)) {
        Log(logPrefix + "order dropped because WorkstationID=" + std::to_string(lastWorkstationID) +
            " and RemoteIP=" + RemoteIPXML + " are filtered");
        return false;
    }
    if (IsPODTypeDisabled(lastPODType)) {
        Log(logPrefix + "order dropped because PODType=" + std::to_string(lastPODType) +
            " is not allowed");
        return false;
    }
    return true;
}

// Recalled orders are shown only on a display of type 2.
bool TAdapterNewpos6::PassesFilters(const std::string& RemoteIPXML) const {
    if (!PassesRegisterFilters(" ", RemoteIPXML))
        return false;
    // A display of type 2 skips both the recall-time check and the recall denial.
    if (ZUVType == 2)
        return true;
    // Compared without regard to case against "000000". Any other recall time, including an empty
    // one, drops the order.
    if (!SameText(lastRecallTime, NoRecallTime)) {
        Log(" order dropped because lastRecallTime=" + PrintableName(lastRecallTime));
        return false;
    }
    return !IsRecallDenied(RemoteIPXML);
}

// Later messages of the order last seen in state 3, or of an order up to 19 numbers below it,
// are not shown again; an order much lower means that the register started a new day.
bool TAdapterNewpos6::IsRecallDenied(const std::string& RemoteIPXML) const {
    // Only an order on the same workstation, with a number and MultiOrder no higher than the
    // denied ones, can be denied.
    if (lastWorkstationID != recallDeniedWorkstationID ||
        recallDeniedOrderNumber < lastOrderNumber || recallDeniedMultiOrder < lastMultiOrder)
        return false;
    const std::string order = "WorkstationID[" + std::to_string(lastWorkstationID) +
                              "] and OrderNumber[" + std::to_string(lastOrderNumber) +
                              "] and MultiOrder[" + std::to_string(lastMultiOrder) + "]";
    // Example: denied order 100. Order 95 gives 5, below 20, so it is dropped. Order 50 gives 50,
    // so it is shown and logged as a day reopened. Order 101 already returned false above.
    if (std::int64_t{recallDeniedOrderNumber} - lastOrderNumber < RecallDenialWindow) {
        Log(" order dropped because " + order +
            " values are in recall and RemoteIP=" + RemoteIPXML);
        return true;
    }
    Log("Suspected day reopened and order sequence reset. Order displayed normal WID[" +
        std::to_string(lastWorkstationID) + "] and OrderNumber[" + std::to_string(lastOrderNumber) +
        "] and MultiOrder[" + std::to_string(lastMultiOrder) + "]");
    return false;
}

void TAdapterNewpos6::RememberRecallDenied() {
    recallDeniedWorkstationID = lastWorkstationID;
    recallDeniedOrderNumber = lastOrderNumber;
    recallDeniedMultiOrder = lastMultiOrder;
}

void TAdapterNewpos6::ReadHeader(const TXmlNode& header) {
    lastOrderState = GetAttributeInt(header, "OrderState", 0);
    // Throws if the total does not fit in 32 bits of minor units, which abandons the message.
    lastOrderTotal = MinorUnits(Attribute(header, "TotalPrice", "0"));
    lastOrderNumber = GetAttributeInt(header, "OrderSeqNo", 0);
    lastRecallTime = Attribute(header, "OrderRecallTime", NoRecallTime);
    lastWorkstationID = GetAttributeInt(header, "Workstation_Id", 0);
    lastPODType = GetAttributeInt(header, "PODType", 1);
    lastMultiOrder = GetAttributeInt(header, "MultiOrder", 0);
}

void TAdapterNewpos6::ReadOrder(const TXmlNode& order, TOpenedChoices& choices) {
    DebugLog("Order found", vlDebug);
    lastOrderTax = MinorUnits(Attribute(order, "OrderTotalTax", "0"));
    // Example: total 1050 and tax 150 give 900. The difference is checked because both values can
    // be negative.
    lastOrderTotalWithoutTax = CheckedInt32(std::int64_t{lastOrderTotal} - lastOrderTax, "Amount");
    // Only direct Item children of Order are read.
    for (const TXmlNode& item : order.ChildNodes()) {
        if (IsElementNamed(item, "Item"))
            ReadItem(item, choices);
    }
}

void TAdapterNewpos6::ReadItem(const TXmlNode& item, TOpenedChoices& choices) {
    const std::int32_t itemQty = GetAttributeInt(item, "Qty", 0);
    const std::int64_t net = std::int64_t{itemQty} - GetAttributeInt(item, "QtyVoided", 0);
    // Example: Qty 3 with QtyVoided 1 gives 2. When the net is 0 or less, the item and all its
    // grills are skipped.
    if (net <= 0)
        return;
    const std::int32_t netQty = CheckedInt32(net, "Quantity");
    const std::int32_t code = GetAttributeInt(item, "Zuv", 0);

    TPelkItem line;
    line.PELKID = code;
    line.Qty = netQty;
    line.PromoQty = GetAttributeInt(item, "QtyPromo", 0);
    SetNames(line, Attribute(item, "Name", ""));
    // The unit price times the net quantity. Example: "2.50" for 2 items gives 500.
    line.Price =
        CheckedInt32(std::int64_t{MinorUnits(Attribute(item, "Price", "0"))} * netQty, "Price");
    line.Price_s = AmountText(line.Price);
    line.FamilyGroups = ItemsInfo.GetFamilyGroups(code).value_or(std::vector<std::string>{});
    tempOrderList.push_back(std::move(line));

    for (const TXmlNode& grill : item.ChildNodes()) {
        if (!IsElementNamed(grill, "Grill"))
            continue;
        TPelkItem grillLine;
        grillLine.PELKID = GetAttributeInt(grill, "Zuv", 0);
        grillLine.Parent = code;
        SetNames(grillLine, Attribute(grill, "Name", ""));
        // A grill's price is taken per line and is not multiplied by its quantity.
        grillLine.Price = MinorUnits(Attribute(grill, "Price", "0"));
        grillLine.Price_s = AmountText(grillLine.Price);
        // Values outside 0 to 255 wrap in the uint8_t cast.
        grillLine.grill_level = static_cast<std::uint8_t>(GetAttributeInt(grill, "Level", 1));
        grillLine.Qty = GrillQuantity(GetAttributeInt(grill, "Qty", 0), itemQty, netQty);
        grillLine.PromoQty = GetAttributeInt(grill, "ModifiedQty", 0);
        grillLine.Modifier = GetAttributeInt(grill, "Modifier", 0);
        const std::string type = Attribute(grill, "Type", "0");
        grillLine.is_grill = SameText(type, "Grill");
        // Every Type other than "Grill", including a missing one, marks a side item.
        grillLine.is_sideitem = !grillLine.is_grill;
        // An error here is thrown and abandons the message, so no lines or events result from it.
        if (FUsePredictive && SameText(type, "OpenedChoice"))
            SelectOpenedChoice(grill, choices);
        if (grillLine.Modifier == 0)
            grillLine.Modifier = DerivedModifier(grillLine.Qty, grillLine.PromoQty);
        tempOrderList.push_back(std::move(grillLine));
    }
}

// The current choice is the opened choice with the highest level; among equal levels the one
// of lowest rank; among equal ranks the first.
void TAdapterNewpos6::SelectOpenedChoice(const TXmlNode& grill, TOpenedChoices& choices) const {
    const std::string code = Attribute(grill, "Zuv", "0");
    const std::int32_t level = GetAttributeInt(grill, "Level", DefaultOpenedChoiceLevel);
    const std::int32_t rank = ChoiceRank(code);
    if (!choices.All) {
        choices.All = MyCoDOMDocument::Create();
        choices.All.AsNode().AppendChild(choices.All.CreateElement("Components"));
    }
    if (!FChoicesXML.DocumentElement())
        throw std::runtime_error("The choices file could not be read");
    const TXmlNode component = Find(FComponentsByID, code);
    if (!component)
        throw std::runtime_error("No component in the choices file for the choice " + code);
    // Example: level 2 rank 5, then level 2 rank 3, then level 1. The second one wins, since the
    // third has a lower level.
    if (!choices.Current || level > choices.Level ||
        (level == choices.Level && rank < choices.Rank)) {
        choices.Current = component;
        choices.Level = level;
        choices.Rank = rank;
    }
    // Every opened choice goes into All, not only the current one.
    choices.All.DocumentElement().AppendChild(component);
}

void TAdapterNewpos6::SaveChoiceFiles(const TOpenedChoices& choices) {
    if (choices.Current) {
        SaveNodeAsDocument(choices.Current, "currentChoices.xml");
        // Set here and never cleared in this code.
        hasChoicesToShow = true;
        Log("New choices saved to file!");
    }
    // allChoices.xml is written only for standard messages that had at least one opened choice.
    if (choices.All && !choices.All.Save(ProgramFile("allChoices.xml")))
        throw std::runtime_error("Cannot write allChoices.xml");
}

void TAdapterNewpos6::DoOnNewXMLExtended(void* /*Sender*/, const TXmlDocument& NewDocument,
                                         const std::string& RemoteIPXML) {
    // Unlike DoOnNewXML, no "New XML processed" line is logged here.
    try {
        HandleExtendedMessage(NewDocument, RemoteIPXML);
    } catch (const std::exception& error) {
        LogException(error.what());
    }
}

void TAdapterNewpos6::HandleExtendedMessage(const TXmlDocument& NewDocument,
                                            const std::string& RemoteIPXML) {
    if (!CopyMessage(NewDocument))
        return;
    WriteBulkCopy("lastordernewpos6Ext_bulk_");
    ResetOrderValues();

    // Extended messages carry their header values as attributes of the Order element.
    const TXmlNode order = FindChildNode(fLastDocument.DocumentElement(), "Order");
    if (order)
        ReadExtendedHeader(order);
    else
        Log("EXT: Header node of document is missing");
    Log("EXT: OrderState[" + std::to_string(lastOrderState) + "] WorkstationID[" +
        std::to_string(lastWorkstationID) + "] OrderNumber[" + std::to_string(lastOrderNumber) +
        "] RemoteIP[" + RemoteIPXML + "]");
    // Only the register and PODType filters apply. Recall time and recall denial are not checked
    // for extended messages, though state 3 is still remembered below.
    if (!PassesRegisterFilters("EXT: ", RemoteIPXML))
        return;
    if (lastOrderState == 3)
        RememberRecallDenied();

    TExtendedWalk walk;
    if (order)
        ReadExtendedOrder(order, walk);
    SaveDebugCopy("lastordernewpos6Ext.xml");
    SaveExtendedFiles(walk);
    ProcessLastPackage();
}

void TAdapterNewpos6::ReadExtendedHeader(const TXmlNode& order) {
    lastOrderState = OrderStateOfStatus(GetAttributeInt(order, "status", 0));
    lastOrderTotal = MinorUnits(Attribute(order, "totalAmount", "0"));
    // major and minor take the place of OrderSeqNo and MultiOrder.
    lastOrderNumber = GetAttributeInt(order, "major", 0);
    lastRecallTime = Attribute(order, "OrderRecallTime", NoRecallTime);
    lastWorkstationID = GetAttributeInt(order, "Workstation_Id", 0);
    lastPODType = GetAttributeInt(order, "PODType", 1);
    lastMultiOrder = GetAttributeInt(order, "minor", 0);
}

void TAdapterNewpos6::ReadExtendedOrder(const TXmlNode& order, TExtendedWalk& walk) {
    lastOrderTax = MinorUnits(Attribute(order, "totalTax", "0"));
    lastOrderTotalWithoutTax = CheckedInt32(std::int64_t{lastOrderTotal} - lastOrderTax, "Amount");
    // Both indexes are built over the whole document before the walk, so a choice or grill option
    // is found wherever it sits.
    walk.ChoicesByCode = IndexElements(fLastDocument, "Choice", "code");
    walk.GrillOptionsByCode = IndexElements(fLastDocument, "Component", "code", "GrillInfo");
    for (const TXmlNode& item : order.ChildNodes()) {
        if (IsElementNamed(item, "Item"))
            Walk(item, 0, 0, walk);
    }
}

// The lines of element's Product and Grill children and, depth first, of theirs. Depth 0 is an
// Item of the order.
void TAdapterNewpos6::Walk(const TXmlNode& element, std::int32_t parentCode, std::int32_t depth,
                           TExtendedWalk& walk) {
    // currentSelected is read only on the top-level Item. Deeper it is false, so grill options
    // come only from direct children of a selected item.
    const bool currentSelected = depth == 0 && IsTrue(element, "currentSelected");
    const bool customizable = IsTrue(element, "customizable");
    for (const TXmlNode& child : element.ChildNodes()) {
        const bool isProduct = IsElementNamed(child, "Product");
        if (!isProduct && !IsElementNamed(child, "Grill"))
            continue;
        // Reaching the limit skips every remaining child of this element, not just the deeper
        // levels.
        if (depth >= MaxWalkDepth) {
            if (!walk.DepthLimitLogged)
                Log("EXT: walk deeper than 32 levels skipped");
            walk.DepthLimitLogged = true;
            return;
        }
        const std::string code = Attribute(child, "code", "0");
        if (isProduct) {
            if (const TXmlNode choice = Find(walk.ChoicesByCode, code)) {
                const std::int32_t rank = ChoiceRank(code);
                // Example: ranks 5, then 3, then 7 leave the rank-3 choice. Under a
                // currentSelected item the choice always wins and takes rank -1.
                if (rank < walk.CurrentRank || currentSelected || !walk.CurrentChoice) {
                    walk.CurrentChoice = choice;
                    walk.CurrentRank = currentSelected ? SelectedChoiceRank : rank;
                }
                // A matched choice gives no line, and its children are not walked.
                continue;
            }
        }

        std::int32_t qty = 0;
        std::string name;
        if (isProduct) {
            const std::int64_t net = std::int64_t{GetAttributeInt(child, "qty", 0)} -
                                     GetAttributeInt(child, "QtyVoided", 0);
            // Products are netted against QtyVoided and skipped when below 1. Grills keep their
            // qty as given, even 0.
            if (net < 1)
                continue;
            qty = CheckedInt32(net, "Quantity");
            name = Attribute(child, "Name", "");
        } else {
            qty = GetAttributeInt(child, "qty", 0);
            name = Attribute(child, "text", "");
        }
        // Only the first matching grill option of a message is kept.
        if (!walk.GrillOptions && customizable && currentSelected)
            walk.GrillOptions = Find(walk.GrillOptionsByCode, code);

        TPelkItem line;
        line.PELKID = GetAttributeInt(child, "Zuv", 0);
        line.Qty = qty;
        // Top-level lines get no Modifier and no grill or side-item flags. Deeper lines take
        // PromoQty from ModifiedQty instead of QtyPromo.
        if (depth == 0) {
            line.PromoQty = GetAttributeInt(child, "QtyPromo", 0);
        } else {
            line.PromoQty = GetAttributeInt(child, "ModifiedQty", 0);
            line.Modifier = GetAttributeInt(child, "Modifier", 0);
            line.is_grill = !isProduct;
            line.is_sideitem = isProduct;
        }
        // The Zuv of the enclosing line, or 0 for direct children of an Item.
        line.Parent = parentCode;
        SetNames(line, name);
        line.Price =
            CheckedInt32(std::int64_t{MinorUnits(Attribute(child, "Price", "0"))} * qty, "Price");
        line.Price_s = AmountText(line.Price);
        // The nesting depth becomes the grill level, so lines directly under an Item get level 0.
        line.grill_level = static_cast<std::uint8_t>(depth);
        // Kept before the move, because line is empty afterwards. Children then get this line's
        // Zuv as their Parent.
        const std::int32_t code32 = line.PELKID;
        tempOrderList.push_back(std::move(line));
        Walk(child, code32, depth + 1, walk);
    }
}

void TAdapterNewpos6::SaveExtendedFiles(const TExtendedWalk& walk) {
    // Unlike SaveChoiceFiles, no allChoices.xml is written for extended messages.
    if (walk.CurrentChoice) {
        SaveNodeAsDocument(walk.CurrentChoice, "currentChoices.xml");
        hasChoicesToShow = true;
    }
    if (walk.GrillOptions) {
        SaveNodeAsDocument(walk.GrillOptions, "currentGrills.xml");
        hasGrillsToShow = true;
    }
}

void TAdapterNewpos6::ApplyConversionTable() {
    ::ApplyConversionTable(tempOrderList, ConversionTable, DefaultVisibility,
                           TVoidedQtyRule::Dropped, ConvertedOrderList);
}

void TAdapterNewpos6::ProcessLastPackage() {
    DebugLog("ProcessLastPackage", vlDebug);
    // Conversion runs for every state, even when no event follows.
    ApplyConversionTable();
    const std::int32_t state = lastOrderState;
    if (state == 1 || state == 2) {
        DebugLog("On order change", vlDebug);
        if (OnOrderChange) {
            const std::string total = AmountText(lastOrderTotal);
            // The header total is passed in every total position of the event. Only the amount
            // without tax and the tax differ, and the fixed "0" is passed in one position.
            OnOrderChange(this, ConvertedOrderList, total, total,
                          AmountText(lastOrderTotalWithoutTax), AmountText(lastOrderTax), "0",
                          total, dtNewpos6);
        }
    }
    // Events fire in a fixed order: order change, ticket, total start, total stop, then order end.
    // State 6 raises only the order end.
    if (FPrintingEvents.IsPrintingEvent(state) && OnPrintTicket)
        OnPrintTicket(this, std::to_string(lastOrderNumber));
    if (state == 2 && OnTotalStart)
        OnTotalStart(this);
    if ((state == 3 || state == 5) && OnTotalStop)
        OnTotalStop(this);
    if ((state == 3 || state == 5 || state == 6) && OnOrderEnd)
        OnOrderEnd(this);
}

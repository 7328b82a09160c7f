#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "amount_text.h"
#include "pelk_types.h"
#include "printing_events.h"
#include "xml_document.h"

class TDebugClass;
class TListener;

// One Item of a NewPOS 3 message; amounts in minor units.
struct TPOSItem {
    std::int32_t POSID = -1;
    std::int32_t Qty = 0;
    std::int32_t PromoQty = 0;
    std::string NameLong;
    std::string NameDesc;
    std::string NameDT;
    std::int32_t PU = 0;
    std::int32_t Price = 0;
    std::string Price_s;
};

// One grill of a NewPOS 3 message, belonging to the item whose code is POSID.
struct TGrillItem {
    std::int32_t POSID = 0;
    std::int32_t GrillItemCode = -1;
    std::int32_t Qty = 0;
    std::int32_t PromoQty = 0;
    std::string NameLong;
    std::string NameDesc;
    std::string NameDT;
    std::int32_t PU = 0;
    std::int32_t Price = 0;
    std::string Price_s;
    // At most 255 characters.
    std::string GrillCode;
    std::uint8_t GrillLevel = 1;
    std::int32_t Modifier = 0;
};

// Turns the XML order messages of a NewPOS 3 register, which its listener hands over on the GUI
// thread, into order events. Each message carries one event code in its header, which decides
// what happens; a recall filter can ignore everything between a recall start and a recall stop.
class TAdapterQov {
  public:
    // Closed, without listener; reads the [TICKET] settings.
    TAdapterQov();
    // Closes and frees the listener.
    ~TAdapterQov();
    TAdapterQov(const TAdapterQov&) = delete;
    TAdapterQov& operator=(const TAdapterQov&) = delete;

    // Opens the listener, when there is one, and takes its messages; LastErrorCode and
    // LastErrorMessage tell the outcome. A listener that does not open closes the adapter.
    void Open();
    // Disabled; the listener closed.
    void Close();

    // A message of the listener: 8-bit text holding one XML document. Nothing while closed.
    void DataIncoming(void* Sender, const std::string& S);
    // Rebuilds OrderList from the items and grills of the last order update. Throws
    // std::out_of_range when a quantity does not fit 32 bits.
    void BuildPelkList();

    // Owned.
    TListener* Listener() const { return FListener.get(); }
    void SetListener(std::unique_ptr<TListener> value);
    bool Enabled() const { return FEnabled; }
    // Opens or closes.
    void SetEnabled(bool value);
    bool TotalRunningUp() const { return FTotalRunningUp; }
    void SetTotalRunningUp(bool value) { FTotalRunningUp = value; }
    double DecimalDivisor() const { return FDecimalDivisor; }
    void SetDecimalDivisor(double value) { FDecimalDivisor = value; }
    std::int32_t DecimalCount() const { return FDecimalCount; }
    void SetDecimalCount(std::int32_t value) { FDecimalCount = value; }
    bool UseUTF8Decode() const { return fUseUTF8Decode; }
    void SetUseUTF8Decode(bool value) { fUseUTF8Decode = value; }
    // 1 while an order is in progress.
    std::int32_t POSStatus() const { return Ordering ? 1 : 0; }

    TNotifyEventWithString OnPrintTicket;
    TNotifyEventWithOrderListAmount OnOrderChange;
    TNotifyEventWithTotals OnOrderTotal;
    TNotifyEvent OnOrderEnd;
    TNotifyEvent OnOrderCanceled;
    TNotifyEventWithInteger OnUnknownEvent;
    TNotifyEvent OnTotalStart;
    TNotifyEvent OnTotalStop;

    std::string language = "RO";
    std::string deflanguage = "RO";
    // The document of the last message that parsed.
    TXmlDocument XMLOrder;
    std::string TotalAmount_Initial;
    std::string TotalAmount_ToPay;
    std::string TotalAmount_Discount;
    std::string TotalAmount_Tax;
    std::string TotalAmount_WithoutTax;
    // The shared debug logger; not owned, may be null.
    TDebugClass* MyDebug = nullptr;
    bool Ordering = false;
    // Lets the builder skip POS items without conversion entry; nothing fills it.
    std::vector<TLinkItem> DataLinkItem;
    std::vector<TAffichageItem> DataItems;
    // The lines of the current order.
    std::vector<TPelkItem> OrderList;
    // The last message as it came.
    std::string LastData;
    std::int32_t LastErrorCode = 0;
    std::string LastErrorMessage;
    bool OrderChanged = false;
    bool IsInRecall = false;
    // The recall filter: on with a display of type 1, set with the lists by the skin load.
    bool exceptioneventsactive = false;
    std::string exceptioneventsstart = "0";
    std::string exceptioneventsstop = "6,46,47";

  private:
    struct TMessageHeader {
        std::int32_t Event = -1;
        std::int32_t Number = -1;
        std::string Date;
    };

    // The steps of DataIncoming after the text is prepared; false ends the message.
    bool ParseMessage(const std::string& S, const std::string& prepared);
    void SaveMessageCopy(const std::string& prepared);
    void HandleMessage();
    bool PassesRecallFilter(const TMessageHeader& header);
    void ApplyEvent(const TMessageHeader& header);
    void UpdateOrder(std::int32_t event);

    void ReadOrderUpdate(const TXmlNode& root);
    void ReadItem(const TXmlNode& element);
    void ReadGrill(const TXmlNode& element, std::int32_t itemCode);
    void ReadTotals(const TXmlNode& root);
    std::string DecodeName(std::string text) const;
    std::string AmountText(std::int64_t amount) const;
    bool IsSkippedByLink(std::int32_t posId) const;
    void AppendGrillLines(std::int32_t posId, std::int32_t parent, std::int32_t family);

    void DebugLog(const std::string& msg, std::int32_t level) const;

    std::unique_ptr<TListener> FListener;
    bool FEnabled = false;
    bool FTotalRunningUp = false;
    double FDecimalDivisor = DefaultDecimalDivisor;
    std::int32_t FDecimalCount = DefaultDecimalCount;
    bool fUseUTF8Decode = true;
    TPrintingEvents FPrintingEvents;
    std::vector<TPOSItem> FPOSItems;
    std::vector<TGrillItem> FGrillItems;
};

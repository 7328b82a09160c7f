#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "amount_text.h"
#include "order_events.h"
#include "pelk_types.h"
#include "printing_events.h"
#include "xml_document.h"

class TXMLTCPListener;

// The header of the last generic message; amounts in minor units.
struct ROrderHeader {
    std::int32_t OrderState = 0;
    std::int32_t Price = 0;
    // Kept, not used.
    std::int32_t TotalPaid = 0;
    std::int32_t PriceWithoutTax = 0;
    std::int32_t Tax = 0;
    std::int32_t Discount = 0;
    std::int32_t ReceiptNumber = 0;
    // Date texts as sent, at most 255 characters; kept, not used.
    std::string OrderStartDate = "00000000000000";
    std::string OrderCurrentDate = "00000000000000";
    std::string OrderTotalDate = "00000000000000";
    std::string OrderPaidDate = "00000000000000";
    std::int32_t WorkstationID = 0;
    // Only logged.
    std::int32_t OriginatorWorkstationID = 0;
    std::int32_t PODType = 1;
    bool OrderIsRecalled = false;
};

// Turns the messages of a register that speaks the display's own generic XML order format into
// order events: items with their sub-items and modifiers, amounts in minor units, items known by
// code or, by setting, by long name. Each message carries the whole current order, so the lines
// are rebuilt from each message alone. Lives on the GUI thread; logs under "pelkdebug".
class TAdapterGenericPOS : public TOrderEvents, public TAmountScale {
  public:
    // Reads UseNameForItemIdentification of [Settings] and the [TICKET] settings.
    TAdapterGenericPOS();
    TAdapterGenericPOS(const TAdapterGenericPOS&) = delete;
    TAdapterGenericPOS& operator=(const TAdapterGenericPOS&) = delete;

    // Opens the listener, when one is set, on the port with the generic framing and binds its
    // messages to DoOnNewXML. The listener then refers to this adapter until its OnNewXML is
    // bound anew or cleared.
    void Open(std::int32_t _port);
    void Close();

    // The listener's message handler. A message it cannot handle is dropped without a log line.
    void DoOnNewXML(void* Sender, const TXmlDocument& NewDocument, const std::string& RemoteIPXML);

    // Converts the lines of the last message and raises the events of its order state. Throws
    // std::out_of_range when a converted quantity does not fit 32 bits; nothing is raised then.
    void ProcessLastPackage();
    void ApplyConversionTable();

    // Not owned: the owner keeps the listener alive while it delivers to this adapter.
    TXMLTCPListener* Listener() const { return fListener; }
    void SetListener(TXMLTCPListener* value) { fListener = value; }

    TNotifyEventWithString OnPrintTicket;

    // The header of the last message kept.
    ROrderHeader OrderHeader;
    // The display lines of the last handled message.
    std::vector<TPelkItem> ConvertedOrderList;

  private:
    void HandleMessage(const TXmlDocument& NewDocument, const std::string& RemoteIPXML);
    bool KeepMessage(const TXmlDocument& NewDocument);
    void ReadHeader(const TXmlNode& header);
    bool PassesFilters(const std::string& RemoteIPXML) const;
    void ReadItems(const TXmlNode& itemList);
    void ReadItem(const TXmlNode& item);
    // Appends the line of an item, sub-item or modifier and gives its identity.
    std::int32_t AppendLine(const TXmlNode& node, std::int32_t parent, std::uint8_t level,
                            bool isGrill, bool isSideItem);
    void AppendModifiers(const TXmlNode& node, std::int32_t parent, std::uint8_t level);
    std::int32_t Identity(const TXmlNode& node) const;
    void SaveDebugCopy() const;

    TXMLTCPListener* fListener = nullptr;
    TXmlDocument fLastDocument;
    TPrintingEvents FPrintingEvents;
    std::vector<TPelkItem> tempOrderList;
    bool fUseNameForItemIdentification = false;
};

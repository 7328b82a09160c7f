#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "amount_text.h"
#include "micros_cumulation.h"
#include "order_events.h"
#include "pelk_types.h"
#include "xml_document.h"

class TMicrosListener;

// One item of a MICROS message; amounts in minor units.
struct RMicrosItem {
    // From the type letter: I 1, M 2, D 3, S 4, T 5, R 6, C 7.
    std::int32_t itemtype = 0;
    std::int32_t itemcode = 0;
    std::int32_t itemqty = 0;
    std::string itemname;
    std::int32_t itemprice = 0;
    // A condiment.
    bool itemisgrill = false;
    bool itemissideitem = false;
    bool deleted = false;
};

// Turns what a MICROS register sends through its listener, XML messages or data blocks, into
// order events. Each message carries the whole order. Identical items with identical condiments
// and side items can be folded into one line, and the total shown is either the register's own
// or the sum of the items. Lives on the GUI thread; logs under "MicrosAdaptor_".
class TAdapterMicros : public TOrderEvents, public TAmountScale {
  public:
    TAdapterMicros() = default;
    TAdapterMicros(const TAdapterMicros&) = delete;
    TAdapterMicros& operator=(const TAdapterMicros&) = delete;

    // Opens the listener, when one is set, on the port and takes its messages. The listener then
    // refers to this adapter until its events are bound anew or cleared.
    void Open(std::int32_t port);
    void Close();

    // The listener's receivers.
    void DoOnNewXML(void* Sender, const TXmlDocument& NewDocument, const std::string& RemoteIPXML);
    void DoOnNewDataBlock(void* Sender, const std::string& DataBlock,
                          const std::string& RemoteIPXML);

    // Builds the lines of MicrosList and raises the order change, or at the total mark the final
    // totals and the order end.
    void ProcessLastPackage();

    // Not owned: its creator keeps it alive while it delivers to this adapter.
    TMicrosListener* Listener() const { return fListener; }
    void SetListener(TMicrosListener* value) { fListener = value; }
    bool CumulateRequired() const { return fcumulate_required; }
    void SetCumulateRequired(bool value) { fcumulate_required = value; }
    bool UseMicrosTotal() const { return FUseMicrosTotal; }
    void SetUseMicrosTotal(bool value) { FUseMicrosTotal = value; }

    TNotifyEventWithData SetOrderTotals;

    // The register's total of the last XML message, in minor units.
    std::int32_t FXMLTotal = 0;
    // The sum of the items of types M, D and S of the last message, in minor units.
    std::int64_t FCalculatedTotalOrder = 0;
    // The tender amounts of the last XML message; nothing reads it.
    std::int64_t FPaidValue = 0;
    std::vector<TPelkItem> tempOrderList;
    std::vector<TPelkItem> ConvertedOrderList;
    // The conversion's link list; nothing fills it.
    std::vector<TLinkItem> DataLinkItem;
    std::vector<RMicrosItem> MicrosList;

  private:
    void HandleXml(const TXmlDocument& NewDocument);
    void ReadXmlItem(const TXmlNode& item);
    void ReadXmlTotal(const TXmlNode& total);
    void ReadBlockRecord(const std::string& record);
    void SaveDebugCopy() const;
    // False when the lines could not be built; the reason is logged.
    bool BuildPelkListMicros();
    void BuildWithoutCumulation();
    bool CumulateMicrosList();
    // The tree of order items with their side items and condiments.
    std::vector<Rorderitem> OrderItemTree() const;
    TPelkItem Line(std::int32_t code, std::int32_t qty, std::int32_t price, const std::string& name,
                   bool isGrill, std::uint8_t level, bool isSideItem) const;

    TXmlDocument fLastDocument;
    bool fcumulate_required = true;
    TMicrosListener* fListener = nullptr;
    bool FUseMicrosTotal = false;
    // The message being processed reached its total: it ends the order.
    bool FTotalReached = false;
};

#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "amount_text.h"
#include "debug_class.h"
#include "order_events.h"
#include "pelk_types.h"
#include "printing_events.h"
#include "xml_document.h"

class TXMLTCPListener;

// Turns the order messages of a NewPOS 6 register into order events. Each message carries the
// whole current order, so the lines are rebuilt from each message alone. A NewPOS 6 register
// never cancels an order: OnOrderCanceled is never raised. Lives on the GUI thread.
class TAdapterNewpos6 : public TOrderEvents, public TAmountScale {
  public:
    // Reads the [TICKET] settings and loads "data\JOVMenusComponents.xml" (the choices file;
    // without it there are no predictive choices) and "data\Levels.xml" (the ranks of choices).
    TAdapterNewpos6();
    TAdapterNewpos6(const TAdapterNewpos6&) = delete;
    TAdapterNewpos6& operator=(const TAdapterNewpos6&) = delete;

    // Opens the listener, when one is set, on the port with the framing and binds its messages
    // to the handler of that format: the extended one for ltNewpos6Extended, else the standard.
    // The listener then refers to this adapter until its OnNewXML is bound anew or cleared.
    void Open(std::int32_t _port, EnumListenerType _type);
    void Close();

    // The listener's message handlers for the standard and the extended format.
    void DoOnNewXML(void* Sender, const TXmlDocument& NewDocument, const std::string& RemoteIPXML);
    void DoOnNewXMLExtended(void* Sender, const TXmlDocument& NewDocument,
                            const std::string& RemoteIPXML);

    // Converts the lines of the last message and raises the events of its order state. Throws
    // std::out_of_range when a converted quantity does not fit 32 bits; nothing is raised then.
    void ProcessLastPackage();
    void ApplyConversionTable();

    // Not owned: the owner keeps the listener alive while it delivers to this adapter.
    TXMLTCPListener* Listener() const { return fListener; }
    void SetListener(TXMLTCPListener* value) { fListener = value; }
    bool UsePredictive() const { return FUsePredictive; }
    void SetUsePredictive(bool value) { FUsePredictive = value; }

    TNotifyEventWithString OnPrintTicket;

    // The shared debug logger; not owned, may be null.
    TDebugClass* MyDebug = nullptr;
    // The display lines of the last accepted message.
    std::vector<TPelkItem> ConvertedOrderList;
    // Set when a current-choices or current-grills file was written; the order-change handler
    // reads and clears them.
    bool hasChoicesToShow = false;
    bool hasGrillsToShow = false;

  private:
    struct TOpenedChoices;
    struct TExtendedWalk;

    void DebugLog(const std::string& msg, TVerboseLevels level) const;
    void LogException(const std::string& message) const;

    void HandleStandardMessage(const TXmlDocument& NewDocument, const std::string& RemoteIPXML);
    void HandleExtendedMessage(const TXmlDocument& NewDocument, const std::string& RemoteIPXML);

    bool CopyMessage(const TXmlDocument& NewDocument);
    void WriteBulkCopy(const std::string& fileStem) const;
    void SaveDebugCopy(const std::string& fileName) const;
    void ResetOrderValues();
    // The register and POD type filters; logPrefix starts their lines.
    bool PassesRegisterFilters(const std::string& logPrefix, const std::string& RemoteIPXML) const;
    bool PassesFilters(const std::string& RemoteIPXML) const;
    bool IsRecallDenied(const std::string& RemoteIPXML) const;
    void RememberRecallDenied();

    void ReadHeader(const TXmlNode& header);
    void ReadOrder(const TXmlNode& order, TOpenedChoices& choices);
    void ReadItem(const TXmlNode& item, TOpenedChoices& choices);
    void SelectOpenedChoice(const TXmlNode& grill, TOpenedChoices& choices) const;
    void SaveChoiceFiles(const TOpenedChoices& choices);
    std::int32_t ChoiceRank(const std::string& code) const;

    void ReadExtendedHeader(const TXmlNode& order);
    void ReadExtendedOrder(const TXmlNode& order, TExtendedWalk& walk);
    void Walk(const TXmlNode& element, std::int32_t parentCode, std::int32_t depth,
              TExtendedWalk& walk);
    void SaveExtendedFiles(const TExtendedWalk& walk);

    TXMLTCPListener* fListener = nullptr;
    TXmlDocument fLastDocument;

    std::int32_t lastOrderState = 0;
    std::int32_t lastOrderTotal = 0;
    std::int32_t lastOrderTax = 0;
    std::int32_t lastOrderTotalWithoutTax = 0;
    std::int32_t lastOrderNumber = 0;
    std::string lastRecallTime = "000000";
    std::int32_t lastWorkstationID = 0;
    std::int32_t lastPODType = 1;
    std::int32_t lastMultiOrder = 0;
    // The last order seen in state 3, whose later messages are not shown again.
    std::int32_t recallDeniedWorkstationID = -1;
    std::int32_t recallDeniedOrderNumber = -1;
    std::int32_t recallDeniedMultiOrder = 0;

    TPrintingEvents FPrintingEvents;

    std::vector<TPelkItem> tempOrderList;

    bool FUsePredictive = true;
    TXmlDocument FChoicesXML;
    // The first Component of the choices file and the first ChoiceLevel of the levels file
    // with each ID, as the files are read only at creation.
    std::unordered_map<std::string, TXmlNode> FComponentsByID;
    std::unordered_map<std::string, TXmlNode> FChoiceLevelsByID;
};

#pragma once

// The command channel: an outside program beside the lane (a kiosk, an ordering application)
// steers the display with one XML document per message on a TCP port of its own. It can put
// the display into the order state with an invisible line, and make the page browser show an
// address while an order is shown. Nothing is ever sent back.
//
// A command: <ExternalCommand Action="ADD_HIDDEN_ITEM"/>, or
// <ExternalCommand Action="LoadObjectFromExternalSource"><Source Link="..."/></ExternalCommand>
// (names and actions in any letter case).
//
// Everything runs on the GUI thread, inside the listener's handling of the read: the channel
// calls its host and raises OnOrderChange from there.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pelk_types.h"
#include "xml_document.h"

class TXMLTCPListener;

// A browser object that shows the pages sent to the display.
class TExternalPageBrowser {
  public:
    // Stores the address and navigates to it.
    virtual void SetExternalUrlReceived(const std::string& value) = 0;
    // Loads the stored address again (stopping a load in progress).
    virtual void NavigateToUrl() = 0;

  protected:
    ~TExternalPageBrowser() = default;
};

// What the channel uses of the screen controller.
class TCommandChannelHost {
  public:
    virtual ~TCommandChannelHost() = default;

    virtual TPELK_State GetState() const = 0;
    // The order engine's current lines and its initial total text.
    virtual const std::vector<TPelkItem>& Order() const = 0;
    virtual std::string OrderTotal_Initial() const = 0;
    // The decimals of the last POS price definition read; 0 until one was.
    virtual std::int32_t Current_GlobalDecimalCount() const = 0;
    // Restarts the order-inactivity time-out.
    virtual void ResetOrderTimeout() = 0;
    // The first browser object that allows the content, or null.
    virtual TExternalPageBrowser* GetWebBrowserContainerByContent(std::string_view content) = 0;
};

class TXMLCommunicationOrder {
  public:
    // Makes the listener, closed and without a debug logger (only the lines it always writes
    // appear), and binds its messages to DoOnNewXML. host is not owned and outlives the channel.
    explicit TXMLCommunicationOrder(TCommandChannelHost& host);
    ~TXMLCommunicationOrder();
    TXMLCommunicationOrder(const TXMLCommunicationOrder&) = delete;
    TXMLCommunicationOrder& operator=(const TXMLCommunicationOrder&) = delete;

    // Listens on the port (0: one the system picks). A failure leaves the channel closed; the
    // listener's own line is its only trace.
    void OpenCommunicator(std::int32_t port);
    void CloseCommunicator();

    // The listener's message handler: keeps a copy of the command as the debug copy
    // "lastexternalcommand.xml" and acts on it.
    void DoOnNewXML(void* Sender, const TXmlDocument& NewDocument, const std::string& RemoteIPXML);

    const TXMLTCPListener& Listener() const { return *xmllistener; }
    TXMLTCPListener& Listener() { return *xmllistener; }

    // Raised by "ADD_HIDDEN_ITEM" with OrderList, the channel as sender and dtCommunicator.
    TNotifyEventWithOrderListAmount OnOrderChange;
    // The lines sent with the last order change: the order engine's lines and the hidden line.
    std::vector<TPelkItem> OrderList;

  private:
    void HandleCommand(const TXmlDocument& NewDocument);
    void SaveLastCommand() const;
    void AddHiddenItem();
    void LoadObjectFromExternalSource(const TXmlNode& command);

    std::unique_ptr<TXMLTCPListener> xmllistener;
    // The command being handled; null between commands.
    TXmlDocument fLastDocument;
    TCommandChannelHost& FHost;
};

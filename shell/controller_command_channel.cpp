// The screen controller's command channel: made at construction, after the POS ports, and
// opened on its configured port.

#include <functional>

#include "order_engine.h"
#include "pos_ports.h"
#include "screen_controller.h"
#include "settings_loader.h"
#include "web_browser_object.h"
#include "xml_communication_order.h"

namespace {

// The bounds allowed for the configured command port; the default 0 falls outside them, so the
// channel is never opened.
constexpr std::int32_t LowestCommandPort = 1;
constexpr std::int32_t HighestCommandPort = 65534;

// Gives the command channel read access to the controller's state and order, plus timeout resets
// and browser lookups.
class TControllerCommandHost final : public TCommandChannelHost {
  public:
    explicit TControllerCommandHost(TZQ_Container& controller) : FController(controller) {}

    TPELK_State GetState() const override { return FController.GetState(); }
    const std::vector<TPelkItem>& Order() const override {
        return FController.OrderEngine()->Order();
    }
    std::string OrderTotal_Initial() const override {
        return FController.OrderEngine()->OrderTotal_Initial;
    }
    std::int32_t Current_GlobalDecimalCount() const override {
        return FController.POSPorts().Current_GlobalDecimalCount();
    }
    void ResetOrderTimeout() override { FController.ResetOrderTimeout(); }
    TExternalPageBrowser* GetWebBrowserContainerByContent(std::string_view content) override {
        const std::int32_t index = FController.GetWebBrowserContainerByContent(content);
        // A negative index means no browser allows the content.
        return index < 0 ? nullptr : FController.WebBrowserObjects[index].get();
    }

  private:
    TZQ_Container& FController;
};

}  // namespace

void TZQ_Container::CreateCommandChannel() {
    // The display runs without a working channel rather than not at all.
    try {
        // The host is made before the commander, which is built on a reference to it.
        FCommandChannelHost = std::make_unique<TControllerCommandHost>(*this);
        ATCPCommander = std::make_unique<TXMLCommunicationOrder>(*FCommandChannelHost);
        // Order changes reported by the channel go to DoOnOrderChange on this controller.
        ATCPCommander->OnOrderChange = std::bind_front(&TZQ_Container::DoOnOrderChange, this);
        const std::int32_t port = ReadSettingInteger("PLQCommander", "Port", 0);
        if (port >= LowestCommandPort && port <= HighestCommandPort)
            ATCPCommander->OpenCommunicator(port);
    } catch (...) {
    }
}

// One connection of a program beside the lane to the command channel: documents cut from the
// stream where their root element closes, through the channel's listener into its commands.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "connection_reads.h"
#include "fuzz_support.h"
#include "xml_communication_order.h"

namespace {

// The screen controller's side of the channel: an order starts with the channel's order change
// and the browser takes the addresses it is sent.
class TControllerStandIn : public TCommandChannelHost, public TExternalPageBrowser {
  public:
    TPELK_State GetState() const override { return State; }
    const std::vector<TPelkItem>& Order() const override { return Lines; }
    std::string OrderTotal_Initial() const override { return "0.00"; }
    std::int32_t Current_GlobalDecimalCount() const override { return 2; }
    void ResetOrderTimeout() override {}
    TExternalPageBrowser* GetWebBrowserContainerByContent(std::string_view) override {
        return this;
    }
    void SetExternalUrlReceived(const std::string& value) override { Url = value; }
    void NavigateToUrl() override {}

    TPELK_State State = plq_SSV;
    std::vector<TPelkItem> Lines;
    std::string Url;
};

struct TChannel {
    TChannel() : Channel(Controller) {
        Channel.OnOrderChange = [this](void*, std::span<const TPelkItem> list, const std::string&,
                                       const std::string&, const std::string&, const std::string&,
                                       const std::string&, const std::string&, TDriverType) {
            Controller.Lines.assign(list.begin(), list.end());
            Controller.State = plq_Order;
        };
        Channel.OpenCommunicator(0);
    }
    TControllerStandIn Controller;
    TXMLCommunicationOrder Channel;
};

// Made at the start of the run, after every static object of the program, so that it goes
// before them at its end.
TChannel& Commander() {
    static TChannel object;
    return object;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pelk_fuzz::SampleProgramFolder();
    pelk_fuzz::EnsureCoreApplication();
    Commander();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Commander().Controller.State = plq_SSV;
    Commander().Controller.Lines.clear();
    pelk_fuzz::PlayConnection(Commander().Channel.Listener(), data, size);
    return 0;
}

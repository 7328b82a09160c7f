// The screen controller's command channel: the port it opens and the hidden order line that a
// command puts on the screen.

#include <gtest/gtest.h>

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "controller_fixture.h"
#include "external_command.h"
#include "loopback_port.h"
#include "order_engine.h"
#include "order_test_items.h"
#include "order_visibility.h"
#include "sample_site.h"
#include "screen_controller.h"
#include "sim_connection.h"
#include "xml_communication_order.h"
#include "xml_tcp_listener.h"

namespace {

using controller_test::ControllerTest;
using order_test::Line;
using order_test::Summary;
using Texts = std::vector<std::string>;

// Adds the sample-site setup and a sender of the hidden-item command to the controller fixture;
// FPort is the port the channel listens on.
class CommandChannelControllerTest : public ControllerTest {
  protected:
    // The sample site with the channel on a port that was free a moment ago, loaded as at
    // start-up and showing the slide show.
    TZQ_Container& CreateOnSampleSite() {
        // The Port line goes right after the section header. The port was free when UnusedPort
        // checked it, but another process could take it before the channel listens.
        pelk_test::CopySampleSiteForLane(FRoot, 3);
        FPort = static_cast<std::uint16_t>(pelk_test::UnusedPort());
        pelk_test::ReplaceInFile(FRoot / "plq.ini", "[PLQCommander]",
                                 "[PLQCommander]\nPort=" + std::to_string(FPort));
        WriteSettings(pelk_test::ReadFile(FRoot / "plq.ini"));
        TZQ_Container& container = Create();
        container.LoadProgram(FRoot / "data/program.xml");
        container.LoadGlobalPLQItems();
        container.setState(plq_SSV);
        return container;
    }

    void SendHiddenItemCommand() {
        // The change number taken before sending lets the wait end on any state change. The
        // connection closes at the end of its block, and the wait gives up after 5 s.
        const std::uint64_t changes = Container().GetStateChangeNumber();
        {
            TSimConnection connection("127.0.0.1", FPort);
            connection.Send(BuildAddHiddenItemCommand());
        }
        controller_test::ProcessEventsUntil(
            [&] { return Container().GetStateChangeNumber() != changes; },
            std::chrono::milliseconds(5000));
    }

    std::uint16_t FPort = 0;
};

// 0, -1, 65535, a missing section and a non-number all leave a channel built but not listening;
// only a free port in range is listened on.
TEST_F(CommandChannelControllerTest, TheChannelListensOnlyOnAPortFromOneTo65534) {
    const std::uint16_t freePort = static_cast<std::uint16_t>(pelk_test::UnusedPort());
    const struct {
        const char* name;
        std::string settings;
        bool listening;
    } cases[] = {
        {"0", "[PLQCommander]\r\nPort=0\r\n", false},
        {"negative", "[PLQCommander]\r\nPort=-1\r\n", false},
        {"65535", "[PLQCommander]\r\nPort=65535\r\n", false},
        {"missing", "[GENERAL]\r\nZUV_ID=0\r\n", false},
        {"not a number", "[PLQCommander]\r\nPort=two\r\n", false},
        {"a free port", "[PLQCommander]\r\nPort=" + std::to_string(freePort) + "\r\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSettings(c.settings);
        TZQ_Container& container = Create();
        ASSERT_NE(container.CommandChannel(), nullptr);
        const TXMLTCPListener& listener = container.CommandChannel()->Listener();
        EXPECT_EQ(listener.IsListening(), c.listening);
        EXPECT_EQ(listener.MyDebug, nullptr) << "the channel writes only the lines always written";
        if (c.listening) {
            EXPECT_EQ(listener.ListeningPort(), freePort);
            EXPECT_NO_THROW(TSimConnection("127.0.0.1", freePort));
        }
    }
    // The controller has gone: so has its channel.
    FContainer.reset();
    // Once the container is gone, connecting within 2 s throws std::system_error, so the listener
    // closed with it.
    EXPECT_THROW(TSimConnection("127.0.0.1", freePort, std::chrono::seconds(2)), std::system_error);
}

TEST_F(CommandChannelControllerTest, AHiddenItemShowsTheOrderScreenWithNoVisibleLine) {
    TZQ_Container& container = CreateOnSampleSite();
    ASSERT_TRUE(container.CommandChannel()->Listener().IsListening());

    SendHiddenItemCommand();

    EXPECT_EQ(container.GetState(), plq_Order);
    // The sample skin highlights new lines: the hidden one is new, though nobody sees it.
    EXPECT_EQ(Summary(Engine().Order()), (Texts{"-1:0:1"}));
    // Visibility 3 is not a listed visibility, so the order screen shows no line while the order
    // timeout runs with 0 seconds.
    EXPECT_EQ(Engine().Order().front().Visibility, 3);
    EXPECT_EQ(Engine().currentdrivertype, dtCommunicator);
    EXPECT_TRUE(
        std::none_of(Engine().ProcessedOrder().begin(), Engine().ProcessedOrder().end(),
                     [](const TPelkItem& line) { return IsListedVisibility(line.Visibility); }))
        << "no line is drawn";
    EXPECT_TRUE(container.t_ordertimeout().isActive());
    EXPECT_EQ(container.OrderTimeoutSeconds(), 0);
    EXPECT_TRUE(
        Contains(LogLines("externalcommand"), "ADD_HIDDEN_ITEM Command received and interpreted"));
}

TEST_F(CommandChannelControllerTest, AfterACancelTheCancelledLinesComeBackWithTheHiddenLine) {
    TZQ_Container& container = CreateOnSampleSite();
    container.DoOnOrderChange(nullptr, std::vector<TPelkItem>{Line(101, 2), Line(201, 1)}, "7.50",
                              "7.50", "", "", "", "", dtNewpos6);
    container.DoOnOrderCanceled(nullptr);
    ASSERT_EQ(container.GetState(), plq_SSV);

    SendHiddenItemCommand();

    EXPECT_EQ(container.GetState(), plq_Order);
    EXPECT_EQ(Summary(Engine().Order()), (Texts{"101:2:0", "201:1:0", "-1:0:1"}));
    EXPECT_EQ(Engine().OrderTotal_Initial, "7.50");
    EXPECT_EQ(Engine().OrderTotal_ToPay, "7.50");
}

}  // namespace

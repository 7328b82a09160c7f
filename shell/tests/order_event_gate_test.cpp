// The order-event gate with a NewPOS 6 register on its listener, fed by the POS simulator's
// messages: while an order change waits for the predictive-sales module, later messages (and
// the events they raise) wait, and they take effect in the register's order once the test
// releases the module.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "adapter_newpos6.h"
#include "newpos6_message.h"
#include "print_recorder.h"
#include "print_worker.h"
#include "sim_connection.h"
#include "sim_order.h"
#include "web_module_fixture.h"
#include "xml_tcp_listener.h"

namespace {

using namespace std::chrono_literals;
using controller_test::ProcessEventsUntil;
using controller_test::WebModuleTest;

constexpr std::string_view Menus = R"(<Menus>
  <Component ID="501" Name="Drinks"/><Component ID="502" Name="Sides"/>
</Menus>)";

std::string Skin(bool predictivePane) {
    return std::string(R"(<Skin><PRINTER PrinterName="lane"/>
  <POS><Newpos6><Register Port="0"/></Newpos6></POS><Display><Objects>)") +
           (predictivePane ? R"(<WebBrowser ID="pred"><Contents><Content value="PredictiveSales"/>
             <Content value="WebPage"/></Contents></WebBrowser>)"
                           : "") +
           "</Objects></Display></Skin>";
}

// An order of one menu item with an opened choice (choice 0: none), a total and a state.
TSimOrder Order(std::int32_t state, std::int32_t choice, std::string total) {
    TSimOrder order;
    order.State = state;
    order.Total = std::move(total);
    TSimLine menu;
    menu.Code = 100;
    menu.Name = "Menu";
    if (choice != 0) {
        TSimLine opened;
        opened.Code = choice;
        opened.Type = "OpenedChoice";
        menu.Grills.push_back(opened);
    }
    order.Items = {menu};
    return order;
}

// The module waits until the test leaves "release" beside it, takes it and writes its page.
class OrderEventGateTest : public WebModuleTest {
  protected:
    OrderEventGateTest() {
        WriteSettings(
            "[PREDICTIVE_EXT_MODULE]\nmodule=mods/wait.sh\nhtmlPage=pred.html\n"
            "[TICKET]\nPrintingevents=2\n");
        FRoot.WriteFile("data/JOVMenusComponents.xml", Menus);
        FRoot.WriteFile("allchoices.json", "{}");
        WriteModule("wait.sh", R"(while [ ! -e release ]; do sleep 0.02; done; rm release
echo p > ../pred.html)");
    }

    void Start(bool predictivePane) {
        CreateAndLoad(Skin(predictivePane));
        Container().setState(plq_SSV);
        Container().EndScreenFound = true;
        Container().TicketPrintWorker().SetSend(FRecorder.Send());
        ASSERT_TRUE(Container().Newpos6Listener(0).IsListening());
    }

    void Send(const TSimOrder& order) {
        TSimConnection connection("127.0.0.1", Container().Newpos6Listener(0).ListeningPort());
        connection.Send(FrameNewpos6(BuildNewpos6Standard(order)));
    }

    // Releases the waiting module and waits for its page: the change's steps and the held
    // events behind it run in the same turn of the event loop, up to a change that waits again.
    void Release() {
        Browser(0).SetExternalUrlReceived("");
        FRoot.WriteFile("mods/release", "");
        ProcessEventsUntil([&] { return !Browser(0).ExternalUrlReceived().empty(); }, 10s);
    }

    // Sends the frame from a thread of its own while this thread pumps, and waits until the
    // display has taken the message and closed the connection.
    void SendWhilePumping(const std::string& frame) {
        std::atomic<bool> done{false};
        bool closed = false;
        std::thread sender([&] {
            TSimConnection connection("127.0.0.1", Container().Newpos6Listener(0).ListeningPort());
            connection.Send(frame);
            closed = connection.WaitForClose(10s).Closed;
            done = true;
        });
        ProcessEventsUntil([&] { return done.load(); }, 15s);
        sender.join();
        EXPECT_TRUE(closed);
    }

    std::string CurrentChoice() { return pelk_test::ReadFile(FRoot / "currentChoices.xml"); }

    std::vector<std::int32_t> OrderCodes() {
        std::vector<std::int32_t> codes;
        for (const TPelkItem& line : Engine().Order())
            codes.push_back(line.PELKID);
        return codes;
    }

    std::string TicketBody(std::size_t index) {
        EXPECT_TRUE(FRecorder.WaitForSent(index + 1));
        const auto sent = FRecorder.Sent();
        return index < sent.size() ? sent[index].Record.Body : std::string();
    }

    pelk_test::TPrintRecorder FRecorder{&FClock};
};

TEST_F(OrderEventGateTest, MessagesDuringAModuleRunTakeEffectInTheRegistersOrderAfterIt) {
    Start(true);
    TAdapterNewpos6& adapter = Container().Newpos6Adapter(0);

    // A totalled order with a choice: the change waits for its module, its ticket and its
    // total wait behind it.
    Send(Order(2, 501, "7.50"));
    ProcessEventsUntil([&] { return Container().HeldOrderEventCount() == 2; }, 5s);
    ASSERT_TRUE(Container().OrderChangeWaiting());
    EXPECT_NE(CurrentChoice().find("Drinks"), std::string::npos);
    EXPECT_EQ(Container().GetState(), plq_SSV);
    EXPECT_TRUE(Engine().Order().empty());
    EXPECT_FALSE(Engine().total_doshow);

    // Another choice, then the order's end: held whole, the choice files untouched.
    Send(Order(2, 502, "9.00"));
    ProcessEventsUntil([&] { return Container().HeldOrderEventCount() == 3; }, 5s);
    Send(Order(3, 0, "9.00"));
    ProcessEventsUntil([&] { return Container().HeldOrderEventCount() == 4; }, 5s);
    EXPECT_NE(CurrentChoice().find("Drinks"), std::string::npos);
    EXPECT_FALSE(adapter.hasChoicesToShow);

    // The first change is shown with its page, then its ticket and total; the second message
    // asks for its own page and holds the rest again.
    Release();
    ASSERT_TRUE(Container().OrderChangeWaiting());
    EXPECT_EQ(Container().GetState(), plq_Order);
    EXPECT_EQ(OrderCodes(), (std::vector<std::int32_t>{100, 501}));
    EXPECT_EQ(Browser(0).ExternalUrlReceived(), FRoot / "pred.html" + "?param=%7B%7D");
    EXPECT_NE(TicketBody(0).find("Total : 7.50"), std::string::npos) << TicketBody(0);
    EXPECT_TRUE(Engine().total_doshow);
    EXPECT_NE(CurrentChoice().find("Sides"), std::string::npos);
    EXPECT_FALSE(adapter.hasChoicesToShow) << "taken by the second change";

    // The second message's own ticket and total come before the order's end.
    Release();
    EXPECT_FALSE(Container().OrderChangeWaiting());
    EXPECT_EQ(Container().HeldOrderEventCount(), 0u);
    EXPECT_NE(TicketBody(1).find("Total : 9.00"), std::string::npos) << TicketBody(1);
    EXPECT_EQ(Container().GetState(), plq_EndScreen);
    EXPECT_TRUE(Engine().Order().empty());
    EXPECT_FALSE(Engine().total_doshow);
    const auto debug = LogLines("ZuvDebug_");
    EXPECT_EQ(CountOf(debug, "Predictive: set true"), 2u);
    EXPECT_EQ(CountOf(debug, "On orderchange: Choicescreated and showed"), 2u);
}

TEST_F(OrderEventGateTest, AReplayedChangeWhoseModuleIsGoneKeepsItsEventsBeforeTheNextMessage) {
    Start(true);
    Send(Order(2, 501, "7.50"));
    ProcessEventsUntil([&] { return Container().HeldOrderEventCount() == 2; }, 5s);
    Send(Order(2, 502, "9.00"));
    Send(Order(3, 0, "9.00"));
    ProcessEventsUntil([&] { return Container().HeldOrderEventCount() == 4; }, 5s);
    // The second change's run ends before it starts, inside its message's replay.
    std::filesystem::remove(FRoot / "mods/wait.sh");
    Release();
    EXPECT_FALSE(Container().OrderChangeWaiting());
    EXPECT_NE(TicketBody(0).find("Total : 7.50"), std::string::npos) << TicketBody(0);
    EXPECT_NE(TicketBody(1).find("Total : 9.00"), std::string::npos) << TicketBody(1);
    EXPECT_EQ(Container().GetState(), plq_EndScreen);
    EXPECT_FALSE(Engine().total_doshow);
    EXPECT_TRUE(
        Contains(LogLines("ZuvDebug_"), "-- WebModule does not exists " + FRoot / "mods/wait.sh"));
}

TEST_F(OrderEventGateTest, HeldMessagesStayWithinTheByteBoundAndTheRestReplayInOrder) {
    Start(true);
    Send(Order(2, 501, "7.50"));
    ProcessEventsUntil([&] { return Container().HeldOrderEventCount() == 2; }, 5s);
    ASSERT_TRUE(Container().OrderChangeWaiting());
    // Room for three messages of 100 KiB of text, not for a fourth.
    constexpr std::size_t Bound = 350 * 1024;
    Container().SetMaxHeldOrderBytes(Bound);
    const std::string padding = "<!--" + std::string(100 * 1024, 'x') + "-->";
    for (const char* total : {"1.00", "2.00", "3.00", "4.00"}) {
        SCOPED_TRACE(total);
        SendWhilePumping(FrameNewpos6(BuildNewpos6Standard(Order(2, 0, total)) + padding));
        EXPECT_LE(Container().HeldOrderBytes(), Bound);
    }
    EXPECT_EQ(Container().HeldOrderEventCount(), 5u);
    EXPECT_GT(Container().HeldOrderBytes(), 3 * padding.size());

    Release();
    EXPECT_FALSE(Container().OrderChangeWaiting());
    EXPECT_EQ(Container().HeldOrderEventCount(), 0u);
    EXPECT_EQ(Container().HeldOrderBytes(), 0u);
    const char* tickets[] = {"7.50", "1.00", "2.00", "3.00"};
    for (std::size_t index = 0; index < std::size(tickets); ++index)
        EXPECT_NE(TicketBody(index).find(std::string("Total : ") + tickets[index]),
                  std::string::npos)
            << TicketBody(index);
    EXPECT_EQ(FRecorder.Sent().size(), std::size(tickets));
    EXPECT_EQ(CountOf(LogLines("Errors_"), "Order event dropped: queue full"), 1u);
}

TEST_F(OrderEventGateTest, WithoutAPredictivePaneTheChoicesWaitAndNoModuleRuns) {
    Start(false);
    Send(Order(2, 501, "7.50"));
    ProcessEventsUntil([&] { return Container().GetState() == plq_Order; }, 5s);
    EXPECT_FALSE(Container().OrderChangeWaiting());
    EXPECT_EQ(OrderCodes(), (std::vector<std::int32_t>{100, 501}));
    EXPECT_TRUE(Container().Newpos6Adapter(0).hasChoicesToShow);
    EXPECT_NE(TicketBody(0).find("Total : 7.50"), std::string::npos);
    EXPECT_TRUE(Engine().total_doshow);
    EXPECT_EQ(Container().WebModuleRunner().RunsInProgress(), 0u);
    const auto debug = LogLines("ZuvDebug_");
    EXPECT_TRUE(Contains(debug,
                         "On orderchange: Error on ShowChoices: no webbrowser with enabled "
                         "content for PredictiveSales"));
    EXPECT_FALSE(Contains(debug, "<- loadWebModule"));
}

}  // namespace

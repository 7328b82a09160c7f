/*
 * Runs the adapter over real TCP connections to a TXMLTCPListener that the fixture owns and hands
 * to the adapter through SetListener. A sample order written as JSON is built either as a framed
 * standard message in the ANSI code page or as a plain extended message. It is sent from a
 * simulated connection inside WhilePumping, and the events the adapter raises are checked as in
 * the direct tests, along with the debug copy of the last order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "adapter_newpos6.h"
#include "adapter_newpos6_fixture.h"
#include "code_page.h"
#include "event_pump.h"
#include "newpos6_message.h"
#include "sim_connection.h"
#include "sim_order.h"
#include "xml_tcp_listener.h"

namespace {

using namespace std::chrono;
using pelk_test::WhilePumping;

// Upper bound for waiting until the display closes a connection.
constexpr milliseconds Patience{10000};

TSimOrder SampleOrder() {
    // The amounts give 7.50 − 1.25 = 6.25 without tax, and the first item's 1.50 × 2 gives a line
    // price of 300. The second item's JSON escapes put accented letters in its name.
    return ParseSimOrder(nlohmann::json::parse(R"({
        "register": 4, "state": 2, "orderNumber": 17, "total": "7.50", "tax": "1.25",
        "items": [{"code": 1001, "qty": 2, "price": "1.50", "name": "BB/Big burger",
                   "grills": [{"code": 2001, "qty": 2, "name": "No onion"}],
                   "sides": [{"code": 3001, "qty": 2, "name": "Fries", "price": "1.00"}]},
                  {"code": 1002, "price": "2.50", "name": "Caf\u00e9 cr\u00e8me"}]
    })"));
}

class AdapterOverTcpTest : public AdapterNewpos6Test {
  protected:
    // FListener is declared before FAdapter, so it is destroyed after the adapter that refers to
    // it.
    AdapterOverTcpTest() : FListener(&FDebug) {
        FAdapter = MakeAdapter();
        FAdapter->SetListener(&FListener);
    }

    // Sends the bytes on a new connection, shutting the sending side down after them when asked
    // to, and waits for the display to close it.
    TSimAnswer Exchange(const std::string& bytes, bool shutdownAfter) {
        // Open is always given 0 as the port, so the port to connect to is read from the listener.
        const std::uint16_t port = FListener.ListeningPort();
        return WhilePumping([&] {
            TSimConnection connection("127.0.0.1", port);
            connection.Send(bytes);
            // An extended message is handled when its connection ends, so its sender shuts its
            // side down; a standard frame is handled without that.
            if (shutdownAfter)
                connection.ShutdownWrite();
            return connection.WaitForClose(Patience);
        });
    }

    TXMLTCPListener FListener;
    std::unique_ptr<TAdapterNewpos6> FAdapter;
};

TEST_F(AdapterOverTcpTest, AStandardFrameBecomesAnOrderChange) {
    FAdapter->Open(0, ltNewpos6);
    ASSERT_TRUE(FListener.IsListening());
    const TSimAnswer answer =
        Exchange(FrameNewpos6(Utf8ToAnsi(BuildNewpos6Standard(SampleOrder()))), false);
    EXPECT_TRUE(answer.Closed);
    EXPECT_EQ(answer.Bytes, "");  // delivered: closed without an answer byte

    ASSERT_EQ(FEvents.Names, (std::vector<std::string>{"OrderChange", "TotalStart"}));
    const TAdapterEvents::TOrderChange& change = FEvents.OrderChanges[0];
    EXPECT_EQ(change.Amounts[0], "7.50");
    EXPECT_EQ(change.Amounts[2], "6.25");
    const std::vector<TPelkItem>& lines = change.Lines;
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].PELKID, 1001);
    EXPECT_EQ(lines[0].Price, 300);
    EXPECT_EQ(lines[0].NameLong, "Big burger");
    EXPECT_TRUE(lines[1].is_grill);
    EXPECT_EQ(lines[1].Parent, 1001);
    EXPECT_TRUE(lines[2].is_sideitem);
    EXPECT_EQ(lines[3].NameLong, "Caf\xC3\xA9 cr\xC3\xA8me");
    EXPECT_TRUE(std::filesystem::exists(FRoot.Path() / "Debug/lastordernewpos6.xml"));
}

TEST_F(AdapterOverTcpTest, AnExtendedConnectionBecomesAnOrderChangeWhenItEnds) {
    FAdapter->Open(0, ltNewpos6Extended);
    // The extended form is sent unframed and unconverted, and it arrives at the same four lines
    // with the grill one level below its item.
    const TSimAnswer answer = Exchange(BuildNewpos6Extended(SampleOrder()), true);
    EXPECT_TRUE(answer.Closed);
    ASSERT_EQ(FEvents.OrderChanges.size(), 1u);
    const std::vector<TPelkItem>& lines = FEvents.OrderChanges[0].Lines;
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].grill_level, 1);
    EXPECT_EQ(lines[1].Parent, 1001);
    EXPECT_EQ(lines[3].NameLong, "Caf\xC3\xA9 cr\xC3\xA8me");
    EXPECT_TRUE(std::filesystem::exists(FRoot.Path() / "Debug/lastordernewpos6Ext.xml"));
}

TEST_F(AdapterOverTcpTest, TheRegisterFilterSeesTheSenderInDottedDecimal) {
    const std::string frame = FrameNewpos6(Utf8ToAnsi(BuildNewpos6Standard(SampleOrder())));
    FAdapter->Open(0, ltNewpos6);
    AddRegisterFilter(4, "10.0.0.7");
    Exchange(frame, false);
    EXPECT_TRUE(FEvents.Names.empty());
    AddRegisterFilter(4, "127.0.0.1");
    Exchange(frame, false);
    EXPECT_EQ(FEvents.OrderChanges.size(), 1u);
    EXPECT_TRUE(HasLine(LogOf("AdapterNP6_"),
                        "OrderState[2] WorkstationID[4] OrderNumber[17] RemoteIP[127.0.0.1]"));
}

TEST_F(AdapterOverTcpTest, CloseStopsTheListenerAndNoListenerIsNoFault) {
    FAdapter->Open(0, ltNewpos6);
    ASSERT_TRUE(FListener.IsListening());
    FAdapter->Close();
    EXPECT_FALSE(FListener.IsListening());

    // An adapter without a listener reports none, and Open and Close must run without failing; it
    // is not bound, so nothing is recorded.
    TAdapterNewpos6 alone;
    EXPECT_EQ(alone.Listener(), nullptr);
    alone.Open(0, ltNewpos6);
    alone.Close();
}

}  // namespace

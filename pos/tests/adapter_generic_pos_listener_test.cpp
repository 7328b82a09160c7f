/*
 * Drives TAdapterGenericPOS through a real TXMLTCPListener on a loopback port. Each test opens a
 * TSimConnection and sends generic order XML in one or more writes while Qt events are pumped. It
 * then checks the events the adapter raised, the listener's logs, and the debug copy of the last
 * order. The fixture binds the recorded events to the adapter before Open(0), so nothing raised
 * once listening starts is missed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "adapter_generic_pos.h"
#include "adapter_newpos6_fixture.h"
#include "code_page.h"
#include "event_pump.h"
#include "generic_message.h"
#include "newpos6_message.h"
#include "sim_connection.h"
#include "sim_order.h"
#include "xml_tcp_listener.h"

namespace {

using namespace std::chrono;
using pelk_test::PumpUntil;
using pelk_test::WhilePumping;

// An order of some kilobytes whose names carry accents.
TSimOrder LargeOrder() {
    TSimOrder order;
    order.Register = 2;
    order.State = 1;
    order.OrderNumber = 8;
    order.Total = "99.00";
    // 40 items, each with one side, give 80 lines: item codes run from 100 to 139 and side codes
    // from 500 to 539.
    for (int i = 0; i < 40; ++i) {
        TSimLine item;
        item.Code = 100 + i;
        item.Name =
            "Cr\xC3\xAApe flamb\xC3\xA9"
            "e " +
            std::to_string(i);
        item.ShortName = "Cr\xC3\xAApe";
        item.Price = "2.40";
        TSimLine side;
        side.Code = 500 + i;
        side.Name =
            "Cr\xC3\xA8me fra\xC3\xAE"
            "che";
        item.Sides.push_back(side);
        order.Items.push_back(item);
    }
    return order;
}

class AdapterGenericOverTcpTest : public AdapterTestBase {
  protected:
    AdapterGenericOverTcpTest() : FListener(&FDebug) {
        // The listener is set before Open, which starts it listening, as the first test's
        // IsListening check relies on.
        FAdapter.SetListener(&FListener);
        FEvents.Bind(FAdapter);
        FAdapter.Open(0);
    }

    // Sends the writes on one connection, a pause between them, and waits until the display
    // has handled them as done() tells; the display keeps a generic connection open.
    template <typename Done>
    void Exchange(const std::vector<std::string>& writes, Done done) {
        const std::uint16_t port = FListener.ListeningPort();
        std::optional<TSimConnection> connection;
        // Connecting and sending run inside WhilePumping, so the listener, on this thread, can
        // accept and read while the sender sleeps between writes.
        WhilePumping([&] {
            connection.emplace("127.0.0.1", port);
            for (std::size_t i = 0; i < writes.size(); ++i) {
                if (i > 0)
                    std::this_thread::sleep_for(20ms);
                connection->Send(writes[i]);
            }
        });
        EXPECT_TRUE(PumpUntil(done));
        // A zero wait with an empty answer checks that the display sent nothing back on the
        // still-open connection.
        EXPECT_EQ(connection->WaitForAnswer(0ms).Bytes, "");
    }

    TXMLTCPListener FListener;
    TAdapterGenericPOS FAdapter;
};

TEST_F(AdapterGenericOverTcpTest, ALargeMessageInTheAnsiCodePageSplitAcrossWritesIsOneOrder) {
    ASSERT_TRUE(FListener.IsListening());
    // The converted message is above 8000 bytes, so cutting at 100, 3000 and 6000 gives four
    // writes. A cut can fall inside a tag or attribute, which the listener must rejoin into one
    // message.
    const std::string bytes = ConvertFromUtf8(BuildGenericMessage(LargeOrder()), "windows-1252");
    ASSERT_GT(bytes.size(), 8000u);
    Exchange(SplitAt(bytes, {100, 3000, 6000}), [&] { return !FEvents.Names.empty(); });

    ASSERT_EQ(FEvents.Names, (std::vector<std::string>{"OrderChange"}));
    const std::vector<TPelkItem>& lines = FEvents.OrderChanges[0].Lines;
    ASSERT_EQ(lines.size(), 80u);
    EXPECT_EQ(lines[0].NameLong,
              "Cr\xC3\xAApe flamb\xC3\xA9"
              "e 0");
    EXPECT_EQ(lines[0].NameDT, "Cr\xC3\xAApe");
    EXPECT_EQ(lines[0].Price_s, "2.40");
    EXPECT_EQ(lines[79].NameLong,
              "Cr\xC3\xA8me fra\xC3\xAE"
              "che");
    // The last line is the side of item 39, so its parent is that item's code: 100 + 39 = 139.
    EXPECT_EQ(lines[79].Parent, 139);
    EXPECT_EQ(FEvents.OrderChanges[0].Amounts[0], "99.00");
}

TEST_F(AdapterGenericOverTcpTest, TwoMessagesInOneWriteAreTwoOrdersInTheirOrder) {
    TSimOrder first = LargeOrder();
    first.Items.resize(1);
    TSimOrder second = first;
    second.State = 2;
    second.Items[0].Code = 7;
    // Both messages arrive in a single write, so the listener has to split them at the first root
    // element's end.
    Exchange({BuildGenericMessage(first) + BuildGenericMessage(second)},
             [&] { return FEvents.OrderChanges.size() == 2; });

    // Only the second message adds TotalStart after its change; its state is 2, where the first's
    // is 1.
    ASSERT_EQ(FEvents.Names,
              (std::vector<std::string>{"OrderChange", "OrderChange", "TotalStart"}));
    EXPECT_EQ(FEvents.OrderChanges[0].Lines[0].PELKID, 100);
    EXPECT_EQ(FEvents.OrderChanges[1].Lines[0].PELKID, 7);
}

TEST_F(AdapterGenericOverTcpTest, AMessageThatIsNotWellFormedIsLoggedByTheListenerOnly) {
    // The bare "&" makes the message not well-formed XML.
    const std::string broken = R"(<Order><Header OrderState="1"/>Fish & chips</Order>)";
    Exchange({broken}, [&] { return FListener.XMLMessage() == broken; });
    EXPECT_TRUE(FEvents.Names.empty());
    EXPECT_TRUE(HasLine(LogOf("tcplistener"),
                        "Generic XMLTCPListener[0] XML Message had errors and was discarded"));
    FWriter.emplace();
    EXPECT_TRUE(HasLine(LogOf("tcpxmlerrors"),
                        "Generic XMLTCPListener[0] DISCARDED XML DUE TO ERRORS: [" + broken + "]"));
    FWriter.emplace();
    // No part of the broken message reaches the adapter's debug log.
    EXPECT_EQ(LogOf("pelkdebug").find("OrderState"), std::string::npos);
}

TEST_F(AdapterGenericOverTcpTest, TheDebugCopyIsTheRootElementInUtf8WhateverCameBeforeIt) {
    // An encoding declaration, CRLF line ends and a comment come before the root. The copy keeps
    // only the root, with its inner comment, re-encoded in UTF-8, so windows-1252 byte E9 becomes
    // C3 A9.
    Exchange({"<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<!-- register 4 -->\r\n"
              "<Order><Header OrderState=\"1\"/><Items><Item Code=\"101\" Qty=\"1\" "
              "LongName=\"Caf\xE9\"/></Items><!-- end --></Order>"},
             [&] { return !FEvents.OrderChanges.empty(); });
    EXPECT_EQ(ProgramFileText("Debug/lastordergenericpos.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Order><Header OrderState=\"1\"/>"
              "<Items><Item Code=\"101\" Qty=\"1\" LongName=\"Caf\xC3\xA9\"/></Items>"
              "<!-- end --></Order>\n");
}

TEST_F(AdapterGenericOverTcpTest, CloseStopsTheListenerAndNoListenerIsNoFault) {
    ASSERT_TRUE(FListener.IsListening());
    FAdapter.Close();
    EXPECT_FALSE(FListener.IsListening());

    // An adapter that was never given a listener reports none, and Open and Close on it must still
    // succeed.
    TAdapterGenericPOS alone;
    EXPECT_EQ(alone.Listener(), nullptr);
    alone.Open(0);
    alone.Close();
}

}  // namespace

// The screen controller's generic registers: opened by the POS definition of each program load,
// their orders through the order handlers, and a day-change reload started by a register's own
// message.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>

#include "adapter_generic_pos.h"
#include "generic_message.h"
#include "loopback_port.h"
#include "order_engine.h"
#include "screen_controller.h"
#include "sim_connection.h"
#include "sim_order.h"
#include "tcp_registers_fixture.h"
#include "xml_tcp_listener.h"

namespace {

using controller_test::At;
using controller_test::TcpRegistersTest;

// A one-line order in the given state. The tests send 7 for the cancel named in their comments.
TSimOrder OrderInState(std::int32_t state, std::int32_t code) {
    TSimOrder order;
    order.State = state;
    order.Total = "2.50";
    TSimLine line;
    line.Code = code;
    line.Name = "Cola";
    line.Price = "2.50";
    order.Items = {line};
    return order;
}

class GenericRegistersTest : public TcpRegistersTest {
  protected:
    // The fixture's registers speak the generic POS protocol.
    GenericRegistersTest() : TcpRegistersTest("GenericPOS") {}

    // A register element carrying its port, for the POS definition.
    static std::string Register(std::string_view element, int port) {
        return "<" + std::string(element) + " Port=\"" + std::to_string(port) + "\"/>";
    }

    // Sends the order as a generic register does.
    void Send(int port, const TSimOrder& order, const std::function<bool()>& done) {
        // Sends the order as a generic message and waits until done returns true.
        TcpRegistersTest::Send(port, BuildGenericMessage(order), done);
    }
};

TEST_F(GenericRegistersTest, TheDefinitionOpensItsRegistersAndADayChangeClosesTheDroppedOne) {
    const int first = pelk_test::UnusedPort();
    const int second = pelk_test::UnusedPort();
    WritePOSDefinition(Register("Register", first) + Register("RegisterSecondary", second));
    TZQ_Container& container = CreateAndLoad();

    EXPECT_EQ(container.GenericListener(0).ListeningPort(), first);
    EXPECT_EQ(container.GenericListener(1).ListeningPort(), second);
    // Only two registers are defined, so the third listener stays closed.
    EXPECT_FALSE(container.GenericListener(2).IsListening());
    for (std::size_t index = 0; index < TZQ_Container::GenericPairCount; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(container.GenericAdapter(index).Listener(), &container.GenericListener(index));
        EXPECT_EQ(container.GenericListener(index).MyDebug, &FDebug);
        // Each adapter has a divisor of 1000 and three decimals; with these the order's "2.50" is
        // shown as "0.250" to pay.
        EXPECT_EQ(container.GenericAdapter(index).DecimalDivisor(), 1000.0);
        EXPECT_EQ(container.GenericAdapter(index).DecimalCount(), 3);
    }

    // The order arrives on the second register only.
    Send(second, OrderInState(2, 101), [&] { return !Engine().Order().empty(); });
    EXPECT_EQ(container.GetState(), plq_Order);
    EXPECT_EQ(Engine().OrderTotal_ToPay, "0.250");
    EXPECT_EQ(Engine().currentdrivertype, dtGenericPOS);
    EXPECT_TRUE(Engine().total_doshow);

    // A cancel takes the display back to the slide show.
    Send(second, OrderInState(7, 101), [&] { return container.GetState() == plq_SSV; });
    EXPECT_EQ(container.GetState(), plq_SSV);

    // The new definition drops the second register. The day change that the minute handler applies
    // closes it.
    WritePOSDefinition(Register("Register", first));
    SkinLoadedYesterday();
    container.EveryMinuteHandler();
    EXPECT_TRUE(container.GenericListener(0).IsListening());
    EXPECT_FALSE(container.GenericListener(1).IsListening());
    // The dropped port refuses a connection within 2 s.
    EXPECT_THROW(
        TSimConnection("127.0.0.1", static_cast<std::uint16_t>(second), std::chrono::seconds(2)),
        std::system_error);

    const auto lines = LogLines("ZuvDebug_");
    EXPECT_TRUE(Contains(lines, "State changed on DoOnOrderCanceled from 4 to 1"));
    EXPECT_TRUE(Contains(lines, "Day changed applied."));
}

// The cancel's minute handler reloads the program, which closes and reopens the very listener
// that is delivering the cancel.
TEST_F(GenericRegistersTest, ACancelAfterMidnightReloadsFromInsideItsOwnMessage) {
    const int port = pelk_test::UnusedPort();
    WritePOSDefinition(Register("Register", port));
    TZQ_Container& container = CreateAndLoad();
    Send(port, OrderInState(1, 101), [&] { return !Engine().Order().empty(); });
    ASSERT_EQ(container.GetState(), plq_Order);

    SkinLoadedYesterday();
    // The wait ends when the reload has stamped its time, At(10, 0, 30), into LastDateSkinChanged.
    Send(port, OrderInState(7, 101),
         [&] { return container.LastDateSkinChanged == At(10, 0, 30); });
    EXPECT_EQ(container.GetState(), plq_SSV);
    EXPECT_EQ(container.LastDateSkinChanged, At(10, 0, 30));
    ASSERT_EQ(container.GenericListener(0).ListeningPort(), port);

    // The listener that the reload reopened still takes a new order, which replaces the cancelled
    // one.
    Send(port, OrderInState(1, 202), [&] { return container.GetState() == plq_Order; });
    ASSERT_EQ(Engine().Order().size(), 1u);
    EXPECT_EQ(Engine().Order()[0].PELKID, 202);
    // The reload from inside the listener's own message logged no errors.
    EXPECT_TRUE(LogLines("Errors_").empty());
}

}  // namespace

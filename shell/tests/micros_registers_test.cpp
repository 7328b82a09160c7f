// The screen controller's MICROS registers: a pair per register of each program load's POS
// definition, their orders and final totals through the order handlers, and a day-change reload
// started by a register's own line.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <system_error>

#include "adapter_micros.h"
#include "loopback_port.h"
#include "micros_listener.h"
#include "order_engine.h"
#include "pos_ports.h"
#include "screen_controller.h"
#include "sim_connection.h"
#include "tcp_registers_fixture.h"

namespace {

using controller_test::At;
using controller_test::TcpRegistersTest;

// One cola of the given code; the register's children are read from the last to the first.
std::string OrderLine(std::int32_t code, std::string_view extra = "") {
    return "<Order Total=\"250\">" + std::string(extra) + "<Item Type=\"M\" Code=\"" +
           std::to_string(code) + "\" Qty=\"1\" Name=\"Cola\" Price=\"250\"/></Order>\r\n";
}

// A cancel: an Order element whose only child is an Events element; the last test sends it after
// midnight so that it starts the day-change reload.
constexpr std::string_view CancelLine = "<Order><Events Reason=\"10\"/></Order>\r\n";

// Passes "Micros" to the TCP registers fixture; pairs in the ports are indexed in the order of the
// definition's register elements, so Register is index 0 and RegisterSecondary is index 1.
class MicrosRegistersTest : public TcpRegistersTest {
  protected:
    MicrosRegistersTest() : TcpRegistersTest("Micros") {}

    TPOSPorts& Ports() { return Container().POSPorts(); }
};

// Ports come from UnusedPort so that this test's listeners do not collide with other sockets.
TEST_F(MicrosRegistersTest, EachRegisterGetsAnOpenPairAndAReloadDropsThePairOfARegisterLeftOut) {
    const int first = pelk_test::UnusedPort();
    const int second = pelk_test::UnusedPort();
    // Cumulate="0" turns cumulation off, but the assertions below expect "false" to leave it on;
    // after the reload, a Register with no Cumulate attribute also has it on.
    WritePOSDefinition("<Register Port=\"" + std::to_string(first) + "\" Cumulate=\"0\"/>" +
                       "<RegisterSecondary Port=\"" + std::to_string(second) +
                       "\" Cumulate=\"false\" UseMicrosTotal=\"1\"/>");
    TZQ_Container& container = CreateAndLoad();

    ASSERT_EQ(Ports().MicrosPairCount(), 2u);
    EXPECT_EQ(Ports().MicrosListener(0).ListeningPort(), first);
    EXPECT_EQ(Ports().MicrosListener(1).ListeningPort(), second);
    for (std::size_t index = 0; index < 2; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(Ports().AdapterMicros(index).Listener(), &Ports().MicrosListener(index));
        // Neither register has a Price element, so both adapters report a divisor of 1000 and 3
        // decimals.
        EXPECT_EQ(Ports().AdapterMicros(index).DecimalDivisor(), 1000.0);
        EXPECT_EQ(Ports().AdapterMicros(index).DecimalCount(), 3);
    }
    EXPECT_FALSE(Ports().AdapterMicros(0).CumulateRequired());
    EXPECT_FALSE(Ports().AdapterMicros(0).UseMicrosTotal());
    EXPECT_TRUE(Ports().AdapterMicros(1).CumulateRequired());
    EXPECT_TRUE(Ports().AdapterMicros(1).UseMicrosTotal());

    // Send waits until the predicate holds; the order's Total of 250 shows as 250 / 1000 with
    // three decimals, giving "0.250".
    Send(second, OrderLine(101), [&] { return !Engine().Order().empty(); });
    EXPECT_EQ(container.GetState(), plq_Order);
    EXPECT_EQ(Engine().currentdrivertype, dtMicros);
    EXPECT_EQ(Engine().OrderTotal_ToPay, "0.250");

    // The final totals: the register's total, the calculated one with two decimals.
    Send(second, OrderLine(101, "<Total Reason=\"2\" Amount=\"300\"/>"),
         [&] { return Engine().OrderTotal_ToPay == "0.300"; });
    // With UseMicrosTotal on, the register's Amount of 300 becomes both the amount to pay and the
    // initial total, while the calculated total still comes from the item's price of 250.
    EXPECT_EQ(Engine().OrderTotal_Initial, "0.300");
    EXPECT_EQ(Engine().OrderTotal_Calculated, "0.25");

    // Keeping only the first register, marking the skin as loaded yesterday and running the minute
    // handler makes the day-change reload rebuild the pairs from the new definition.
    WritePOSDefinition("<Register Port=\"" + std::to_string(first) + "\"/>");
    SkinLoadedYesterday();
    container.EveryMinuteHandler();
    ASSERT_EQ(Ports().MicrosPairCount(), 1u);
    EXPECT_EQ(Ports().MicrosListener(0).ListeningPort(), first);
    EXPECT_TRUE(Ports().AdapterMicros(0).CumulateRequired());
    // The dropped register's port no longer accepts connections, so the connection attempt throws
    // within its two-second limit.
    EXPECT_THROW(
        TSimConnection("127.0.0.1", static_cast<std::uint16_t>(second), std::chrono::seconds(2)),
        std::system_error);
    EXPECT_TRUE(
        Contains(LogLines("MicrosListener"), "MicrosListener[0] Closing listener on request"));
}

// Both elements name one port: only the first listener binds, and the second stays closed with no
// retry.
TEST_F(MicrosRegistersTest, TwoRegistersOnOnePortLeaveTheSecondClosed) {
    const std::string port = std::to_string(pelk_test::UnusedPort());
    WritePOSDefinition("<Register Port=\"" + port + "\"/><RegisterSecondary Port=\"" + port +
                       "\"/>");
    CreateAndLoad();
    ASSERT_EQ(Ports().MicrosPairCount(), 2u);
    EXPECT_EQ(std::to_string(Ports().MicrosListener(0).ListeningPort()), port);
    EXPECT_FALSE(Ports().MicrosListener(1).IsListening());
    const auto lines = LogLines("MicrosListener");
    // Only the prefix is compared because the exception message after "Message:" varies; exactly
    // one such line must appear.
    const std::string failure =
        "MicrosListener[0] Exception opening listener on port=" + port + " Message:";
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.starts_with(failure); }),
              1);
}

// The cancel's minute handler reloads the program, which closes and drops the very pair that is
// handling the cancel.
TEST_F(MicrosRegistersTest, ACancelAfterMidnightReloadsFromInsideItsOwnLine) {
    // The predicate waits until LastDateSkinChanged equals the fixture clock's time, which proves
    // the reload ran inside the cancel's handling. The rebuilt pair must then listen on the same
    // port, take order 202 as a new line with that code, and log no errors.
    const int port = pelk_test::UnusedPort();
    WritePOSDefinition("<Register Port=\"" + std::to_string(port) + "\"/>");
    TZQ_Container& container = CreateAndLoad();
    Send(port, OrderLine(101), [&] { return !Engine().Order().empty(); });
    ASSERT_EQ(container.GetState(), plq_Order);

    SkinLoadedYesterday();
    Send(port, CancelLine, [&] { return container.LastDateSkinChanged == At(10, 0, 30); });
    EXPECT_EQ(container.GetState(), plq_SSV);
    ASSERT_EQ(Ports().MicrosPairCount(), 1u);
    ASSERT_EQ(Ports().MicrosListener(0).ListeningPort(), port);

    Send(port, OrderLine(202), [&] { return container.GetState() == plq_Order; });
    ASSERT_EQ(Engine().Order().size(), 1u);
    EXPECT_EQ(Engine().Order()[0].PELKID, 202);
    EXPECT_TRUE(LogLines("Errors_").empty());
}

}  // namespace

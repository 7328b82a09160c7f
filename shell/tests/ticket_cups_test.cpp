// Tickets of a register's orders through a private CUPS daemon to a stand-in printer.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "adapter_newpos6.h"
#include "controller_fixture.h"
#include "hex_bytes.h"
#include "newpos6_message.h"
#include "print_worker.h"
#include "printer_device_language.h"
#include "private_cupsd.h"
#include "screen_controller.h"
#include "sim_connection.h"
#include "sim_order.h"
#include "xml_tcp_listener.h"

namespace {

using namespace std::chrono_literals;
using controller_test::ControllerTest;
using controller_test::ProcessEventsUntil;
using pelk_test::HexBytes;
using pelk_test::TCaptureListener;
using pelk_test::TPrivateCupsd;
using pelk_test::TPrivateCupsdEnvironment;

// The daemon starts before any test and any thread of the program.
testing::Environment* const CupsdEnvironment =
    testing::AddGlobalTestEnvironment(new TPrivateCupsdEnvironment);

constexpr auto DeliveryLimit = 10s;

TSimOrder BurgerOrder(std::int32_t number, std::int32_t state) {
    TSimOrder order;
    order.OrderNumber = number;
    order.State = state;
    order.Total = "7.50";
    TSimLine burger;
    burger.Code = 201;
    burger.Qty = 2;
    burger.Price = "6.00";
    burger.Name = "BURGER/Classic burger";
    TSimLine cola;
    cola.Code = 101;
    cola.Price = "1.50";
    cola.Name = "COLA/Cola";
    order.Items = {burger, cola};
    return order;
}

// A lane whose register prints a ticket when the order reaches its total (state 2), to a queue
// of the program's daemon that prints on a capture listener. The worker sends through CUPS as
// the program does; the test sees each record on its way and may hold the worker after the
// send until it lets it go.
class TicketThroughCups : public ControllerTest {
  protected:
    TicketThroughCups() {
        Daemon().AddQueue(Queue, "socket://127.0.0.1:" + std::to_string(Listener.Port()));
    }

    // The worker's send uses this fixture: the controller goes first.
    ~TicketThroughCups() override {
        ReleaseWorker();
        FContainer.reset();
    }

    static TPrivateCupsd& Daemon() { return *TPrivateCupsdEnvironment::Daemon(); }

    TZQ_Container& CreateLane(const std::string& printerName) {
        WriteSettings("[TICKET]\nPrintingevents=2\n");
        FRoot.WriteFile("data/program.xml",
                        "<Group><Skins><Skin id=\"100\" isdefault=\"1\"/></Skins></Group>");
        FRoot.WriteFile("skins/skin_100/config.xml",
                        "<Skin><PRINTER PrinterName=\"" + printerName +
                            "\"/><Display><Objects><OrderList/></Objects></Display></Skin>");
        // One controller at a time: a controller going away empties the program-wide catalogue.
        FContainer.reset();
        TZQ_Container& container = Create();
        container.LoadProgram(FRoot / "data/program.xml");
        container.setState(plq_SSV);
        container.TicketPrintWorker().SetSend(
            [this, send = DefaultPrintSend()](const TPrintJobRecord& record,
                                              const TPrintSendTerms& terms) {
                {
                    std::lock_guard lock(FLock);
                    FSentBytes.push_back(record.Bytes);
                }
                const TPrintSendResult result = send(record, terms);
                std::unique_lock lock(FLock);
                FChanged.wait_for(lock, DeliveryLimit, [this] { return !FHold; });
                return result;
            });
        container.Newpos6Adapter(0).Open(0, ltNewpos6);
        FPort = container.Newpos6Listener(0).ListeningPort();
        EXPECT_NE(FPort, 0);
        return container;
    }

    void SendOrder(const TSimOrder& order) const {
        TSimConnection connection("127.0.0.1", FPort);
        connection.Send(FrameNewpos6(BuildNewpos6Standard(order)));
    }

    // The display's events run meanwhile: its register and the worker's results.
    bool WaitForSends(std::size_t count) {
        ProcessEventsUntil([&] { return SentBytes().size() >= count; }, DeliveryLimit);
        return SentBytes().size() >= count;
    }

    bool WaitForJobs(std::size_t count) {
        ProcessEventsUntil([&] { return Listener.Jobs().size() >= count; }, DeliveryLimit);
        return Listener.Jobs().size() >= count;
    }

    // The ticket lines of the error log.
    std::vector<std::string> PrintErrorLines() {
        std::vector<std::string> lines = LogLines("Errors_");
        std::erase_if(lines, [](const std::string& line) {
            return !line.starts_with("Error printing ticket: ");
        });
        return lines;
    }

    void HoldWorker() {
        std::lock_guard lock(FLock);
        FHold = true;
    }

    void ReleaseWorker() {
        std::lock_guard lock(FLock);
        FHold = false;
        FChanged.notify_all();
    }

    std::vector<std::string> SentBytes() {
        std::lock_guard lock(FLock);
        return FSentBytes;
    }

    const std::string Queue =
        std::string("ticket_") + testing::UnitTest::GetInstance()->current_test_info()->name();
    TCaptureListener Listener;
    std::uint16_t FPort = 0;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<std::string> FSentBytes;
    bool FHold = false;
};

TEST_F(TicketThroughCups, TicketsReachThePrinterByteForByteInOrder) {
    CreateLane(Queue);
    SendOrder(BurgerOrder(41, 2));
    SendOrder(BurgerOrder(42, 2));
    ASSERT_TRUE(WaitForJobs(2)) << Daemon().ErrorLog();

    const std::vector<std::string> sent = SentBytes();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(HexBytes(Listener.Jobs()[0]), HexBytes(sent[0]));
    EXPECT_EQ(HexBytes(Listener.Jobs()[1]), HexBytes(sent[1]));
    for (const std::string text : {"-41-\r", "09/03/26 10:00:30\r", "  2 Classic burger\r",
                                   "  1 Cola\r", "Total : 7.50 Eur\r"})
        EXPECT_NE(sent[0].find(text), std::string::npos) << text;
    EXPECT_NE(sent[1].find("-42-\r"), std::string::npos);
    EXPECT_TRUE(PrintErrorLines().empty());
}

TEST_F(TicketThroughCups, TheNextFrameIsHandledWhileTheTicketIsWithTheSpooler) {
    TZQ_Container& container = CreateLane(Queue);
    HoldWorker();
    SendOrder(BurgerOrder(43, 2));
    ASSERT_TRUE(WaitForSends(1));
    ASSERT_TRUE(WaitForJobs(1)) << Daemon().ErrorLog();

    // The worker still has the ticket: the order's end is handled all the same.
    SendOrder(BurgerOrder(43, 3));
    ProcessEventsUntil([&] { return container.GetState() != plq_Order; }, DeliveryLimit);
    EXPECT_NE(container.GetState(), plq_Order);
    EXPECT_TRUE(Engine().Order().empty());
    ReleaseWorker();
}

TEST_F(TicketThroughCups, PrinterFailuresAreLoggedOncePerTicket) {
    const struct {
        const char* Name;
        bool UnknownQueue;
        std::string Line;
    } cases[] = {
        {"unknown queue", true, "Error printing ticket: [ERROR : Couldn't open printer nosuch]"},
        {"paused queue", false, "Error printing ticket: [ERROR no: 0]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FWriter.emplace();
        FRoot.WriteFile("Debug/Errors_260309.log", "");
        if (!c.UnknownQueue)
            Daemon().PausePrinter(Queue);
        TZQ_Container& container = CreateLane(c.UnknownQueue ? "nosuch" : Queue);
        container.PrintTicket(nullptr, "44");
        ProcessEventsUntil([&] { return !container.LocalPrinter->HWParams.sLastErrorMsg.empty(); },
                           DeliveryLimit);
        EXPECT_EQ(PrintErrorLines(), std::vector<std::string>{c.Line});
    }
}

}  // namespace

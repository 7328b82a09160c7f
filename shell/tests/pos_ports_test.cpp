/*
 * Tests for TPOSPorts that load POS definitions from skin XML and check which NewPOS 6 slots
 * listen, how orders sent to them reach the adapters, how prices and NewPOS 3 settings are
 * applied, and how the images archive receiver survives reloads. The fixture records every
 * adapter's OnOrderChange as a slot and to-pay pair. A definition only takes effect through
 * ResetPOSDefinition, then ApplyPOSDefinition; listeners open or close only on the later
 * SetZVDevices. Socket traffic runs inside WhilePumping, so the event pump keeps running while the
 * test blocks on a connection.
 */
#include "pos_ports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "adapter_newpos6.h"
#include "code_page.h"
#include "conversion_table.h"
#include "debug_class.h"
#include "event_pump.h"
#include "file_transfer.h"
#include "log_file.h"
#include "log_lines.h"
#include "newpos6_message.h"
#include "paths.h"
#include "register_filters.h"
#include "sim_connection.h"
#include "sim_order.h"
#include "temp_folder.h"
#include "xml_dom_version.h"
#include "xml_tcp_listener.h"
#include "zip_listener_np6.h"

namespace {

using pelk_test::PumpPatience;
using pelk_test::WhilePumping;

using TListening = std::array<bool, POSSlotCount>;

// Total 7.50, that is 750 in minor units.
TSimOrder SampleOrder() {
    // The item lines agree with the total: 2 × 1.50 plus 4.50 gives 7.50.
    return ParseSimOrder(nlohmann::json::parse(R"({
        "register": 4, "state": 2, "orderNumber": 17, "total": "7.50", "tax": "1.25",
        "items": [{"code": 1001, "qty": 2, "price": "1.50", "name": "Big burger"},
                  {"code": 1002, "price": "4.50", "name": "Salad"}]
    })"));
}

std::string StandardFrame() {
    // The message is converted to the ANSI code page before FrameNewpos6 wraps it, so the frame is
    // built around the bytes that are actually sent.
    return FrameNewpos6(Utf8ToAnsi(BuildNewpos6Standard(SampleOrder())));
}

// A program folder of its own with a running log writer, no register filters, an empty
// conversion table, and the ports with every NewPOS 6 order change recorded by slot.
class POSPortsTest : public testing::Test {
  protected:
    // One recorded OnOrderChange call: the slot whose adapter raised it and the to-pay text. The
    // defaulted == lets a test compare the whole recorded sequence in one expectation.
    struct TOrderChange {
        std::size_t Slot;
        std::string Amount_ToPay;

        bool operator==(const TOrderChange&) const = default;
    };

    // The program folder is set before the log writer is created, and the program-wide values are
    // reset before the ports exist. The ports get the debug class before the callbacks are hooked,
    // and the first test checks that every adapter and listener carries that pointer.
    POSPortsTest() {
        SetProgramFolder(FRoot.Folder());
        FWriter.emplace();
        ResetProgramWideValues();
        FDebug.SetMode(vlDebug);
        FPorts.emplace();
        FPorts->SetMyDebugClass(&FDebug);
        for (std::size_t slot = 0; slot < POSSlotCount; ++slot) {
            // Each lambda captures its slot by value, so a callback can report which adapter
            // fired; all arguments except the to-pay text are ignored.
            FPorts->AdapterNewpos6(slot).OnOrderChange =
                [this, slot](void*, std::span<const TPelkItem>, const std::string&,
                             const std::string& toPay, const std::string&, const std::string&,
                             const std::string&, const std::string&, TDriverType) {
                    FOrderChanges.push_back({slot, toPay});
                };
        }
    }
    // Teardown runs in reverse: the ports first, then the writer, then the globals, so the next
    // test starts from the same values as the constructor left.
    ~POSPortsTest() override {
        FPorts.reset();
        FWriter.reset();
        ResetProgramWideValues();
    }

    // These are values shared by the whole program, so they are cleared on both construction and
    // destruction. Otherwise one test's filters, conversion table or ZUVType would leak into the
    // next.
    static void ResetProgramWideValues() {
        ClearRegisterFilters();
        ZUVType = 1;
        ConversionTable.clear();
        DefaultVisibility = 0;
    }

    // A skin load's part of the ports, with this POS element as the definition.
    void Load(std::string_view pos) {
        // Each call first drops the previous definition. An ASSERT that fails here returns only
        // from Load, not from the test that called it.
        FPorts->ResetPOSDefinition();
        TXmlDocument document = MyCoDOMDocument::Create();
        ASSERT_TRUE(document.LoadXml(pos)) << pos;
        FPorts->ApplyPOSDefinition(ReadPOSDefinition(document.DocumentElement()));
    }

    TListening Listening() const {
        // One entry per slot, in slot order, so a whole snapshot can be compared with a TListening
        // literal.
        TListening listening;
        for (std::size_t slot = 0; slot < POSSlotCount; ++slot)
            listening[slot] = FPorts->Newpos6Listener(slot).IsListening();
        return listening;
    }

    std::uint16_t Port(std::size_t slot) const {
        return FPorts->Newpos6Listener(slot).ListeningPort();
    }

    // Sends the bytes to the slot's port on a new connection, ending the sending side after
    // them when asked to, and waits for the display to close it.
    TSimAnswer Exchange(std::size_t slot, const std::string& bytes, bool shutdownAfter) {
        // The port is read before pumping starts. The connection is made, used and closed inside
        // WhilePumping so the listener can accept and process it meanwhile.
        const std::uint16_t port = Port(slot);
        return WhilePumping([&] {
            TSimConnection connection("127.0.0.1", port);
            connection.Send(bytes);
            if (shutdownAfter)
                connection.ShutdownWrite();
            return connection.WaitForClose(PumpPatience);
        });
    }

    pelk_test::TTempFolder FRoot;
    std::optional<TLogWriter> FWriter;
    TDebugClass FDebug{5, "ZuvDebug_"};
    std::optional<TPOSPorts> FPorts;
    std::vector<TOrderChange> FOrderChanges;
};

TEST_F(POSPortsTest, TheOverrideFileOpensItsRegistersWithTheFramingOfTheirType) {
    // The skin below names only RegisterSecondary (slot 1), yet slots 0 and 2 are the ones that
    // open. The registers come from this file, with slot 0 marked extendedinfo and slot 2 marked
    // none. Port 0 leaves the actual port to be read back through Port().
    FRoot.WriteFile("data/posadaptors.xml", R"(
        <pos>
          <Newpos6>
            <Register Port="0" Type="extendedinfo"/>
            <RegisterThird Port="0" Type="none"/>
          </Newpos6>
        </pos>)");
    TXmlDocument skin = MyCoDOMDocument::Create();
    ASSERT_TRUE(
        skin.LoadXml("<Skin><POS><Newpos6><RegisterSecondary Port='0'/></Newpos6></POS>"
                     "</Skin>"));
    FPorts->ResetPOSDefinition();
    // LoadPOSDefinition also reads the override file under data. Without it, the skin's own
    // RegisterSecondary would be the only register.
    std::optional<TPOSDefinition> definition =
        LoadPOSDefinition(skin.DocumentElement(), 0, &FDebug);
    ASSERT_TRUE(definition);
    FPorts->ApplyPOSDefinition(std::move(*definition));
    ASSERT_TRUE(FPorts->HasRegisterDescriptor());
    // Only now do the listeners open; applying the definition alone changes none of them.
    FPorts->SetZVDevices();
    ASSERT_EQ(Listening(), (TListening{true, false, true}));

    // An extended register sends its message as it is and ends the connection.
    EXPECT_TRUE(Exchange(0, BuildNewpos6Extended(SampleOrder()), true).Closed);
    // A standard register frames it; the display closes without an answer once delivered.
    const TSimAnswer answer = Exchange(2, StandardFrame(), false);
    EXPECT_TRUE(answer.Closed);
    EXPECT_EQ(answer.Bytes, "");
    // Each delivered order raises one change, in the order sent: slot 0 first, then slot 2, both
    // with the 7.50 total.
    EXPECT_EQ(FOrderChanges, (std::vector<TOrderChange>{{0, "7.50"}, {2, "7.50"}}));

    // Every slot gets the debug class, including slot 1, which is not listening.
    for (std::size_t slot = 0; slot < POSSlotCount; ++slot) {
        EXPECT_EQ(FPorts->AdapterNewpos6(slot).MyDebug, &FDebug);
        EXPECT_EQ(FPorts->Newpos6Listener(slot).MyDebug, &FDebug);
    }
}

TEST_F(POSPortsTest, ARegisterThatDisappearsIsClosedAndStaysClosed) {
    Load(R"(<POS><Newpos6><Register Port="0"/><RegisterSecondary Port="0"/>
                          <RegisterThird Port="0"/></Newpos6></POS>)");
    FPorts->SetZVDevices();
    ASSERT_EQ(Listening(), (TListening{true, true, true}));
    // The port is captured while slot 1 is still open, so it can be probed after the reload closes
    // it.
    const std::uint16_t droppedPort = Port(1);

    Load(R"(<POS><Newpos6><Register Port="0"/></Newpos6></POS>)");
    FPorts->SetZVDevices();
    EXPECT_EQ(Listening(), (TListening{true, false, false}));
    // A connection to the dropped port must fail within two seconds, which shows the socket is
    // really closed and not just marked closed.
    EXPECT_THROW(TSimConnection("127.0.0.1", droppedPort, std::chrono::seconds(2)),
                 std::system_error);
    // Slot 0 kept listening through the reload and still delivers an order.
    Exchange(0, StandardFrame(), false);
    EXPECT_EQ(FOrderChanges, (std::vector<TOrderChange>{{0, "7.50"}}));

    // Another family's register still opens the ports: every NewPOS 6 slot closes.
    Load(R"(<POS><GenericPOS><Register/></GenericPOS></POS>)");
    // A register of another family still counts as a register descriptor, so SetZVDevices runs and
    // closes every NewPOS 6 slot.
    ASSERT_TRUE(FPorts->HasRegisterDescriptor());
    FPorts->SetZVDevices();
    EXPECT_EQ(Listening(), (TListening{false, false, false}));
}

TEST_F(POSPortsTest, ALoadWithoutDefinitionReleasesTheDescriptorsAndLeavesThePorts) {
    Load(R"(<POS><Newpos6><Register Port="0"/></Newpos6></POS>)");
    FPorts->SetZVDevices();
    // Resetting without applying a new definition drops the definition and the register
    // descriptor. The listeners stay open because SetZVDevices is not called.
    FPorts->ResetPOSDefinition();
    EXPECT_FALSE(FPorts->POSDefinition());
    EXPECT_FALSE(FPorts->HasRegisterDescriptor());
    EXPECT_EQ(Listening(), (TListening{true, false, false}));

    // An ImagesArchiveReceiver alone is no register descriptor. Without a Port attribute its
    // descriptor holds 2400.
    Load(R"(<POS><Newpos6><ImagesArchiveReceiver/></Newpos6></POS>)");
    EXPECT_FALSE(FPorts->HasRegisterDescriptor());
    EXPECT_EQ(FPorts->POSDefinition()->Newpos6->XMLNp6ZipServer,
              TImagesArchiveReceiverDescriptor{2400});
}

TEST_F(POSPortsTest, PricesReachTheNewpos6AdaptersAndTheGlobalValues) {
    // Each adapter in every slot must report the same divisor and decimal count.
    const auto expectAdapters = [&](double divisor, std::int32_t decimals) {
        for (std::size_t slot = 0; slot < POSSlotCount; ++slot) {
            SCOPED_TRACE(slot);
            EXPECT_EQ(FPorts->AdapterNewpos6(slot).DecimalDivisor(), divisor);
            EXPECT_EQ(FPorts->AdapterNewpos6(slot).DecimalCount(), decimals);
        }
    };
    const auto expectGlobal = [&](double divisor, std::int32_t decimals) {
        EXPECT_EQ(FPorts->Current_GlobalDecimalDivisor(), divisor);
        EXPECT_EQ(FPorts->Current_GlobalDecimalCount(), decimals);
    };
    // Before any load, the adapters start at 100 and 2 while the global values start at zero.
    expectAdapters(100.0, 2);
    expectGlobal(0.0, 0);

    // The divisor is written with a comma as decimal separator and reads back as 2.5. The NewPOS 6
    // Price sets the adapters and the global values together.
    Load(R"(<POS><Newpos6><Register Port="0"/><Price Divisor="2,5" Decimals="1"/></Newpos6>
            </POS>)");
    expectAdapters(2.5, 1);
    expectGlobal(2.5, 1);
    FPorts->SetZVDevices();
    // This order is priced with divisor 2.5 and one decimal: 750 / 2.5 = 300, shown as "300.0",
    // the first recorded change.
    Exchange(0, StandardFrame(), false);

    // A zero divisor and unusable decimals fall back; the generic price is read last.
    Load(R"(<POS><GenericPOS><Price Divisor="1000" Decimals="3"/></GenericPOS>
                 <Newpos6><Register Port="0"/><Price Divisor="0" Decimals="12"/></Newpos6></POS>)");
    // The NewPOS 6 divisor 0 and decimals 12 leave the adapters at 100 and 2. The global values
    // come from the GenericPOS Price. The same 750 now gives "7.50".
    expectAdapters(100.0, 2);
    expectGlobal(1000.0, 3);
    FPorts->SetZVDevices();
    Exchange(0, StandardFrame(), false);
    EXPECT_EQ(FOrderChanges, (std::vector<TOrderChange>{{0, "300.0"}, {0, "7.50"}}));

    // This load sets 10 and 0, the values the next two loads start from.
    Load(R"(<POS><Newpos6><Price Divisor="10" Decimals="0"/></Newpos6></POS>)");
    // Without a Price nothing changes; another family's Price changes only the global values.
    Load("<POS><Newpos6/></POS>");
    expectAdapters(10.0, 0);
    expectGlobal(10.0, 0);
    Load(R"(<POS><NewPOS><Price Divisor="1" Decimals="4"/></NewPOS></POS>)");
    expectAdapters(10.0, 0);
    expectGlobal(1.0, 4);
}

TEST_F(POSPortsTest, EveryLoadStartsFromTheNewpos3Defaults) {
    const auto expectNewpos3 = [&](std::string_view start, std::string_view stop,
                                   std::int32_t interval) {
        EXPECT_EQ(FPorts->Newpos3RecallStartEvents(), start);
        EXPECT_EQ(FPorts->Newpos3RecallStopEvents(), stop);
        EXPECT_EQ(FPorts->ListenerCheckInterval(), interval);
    };
    // Defaults before any load.
    expectNewpos3("0", "6,46,47", 500);

    Load(
        R"(<POS><NewPOS RecallStartEvents="1,2" RecallStopEvents="3" CheckInterval="750"/></POS>)");
    expectNewpos3("1,2", "3", 750);
    // A CheckInterval of 20 is not kept; the interval reads back as 500. The recall events missing
    // from this load return to their defaults.
    Load(R"(<POS><NewPOS CheckInterval="20"/></POS>)");
    expectNewpos3("0", "6,46,47", 500);

    Load(R"(<POS><NewPOS RecallStartEvents="9" CheckInterval="900"/></POS>)");
    // A load with no NewPOS element at all also restores every default, wiping the values just
    // set.
    Load("<POS/>");
    expectNewpos3("0", "6,46,47", 500);
}

TEST_F(POSPortsTest, TheFileReceiverIsMadeByTheFirstDefinitionThatNamesItAndThenKept) {
    Load(R"(<POS><Newpos6><Register Port="0"/></Newpos6></POS>)");
    FPorts->SetZVDevices();
    // With no ImagesArchiveReceiver in the definition, no receiver object exists.
    EXPECT_EQ(FPorts->NP6ZipServer(), nullptr);

    Load(R"(<POS><Newpos6><Register Port="0"/><ImagesArchiveReceiver Port="0"/></Newpos6>
            </POS>)");
    FPorts->SetZVDevices();
    TZipListenerNP6* const receiver = FPorts->NP6ZipServer();
    ASSERT_NE(receiver, nullptr);
    ASSERT_TRUE(receiver->IsListening());
    const std::uint16_t port = receiver->ListeningPort();

    // A transfer that runs through reloads which drop the receiver or name it again.
    const std::string content(5'000, 'z');
    std::optional<TSimConnection> connection;
    WhilePumping([&] {
        connection.emplace("127.0.0.1", port);
        // The header gives the full 5,000-byte size up front, so the receiver expects the rest
        // after the reloads.
        connection->Send(BuildFileHeader("lane1", "pack.zip", std::to_string(content.size())));
        connection->Send(content.substr(0, 2'000));
    });
    Load(R"(<POS><Newpos6><Register Port="0"/></Newpos6></POS>)");
    FPorts->SetZVDevices();
    Load(R"(<POS><Newpos6><Register Port="0"/><ImagesArchiveReceiver Port="0"/></Newpos6>
            </POS>)");
    FPorts->SetZVDevices();
    // The reload that named the receiver again gives back the same object on the same port, so the
    // open connection is still served.
    EXPECT_EQ(FPorts->NP6ZipServer(), receiver);
    EXPECT_EQ(receiver->ListeningPort(), port);
    EXPECT_TRUE(WhilePumping([&] {
        connection->Send(content.substr(2'000));
        connection->ShutdownWrite();
        return connection->WaitForClose(PumpPatience).Closed;
    }));
    // The receiver's worker stores the file before its line is written.
    EXPECT_TRUE(pelk_test::PumpUntil([&] {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(FRoot / "Debug", error)) {
            if (!entry.path().filename().string().starts_with("binserver_"))
                continue;
            const std::vector<std::string> lines = pelk_test::LogLineTexts(entry.path());
            if (std::find(lines.begin(), lines.end(), "File received :temp\\pack.zip") !=
                lines.end())
                return true;
        }
        return false;
    }));
    // The stored file holds every byte, from both before and after the reloads.
    EXPECT_EQ(pelk_test::ReadFile(FRoot / "temp/pack.zip"), content);
}

}  // namespace

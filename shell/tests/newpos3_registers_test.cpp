/*
 * Tests the controller's NewPOS 3 slots, each an adapter paired with a listener of the same index.
 * LoadAndOpen plays a skin load on the container's ports: it resets the definition, parses the
 * given POS XML, applies what ReadPOSDefinition reads from it, and then opens the devices. The
 * tests check, in order, the debug lines written for each debug mode, the settings that the NewPOS
 * element carries into every adapter and listener (and that they are kept when it is absent), and
 * that events handed straight to an adapter change the controller's state.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "adapter_qov.h"
#include "controller_fixture.h"
#include "newpos3_listener.h"
#include "pos_ports.h"
#include "register_filters.h"
#include "screen_controller.h"
#include "xml_dom_version.h"

namespace {

using controller_test::ControllerTest;

// The controller's NewPOS 3 registers. No messaging library lies in the program folder, so a
// register that the definition names fails to open.
class Newpos3RegistersTest : public ControllerTest {
  protected:
    // A skin load's part of the ports with this POS element as the definition, then the opening.
    void LoadAndOpen(std::string_view pos) {
        // The reset clears the previous definition so that registers from an earlier load do not
        // carry over. A fatal ASSERT on a parse failure returns only from this helper, and gtest
        // still marks the test as failed.
        TPOSPorts& ports = Container().POSPorts();
        ports.ResetPOSDefinition();
        TXmlDocument document = MyCoDOMDocument::Create();
        ASSERT_TRUE(document.LoadXml(pos)) << pos;
        ports.ApplyPOSDefinition(ReadPOSDefinition(document.DocumentElement()));
        ports.SetZVDevices();
    }
};

TEST_F(Newpos3RegistersTest, EachSlotReportsWhetherItOpensAtItsLevel) {
    const std::string pos = R"(<POS><NewPOS>
        <Register Command="0" Resource="LANE1"/>
        <RegisterSecondary Command="-5" Resource="LANE2" MultiCastAddress="231.0.0.240"
                           MultiCastPort="7000"/>
        <RegisterThird Command="12" Resource="LANE3"/>
    </NewPOS></POS>)";
    struct Case {
        int mode;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {2,
         {"First NP3 adapter is not active", "",
          " Initializing secondary adapter on  231.0.0.240:7000  cmd :LANE2 - 4294967291 ...",
          "Adapter's listener failed to open",
          " Initializing third adapter on  231.0.0.233:6666  cmd :LANE3 - 12 ...",
          "Adapter's listener failed to open"}},
        {1, {"Adapter's listener failed to open"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Each case rebuilds the container and the log writer and deletes the day's debug file, so
        // that LogLines sees only this case's output.
        FContainer.reset();
        FWriter.reset();
        std::filesystem::remove(FRoot.Path() / "Debug" / "ZuvDebug_260309.log");
        FWriter.emplace();
        Create();
        FDebug.SetMode(c.mode);
        LoadAndOpen(pos);
        std::vector<std::string> lines;
        // Keeps the NP3 lines, lines whose "Initializing" starts at index 1 after the leading
        // space, lines beginning with "Adapter", and empty lines.
        for (std::string& line : LogLines("ZuvDebug_")) {
            if (line.find("NP3") != std::string::npos || line.find("Initializing") == 1 ||
                line.find("Adapter") == 0 || line.empty())
                lines.push_back(std::move(line));
        }
        EXPECT_EQ(lines, c.expected);
        // Each adapter stays disabled because the messaging library cannot be found. Each adapter
        // points to the listener of its own slot, and both share the fixture's debug object.
        for (std::size_t slot = 0; slot < TZQ_Container::Newpos3PairCount; ++slot) {
            EXPECT_FALSE(Container().QovAdapter(slot).Enabled());
            EXPECT_EQ(Container().QovAdapter(slot).Listener(), &Container().NPListener(slot));
            EXPECT_EQ(Container().QovAdapter(slot).MyDebug, &FDebug);
            EXPECT_EQ(Container().NPListener(slot).MyDebugClass(), &FDebug);
        }
        // Command is stored as given, including zero and negative values.
        EXPECT_EQ(Container().NPListener(0).Command(), 0);
        EXPECT_EQ(Container().NPListener(1).Command(), -5);
        EXPECT_EQ(Container().NPListener(2).ResourceHosted(), "LANE3");
        EXPECT_EQ(Container().QovAdapter(2).LastErrorCode, 1);
    }
}

// The cases run in order on one container, so the third case, with no NewPOS element, sees the
// values left by the second. A CheckInterval of 20 is not taken as given: the listeners report
// 500. With no recall attributes and ZUVType 1, the recall filter turns on with start events "0"
// and stop events "6,46,47".
TEST_F(Newpos3RegistersTest, TheNewPOSElementConfiguresAdaptersAndListenersAndItsAbsenceKeepsThem) {
    struct Case {
        int zuvType;
        std::string pos;
        bool recallFilter;
        std::string start, stop;
        std::int32_t interval;
        bool utf8;
        double divisor;
        std::int32_t decimals;
    };
    const std::vector<Case> cases = {
        {1, R"(<POS><NewPOS CheckInterval="20"/></POS>)", true, "0", "6,46,47", 500, true, 100, 2},
        {2,
         R"(<POS><NewPOS RecallStartEvents="5" RecallStopEvents="6, 46" CheckInterval="50"
                 UseUTF8Decode="0"><Price Divisor="1000" Decimals="3"/></NewPOS></POS>)",
         false, "5", "6, 46", 50, false, 1000, 3},
        // Without NewPOS the adapters keep what the load before gave them.
        {1, "<POS/>", false, "5", "6, 46", 50, false, 1000, 3},
    };
    Create();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pos);
        // ZUVType is set before each load because it selects the recall filter's defaults.
        ZUVType = c.zuvType;
        LoadAndOpen(c.pos);
        for (std::size_t slot = 0; slot < TZQ_Container::Newpos3PairCount; ++slot) {
            const TAdapterQov& adapter = Container().QovAdapter(slot);
            EXPECT_EQ(adapter.exceptioneventsactive, c.recallFilter);
            EXPECT_EQ(adapter.exceptioneventsstart, c.start);
            EXPECT_EQ(adapter.exceptioneventsstop, c.stop);
            EXPECT_EQ(Container().NPListener(slot).CheckInterval(), c.interval);
            EXPECT_EQ(adapter.UseUTF8Decode(), c.utf8);
            EXPECT_EQ(adapter.DecimalDivisor(), c.divisor);
            EXPECT_EQ(adapter.DecimalCount(), c.decimals);
        }
    }
}

// The slot 2 adapter is opened with no listener, so DataIncoming is called directly. Event 1 with
// one item opens the order under the NewPOS 3 driver, event 4 returns to the idle state, and event
// 77 is logged as an unknown event.
TEST_F(Newpos3RegistersTest, AnAdaptersEventsReachTheController) {
    TZQ_Container& container = Create();
    container.orderarrangement = "pos";
    container.setState(plq_SSV);
    TAdapterQov& adapter = container.QovAdapter(2);
    // Opened without listener: it takes messages straight from the test.
    adapter.SetListener(nullptr);
    adapter.Open();

    adapter.DataIncoming(nullptr,
                         "<Order><Header><Event>1</Event></Header><Items><Item><Plu>20"
                         "</Plu><Qty>2</Qty></Item></Items></Order>");
    EXPECT_EQ(container.GetState(), plq_Order);
    ASSERT_EQ(Engine().Order().size(), 1u);
    EXPECT_EQ(Engine().currentdrivertype, dtNewpos3);

    adapter.DataIncoming(nullptr, "<Order><Header><Event>4</Event></Header></Order>");
    EXPECT_EQ(container.GetState(), plq_SSV);

    adapter.DataIncoming(nullptr, "<Order><Header><Event>77</Event></Header></Order>");
    EXPECT_TRUE(Contains(LogLines("Errors_"), "Unknown event received: 77"));
}

}  // namespace

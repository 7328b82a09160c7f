/*
 * Drives the screen controller's order event handlers through the ControllerTest fixture and
 * checks what each handler leaves behind: the state (slide show, order, end screen, blackout), the
 * lines and totals in the engine, highlights against the previous version, the arranged order and
 * its numbering, and the inactivity and repaint timers. The order mode set on the container and
 * the driver type together decide whether lines are rearranged. The last tests reach the handlers
 * through the NewPOS 6 listener and adapter pairs, one of them over a real local connection fed by
 * the POS simulator.
 */
#include <gtest/gtest.h>

#include <QTimer>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "adapter_newpos6.h"
#include "controller_fixture.h"
#include "newpos6_message.h"
#include "order_test_items.h"
#include "screen_controller.h"
#include "sidebar_images.h"
#include "sim_connection.h"
#include "sim_order.h"
#include "text_scroller.h"
#include "xml_tcp_listener.h"

namespace {

using controller_test::At;
using controller_test::ControllerTest;
using order_test::GrillOf;
using order_test::Line;
using order_test::Summary;
using Lines = std::vector<TPelkItem>;
using Texts = std::vector<std::string>;

// Adds helpers that feed order changes with recognisable totals and read back the totals and the
// debug log.
class OrderHandlersTest : public ControllerTest {
  protected:
    // An order change with totals named after the order's first line.
    void OrderChange(const Lines& lines, TDriverType driver = dtNewpos3) {
        // Tagging every total with the first line's id shows which version's totals the engine
        // kept: a version starting with Line(20, 1) gives "to pay 20", and an empty one gives "to
        // pay 0".
        const std::string tag = lines.empty() ? "0" : std::to_string(lines[0].PELKID);
        // With a null sender no adapter is asked for pages; the driver defaults to NewPOS 3.
        Container().DoOnOrderChange(nullptr, lines, "initial " + tag, "to pay " + tag,
                                    "without tax " + tag, "tax " + tag, "discount " + tag,
                                    "calculated " + tag, driver);
    }

    // The lines of the NewPOS 6 page requests in the debug log.
    std::vector<std::string> PageLines() {
        std::vector<std::string> lines;
        // Each line is moved out of the copy that LogLines returned, and only the page requests
        // are kept.
        for (std::string& line : LogLines("ZuvDebug_")) {
            if (line.starts_with("On orderchange:"))
                lines.push_back(std::move(line));
        }
        return lines;
    }

    std::vector<std::string> Totals() {
        // Same order as OrderChange passes them, so expected lists read initial, to pay, without
        // tax, tax, discount, calculated.
        return {Engine().OrderTotal_Initial,    Engine().OrderTotal_ToPay,
                Engine().OrderTotal_WithoutTax, Engine().OrderTotal_Tax,
                Engine().OrderTotal_Discount,   Engine().OrderTotal_Calculated};
    }

    // A controller in the slide show with the skin's order mode.
    TZQ_Container& CreateInSlideShow(std::string mode) {
        TZQ_Container& container = Create();
        // Set after Create, so each test can pick "pos", "order" or an empty mode.
        container.orderarrangement = std::move(mode);
        container.setState(plq_SSV);
        // Cleared so a test can tell whether the handler itself asked for a repaint.
        container.NeedRepaint = false;
        return container;
    }
};

TEST_F(OrderHandlersTest, AnOrderChangeShowsTheOrderAsTheRegisterSendsIt) {
    TZQ_Container& container = CreateInSlideShow("pos");
    // The fixture clock starts at 10:00:30; the change five seconds later sets the last input time
    // to 10:00:35, while the first start time stays at 10:00:30.
    FClock.Advance(std::chrono::seconds(5));
    OrderChange({Line(20, 1), Line(10, 2)}, dtNewpos6);

    EXPECT_EQ(container.GetState(), plq_Order);
    EXPECT_EQ(Summary(Engine().Order()), (Texts{"20:1:0", "10:2:0"}));
    EXPECT_EQ(Totals(), (Texts{"initial 20", "to pay 20", "without tax 20", "tax 20", "discount 20",
                               "calculated 20"}));
    EXPECT_EQ(Engine().currentdrivertype, dtNewpos6);
    EXPECT_TRUE(container.NeedRepaint);
    EXPECT_EQ(FInvalidates, 1);
    EXPECT_TRUE(container.t_ordertimeout().isActive());
    EXPECT_EQ(container.rli.lastinputtime, At(10, 0, 35));
    EXPECT_EQ(container.rli.firststarttime, At(10, 0, 30));

    const std::vector<std::string> lines = LogLines("ZuvDebug_");
    EXPECT_TRUE(Contains(lines, "Start of OrderChange_FLOW"));
    EXPECT_TRUE(Contains(lines, "Ending OrderChange_FLOW"));
}

// The second version moves 20 ahead of 10 and adds 30. Only "order" mode with NewPOS 3, Micros or
// Communicator puts 10 back first. NewPOS 6 and the generic driver keep the register's order even
// in that mode. An empty mode with NewPOS 6 stores neither lines nor totals, yet it still enters
// the order state and repaints.
TEST_F(OrderHandlersTest, TheSkinsOrderModeDecidesHowTheLinesAreStored) {
    const struct {
        const char* mode;
        TDriverType driver;
        Texts shown;
        bool totalsStored;
    } cases[] = {
        {"pos", dtNewpos3, {"20:1:0", "10:1:0", "30:1:0"}, true},
        {"order", dtNewpos3, {"10:1:0", "20:1:0", "30:1:0"}, true},
        {"order", dtMicros, {"10:1:0", "20:1:0", "30:1:0"}, true},
        {"order", dtCommunicator, {"10:1:0", "20:1:0", "30:1:0"}, true},
        {"order", dtNewpos6, {"20:1:0", "10:1:0", "30:1:0"}, true},
        {"order", dtGenericPOS, {"20:1:0", "10:1:0", "30:1:0"}, true},
        {"", dtNewpos6, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.driver));
        TZQ_Container& container = CreateInSlideShow(c.mode);
        OrderChange({Line(10, 1), Line(20, 1)}, c.driver);
        OrderChange({Line(20, 1), Line(10, 1), Line(30, 1)}, c.driver);
        EXPECT_EQ(container.GetState(), plq_Order);
        EXPECT_EQ(Summary(Engine().Order()), c.shown);
        EXPECT_EQ(Engine().OrderTotal_ToPay, c.totalsStored ? "to pay 20" : "");
        EXPECT_TRUE(container.NeedRepaint);
    }
}

TEST_F(OrderHandlersTest, AnArrangedOrderNumbersItsLinesFromOneAfterEachEnd) {
    TZQ_Container& container = CreateInSlideShow("order");
    // Grill 91 of 20 is moved behind its main line, so 20 comes before 91g.
    OrderChange({Line(10, 1), GrillOf(91, 20), Line(20, 1)});
    EXPECT_EQ(Summary(Engine().Order()), (Texts{"10:1:0", "20:1:0", "91g:1:0"}));
    EXPECT_EQ(container.ArrangedOrder.front().ArrangePosition, 0)
        << "the first order after start counts from 0";

    // Both an end and a cancel empty the arranged lines and reset the next number to 1, so the
    // next order's first line is numbered 1 rather than 0.
    container.DoOnOrderEnd(nullptr);
    EXPECT_TRUE(container.ArrangedOrder.empty());
    EXPECT_EQ(container.orderarrangement_nextid, 1);
    OrderChange({Line(30, 1)});
    EXPECT_EQ(container.ArrangedOrder.front().ArrangePosition, 1);

    // Set to 9 to show that a cancel resets the number whatever its value.
    container.orderarrangement_nextid = 9;
    container.DoOnOrderCanceled(nullptr);
    EXPECT_TRUE(container.ArrangedOrder.empty());
    EXPECT_EQ(container.orderarrangement_nextid, 1);
}

TEST_F(OrderHandlersTest, HighlightsMarkWhatChangedSinceThePreviousVersion) {
    TZQ_Container& container = CreateInSlideShow("pos");
    UseHighLights = true;
    HighLightNewItems = true;

    // With new items highlighted, every line of the first version carries flag 1.
    OrderChange({Line(1, 1), Line(2, 1), Line(3, 1)});
    EXPECT_EQ(Summary(Engine().Order()), (Texts{"1:1:1", "2:1:1", "3:1:1"}));

    // 1 changed quantity and is flagged 1; 2 left and is shown once with quantity 0 and flag 2; 3
    // is unchanged and flagged 0.
    OrderChange({Line(1, 2), Line(3, 1)});
    EXPECT_EQ(Summary(Engine().Order()), (Texts{"1:2:1", "2:0:2", "3:1:0"}));

    // 3, sent with quantity 0, is marked 2 like a removed line, while 2 no longer appears. The
    // kept previous version holds only 1:2:0, leaving out both the zero-quantity line and the one
    // shown as removed.
    OrderChange({Line(1, 2), Line(3, 0)});
    EXPECT_EQ(Summary(Engine().Order()), (Texts{"1:2:0", "3:0:2"}));
    EXPECT_EQ(Summary(container.array_previousorder), (Texts{"1:2:0"}));

    container.DoOnOrderEnd(nullptr);
    EXPECT_TRUE(container.array_previousorder.empty());
    OrderChange({Line(1, 1)});
    EXPECT_EQ(Summary(Engine().Order()), (Texts{"1:1:1"})) << "a new order starts afresh";
}

TEST_F(OrderHandlersTest, WithoutHighlightsTheLinesKeepTheirFlags) {
    TZQ_Container& container = CreateInSlideShow("pos");
    // HighLightNewItems alone changes nothing: without UseHighLights the flag 4 passes through
    // unchanged and no previous version is kept.
    HighLightNewItems = true;
    OrderChange({Line(1, 1, 4)});
    OrderChange({Line(1, 2, 4)});
    EXPECT_EQ(Summary(Engine().Order()), (Texts{"1:2:4"}));
    EXPECT_TRUE(container.array_previousorder.empty());
}

TEST_F(OrderHandlersTest, HighlightsAndArrangementWorkTogether) {
    CreateInSlideShow("order");
    UseHighLights = true;
    HighLightNewItems = false;
    OrderChange({Line(10, 1), Line(20, 1)});
    // Changed 20 is flagged 1; new 30 gets flag 0 because new items are not highlighted here;
    // removed 10 keeps its first place with quantity 0 and flag 2.
    OrderChange({Line(20, 2), Line(30, 1)});
    EXPECT_EQ(Summary(Engine().Order()), (Texts{"10:0:2", "20:2:1", "30:1:0"}))
        << "the removed line is shown once at its place";
    // Sent again unchanged, every flag drops to 0 and the removed 10 is no longer shown.
    OrderChange({Line(20, 2), Line(30, 1)});
    EXPECT_EQ(Summary(Engine().Order()), (Texts{"20:2:0", "30:1:0"}));
}

// Versions of an order sent by a register in arranged mode, with the lines to show after the
// last one, worked out by hand: with highlights (new lines highlighted) and without. A line the
// register reorders keeps its place and is shown once; the copy the highlighting marks removed
// never takes its place.
struct TArrangedOrderCase {
    // Label printed when a row fails.
    const char* Name;
    // Sent in turn to a controller in order mode.
    std::vector<Lines> Versions;
    Texts WithHighlights;
    Texts WithoutHighlights;
};

TEST_F(OrderHandlersTest, AnArrangedOrderShowsEachLineOnceWhateverTheRegistersOrder) {
    const std::vector<TArrangedOrderCase> cases = {
        // A moved behind B: highlighted as a new line, it keeps its first place.
        {"A, B then B, A, C",
         {{Line(1, 1), Line(2, 1)}, {Line(2, 1), Line(1, 1), Line(3, 1)}},
         {"1:1:1", "2:1:0", "3:1:1"},
         {"1:1:0", "2:1:0", "3:1:0"}},
        {"A, B then B(2), A",
         {{Line(1, 1), Line(2, 1)}, {Line(2, 2), Line(1, 1)}},
         {"1:1:1", "2:2:1"},
         {"1:1:0", "2:2:0"}},
        // B is shown once more with quantity 0 at its place.
        {"A, B then A", {{Line(1, 1), Line(2, 1)}, {Line(1, 1)}}, {"1:1:0", "2:0:2"}, {"1:1:0"}},
        // Each repeat of an id keeps its own place.
        {"A, A, B then B, A, A",
         {{Line(1, 1), Line(1, 1), Line(2, 1)}, {Line(2, 1), Line(1, 1), Line(1, 1)}},
         {"1:1:1", "1:1:1", "2:1:0"},
         {"1:1:0", "1:1:0", "2:1:0"}},
        // The repeat that left is shown once more at its own place.
        {"A, A then A", {{Line(1, 1), Line(1, 1)}, {Line(1, 1)}}, {"1:1:0", "1:0:2"}, {"1:1:0"}},
        {"A, grill of A, B then B, A, grill of A",
         {{Line(1, 1), GrillOf(9, 1), Line(2, 1)}, {Line(2, 1), Line(1, 1), GrillOf(9, 1)}},
         {"1:1:1", "9g:1:1", "2:1:0"},
         {"1:1:0", "9g:1:0", "2:1:0"}},
        {"A, grill of A then A",
         {{Line(1, 1), GrillOf(9, 1)}, {Line(1, 1)}},
         {"1:1:0", "9g:0:2"},
         {"1:1:0"}},
    };
    for (const TArrangedOrderCase& row : cases) {
        for (const bool highlights : {true, false}) {
            // Each row starts over for both runs, so both expectations come from the same
            // versions.
            CreateInSlideShow("order");
            UseHighLights = highlights;
            // New items are highlighted whenever highlights are on.
            HighLightNewItems = true;
            for (const Lines& version : row.Versions)
                OrderChange(version);
            EXPECT_EQ(Summary(Engine().Order()),
                      highlights ? row.WithHighlights : row.WithoutHighlights)
                << row.Name << (highlights ? " with highlights" : " without highlights");
        }
    }
}

TEST_F(OrderHandlersTest, OrderEventsInTheBlackoutAreIgnoredButCountAsInput) {
    // Without setState the controller is in the blackout, where order events are ignored.
    TZQ_Container& container = Create();
    container.orderarrangement = "pos";
    // A line set beforehand shows that the ignored change does not replace it.
    Engine().SetOrder({Line(5, 1)});
    FClock.Advance(std::chrono::seconds(9));

    OrderChange({Line(1, 1)});
    EXPECT_EQ(container.GetState(), plq_Blackout);
    EXPECT_EQ(Summary(Engine().Order()), (Texts{"5:1:0"}));
    EXPECT_EQ(Engine().OrderTotal_ToPay, "");
    // Still, the inactivity timer runs and the last input time moves to 10:00:39, nine seconds
    // after the start.
    EXPECT_TRUE(container.t_ordertimeout().isActive());
    EXPECT_EQ(container.rli.lastinputtime, At(10, 0, 39));
    EXPECT_EQ(FInvalidates, 0);

    // Seeded so the ignored end and cancel can be seen not to clear it.
    container.ArrangedOrder = {Line(7, 1)};
    container.DoOnOrderEnd(nullptr);
    container.DoOnOrderCanceled(nullptr);
    EXPECT_EQ(container.GetState(), plq_Blackout);
    EXPECT_EQ(container.ArrangedOrder.size(), 1u);
    EXPECT_EQ(Engine().Order().size(), 1u);

    const std::vector<std::string> lines = LogLines("ZuvDebug_");
    EXPECT_TRUE(Contains(lines, "OrderChanged event while in Blackout state. IGNORED"));
    EXPECT_TRUE(Contains(lines, "OrderEnd event while in Blackout state. IGNORED"));
    EXPECT_TRUE(Contains(lines, "OrderCanceled event while in Blackout state. IGNORED"));
    EXPECT_TRUE(Contains(lines, "Ending OrderChange_FLOW"));
}

TEST_F(OrderHandlersTest, AnOrderEndShowsTheEndScreenAndForgetsTheOrder) {
    TZQ_Container& container = CreateInSlideShow("pos");
    // With an end screen, the end goes from state 4 to 5 and sets the end screen's time to live
    // from EndScreenTTL.
    container.EndScreenFound = true;
    container.EndScreenTTL = 6;
    UseHighLights = true;
    OrderChange({Line(1, 1)});
    // Reset so that only the end's own invalidation is counted.
    FInvalidates = 0;
    container.DoOnOrderEnd(nullptr);

    EXPECT_EQ(container.GetState(), plq_EndScreen);
    EXPECT_EQ(container.ttl_endscreen, 6);
    EXPECT_TRUE(Engine().Order().empty());
    EXPECT_TRUE(container.array_previousorder.empty());
    EXPECT_EQ(Engine().OrderTotal_ToPay, "to pay 1") << "the end screen shows the amount";
    EXPECT_EQ(FInvalidates, 1);
    EXPECT_TRUE(container.NeedRepaint);
    const std::vector<std::string> lines = LogLines("ZuvDebug_");
    EXPECT_TRUE(Contains(lines, "State changed on DoOnOrderEnd from 4 to 5"));
    // Going to the end screen does not run the minute handler, unlike the returns to the slide
    // show below.
    EXPECT_EQ(CountOf(lines, "Start Minute Handler"), 0u);
}

TEST_F(OrderHandlersTest, AnOrderEndWithoutEndScreenReturnsToTheSlideShow) {
    TZQ_Container& container = CreateInSlideShow("pos");
    OrderChange({Line(1, 1)});
    // Without an end screen the end goes from state 4 to 1 and runs the minute handler once.
    container.DoOnOrderEnd(nullptr);
    EXPECT_EQ(container.GetState(), plq_SSV);
    EXPECT_TRUE(Engine().Order().empty());
    const std::vector<std::string> lines = LogLines("ZuvDebug_");
    EXPECT_TRUE(Contains(lines, "State changed on DoOnOrderEnd from 4 to 1"));
    EXPECT_EQ(CountOf(lines, "Start Minute Handler"), 1u);
}

TEST_F(OrderHandlersTest, TheEndOfAnOrderStopsTheScrollerAndStartsTheRepaintTimer) {
    // Whatever the destination, the end hides the scroller and the sidebar objects. The repaint
    // timer starts only on the way to the slide show, and only with a nonzero interval.
    const struct {
        const char* name;
        bool endScreen;
        int interval;
        bool repaintTimerRuns;
    } cases[] = {
        {"to the end screen", true, 40, false},
        {"to the slide show", false, 40, true},
        {"a timer without interval stays silent", false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TZQ_Container& container = CreateInSlideShow("pos");
        container.EndScreenFound = c.endScreen;
        // Stopped and given the case's interval, so a running timer afterwards was started by the
        // end.
        FRepaintTimer.stop();
        FRepaintTimer.setInterval(c.interval);
        container.TextScroll1 = std::make_unique<TVORQTextScroller>();
        container.TextScroll1->SetVisible(true);
        Engine().SidebarObjects.push_back(std::make_unique<TSlideImages>());
        OrderChange({Line(1, 1)});
        container.DoOnOrderEnd(nullptr);
        EXPECT_FALSE(container.TextScroll1->Visible());
        EXPECT_FALSE(Engine().SidebarObjects[0]->Visible());
        EXPECT_EQ(FRepaintTimer.isActive(), c.repaintTimerRuns);
    }

    // Without a text scroller the end leaves the repaint timer stopped, even with an interval of
    // 40.
    TZQ_Container& container = CreateInSlideShow("pos");
    FRepaintTimer.stop();
    FRepaintTimer.setInterval(40);
    container.DoOnOrderEnd(nullptr);
    EXPECT_FALSE(FRepaintTimer.isActive()) << "a skin without scroller needs no repaint timer";
}

TEST_F(OrderHandlersTest, ACancelReturnsToTheSlideShowAndKeepsTheLines) {
    TZQ_Container& container = CreateInSlideShow("pos");
    container.EndScreenFound = true;
    UseHighLights = true;
    Engine().SidebarObjects.push_back(std::make_unique<TSlideImages>());
    OrderChange({Line(1, 1)});
    // Two ticks bring the count to 2; the cancel three seconds later leaves that count as it is
    // and sets the last input time to 10:00:33.
    container.t_ordertimeoutTimer();
    container.t_ordertimeoutTimer();
    FClock.Advance(std::chrono::seconds(3));

    // Unlike an end, the cancel keeps the engine's lines and the previous version, hides the
    // sidebar objects and goes from state 4 to 1.
    container.DoOnOrderCanceled(nullptr);
    EXPECT_EQ(container.GetState(), plq_SSV);
    EXPECT_EQ(Engine().Order().size(), 1u);
    EXPECT_FALSE(Engine().SidebarObjects[0]->Visible());
    EXPECT_EQ(container.array_previousorder.size(), 1u);
    EXPECT_EQ(container.OrderTimeoutSeconds(), 2) << "a cancel does not restart the timer";
    EXPECT_EQ(container.rli.lastinputtime, At(10, 0, 33));
    const std::vector<std::string> lines = LogLines("ZuvDebug_");
    EXPECT_TRUE(Contains(lines, "State changed on DoOnOrderCanceled from 4 to 1"));
    EXPECT_EQ(CountOf(lines, "Start Minute Handler"), 1u);
}

TEST_F(OrderHandlersTest, TheInactivityTimerCancelsTheOrderOnceItsTimeHasCome) {
    TZQ_Container& container = CreateInSlideShow("pos");
    // Trace: two ticks, then a change resets the count to 0. Two more ticks stay in the order, and
    // the third, reaching 3, returns to the slide show, stops the timer and zeroes the count.
    container.setting_ordertimeout = 3;
    OrderChange({Line(1, 1)});
    container.t_ordertimeoutTimer();
    container.t_ordertimeoutTimer();
    OrderChange({Line(1, 2)});
    EXPECT_EQ(container.OrderTimeoutSeconds(), 0) << "every order change restarts the count";
    container.t_ordertimeoutTimer();
    container.t_ordertimeoutTimer();
    EXPECT_EQ(container.GetState(), plq_Order);
    container.t_ordertimeoutTimer();
    EXPECT_EQ(container.GetState(), plq_SSV);
    EXPECT_FALSE(container.t_ordertimeout().isActive());
    EXPECT_EQ(container.OrderTimeoutSeconds(), 0);

    // Restarted by hand, three more ticks in the slide show keep the state and run the minute
    // handler a second time.
    container.ResetOrderTimeout();
    for (int second = 0; second < 3; ++second)
        container.t_ordertimeoutTimer();
    EXPECT_EQ(container.GetState(), plq_SSV);
    EXPECT_EQ(CountOf(LogLines("ZuvDebug_"), "Start Minute Handler"), 2u)
        << "in the slide show the time-out still runs the minute handler";
}

TEST_F(OrderHandlersTest, AnInactivityTimeOfZeroOnlySwitchesTheTimerOff) {
    TZQ_Container& container = CreateInSlideShow("pos");
    // The first tick finds a limit of 0 and only stops the timer; the order stays shown.
    container.setting_ordertimeout = 0;
    OrderChange({Line(1, 1)});
    container.t_ordertimeoutTimer();
    EXPECT_FALSE(container.t_ordertimeout().isActive());
    EXPECT_EQ(container.GetState(), plq_Order);
}

TEST_F(OrderHandlersTest, TheInactivityTimerRunsOnTheEventLoop) {
    TZQ_Container& container = CreateInSlideShow("pos");
    // With a one-second limit, the real timer is pumped for up to three seconds until the state
    // leaves the order.
    container.setting_ordertimeout = 1;
    OrderChange({Line(1, 1)});
    controller_test::ProcessEventsUntil([&] { return container.GetState() != plq_Order; },
                                        std::chrono::milliseconds(3000));
    EXPECT_EQ(container.GetState(), plq_SSV);
}

TEST_F(OrderHandlersTest, TotalsFromAnObjectChangeNothingElse) {
    TZQ_Container& container = CreateInSlideShow("pos");
    // String values are taken as they are, the number 1.5 becomes "1.5", and the null and missing
    // keys leave empty totals, in the order initial, to pay, without tax, tax, discount,
    // calculated.
    container.DoOnSetOrderTotals(nullptr, nlohmann::ordered_json{{"Amount_ToPay", "8.00"},
                                                                 {"Amount_Initial", "10.00"},
                                                                 {"Amount_Tax", 1.5},
                                                                 {"Amount_Calculated", nullptr}});
    EXPECT_EQ(Totals(), (Texts{"10.00", "8.00", "", "1.5", "", ""}));
    EXPECT_EQ(container.GetState(), plq_SSV);
    EXPECT_FALSE(container.NeedRepaint);

    // Input that is not an object empties all six totals.
    container.DoOnSetOrderTotals(nullptr, nlohmann::ordered_json::array({1, 2}));
    EXPECT_EQ(Totals(), (Texts{"", "", "", "", "", ""}));
}

TEST_F(OrderHandlersTest, TenderUnknownEventsAndSlideChanges) {
    TZQ_Container& container = CreateInSlideShow("pos");
    // Total start and stop only switch total_doshow; neither asks for a repaint.
    container.DoOnTotalStart(nullptr);
    EXPECT_TRUE(Engine().total_doshow);
    container.DoOnTotalStop(nullptr);
    EXPECT_FALSE(Engine().total_doshow);
    EXPECT_FALSE(container.NeedRepaint);

    // A slide change from the slide-show engine is the one event here that sets NeedRepaint.
    container.SSVEngine().FSlideChangeEvent(nullptr);
    EXPECT_TRUE(container.NeedRepaint) << "the slide show's picture changed";

    // The unknown event's code is written to the error log as it came.
    container.DoOnUnknownEvent(nullptr, 42);
    EXPECT_EQ(LogLines("Errors_"), (std::vector<std::string>{"Unknown event received: 42"}));
}

TEST_F(OrderHandlersTest, EachNewpos6RegisterHasItsListenerAndTheLogger) {
    TZQ_Container& container = Create();
    // Valid indexes are 0 to 2. Each adapter points at the listener of the same index, no listener
    // listens before it is opened, and both adapter and listener write to the fixture's debug
    // logger.
    for (std::size_t index = 0; index < TZQ_Container::Newpos6PairCount; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(container.Newpos6Adapter(index).Listener(), &container.Newpos6Listener(index));
        EXPECT_FALSE(container.Newpos6Listener(index).IsListening());
        EXPECT_EQ(container.Newpos6Adapter(index).MyDebug, &FDebug);
        EXPECT_EQ(container.Newpos6Listener(index).MyDebug, &FDebug);
    }
    EXPECT_NE(&container.Newpos6Adapter(0), &container.Newpos6Adapter(2));
    EXPECT_THROW(container.Newpos6Adapter(3), std::out_of_range);
}

TEST_F(OrderHandlersTest, ARegistersOrderReachesTheScreenAndItsEndLeavesIt) {
    TZQ_Container& container = CreateInSlideShow("pos");
    TAdapterNewpos6& adapter = container.Newpos6Adapter(1);
    // Opening adapter 1 starts its paired listener, and the port it reports is the one the
    // simulator connects to.
    adapter.Open(0, ltNewpos6);
    const std::uint16_t port = container.Newpos6Listener(1).ListeningPort();
    ASSERT_NE(port, 0);

    TSimOrder order;
    order.State = 1;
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
    // Each message goes over a new connection, built as a standard NewPOS 6 message and framed.
    const auto send = [&](const TSimOrder& message) {
        TSimConnection connection("127.0.0.1", port);
        connection.Send(FrameNewpos6(BuildNewpos6Standard(message)));
    };

    send(order);
    // The message is handled through the event loop, so the test pumps it until both lines arrive
    // or five seconds pass.
    controller_test::ProcessEventsUntil([&] { return Engine().Order().size() == 2; },
                                        std::chrono::milliseconds(5000));
    EXPECT_EQ(container.GetState(), plq_Order);
    // Lines keep the register's order in pos mode; the cola, sent without a quantity, shows 1, and
    // the total to pay comes from the message.
    EXPECT_EQ(Summary(Engine().Order()), (Texts{"201:2:0", "101:1:0"}));
    EXPECT_EQ(Engine().currentdrivertype, dtNewpos6);
    EXPECT_EQ(Engine().OrderTotal_ToPay, "7.50");
    EXPECT_TRUE(container.t_ordertimeout().isActive());

    // State 3 ends the order; with no end screen the controller goes back to the slide show and
    // empties the order.
    order.State = 3;
    send(order);
    controller_test::ProcessEventsUntil([&] { return container.GetState() != plq_Order; },
                                        std::chrono::milliseconds(5000));
    EXPECT_EQ(container.GetState(), plq_SSV);
    EXPECT_TRUE(Engine().Order().empty());
}

TEST_F(OrderHandlersTest, Newpos6ChoicesAndGrillsWaitForABrowserAreaWhileTheOrderIsShown) {
    // A NewPOS 6 adapter with pages pending asks for a browser area. With none in the skin it logs
    // one error, for the choices when both are pending, and both flags keep their values.
    const struct {
        const char* name;
        bool choices;
        bool grills;
        std::vector<std::string> lines;
    } cases[] = {
        {"choices",
         true,
         false,
         {"On orderchange: Error on ShowChoices: no webbrowser with enabled content for "
          "PredictiveSales"}},
        {"grills",
         false,
         true,
         {"On orderchange: Error on ShowGrills: no webbrowser with enabled content for Grills"}},
        {"choices first",
         true,
         true,
         {"On orderchange: Error on ShowChoices: no webbrowser with enabled content for "
          "PredictiveSales"}},
        {"neither", false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new writer and an empty debug log for each case, so PageLines sees only that case's
        // lines.
        FWriter.emplace();
        FRoot.WriteFile("Debug/ZuvDebug_260309.log", "");
        TZQ_Container& container = CreateInSlideShow("pos");
        TAdapterNewpos6& adapter = container.Newpos6Adapter(2);
        adapter.hasChoicesToShow = c.choices;
        adapter.hasGrillsToShow = c.grills;
        // The adapter is the controller's own, at index 2, so its flags are consulted.
        container.DoOnOrderChange(&adapter, Lines{Line(1, 1)}, "", "1.00", "", "", "", "",
                                  dtNewpos6);
        EXPECT_EQ(container.GetState(), plq_Order);
        EXPECT_EQ(Engine().Order().size(), 1u);
        EXPECT_EQ(adapter.hasChoicesToShow, c.choices);
        EXPECT_EQ(adapter.hasGrillsToShow, c.grills);
        EXPECT_EQ(PageLines(), c.lines);
    }
}

TEST_F(OrderHandlersTest, OnlyTheControllersOwnNewpos6AdaptersAreAskedForPages) {
    TZQ_Container& container = CreateInSlideShow("pos");
    // An adapter made here is not one of the controller's pairs. Neither it nor a null sender
    // leads to a page request, though the order is still stored.
    TAdapterNewpos6 stranger;
    stranger.hasChoicesToShow = true;
    container.DoOnOrderChange(&stranger, Lines{Line(1, 1)}, "", "", "", "", "", "", dtNewpos6);
    container.DoOnOrderChange(nullptr, Lines{Line(1, 1)}, "", "", "", "", "", "", dtNewpos6);
    EXPECT_EQ(Engine().Order().size(), 1u);
    EXPECT_TRUE(PageLines().empty());
}

}  // namespace

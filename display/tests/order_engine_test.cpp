/*
 * Tests TOrderEngine's screen drawing and order handling: totals, tray fills, element order,
 * per-state definitions, the reuse of the shrunk list size, the derived processed order, the
 * empty-order timeout and timer elements that ask for a state change. Most tests build XML
 * definitions with the OrderScreenTest helpers, draw them and compare the canvas with expected
 * labels through ExpectCanvasAsLabels. The timer tests install the engine's ExternalSetState and
 * GetStateChangeNumber callbacks through RecordStateRequests. They then pump the Qt event loop,
 * because state requests are delivered from the loop, not during drawing.
 */
#include "order_engine.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "order_screen_fixture.h"
#include "text_case.h"
#include "xml_helpers.h"

namespace {

using order_screen_test::Blue;
using order_screen_test::CanvasHeight;
using order_screen_test::CanvasWidth;
using order_screen_test::Green;
using order_screen_test::Grill;
using order_screen_test::Item;
using order_screen_test::OrderScreenTest;
using order_screen_test::Red;
using order_screen_test::SideItem;

// One state request as the engine made it. The defaulted equality lets a whole vector of requests
// be compared in a single EXPECT_EQ.
struct TStateRequest {
    TPELK_State State;
    std::uint64_t StateChange;
    bool operator==(const TStateRequest&) const = default;
};

// Lets gtest print a request readably when a comparison fails.
void PrintTo(const TStateRequest& request, std::ostream* out) {
    *out << "{state " << request.State << ", change " << request.StateChange << "}";
}

// Runs the event loop until the condition holds or the limit has passed.
void ProcessEventsUntil(const std::function<bool()>& condition,
                        std::chrono::milliseconds limit = std::chrono::milliseconds(500)) {
    QElapsedTimer elapsed;
    elapsed.start();
    // The condition is checked before each pass, and each pass processes events for at most 10 ms.
    // The loop does not report which of the two ended it, so callers assert afterwards.
    while (!condition() && elapsed.elapsed() < limit.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void ProcessEventsFor(std::chrono::milliseconds time) {
    // The condition is never true, so events are processed for the whole time.
    ProcessEventsUntil([] { return false; }, time);
}

class OrderEngineTest : public OrderScreenTest {
  protected:
    // Lets the engine ask for states, recording what it asks, with the state-change number
    // FStateChange.
    void RecordStateRequests(TOrderEngine& engine) {
        // Appends every request in the order the engine makes it.
        engine.ExternalSetState = [this](TPELK_State state, std::uint64_t stateChange) {
            FRequests.push_back({state, stateChange});
        };
        // Reads FStateChange when the engine calls this, not when the callback is installed, so a
        // later change of FStateChange is seen by later calls.
        engine.GetStateChangeNumber = [this] { return FStateChange; };
    }

    std::vector<TStateRequest> FRequests;
    // Starts at 41; the timer test raises it to 42 after drawing to show that requests carry the
    // number from the timer's start.
    std::uint64_t FStateChange = 41;
};

TEST_F(OrderEngineTest, TotalsShowTheirAmountsAndKeepTheirTextInTheSkin) {
    FEngine.OrderTotal_Initial = "10.00";
    FEngine.OrderTotal_ToPay = "8.00";
    FEngine.OrderTotal_WithoutTax = "7.00";
    FEngine.OrderTotal_Tax = "1.00";
    FEngine.OrderTotal_Discount = "2.00";
    FEngine.OrderTotal_Calculated = "8.50";
    // Builds one total element with a Point child at X 20 and the given Y, such as <Total
    // Type="2"><Point X="20" Y="50"/></Total>.
    const auto total = [](std::string_view element, std::string_view attributes, int y) {
        return "<" + std::string(element) + " " + std::string(attributes) +
               R"(><Point X="20" Y=")" + std::to_string(y) + R"("/></)" + std::string(element) +
               ">";
    };
    // Element names match in any case, so "TOTAL" and "tax" are recognised. Type 3 is expected to
    // show the initial amount, like a Total without a type, and its old Text is replaced.
    const TXmlNode definition = Definition(
        R"(<Objects><Font Name="Arial" Size="14" Color="255,255,255"/>)" + total("Total", "", 20) +
        total("Total", R"(Type="2")", 50) + total("TOTAL", R"(Type="3" Text="old")", 80) +
        total("TotalWithoutTax", "", 110) + total("tax", "", 140) + total("Discount", "", 170) +
        total("TotalCalculated", "", 200) + "</Objects>");
    // Drawing writes each total's amount into its node's Text attribute, so the definition is
    // passed on and examined after drawing.
    SetDefinition(FEngine, plq_Order, definition);
    FEngine.DisplayScreen(plq_Order);

    const auto label = [this](std::string_view text, int y) { return Label(text, 14, 20, y); };
    ExpectCanvasAsLabels(
        FCanvas, {label("10.00", 20), label("8.00", 50), label("10.00", 80), label("7.00", 110),
                  label("1.00", 140), label("2.00", 170), label("8.50", 200)});
    std::vector<std::string> texts;
    // The Font element has no Text attribute; any total left without one would show the "-"
    // default and fail the comparison.
    for (const TXmlNode child : GetElementChildNodes(definition)) {
        if (!SameText(child.NodeName(), "Font"))
            texts.push_back(GetAttributeValueFromNodeCaseUnsensitive(child, "Text", "-"));
    }
    EXPECT_EQ(texts,
              (std::vector<std::string>{"10.00", "8.00", "10.00", "7.00", "1.00", "2.00", "8.50"}));
}

// A total with OnTender="1", together with its Image child, is drawn only while total_doshow is
// set; the Tax with OnTender="0" is drawn either way.
TEST_F(OrderEngineTest, TotalsOnTenderShowOnlyInTheTenderPhaseOverTheirImages) {
    drawing_test::WriteSolidImage(FRoot, "graphics/tender.png", 8, 8, Green, "PNG");
    FEngine.OrderTotal_ToPay = "8.00";
    const std::string screen = R"(<Objects><Font Name="Arial" Size="14" Color="255,255,255"/>)"
                               R"(<Total Type="2" OnTender="1"><Point X="20" Y="100"/>)"
                               R"(<Image File=")" +
                               (FRoot / "graphics/tender.png") +
                               R"(" Left="10" Top="80" Width="200" Height="40"/></Total>)"
                               R"(<Tax OnTender="0"><Point X="20" Y="200"/></Tax></Objects>)";

    FEngine.OrderTotal_Tax = "1.00";
    DrawOrderScreen(screen);
    // Before the tender phase, only the tax label is on the canvas; the tender image and the
    // to-pay amount are absent.
    ExpectCanvasAsLabels(FCanvas, {Label("1.00", 14, 20, 200)});

    FEngine.total_doshow = true;
    DrawOrderScreen(screen);
    EXPECT_EQ(FCanvas.Pixel(12, 82), Green);
    EXPECT_EQ(FCanvas.Pixel(209, 119), Green);
    // The image covers X 10..209 and Y 80..119 and stops exactly at its right edge.
    EXPECT_EQ(FCanvas.Pixel(210, 119), clBlack);
    // The amount is drawn over the image.
    TDisplayCanvas box(190, 40);
    // Copies the canvas from (10, 80) into the box; text ink that differs from the green image
    // there shows that the amount was painted after the image.
    box.Draw(-10, -80, FCanvas);
    EXPECT_NE(drawing_test::InkBounds(box, Green), TRect{});
}

// A Tray element fills the whole canvas before anything is drawn, even the elements that come
// before it in the definition. The canvas is first filled red so that the "no tray" case shows it
// stays untouched.
TEST_F(OrderEngineTest, ATrayFillsTheWholeCanvasBeforeAnythingIsDrawn) {
    const struct {
        const char* name;
        const char* tray;
        TColor fill;
    } cases[] = {
        {"without colour black", "<Tray/>", clBlack},
        {"malformed colour black", R"(<TRAY BgrColor="0,255"/>)", clBlack},
        {"the tray's colour", R"(<tray bgrcolor="0,255,0" BgrImageColor="0,0,255"/>)", Green},
        {"no tray, no fill", "", Red},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The red fill is reset before each case, so a fill left by an earlier case cannot hide a
        // missing one.
        FCanvas.FillRect(FCanvas.ClientRect(), Red);
        // The label comes before the tray in the definition and is still drawn over the fill.
        DrawOrderScreen(R"(<Objects><Font Name="Arial" Size="14" Color="255,255,255"/>)" +
                        Label("Before", 14, 20, 20) + c.tray + "</Objects>");
        EXPECT_EQ(FCanvas.Pixel(0, 0), c.fill);
        // Both opposite corners are checked, so the fill covers the whole canvas and not just the
        // area around the label.
        EXPECT_EQ(FCanvas.Pixel(CanvasWidth - 1, CanvasHeight - 1), c.fill);
        // Non-fill ink shows that the label is still visible over the fill.
        EXPECT_NE(drawing_test::InkBounds(FCanvas, c.fill), TRect{});
    }
}

// Only known elements draw: the upper-case IMAGE is accepted, while Slide, Unknown, the comment
// and a top-level Point draw nothing. The label that comes last paints over the image.
TEST_F(OrderEngineTest, ElementsAreDrawnInDocumentOrderAndOthersIgnored) {
    drawing_test::WriteSolidImage(FRoot, "graphics/logo.png", 4, 4, Blue, "PNG");
    DrawOrderScreen(R"(<Objects><Font Name="Arial" Size="14" Color="255,255,255"/>)"
                    R"(<IMAGE File=")" +
                    (FRoot / "graphics/logo.png") +
                    R"(" Left="10" Top="10" Width="100" Height="50"/>)"
                    R"(<Slide File="x"/><Unknown/><!-- a comment --><Point X="3"/>)" +
                    Label("On top", 14, 20, 30) + "</Objects>");

    EXPECT_EQ(FCanvas.Pixel(10, 10), Blue);
    EXPECT_EQ(FCanvas.Pixel(109, 59), Blue);
    // The image covers exactly 100 by 50 pixels from (10, 10), and the canvas outside it keeps the
    // fixture's black.
    EXPECT_EQ(FCanvas.Pixel(110, 60), clBlack);
    TDisplayCanvas box(100, 50);
    box.Draw(-10, -10, FCanvas);
    EXPECT_NE(drawing_test::InkBounds(box, Blue), TRect{});
}

// A state without a definition, including values outside the enum such as -1 and 7, is expected to
// draw nothing and not throw, even with no text display engine.
TEST_F(OrderEngineTest, ScreensWithoutDefinitionDrawNothingAndNeedNoDrawingEngine) {
    FEngine.TextDisplayEngine = nullptr;
    FEngine.DisplayScreen(plq_Welcome);
    FEngine.DisplayScreen(static_cast<TPELK_State>(-1));
    FEngine.DisplayScreen(static_cast<TPELK_State>(7));
    FEngine.Display_InOrder();

    SetDefinition(FEngine, plq_Welcome, Definition("<Objects/>"));
    // Once the state has a definition, drawing it without a text display engine throws
    // std::logic_error.
    EXPECT_THROW(FEngine.DisplayScreen(plq_Welcome), std::logic_error);
}

TEST_F(OrderEngineTest, EachStateDrawsItsOwnDefinition) {
    TScreensDefinitions definitions;
    definitions[plq_CarDetected] =
        Definition("<Objects>" + Label("Car", 14, 20, 20) + "</Objects>");
    definitions[plq_EndScreen] = Definition("<Objects>" + Label("Bye", 14, 20, 20) + "</Objects>");
    FEngine.SetScreensDefinitions(definitions);

    FEngine.DisplayScreen(plq_EndScreen);
    ExpectCanvasAsLabels(FCanvas, {Label("Bye", 14, 20, 20)});
    // The engine keeps the definitions it was given; the one for a state that was not drawn is
    // compared node by node.
    EXPECT_EQ(FEngine.ScreensDefinitions()[plq_CarDetected], definitions[plq_CarDetected]);
}

// Ten lines with Height 200 and ScaleFactor 90 shrink the font from 20 to 12 with spacing 7, a
// pitch of 19 (see the shrink cases in the list layout tests). The label before the list keeps
// size 20, while the label after it takes the shrunk 12.
TEST_F(OrderEngineTest, ALabelAfterTheListTakesTheShrunkSizeOneBeforeTheDefinitionsSize) {
    std::vector<TPelkItem> lines;
    for (int i = 0; i < 10; ++i)
        lines.push_back(Item("Line", 1, "1.00", 100));
    FEngine.SetOrder(lines);
    const std::string screen =
        R"(<Objects><Font Name="Arial" Size="20" Color="255,255,255"/>)"
        R"(<Label Text="Before"><Point X="300" Y="20"/></Label>)"
        R"(<OrderList Height="200" ScaleFactor="90"><ItemName><Point X="20" Y="20"/></ItemName>)"
        R"(</OrderList><Label Text="After"><Point X="300" Y="100"/></Label></Objects>)";
    std::vector<std::string> expected = {Label("Before", 20, 300, 20),
                                         Label("After", 12, 300, 100)};
    for (int i = 0; i < 10; ++i)
        expected.push_back(Label("Line", 12, 20, 20 + i * 19));

    // The second drawing gives the same result, so each drawing shrinks again from the
    // definition's size 20, not from the 12 it was left at.
    for (int drawing = 1; drawing <= 2; ++drawing) {
        SCOPED_TRACE(drawing);
        FCanvas.FillRect(FCanvas.ClientRect(), clBlack);
        DrawOrderScreen(screen);
        ExpectCanvasAsLabels(FCanvas, expected);
    }
}

TEST_F(OrderEngineTest, TheOrderIsKeptAsDeliveredAndEveryDrawingShowsTheSameLines) {
    // The main line carries visibility 9, the side item 8 and the grill level 2. Order() is
    // expected to keep these raw values, while ProcessedOrder() holds the derived ones.
    TPelkItem main = Item("Main", 1, "3.00", 300, 9);
    TPelkItem side = SideItem("Side", 1, 1);
    side.Visibility = 8;
    TPelkItem grill = Grill("Grill", 2);
    FEngine.SetOrder({main, side, grill});
    ASSERT_EQ(FEngine.Order().size(), 3u);
    EXPECT_EQ(FEngine.Order()[0].Visibility, 9);
    EXPECT_EQ(FEngine.Order()[2].grill_level, 2);
    EXPECT_EQ(FEngine.ProcessedOrder()[0].Visibility, 1);
    EXPECT_EQ(FEngine.ProcessedOrder()[1].Visibility, 0);
    EXPECT_EQ(FEngine.ProcessedOrder()[2].Visibility, 0);
    EXPECT_EQ(FEngine.ProcessedOrder()[2].grill_level, 1);

    const std::string screen =
        R"(<Objects><Font Name="Arial" Size="20" Color="255,255,255"/><OrderList ShowGrills="1">)"
        R"(<ItemName><Point X="20" Y="20"/></ItemName></OrderList></Objects>)";
    for (int drawing = 1; drawing <= 2; ++drawing) {
        SCOPED_TRACE(drawing);
        FCanvas.FillRect(FCanvas.ClientRect(), clBlack);
        DrawOrderScreen(screen);
        // The main line, processed to visibility 1, is not listed, while the side item and the
        // grill, processed to 0, are. Rows are 32 apart, font 20 plus the default spacing 12.
        ExpectCanvasAsLabels(FCanvas,
                             {Label(" 1 Side", 20, 20, 20), Label(" > Grill", 20, 20, 52)});
    }
    // Drawing twice has left the delivered lines unchanged.
    EXPECT_EQ(FEngine.Order()[0].Visibility, 9);
    EXPECT_EQ(FEngine.Order()[2].grill_level, 2);
}

// Changing the hiding policy derives ProcessedOrder again from the delivered lines; Order() keeps
// its raw side-item flag.
TEST_F(OrderEngineTest, ANewHidingPolicyDerivesTheLinesAgain) {
    TPelkItem main = Item("Main", 1, "3.00", 300, 1);
    FEngine.SetOrder({main, SideItem("Side", 1, 1)});
    EXPECT_EQ(FEngine.ProcessedOrder()[1].Visibility, 0);

    FEngine.Setitemshiddingpolicy(1);
    EXPECT_EQ(FEngine.itemshiddingpolicy(), 1);
    // Under policy 1 the side item gets visibility 1 instead of the 0 it gets under the default
    // policy.
    EXPECT_EQ(FEngine.ProcessedOrder()[1].Visibility, 1);

    FEngine.Setitemshiddingpolicy(2);
    // Under policy 2 the processed side item is no longer marked as one, and its level drops to 0.
    EXPECT_FALSE(FEngine.ProcessedOrder()[1].is_sideitem);
    EXPECT_EQ(FEngine.ProcessedOrder()[1].grill_level, 0);
    EXPECT_TRUE(FEngine.Order()[1].is_sideitem);

    FEngine.SetOrder({});
    // An empty order leaves no processed lines.
    EXPECT_TRUE(FEngine.ProcessedOrder().empty());
}

// With a timeout of 3, the order times out on the third DecreaseEOTimeout.
TEST_F(OrderEngineTest, TheEmptyOrderTimesOutOnTheThirdSecond) {
    FEngine.SetEmptyOrderTimeout(3);
    EXPECT_EQ(FEngine.EmptyOrderTimeout(), 3);
    FEngine.DecreaseEOTimeout();
    FEngine.DecreaseEOTimeout();
    EXPECT_FALSE(FEngine.OrderTimeOut());
    FEngine.DecreaseEOTimeout();
    EXPECT_TRUE(FEngine.OrderTimeOut());

    // A line starts the count again.
    FEngine.SetOrder({Item("Cola", 1, "1.00", 100)});
    FEngine.DecreaseEOTimeout();
    EXPECT_FALSE(FEngine.OrderTimeOut());
    FEngine.SetOrder({});
    FEngine.DecreaseEOTimeout();
    FEngine.DecreaseEOTimeout();
    EXPECT_FALSE(FEngine.OrderTimeOut());
    FEngine.DecreaseEOTimeout();
    EXPECT_TRUE(FEngine.OrderTimeOut());

    // A timeout of 0 disables the check: no number of decreases makes the order time out.
    FEngine.SetEmptyOrderTimeout(0);
    for (int i = 0; i < 5; ++i)
        FEngine.DecreaseEOTimeout();
    EXPECT_FALSE(FEngine.OrderTimeOut());
}

// Timer attribute names match in any case. NextState 260 is expected to arrive as plq_Order, and a
// timer without NextState as plq_Unknown. A negative TTL still fires.
TEST_F(OrderEngineTest, ATimerAsksForItsStateWithTheStateChangeNumberOfItsStart) {
    RecordStateRequests(FEngine);
    SetDefinition(
        FEngine, plq_Welcome,
        Definition(R"(<Objects><TIMER ttl="0" NextState="260"/><Timer TTL="-5"/></Objects>)"));
    FEngine.DisplayScreen(plq_Welcome);
    EXPECT_EQ(FEngine.PendingStateRequests(), 2u);
    // Asked on the GUI thread when the loop runs, never inside the drawing.
    EXPECT_TRUE(FRequests.empty());
    FStateChange = 42;

    ProcessEventsUntil([this] { return FRequests.size() == 2; });
    // Both requests carry 41, the number read when the timers started, though FStateChange was 42
    // by the time they fired.
    EXPECT_EQ(FRequests, (std::vector<TStateRequest>{{plq_Order, 41}, {plq_Unknown, 41}}));
    EXPECT_EQ(FEngine.PendingStateRequests(), 0u);
}

// A timer without a TTL did not fire within 50 ms, and each drawing of the screen started one more
// pending timer.
TEST_F(OrderEngineTest, ATimerWaitsItsTimeToLiveAndEveryDrawingStartsOneMore) {
    RecordStateRequests(FEngine);
    SetDefinition(FEngine, plq_CarDetected, Definition(R"(<Objects><Timer/></Objects>)"));
    FEngine.DisplayScreen(plq_CarDetected);
    FEngine.DisplayScreen(plq_CarDetected);
    EXPECT_EQ(FEngine.PendingStateRequests(), 2u);
    ProcessEventsFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(FRequests.empty());
}

// Timers start only when both ExternalSetState and GetStateChangeNumber are set; with just the
// number callback, nothing is pending.
TEST_F(OrderEngineTest, ATimerStartsNothingUnlessTheEngineCanAskForAState) {
    SetDefinition(FEngine, plq_Welcome, Definition(R"(<Objects><Timer TTL="0"/></Objects>)"));
    FEngine.DisplayScreen(plq_Welcome);
    EXPECT_EQ(FEngine.PendingStateRequests(), 0u);

    FEngine.GetStateChangeNumber = [] { return 1u; };
    FEngine.DisplayScreen(plq_Welcome);
    EXPECT_EQ(FEngine.PendingStateRequests(), 0u);

    RecordStateRequests(FEngine);
    FEngine.DisplayScreen(plq_Welcome);
    EXPECT_EQ(FEngine.PendingStateRequests(), 1u);
    // The request is made to whatever ExternalSetState is when its time has come.
    FEngine.ExternalSetState = nullptr;
    // With ExternalSetState cleared, the timer still runs out and leaves the pending count, but no
    // request is recorded.
    ProcessEventsUntil([this] { return FEngine.PendingStateRequests() == 0; });
    EXPECT_EQ(FEngine.PendingStateRequests(), 0u);
    EXPECT_TRUE(FRequests.empty());
}

// A NextState that names no screen state starts no timer and writes one line to the error log. The
// -1 is logged as 255.
TEST_F(OrderEngineTest, ATimerForNoScreenStateIsIgnoredWithALogLine) {
    RecordStateRequests(FEngine);
    SetDefinition(
        FEngine, plq_Welcome,
        Definition(R"(<Objects><Timer TTL="0" NextState="9"/>)"
                   R"(<Timer TTL="0" NextState="-1"/><Timer TTL="0" NextState="7"/></Objects>)"));
    FEngine.DisplayScreen(plq_Welcome);
    EXPECT_EQ(FEngine.PendingStateRequests(), 0u);
    ProcessEventsFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(FRequests.empty());
    EXPECT_EQ(LogLines("Errors_"),
              (std::vector<std::string>{"Timer ignored: NextState 9 is no screen state",
                                        "Timer ignored: NextState 255 is no screen state",
                                        "Timer ignored: NextState 7 is no screen state"}));
}

TEST_F(OrderEngineTest, PendingTimersAreCancelledByANewSkinAndByTheEnginesEnd) {
    // A separate engine, so that it can be destroyed within the test while the fixture lives on.
    auto engine = std::make_unique<TOrderEngine>();
    TDisplayEngine drawing;
    Wire(*engine, drawing, FCanvas);
    RecordStateRequests(*engine);
    const TXmlNode definition = Definition(R"(<Objects><Timer TTL="0"/></Objects>)");

    SetDefinition(*engine, plq_Welcome, definition);
    engine->DisplayScreen(plq_Welcome);
    // Setting the definition again, even the same one, cancels the timer that was pending from the
    // earlier drawing.
    SetDefinition(*engine, plq_Welcome, definition);
    EXPECT_EQ(engine->PendingStateRequests(), 0u);
    ProcessEventsFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(FRequests.empty());

    engine->DisplayScreen(plq_Welcome);
    EXPECT_EQ(engine->PendingStateRequests(), 1u);
    // Destroying the engine with one timer pending cancels it; no request arrives afterwards.
    engine.reset();
    ProcessEventsFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(FRequests.empty());
}

}  // namespace

/*
 * Tests the display controller's state machine through the ControllerTest fixture. Create builds a
 * container from the settings written with WriteSettings, and the tests then drive it with
 * setState, ExternalSetState, Tick and Render. Results are read from the container's fields, from
 * the fixture's engine, canvas, repaint timer and recorded state notifications, and from the lines
 * of the named logs. Time comes from the fixture clock, which the checks below show at 10:00:30 at
 * creation, so the blackout windows "1000"-"1001" are entered at once and left by moving the
 * clock.
 */
#include "screen_controller.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <filesystem>
#include <string>
#include <vector>

#include "controller_fixture.h"
#include "net_utils.h"
#include "program_templates.h"
#include "register_filters.h"
#include "sidebar_images.h"
#include "text_scroller.h"
#include "tray_control.h"

namespace {

using controller_test::At;
using controller_test::CanvasHeight;
using controller_test::CanvasWidth;
using controller_test::ControllerTest;
using controller_test::ProcessEventsUntil;
using Lines = std::vector<std::string>;

// The colour keeps red in the low byte and blue in the high byte, so a BgrColor of "0,0,255"
// renders as Blue and "255,0,0" as Red.
constexpr TColor Blue = 0xFF0000;
constexpr TColor Green = 0x00FF00;
constexpr TColor Red = 0x0000FF;

// One unit of the given item; the tests only look at how many lines an order has.
TPelkItem Line(std::int32_t id) {
    TPelkItem line;
    line.PELKID = id;
    line.Qty = 1;
    return line;
}

TEST_F(ControllerTest, IsBuiltInBlackoutWithTheSettingsItReads) {
    WriteSettings(
        "[GENERAL]\r\nEmptyOrderTimeout=7\r\nZUV_ID=3\r\n"
        "[SETTINGS]\r\nOrderSecondsTimeout=600\r\n");
    TZQ_Container& container = Create();

    // A new container starts in plq_Blackout with change number 0, and is not yet asking for a
    // repaint.
    EXPECT_EQ(container.GetState(), plq_Blackout);
    EXPECT_EQ(container.GetStateChangeNumber(), 0u);
    EXPECT_FALSE(container.NeedRepaint);
    EXPECT_EQ(Engine().EmptyOrderTimeout(), 7);
    EXPECT_EQ(container.setting_ordertimeout, 600);
    EXPECT_EQ(container.ZUV_ID, 3);
    // The first start and the last input both take the clock time at creation.
    EXPECT_EQ(container.rli.firststarttime, At(10, 0, 30));
    EXPECT_EQ(container.rli.lastinputtime, At(10, 0, 30));
    EXPECT_FALSE(container.t_ordertimeout().isActive());
    EXPECT_EQ(container.t_ordertimeout().interval(), 1000);
    EXPECT_FALSE(container.SSVEngine().Active());
    EXPECT_EQ(container.DisplayEngine().CanvasRect, (TRect{0, 0, CanvasWidth, CanvasHeight}));

    const std::string address = GetLocalIP();
    // The info tag keeps what follows the local address's last dot, at most five characters.
    EXPECT_EQ(container.FInfoTagZUV, address.substr(address.rfind('.') + 1, 5));
    EXPECT_FALSE(container.FInfoTagVisible);
}

TEST_F(ControllerTest, TheTrayCoversTheWindowHiddenAndOpenForTheOrderScreen) {
    TZQ_Container& container = Create();
    const TDisplay2007& tray = container.Display1();
    EXPECT_EQ(Engine().ImageDisplayEngine, &tray);
    EXPECT_EQ(tray.Bounds(), (TControlBounds{0, 0, CanvasWidth, CanvasHeight}));
    EXPECT_TRUE(tray.AlignToClient);
    EXPECT_FALSE(tray.Visible);
    // The tray is opened before any skin has given columns, so an error about column 1 is
    // expected.
    EXPECT_EQ(tray.LastErrorMessage(), "Error while reading families for column 1.")
        << "opened before a skin has given its columns";
}

// Only the pnlref.xml entry whose ID matches ZUV_ID=3 counts. It names no ZUVType, and ZUVType
// ends up 1, not the 2 set before. Its one register replaces the filter added beforehand.
TEST_F(ControllerTest, LoadsTheRegisterFiltersOfItsDisplay) {
    WriteSettings("[GENERAL]\r\nZUV_ID=3\r\n");
    FRoot.WriteFile("pnlref.xml",
                    "<PnlRef><ZUV ID='2' ZUVType='2'><EnabledRegisters><Register ID='4'/>"
                    "</EnabledRegisters></ZUV><ZUV ID='3'><EnabledRegisters>"
                    "<Register ID='5'/></EnabledRegisters></ZUV></PnlRef>");
    ZUVType = 2;
    AddRegisterFilter(9, "");
    Create();
    EXPECT_EQ(ZUVType, 1);
    EXPECT_EQ(RegisterFilters, (std::vector<RRegisterFilter>{{5, ""}}));
}

TEST_F(ControllerTest, OnTheSampleSiteItLoadsTheCatalogueAndFreesItsTranslations) {
    std::filesystem::copy(PELK_SAMPLES_DIR, FRoot.Path(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    WriteSettings(pelk_test::ReadFile(FRoot.Path() / "plq.ini"));
    TZQ_Container& container = Create();
    EXPECT_EQ(container.setting_ordertimeout, 600);
    EXPECT_FALSE(ItemTranslations.empty());
    // Destroying the container frees the translations it loaded into the shared ItemTranslations.
    FContainer.reset();
    EXPECT_TRUE(ItemTranslations.empty());
}

TEST_F(ControllerTest, DefaultsWithoutASettingsStore) {
    TZQ_Container& container = Create();
    EXPECT_EQ(Engine().EmptyOrderTimeout(), 0);
    // Without settings the order timeout is 86400 seconds, one day.
    EXPECT_EQ(container.setting_ordertimeout, 86400);
    EXPECT_EQ(container.ZUV_ID, 0);
}

// Repeating the current state is still logged as entered, but it does not raise the change number,
// notify or ask for a repaint. The slide engine runs only while the state is plq_SSV.
TEST_F(ControllerTest, OnlyAnActualStateChangeCountsNotifiesAndAsksForARepaint) {
    TZQ_Container& container = Create();
    container.setState(plq_SSV);
    EXPECT_TRUE(container.WasStateChange());
    EXPECT_EQ(container.GetStateChangeNumber(), 1u);
    EXPECT_TRUE(container.NeedRepaint);
    EXPECT_TRUE(container.SSVEngine().Active());
    EXPECT_EQ(FStateChanges, (std::vector<TPELK_State>{plq_SSV}));

    container.NeedRepaint = false;
    container.setState(plq_SSV);
    EXPECT_FALSE(container.WasStateChange());
    EXPECT_EQ(container.GetStateChangeNumber(), 1u);
    EXPECT_FALSE(container.NeedRepaint);
    EXPECT_EQ(FStateChanges.size(), 1u);

    container.setState(plq_Order);
    EXPECT_FALSE(container.SSVEngine().Active());
    EXPECT_EQ(container.GetStateChangeNumber(), 2u);

    const Lines lines = LogLines("ZuvDebug_");
    EXPECT_TRUE(Contains(lines, "Set state entered old:plq_Blackout, new:plq_SSV"));
    EXPECT_TRUE(Contains(lines, "Set state entered old:plq_SSV, new:plq_SSV"));
    EXPECT_EQ(CountOf(lines, "State changed on setState from plq_Blackout to plq_SSV"), 1u);
    EXPECT_EQ(CountOf(lines, "State changed on setState from plq_SSV to plq_Order"), 1u);
    EXPECT_EQ(CountOf(lines, "State changed on setState from plq_SSV to plq_SSV"), 0u);
}

TEST_F(ControllerTest, WithoutALoggerTheStateChangesGoStraightToTheDebugLog) {
    // A container with no logger still writes state changes to ZuvDebug_, but not the TickSecond
    // NeedRepaint line.
    FContainer = TZQ_Container::CreateParented({});
    Container().setState(plq_SSV);
    Container().NeedRepaint = true;
    Container().TickSecond();
    const Lines lines = LogLines("ZuvDebug_");
    EXPECT_TRUE(Contains(lines, "State changed on setState from plq_Blackout to plq_SSV"));
    EXPECT_TRUE(Contains(lines, "TickSecond SSV"));
    EXPECT_FALSE(Contains(lines, "TickSecond NeedRepaint:True")) << "debug lines need a logger";
}

// With DisableSSV=1, a request for the slide show keeps plq_Order without counting a change. It
// does empty the order, set both totals to "0" and reset the FID scan to an empty, accepted one.
TEST_F(ControllerTest, TheSlideShowDisabledShowsAnEmptyOrderInstead) {
    WriteSettings("[GENERAL]\r\nDisableSSV=1\r\n");
    TZQ_Container& container = Create();
    container.setState(plq_Order);
    Engine().SetOrder({Line(1), Line(2)});
    Engine().OrderTotal_Initial = "12.00";
    Engine().OrderTotal_ToPay = "10.00";
    container.LastFIDScan = "4711";

    container.setState(plq_SSV);
    EXPECT_EQ(container.GetState(), plq_Order);
    EXPECT_FALSE(container.WasStateChange());
    EXPECT_TRUE(Engine().Order().empty());
    EXPECT_EQ(Engine().OrderTotal_Initial, "0");
    EXPECT_EQ(Engine().OrderTotal_ToPay, "0");
    EXPECT_EQ(container.LastFIDScan, "");
    EXPECT_TRUE(container.LastFIDScanOk);
    EXPECT_FALSE(container.SSVEngine().Active());
}

// The repaint timer stops only on entering the end screen from an order, which is kept for the end
// screen to show. Entering plq_CarDetected clears the order and its total.
TEST_F(ControllerTest, TheEndScreenStopsTheRepaintTimerAndLeavingItClearsTheOrder) {
    TZQ_Container& container = Create();
    container.setState(plq_Order);
    Engine().SetOrder({Line(1)});
    Engine().OrderTotal_ToPay = "3.00";
    FRepaintTimer.start();

    container.setState(plq_EndScreen);
    EXPECT_FALSE(FRepaintTimer.isActive());
    EXPECT_EQ(Engine().Order().size(), 1u) << "the end screen may still show the order";

    container.setState(plq_CarDetected);
    EXPECT_TRUE(Engine().Order().empty());
    EXPECT_EQ(Engine().OrderTotal_ToPay, "0");

    FRepaintTimer.start();
    container.setState(plq_EndScreen);
    EXPECT_TRUE(FRepaintTimer.isActive()) << "only the order's end stops it";
}

// ExternalSetState applies only if the change number passed is still current. Setting
// plq_CarDetected again does not raise it, so the later request still applies.
TEST_F(ControllerTest, ATimedRequestIsAppliedOnlyWhileTheStateIsUnchanged) {
    TZQ_Container& container = Create();
    container.setState(plq_SSV);
    const std::uint64_t before = container.GetStateChangeNumber();
    container.setState(plq_CarDetected);

    container.ExternalSetState(plq_Order, before);
    EXPECT_EQ(container.GetState(), plq_CarDetected) << "a stale request is dropped";

    container.setState(plq_CarDetected);
    container.ExternalSetState(plq_Welcome, container.GetStateChangeNumber());
    EXPECT_EQ(container.GetState(), plq_Welcome)
        << "setting the same state again does not make a request stale";
}

// A request for plq_Unknown moves to the next state in this table; from plq_EndScreen the next is
// plq_Unknown itself.
TEST_F(ControllerTest, ARequestForNoStateAsksForTheNextOne) {
    const struct {
        TPELK_State from;
        TPELK_State to;
    } cases[] = {
        {plq_Blackout, plq_SSV},      {plq_CarDetected, plq_Welcome}, {plq_Welcome, plq_Order},
        {plq_EndScreen, plq_Unknown}, {plq_Unknown, plq_SSV},
    };
    TZQ_Container& container = Create();
    for (const auto& c : cases) {
        SCOPED_TRACE(PELKStateName(c.from));
        container.setState(c.from);
        container.ExternalSetState(plq_Unknown, container.GetStateChangeNumber());
        EXPECT_EQ(container.GetState(), c.to);
    }
}

TEST_F(ControllerTest, TheOrderEnginesTimersAskWithTheNumberOfTheirStart) {
    TZQ_Container& container = Create();
    // The timer's TTL of 0 makes it fire as soon as the event loop runs after Render starts it.
    SetScreen(plq_CarDetected, R"(<Objects><Timer TTL="0" NextState="6"/></Objects>)");
    container.setState(plq_CarDetected);
    container.Render(FCanvas);
    ProcessEventsUntil([&] { return container.GetState() != plq_CarDetected; });
    EXPECT_EQ(container.GetState(), plq_Welcome);

    container.setState(plq_CarDetected);
    container.Render(FCanvas);
    // The timer's request carries the change number from its start, so this setState makes it
    // stale. It is dropped when processed and the pending count falls to 0.
    container.setState(plq_Order);
    ProcessEventsUntil([&] { return Engine().PendingStateRequests() == 0; });
    EXPECT_EQ(Engine().PendingStateRequests(), 0u);
    EXPECT_EQ(container.GetState(), plq_Order) << "the order came first";
}

// With EmptyOrderTimeout=1 the empty order would leave plq_Order on the first tick, but the
// blackout window wins on every tick. Inside the window it hides and stops the scroller and keeps
// the slide engine off.
TEST_F(ControllerTest, TheBlackoutWindowHoldsEveryTickAndEndsInTheSlideShow) {
    WriteSettings("[GENERAL]\r\nEmptyOrderTimeout=1\r\n");
    TZQ_Container& container = Create();
    container.setState(plq_Order);
    EnableBlackout("1000", "1001");
    container.TextScroll1 = std::make_unique<TVORQTextScroller>();
    container.TextScroll1->SetVisible(true);
    container.TextScroll1->SetActive(true);

    for (int tick = 0; tick < 5; ++tick) {
        SCOPED_TRACE(tick);
        Tick();
        EXPECT_EQ(container.GetState(), plq_Blackout);
    }
    EXPECT_FALSE(container.TextScroll1->Visible());
    EXPECT_FALSE(container.TextScroll1->Active());
    EXPECT_FALSE(container.SSVEngine().Active());

    // 10:02 is past the 1001 stop, so the next tick leaves the blackout for the slide show.
    FClock.SetNow(At(10, 2));
    Tick();
    EXPECT_EQ(container.GetState(), plq_SSV);
    EXPECT_TRUE(container.SSVEngine().Active());

    const Lines lines = LogLines("ZuvDebug_");
    EXPECT_EQ(CountOf(lines, "State changed on setState from plq_Order to plq_Blackout"), 1u);
    EXPECT_EQ(CountOf(lines, "ZUV switched from state 4 to Blackout. Blackout interval: 1000-1001"),
              1u);
    // Without a template or an override file, the entry into blackout logs each missing one once.
    EXPECT_EQ(CountOf(lines, "MainTemplateNode is nil"), 1u);
    EXPECT_EQ(CountOf(lines, "Blackout override file is missing"), 1u);
    EXPECT_EQ(CountOf(lines, "State changed on TickSecond from 4 to 0"), 1u);
    EXPECT_EQ(CountOf(lines, "ZUV switched from blackout state to SSV"), 1u);
    EXPECT_EQ(CountOf(lines, "State changed on TickSecond from 0 to 1"), 1u);
}

// Entering blackout writes the template's XML to the blackoutevents log and the override file's
// text to ZuvDebug_.
TEST_F(ControllerTest, EnteringTheBlackoutDumpsTheTemplateAndTheOverrideFile) {
    FRoot.WriteFile("data/blackout.xml", "<Blackouts DOWactive=\"0\"/>");
    TZQ_Container& container = Create();
    container.setState(plq_SSV);
    container.Templates().MainTemplateNode = Definition(R"(<Template ID="1"/>)");
    EnableBlackout("1000", "1001");
    Tick();
    EXPECT_EQ(container.GetState(), plq_Blackout);
    EXPECT_EQ(LogLines("blackoutevents"), (Lines{R"(MainTemplateNode dump: <Template ID="1"/>)"}));
    EXPECT_TRUE(Contains(LogLines("ZuvDebug_"),
                         R"(Blackout override file dump: <Blackouts DOWactive="0"/>)"));
}

// EmptyOrderTimeout=3: an order with lines never counts down. Once emptied, ticks 1 and 2 keep
// plq_Order and tick 3 moves to plq_SSV.
TEST_F(ControllerTest, AnEmptyOrderTimesOutOutsideTheSlideShow) {
    WriteSettings("[GENERAL]\r\nEmptyOrderTimeout=3\r\n");
    TZQ_Container& container = Create();
    container.setState(plq_Order);
    Engine().SetOrder({Line(1)});
    Tick(5);
    EXPECT_EQ(container.GetState(), plq_Order) << "an order with lines never times out";

    Engine().SetOrder({});
    Tick(2);
    EXPECT_EQ(container.GetState(), plq_Order);
    Tick();
    EXPECT_EQ(container.GetState(), plq_SSV);
    EXPECT_TRUE(Contains(LogLines("ZuvDebug_"), "State changed on TickSecond from 4 to 1"));
}

// DoOnOrderEnd goes to the end screen only when one was found, copying EndScreenTTL=5 into
// ttl_endscreen. Ticks 1 to 4 stay, the fifth returns to the slide show, and each of the five logs
// "TickSecond EndScreen".
TEST_F(ControllerTest, TheEndScreenReturnsToTheSlideShowOnTheTickItsTimeRunsOut) {
    TZQ_Container& container = Create();
    container.EndScreenFound = true;
    container.EndScreenTTL = 5;
    container.setState(plq_Order);
    container.DoOnOrderEnd(nullptr);
    ASSERT_EQ(container.GetState(), plq_EndScreen);
    EXPECT_EQ(container.ttl_endscreen, 5);

    for (int tick = 1; tick <= 4; ++tick) {
        Tick();
        EXPECT_EQ(container.GetState(), plq_EndScreen) << "tick " << tick;
    }
    Tick();
    EXPECT_EQ(container.GetState(), plq_SSV);
    const Lines lines = LogLines("ZuvDebug_");
    EXPECT_EQ(CountOf(lines, "TickSecond EndScreen"), 5u);
    EXPECT_EQ(CountOf(lines, "State changed on TickSecond from 5 to 1"), 1u);
}

// Without EndScreenFound, ttl_endscreen does not end the state even after three ticks.
TEST_F(ControllerTest, WithoutAnEndScreenItsStateStaysUntilSomethingElseChangesIt) {
    TZQ_Container& container = Create();
    container.setState(plq_EndScreen);
    container.ttl_endscreen = 1;
    Tick(3);
    EXPECT_EQ(container.GetState(), plq_EndScreen);
}

TEST_F(ControllerTest, TheMinuteHandlerRunsOncePerMinuteAndNotWhileItRuns) {
    TZQ_Container& container = Create();
    container.setState(plq_SSV);
    Tick();
    // At 10:00:30 the minute of day is 10 * 60 = 600; ticks within that minute do not run the
    // handler again.
    EXPECT_EQ(container.LastMinuteOfDay, 600);
    EXPECT_FALSE(container.inside_minutehandler);
    Tick(3);

    FClock.SetNow(At(10, 1, 30));
    container.inside_minutehandler = true;
    // In a new minute the minute is still recorded (601), but a handler already running is skipped
    // and its guard left set. So only 10:00 and 10:02 log a start.
    Tick();
    EXPECT_EQ(container.LastMinuteOfDay, 601);
    EXPECT_TRUE(container.inside_minutehandler) << "the running handler is left alone";

    container.inside_minutehandler = false;
    FClock.SetNow(At(10, 2, 30));
    Tick();
    EXPECT_EQ(CountOf(LogLines("ZuvDebug_"), "Start Minute Handler"), 2u);
}

TEST_F(ControllerTest, TheMinuteHandlerAlwaysEndsItsGuard) {
    TZQ_Container& container = Create();
    container.EveryMinuteHandler();
    EXPECT_FALSE(container.inside_minutehandler);
    // Besides the ticket setting that each NewPOS 3 adapter logs when the controller makes it,
    // and the missing crew camera's line of every construction.
    Lines lines = LogLines("ZuvDebug_");
    // Two known lines from construction are dropped, so only the handler's start and end lines
    // remain.
    std::erase(lines, "Ticket printing is disabled");
    std::erase(lines,
               "ERROR [LoadOfflineImage] - Could not load Offline image, FVLCMediaPlayer not "
               "assigned!");
    EXPECT_EQ(lines, (Lines{"Start Minute Handler", "End Minute Handler"}));
}

// In plq_SSV and plq_CarDetected a shown window makes each tick ask, while in plq_Order and
// plq_EndScreen a hidden one does. Each mismatch asks once per tick, three times over three ticks,
// and a hidden window in plq_Welcome does not ask.
TEST_F(ControllerTest, TheTickAsksForTheWindowWhileTheHostShowsItWrongly) {
    const struct {
        TPELK_State state;
        bool visible;
        bool asks;
    } cases[] = {
        {plq_SSV, true, true},       {plq_SSV, false, false},      {plq_Order, false, true},
        {plq_Order, true, false},    {plq_EndScreen, false, true}, {plq_CarDetected, true, true},
        {plq_Welcome, false, false},
    };
    TZQ_Container& container = Create();
    for (const auto& c : cases) {
        SCOPED_TRACE(PELKStateName(c.state) + (c.visible ? " visible" : " hidden"));
        container.setState(c.state);
        container.FQuarnVisible = c.visible;
        FStateChanges.clear();
        Tick(3);
        EXPECT_EQ(FStateChanges.size(), c.asks ? 3u : 0u);
    }
}

// Every tick repaints the window, but only a state change, here into the blackout, sets
// NeedRepaint.
TEST_F(ControllerTest, EveryTickRepaintsTheWindowAndAStateChangeAsksForARender) {
    TZQ_Container& container = Create();
    container.setState(plq_Order);
    container.NeedRepaint = false;
    Tick(2);
    EXPECT_EQ(FRepaints, 2);
    EXPECT_FALSE(container.NeedRepaint);

    EnableBlackout("1000", "1001");
    Tick();
    EXPECT_EQ(FRepaints, 3);
    EXPECT_TRUE(container.NeedRepaint);
}

// Side bars are shown and count their image's seconds only in plq_Order: two ticks give 2. The
// blackout hides them but keeps the count, and Render in plq_Order shows them without waiting for
// a tick.
TEST_F(ControllerTest, SideBarsShowAndCountOnlyDuringTheOrder) {
    TZQ_Container& container = Create();
    for (int sidebar = 0; sidebar < 2; ++sidebar) {
        Engine().SidebarObjects.push_back(std::make_unique<TSlideImages>());
        Engine().SidebarObjects.back()->ChangeInterval = 10;
    }
    const auto sidebarStates = [this] {
        std::vector<std::pair<bool, int>> states;
        for (const auto& sidebar : Engine().SidebarObjects)
            states.emplace_back(sidebar->Visible(), sidebar->CurrentImageSeconds);
        return states;
    };
    using TStates = std::vector<std::pair<bool, int>>;
    for (const auto& sidebar : Engine().SidebarObjects)
        sidebar->SetVisible(false);

    container.setState(plq_SSV);
    Tick();
    EXPECT_EQ(sidebarStates(), (TStates{{false, 0}, {false, 0}}));

    container.setState(plq_Order);
    Tick(2);
    EXPECT_EQ(sidebarStates(), (TStates{{true, 2}, {true, 2}}));

    EnableBlackout("1000", "1001");
    Tick();
    EXPECT_EQ(sidebarStates(), (TStates{{false, 2}, {false, 2}}));

    container.setState(plq_Order);
    container.Render(FCanvas);
    for (const auto& sidebar : Engine().SidebarObjects)
        EXPECT_TRUE(sidebar->Visible()) << "the order screen shows them at once";
}

// An empty slide show reloads from MainSSVImagesNode on the tick. Only slide_a.jpg exists under
// graphics/banners, so missing.jpg is left out, and the reload asks for a repaint.
TEST_F(ControllerTest, TheSlideShowReloadsItsSlidesWhenItHasNone) {
    FRoot.WriteFile("graphics/banners/slide_a.jpg", "");
    TZQ_Container& container = Create();
    container.setState(plq_SSV);
    container.Templates().MainSSVImagesNode =
        Definition(R"(<SSVImages><Image filename="slide_a.jpg"/>)"
                   R"(<Image filename="missing.jpg"/></SSVImages>)");
    container.NeedRepaint = false;
    Tick();
    ASSERT_EQ(container.SSVEngine().SSVs.size(), 1u);
    EXPECT_EQ(container.SSVEngine().SSVs[0].SSVName, "slide_a.jpg");
    EXPECT_TRUE(container.NeedRepaint);
}

TEST_F(ControllerTest, WithoutATemplateTheSlideShowStaysEmpty) {
    TZQ_Container& container = Create();
    container.setState(plq_SSV);
    Tick(2);
    EXPECT_TRUE(container.SSVEngine().SSVs.empty());
    // Without a template each tick retries the reload, so two ticks log the nil node twice.
    EXPECT_EQ(CountOf(LogLines("SlideEngine_"), "ReloadSlidesFromXML called with nil XMLNode"), 2u);
}

TEST_F(ControllerTest, RendersEachStateIntoTheParentsClientRectangle) {
    TZQ_Container& container = Create();
    // Only the colour matters here: the state is set directly, so the 2300 window is never
    // reached.
    EnableBlackout("2300", "2301", "0,0,255");
    SetScreen(plq_CarDetected, R"(<Objects><Tray BgrColor="0,255,0"/></Objects>)");
    SetScreen(plq_EndScreen, R"(<Objects><Tray BgrColor="255,0,0"/></Objects>)");
    SetScreen(plq_Order, R"(<Objects><Tray BgrColor="0,255,0"/></Objects>)");
    container.SSVEngine().XML_SSV_DescriptorNode = Definition(R"(<SSV Color="255,0,0"/>)");
    const struct {
        TPELK_State state;
        TColor color;
    } cases[] = {
        {plq_SSV, Red},     {plq_CarDetected, Green}, {plq_EndScreen, Red},
        {plq_Order, Green}, {plq_Blackout, Blue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(PELKStateName(c.state));
        FCanvas.FillRect(FCanvas.ClientRect(), clWhite);
        container.setState(c.state);
        ASSERT_TRUE(container.NeedRepaint);
        container.Render(FCanvas);
        EXPECT_FALSE(container.NeedRepaint);
        EXPECT_EQ(FCanvas.Pixel(0, 0), c.color);
        EXPECT_EQ(FCanvas.Pixel(CanvasWidth - 1, CanvasHeight - 1), c.color);
        // The canvas is only lent for the call: neither engine keeps a pointer to it after Render.
        EXPECT_EQ(container.DisplayEngine().Canvas, nullptr) << "the canvas is only lent";
        EXPECT_EQ(container.Display1().ExternalCanvas2Draw, nullptr);
    }

    FCanvas.FillRect(FCanvas.ClientRect(), clWhite);
    container.setState(plq_Unknown);
    container.Render(FCanvas);
    EXPECT_EQ(FCanvas.Pixel(0, 0), clWhite) << "nothing is drawn without a state";

    const Lines lines = LogLines("ZuvDebug_");
    // Six renders: the five states plus plq_Unknown, which logs start and end but draws nothing.
    // Stop play is logged for each rendered state except plq_Order.
    EXPECT_EQ(CountOf(lines, "Start render"), 6u);
    EXPECT_EQ(CountOf(lines, "End render"), 6u);
    for (const char* line :
         {"Stop play from RENDER plq_Blackout", "Stop play from RENDER plq_SSV",
          "Stop play from RENDER plq_CarDetected", "Stop play from RENDER plq_EndScreen"})
        EXPECT_EQ(CountOf(lines, line), 1u) << line;
}

TEST_F(ControllerTest, TheInfoTagIsDrawnOverEveryScreen) {
    TZQ_Container& container = Create();
    container.FInfoTagZUV = "25";
    container.FInfoTagStyle.Name = "Arial";
    container.FInfoTagStyle.Size = 20;
    container.FInfoTagStyle.Color = clWhite;
    container.FInfoTagStyle.BgColor = -1;
    container.FInfoTagStyle.Point = {10, 60};
    container.setState(plq_Unknown);

    const auto inked = [this] {
        for (int y = 0; y < CanvasHeight; ++y) {
            for (int x = 0; x < CanvasWidth; ++x) {
                if (FCanvas.Pixel(x, y) == clWhite)
                    return true;
            }
        }
        return false;
    };
    // With plq_Unknown nothing else draws, so any white pixel comes from the info tag, which is
    // drawn only once FInfoTagVisible is set.
    container.Render(FCanvas);
    EXPECT_FALSE(inked());
    container.FInfoTagVisible = true;
    container.Render(FCanvas);
    EXPECT_TRUE(inked());
}

TEST_F(ControllerTest, TheOrderScreenPaintsTheScrollerStep) {
    TZQ_Container& container = Create();
    SetScreen(plq_Order, R"(<Objects><Tray BgrColor="0,255,0"/></Objects>)");
    // The scroller's band from y=100, 20 pixels high, is painted red over the green tray, so y=50
    // stays green and y=110 is red.
    container.TextScroll1 = std::make_unique<TVORQTextScroller>(100, 0, CanvasWidth, 20, 10, 2, "");
    container.TextScroll1->SetDisplayEngine(&container.DisplayEngine());
    container.TextScroll1->SetBgColor(Red);
    container.TextScroll1->SetVisible(true);
    container.setState(plq_Order);
    container.Render(FCanvas);
    EXPECT_EQ(FCanvas.Pixel(0, 50), Green);
    EXPECT_EQ(FCanvas.Pixel(0, 110), Red);
}

TEST_F(ControllerTest, ARenderFailureReachesThePainter) {
    TZQ_Container& container = Create();
    container.setState(plq_SSV);
    container.SSVEngine().DisplayEngine = nullptr;
    // The failure propagates out of Render, NeedRepaint stays set so the next paint retries, and
    // the canvas is still taken back from the display engine.
    EXPECT_THROW(container.Render(FCanvas), std::logic_error);
    EXPECT_TRUE(container.NeedRepaint);
    EXPECT_EQ(container.DisplayEngine().Canvas, nullptr);
}

}  // namespace

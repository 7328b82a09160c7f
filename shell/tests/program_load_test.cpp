// The screen controller's program loads: at start-up, at a day change, after a package, and
// the minute handler that follows the templates and dayparts.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "controller_fixture.h"
#include "display_engine.h"
#include "newpos6_message.h"
#include "order_engine.h"
#include "pos_ports.h"
#include "program_templates.h"
#include "sample_site.h"
#include "screen_controller.h"
#include "sidebar_images.h"
#include "sim_connection.h"
#include "sim_order.h"
#include "ssv_engine.h"
#include "xml_tcp_listener.h"

namespace {

using controller_test::At;
using controller_test::ControllerTest;
using Lines = std::vector<std::string>;

// Breakfast until 11:00, lunch from then on; a skin with an end screen and one side bar.
constexpr std::string_view Program = R"(<Group>
  <Templates>
    <Template ID="4" isdefault="1">
      <Dayparts>
        <Daypart ID="1" timestart="0000" timestop="1059">
          <SSVImages><Image filename="breakfast.jpg"/></SSVImages>
          <SidebarImages><Image filename="coffee.jpg"/></SidebarImages>
        </Daypart>
        <Daypart ID="2" timestart="1100" timestop="2359">
          <SSVImages><Image filename="lunch.jpg"/></SSVImages>
          <SidebarImages><Image filename="cola.jpg"/></SidebarImages>
        </Daypart>
      </Dayparts>
    </Template>
  </Templates>
  <Skins><Skin id="7" isdefault="1"/></Skins>
</Group>)";

constexpr std::string_view Skin = R"(<Skin>
  <Display><Objects><SideBar ID="promo"/></Objects></Display>
  <EndScreen TTL="3"/>
</Skin>)";

class ProgramLoadTest : public ControllerTest {
  protected:
    ProgramLoadTest() {
        FClock.SetNow(At(10, 30));
        for (const char* picture : {"breakfast.jpg", "lunch.jpg", "coffee.jpg", "cola.jpg"})
            FRoot.WriteFile(std::string("graphics/banners/") + picture, "");
    }

    void WriteSite() {
        FRoot.WriteFile("data/program.xml", Program);
        FRoot.WriteFile("skins/skin_7/config.xml", Skin);
    }

    std::string ProgramFile() const { return FRoot / "data/program.xml"; }

    std::vector<std::string> Slides() {
        std::vector<std::string> slides;
        for (const TIScreenSaver& slide : Container().SSVEngine().SSVs)
            slides.push_back(slide.SSVName);
        return slides;
    }

    std::vector<std::string> Promo() {
        std::vector<std::string> images;
        for (const TMySlides& image : Engine().SidebarObjects.at(0)->SIDEBARs)
            images.push_back(image.SIDEBARName);
        return images;
    }
};

// Loading at 10:30 picks skin 7 for SkinGraphDir, template 4 because it is the default, and
// daypart 1 because 10:30 lies in 0000–1059. That gives the breakfast slide and the coffee promo,
// and LastDateSkinChanged records the clock's time.
TEST_F(ProgramLoadTest, TheProgramChoosesTheSkinTheTemplateAndTheDaypart) {
    WriteSite();
    TZQ_Container& container = Create();
    container.LoadProgram(ProgramFile());

    EXPECT_EQ(container.DisplayEngine().SkinGraphDir, FRoot.Folder() + "skins/skin_7/");
    EXPECT_TRUE(container.EndScreenFound);
    EXPECT_EQ(container.EndScreenTTL, 3);
    const TProgramTemplates& templates = container.Templates();
    EXPECT_EQ(templates.CurrentTemplateID, 4);
    EXPECT_EQ(templates.CurrentDaypartID, 1);
    EXPECT_EQ(Slides(), (Lines{"breakfast.jpg"}));
    EXPECT_EQ(Promo(), (Lines{"coffee.jpg"}));
    EXPECT_EQ(container.LastDateSkinChanged, At(10, 30));
    EXPECT_EQ(container.GetState(), plq_Blackout) << "loading changes no state";
    EXPECT_TRUE(FExitCodes.empty());
    EXPECT_TRUE(Contains(LogLines("ZuvDebug_"), "Skin loaded successfully in container."));
}

// The minute handler runs in the slide show state. At 11:00 it moves to daypart 2. It then reloads
// a program without templates and checks that the slides stay as they were.
TEST_F(ProgramLoadTest, TheMinuteHandlerFollowsTheDaypartAndReportsAMissingTemplate) {
    WriteSite();
    TZQ_Container& container = Create();
    container.LoadProgram(ProgramFile());
    // The handler is exercised in the slide show state, the same state in which a day change is
    // applied.
    container.setState(plq_SSV);

    // 11:00 is past daypart 1's stop of 1059 and equal to daypart 2's start of 1100, so only
    // daypart 2 holds the time.
    FClock.SetNow(At(11, 0));
    container.EveryMinuteHandler();
    EXPECT_EQ(container.Templates().CurrentDaypartID, 2);
    EXPECT_EQ(Slides(), (Lines{"lunch.jpg"}));
    EXPECT_EQ(Promo(), (Lines{"cola.jpg"}));

    // A program without templates: nothing changes, the failure is logged.
    FRoot.WriteFile("data/program.xml", R"(<Group><Skins><Skin id="7"/></Skins></Group>)");
    // This program has skins but no Templates element, so template selection has nothing to choose
    // from after this load.
    container.LoadProgram(ProgramFile());
    container.EveryMinuteHandler();
    EXPECT_EQ(Slides(), (Lines{"lunch.jpg"}));
    const Lines errors = LogLines("Errors_");
    // The counts cover this reload and the following minute together: the zero result is logged
    // once and the nil-templates message twice.
    EXPECT_EQ(CountOf(errors, "GetTemplateID function returned 0."), 1u);
    EXPECT_EQ(CountOf(errors, "GetTemplateID called with FXMLTemplates nil."), 2u);
}

// The items file holds two Item elements and one Modifier. The expected log reports items count
// [2], so the Modifier is not counted.
TEST_F(ProgramLoadTest, ANewDayReloadsTheProgramOnlyInTheSlideShowAndTheBlackout) {
    WriteSite();
    FRoot.WriteFile("data/plqitems.xml", R"(<Items>
        <Item ID="1"><LName Def="Burger"/></Item>
        <Item ID="2"><BItems><BItem ID="1"/></BItems></Item>
        <Modifier ID="3"/>
      </Items>)");
    TZQ_Container& container = Create();
    container.LoadProgram(ProgramFile());
    // 23:00 of the previous day is a date before the clock's day, so the handler sees a day change
    // however late the stamp's time is.
    const TDateTime yesterday = At(23, 0) - std::chrono::days(1);

    // In the order and end screen states the day change is not applied, so the stamp keeps
    // yesterday's value.
    for (const TPELK_State state : {plq_Order, plq_EndScreen}) {
        container.setState(state);
        container.LastDateSkinChanged = yesterday;
        container.EveryMinuteHandler();
        EXPECT_EQ(container.LastDateSkinChanged, yesterday) << PELKStateName(state);
    }
    for (const TPELK_State state : {plq_SSV, plq_Blackout}) {
        container.setState(state);
        container.LastDateSkinChanged = yesterday;
        // Setting the daypart ID to -1 means a result of 1 can only come from a fresh selection
        // during the reload, not from the value left by the earlier load.
        container.Templates().CurrentDaypartID = -1;
        container.EveryMinuteHandler();
        // The stamp becomes the clock's current time (10:30), not just the new date.
        EXPECT_EQ(container.LastDateSkinChanged, At(10, 30)) << PELKStateName(state);
        EXPECT_EQ(container.Templates().CurrentDaypartID, 1);
    }

    const Lines lines = LogLines("ZuvDebug_");
    // Exactly two reloads happened, one per allowed state, so each day change line appears twice
    // and none come from the order or end screen runs.
    EXPECT_EQ(CountOf(lines,
                      "PLQItems.xml file reloaded on day changed: file is present[True] "
                      "items count [2]"),
              2u);
    EXPECT_EQ(CountOf(lines, "Day changed applied."), 2u);
}

// No program load is called here: AfterUpdatePackage loads the skin and template itself. It
// deletes the template 4 override and removes graphics pictures that distinct_library.xml does not
// list. No plqitems.xml is written, so the items log reports present False and count 0.
TEST_F(ProgramLoadTest, AfterAPackageTheOverridesAndTheUnlistedPicturesGo) {
    WriteSite();
    const std::string overrideFile = FRoot.WriteFile("data/template_4.xml", "<Template/>");
    FRoot.WriteFile("data/distinct_library.xml",
                    R"(<Images><Image filename="kept.jpg"/></Images>)");
    const std::string kept = FRoot.WriteFile("graphics/kept.jpg", "");
    const std::string unlisted = FRoot.WriteFile("graphics/old.jpg", "");
    TZQ_Container& container = Create();
    // The stamp starts three days back, so the check after the package shows that the package load
    // stamped it again with 10:30.
    container.LastDateSkinChanged = At(9, 0) - std::chrono::days(3);

    container.AfterUpdatePackage();

    EXPECT_EQ(container.LastDateSkinChanged, At(10, 30)) << "stamped by the skin load";
    EXPECT_EQ(container.Templates().CurrentTemplateID, 4);
    EXPECT_FALSE(std::filesystem::exists(overrideFile));
    EXPECT_TRUE(std::filesystem::exists(kept));
    EXPECT_FALSE(std::filesystem::exists(unlisted));
    const Lines lines = LogLines("ZuvDebug_");
    EXPECT_TRUE(
        Contains(lines, "PLQItems.xml file reloaded: file is present[False] items count [0]"));
    EXPECT_TRUE(Contains(lines, "Deleting all templates override files"));
    EXPECT_TRUE(Contains(lines, "Package Update applied"));
}

TEST_F(ProgramLoadTest, AnUnreadableProgramFileAsksForExitCodeTwoAndStillLoadsTheFallbackSkin) {
    // The Skins element is never closed, so the program file cannot be read. The skin under
    // skins/skin_100 is the one the controller falls back to.
    FRoot.WriteFile("data/program.xml", "<Group><Skins></Group>");
    FRoot.WriteFile("skins/skin_100/config.xml", R"(<Skin><EndScreen TTL="8"/></Skin>)");
    TZQ_Container& container = Create();

    container.LoadProgram(ProgramFile());
    // The test checks that exit code 2 is requested, and that the fallback skin's end screen, TTL
    // 8, and graph folder are still in effect.
    EXPECT_EQ(FExitCodes, (std::vector<int>{2}));
    EXPECT_TRUE(container.EndScreenFound);
    EXPECT_EQ(container.EndScreenTTL, 8);
    EXPECT_EQ(container.DisplayEngine().SkinGraphDir, FRoot.Folder() + "skins/skin_100/");

    // The same at a day change and after a package.
    container.setState(plq_SSV);
    // A stamp from the previous day in the slide show state makes the minute handler reload the
    // program. The package reload then reads the same broken file, giving three requests for code
    // 2 in all.
    container.LastDateSkinChanged = At(10, 0) - std::chrono::days(1);
    container.EveryMinuteHandler();
    container.AfterUpdatePackage();
    EXPECT_EQ(FExitCodes, (std::vector<int>{2, 2, 2}));

    // Error lines are matched by prefix only, one per failed read, so the three loads must give
    // exactly three.
    std::size_t unreadable = 0;
    for (const std::string& line : LogLines("Errors_"))
        unreadable += line.starts_with("Error reading XML program file: ") ? 1 : 0;
    EXPECT_EQ(unreadable, 3u);
}

TEST_F(ProgramLoadTest, OnTheSampleSiteTheControllerLoadsEverythingAndTakesARegistersOrder) {
    // The sample site is copied for lane 3, and the returned port is the one the first Newpos6
    // listener is expected to use. The settings come from the copied plq.ini.
    const std::uint16_t port = pelk_test::CopySampleSiteForLane(FRoot, 3);
    WriteSettings(pelk_test::ReadFile(FRoot / "plq.ini"));
    TZQ_Container& container = Create();
    container.LoadProgram(ProgramFile());
    container.LoadGlobalPLQItems();
    container.setState(plq_SSV);

    // The expectations below check the whole site load: window bounds, template 1 and its
    // breakfast daypart, three slides, two promo images, end screen TTL 6, and only the first
    // listener open.
    EXPECT_EQ(FWindow, (TControlBounds{0, 0, 1920, 1080}));
    EXPECT_EQ(container.Templates().CurrentTemplateID, 1);
    EXPECT_EQ(container.Templates().CurrentDaypartID, 1) << "breakfast at 10:30";
    EXPECT_EQ(Slides(), (Lines{"slide_breakfast.jpg", "slide_drinks.jpg", "slide_burgers.jpg"}));
    EXPECT_EQ(Promo(), (Lines{"sidebar_coffee.jpg", "sidebar_pie.jpg"}));
    EXPECT_TRUE(container.EndScreenFound);
    EXPECT_EQ(container.EndScreenTTL, 6);
    ASSERT_TRUE(container.Newpos6Listener(0).IsListening());
    EXPECT_EQ(container.Newpos6Listener(0).ListeningPort(), port);
    EXPECT_FALSE(container.Newpos6Listener(1).IsListening());

    // A one-line register order is built: one cola at 2.50 with state 1. The engine's amount to
    // pay must echo the order total.
    TSimOrder order;
    order.State = 1;
    order.Total = "2.50";
    TSimLine cola;
    cola.Code = 101;
    cola.Price = "2.50";
    cola.Name = "COLA/Cola";
    order.Items = {cola};
    {
        TSimConnection connection("127.0.0.1", port);
        connection.Send(FrameNewpos6(BuildNewpos6Standard(order)));
    }
    // The order arrives asynchronously, so events are pumped until the order engine holds
    // something. The wait gives up after 5000 ms, and the state check then fails.
    controller_test::ProcessEventsUntil([&] { return !Engine().Order().empty(); },
                                        std::chrono::milliseconds(5000));
    EXPECT_EQ(container.GetState(), plq_Order);
    EXPECT_EQ(Engine().OrderTotal_ToPay, "2.50");
    EXPECT_TRUE(LogLines("Errors_").empty());
}

TEST_F(ProgramLoadTest, ADefinitionWithNothingButTheFileReceiverOpensNothing) {
    // A POS definition whose Newpos6 element holds only an ImagesArchiveReceiver on port 0 must
    // create no zip server, open no listener and log that no descriptor device was made.
    pelk_test::CopySampleSite(FRoot, true);
    FRoot.WriteFile("data/posadaptors.xml",
                    R"(<POS><Newpos6><ImagesArchiveReceiver Port="0"/></Newpos6></POS>)");
    WriteSettings(pelk_test::ReadFile(FRoot / "plq.ini"));
    TZQ_Container& container = Create();
    container.LoadProgram(ProgramFile());
    EXPECT_EQ(container.POSPorts().NP6ZipServer(), nullptr);
    EXPECT_FALSE(container.Newpos6Listener(0).IsListening());
    EXPECT_TRUE(Contains(LogLines("ZuvDebug_"), "No Descriptor device created."));
}

}  // namespace

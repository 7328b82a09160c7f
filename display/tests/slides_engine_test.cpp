/*
 * Tests the slide-show engine. It covers building the rotation and library of slides from template
 * XML, stepping through slides while skipping files that are gone, driving the timer from each
 * slide's interval, and switching library slides in and out. It also covers permanent and
 * car-presence slides, reporting a slide as JSON, and drawing the screen through a display engine.
 * Slides are small PNGs written under the banners folder of a temporary root. The fixture counts
 * every change event the engine raises, each with the engine as sender, so tests can see how many
 * slides a step tried. ReadSkinSSV supplies the default interval, descriptor and area that later
 * slides and drawing use.
 */
#include "slides_engine.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "blackout.h"
#include "display_engine.h"
#include "drawing_test_support.h"
#include "pelk_types.h"
#include "ssv_engine.h"
#include "text_case.h"
#include "xml_dom_version.h"
#include "xml_element.h"
#include "xml_helpers.h"

namespace {

using drawing_test::InkBounds;
using drawing_test::TDrawingTest;
using drawing_test::WriteSolidImage;
using pelk_test::XmlElement;

constexpr TColor Red = 0x0000FF;
constexpr TColor Green = 0x00FF00;
constexpr TColor Blue = 0xFF0000;
constexpr TColor White = 0xFFFFFF;

// A slides node naming the files.
TXmlNode SlidesNode(const std::vector<std::string>& files) {
    // Builds an SSVImages element with one Image per file name, in order; an empty list gives an
    // element with no images.
    std::string xml = "<SSVImages>";
    for (const std::string& file : files)
        xml += "<Image filename=\"" + file + "\"/>";
    return XmlElement(xml + "</SSVImages>");
}

std::vector<std::string> NamesOf(const std::vector<TIScreenSaver>& slides) {
    std::vector<std::string> names;
    for (const TIScreenSaver& slide : slides)
        names.push_back(slide.SSVName);
    return names;
}

using Names = std::vector<std::string>;

class SlideShowTest : public TDrawingTest {
  protected:
    SlideShowTest() {
        // Every event must come from the engine itself. FChanges counts events across a test
        // unless it is reset.
        FEngine.FSlideChangeEvent = [this](void* sender) {
            EXPECT_EQ(sender, &FEngine);
            ++FChanges;
        };
    }

    // An image file in the banners folder.
    std::string Banner(std::string_view name, TColor color = Red) {
        // Writes an 8 by 8 solid PNG and returns its full path.
        return WriteSolidImage(FRoot, "graphics/banners/" + std::string(name), 8, 8, color, "PNG");
    }

    // The number of change events raised by one step, and the slide it ends on.
    int StepCounting() {
        // Counts only the events raised by this one step, each event being one slide tried.
        FChanges = 0;
        FEngine.GetNextSlide();
        return FChanges;
    }

    TSSVEngine FEngine;
    int FChanges = 0;
};

TEST_F(SlideShowTest, ANewEngineHasNoSlideAndRetriesEverySecondOnceActive) {
    // A fresh engine points at no slide (-1), uses 20 seconds by default and needs a reset before
    // its first step.
    EXPECT_EQ(FEngine.CurrentIndex, -1);
    EXPECT_EQ(FEngine.DefaultInterval, 20);
    EXPECT_FALSE(FEngine.SlideAvailable);
    EXPECT_TRUE(FEngine.IsSlideResetNeeded());
    EXPECT_FALSE(FEngine.Active());
    EXPECT_FALSE(FEngine.InternalTimer().isActive());

    // Active with no slides, the timer retries every 1000 ms and no event is raised.
    FEngine.Set_Active(true);
    EXPECT_TRUE(FEngine.InternalTimer().isActive());
    EXPECT_EQ(FEngine.InternalTimer().interval(), 1000);
    EXPECT_EQ(FChanges, 0);
    EXPECT_EQ(FEngine.CurrentSlide, "");
}

TEST_F(SlideShowTest, SlidesTakeTheirNumbersTheirNameAndTheDefaultIntervalOfTwentySeconds) {
    Banner("first.png");
    Banner("Second.PNG");
    TBlackOut blackOut;
    // A null area node is passed, and the element gives only Color, so the default interval of 20
    // stays.
    ReadSkinSSV(XmlElement("<SSV Color=\"0,0,0\"/>"), TXmlNode(), FEngine, blackOut);
    FEngine.ReloadSlidesFromXML(SlidesNode({"first.png", "Second.PNG"}));

    ASSERT_EQ(FEngine.SSVs.size(), 2u);
    const TIScreenSaver& second = FEngine.SSVs[1];
    // IDs and orders follow the position in the template, 1 and 2. The name keeps its spelling,
    // and the image path is the banners folder under the root.
    EXPECT_EQ(second.ID_SSV, "2");
    EXPECT_EQ(second.SSVName, "Second.PNG");
    EXPECT_EQ(second.SSVType, "");
    EXPECT_EQ(second.SSVImage, FRoot.Folder() + "graphics/banners/Second.PNG");
    EXPECT_EQ(second.SSVOrder, 2);
    EXPECT_EQ(second.SSVStartDate + second.SSVStopDate + second.SSVStartTime + second.SSVStopTime,
              "");
    // Fields the template does not set come out empty, with DOW 127, active, and the default
    // interval.
    EXPECT_EQ(second.SSVDOW, 127);
    EXPECT_TRUE(second.SSVActive);
    EXPECT_EQ(second.SSVInterval, 20);
    EXPECT_EQ(FEngine.SSVs[0].ID_SSV, "1");

    // Becoming active steps to the first slide, reported lower-cased, and sets the timer to 20
    // seconds, that is, 20000 ms.
    FEngine.Set_Active(true);
    EXPECT_EQ(FEngine.CurrentSlide, AsciiLowerCase(FRoot.Folder() + "graphics/banners/first.png"));
    EXPECT_EQ(FEngine.CurrentInterval, 20);
    EXPECT_TRUE(FEngine.InternalTimer().isActive());
    EXPECT_EQ(FEngine.InternalTimer().interval(), 20000);
}

TEST_F(SlideShowTest, TheSkinsIntervalAppliesToSlidesAddedAfterIt) {
    // The cases run in order against one engine. An Interval that is missing or not a whole number
    // leaves the 7 set by the first case, and 0 is accepted. Element and attribute names match in
    // any case.
    const struct {
        const char* ssv;
        std::int32_t interval;
    } cases[] = {
        {"<SSV Interval=\"7\"/>", 7},
        {"<ssv interval=\"x\"/>", 7},
        {"<SSV/>", 7},
        {"<SSV INTERVAL=\"0\"/>", 0},
    };
    Banner("a.png");
    TBlackOut blackOut;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ssv);
        // Slides are loaded first to show that reading the skin element empties the rotation.
        FEngine.ReloadSlidesFromXML(SlidesNode({"a.png"}));
        const TXmlNode ssv = XmlElement(c.ssv);
        ReadSkinSSV(ssv, TXmlNode(), FEngine, blackOut);
        EXPECT_EQ(FEngine.DefaultInterval, c.interval);
        EXPECT_TRUE(FEngine.SSVs.empty());
        EXPECT_EQ(FEngine.XML_SSV_DescriptorNode, ssv);
        // Slides loaded after the read take the new default interval.
        FEngine.ReloadSlidesFromXML(SlidesNode({"a.png"}));
        EXPECT_EQ(FEngine.SSVs.at(0).SSVInterval, c.interval);
    }
    // None of these SSV elements turned the blackout on.
    EXPECT_FALSE(blackOut.Enabled);
}

TEST_F(SlideShowTest, AMissingSlideIsSkippedButStillRaisesItsChangeEvent) {
    Banner("a.png");
    const std::string middle = Banner("b.png");
    Banner("c.png");
    FEngine.ReloadSlidesFromXML(SlidesNode({"a.png", "b.png", "c.png"}));
    std::filesystem::remove(middle);

    // The first step lands on a.png with one event. The next tries the missing b.png and then
    // c.png, for two events, and the pattern repeats around the rotation.
    const struct {
        const char* slide;
        int events;
    } steps[] = {{"a.png", 1}, {"c.png", 2}, {"a.png", 1}, {"c.png", 2}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.slide);
        EXPECT_EQ(StepCounting(), step.events);
        EXPECT_TRUE(FEngine.SlideAvailable);
        EXPECT_EQ(FEngine.SSVs.at(FEngine.CurrentIndex).SSVName, step.slide);
        EXPECT_FALSE(FEngine.IsSlideResetNeeded());
    }
}

TEST_F(SlideShowTest, WithNoFileLeftEverySlideIsTriedOnceAndTheLastStaysCurrent) {
    const std::string a = Banner("a.png");
    const std::string b = Banner("b.png");
    FEngine.ReloadSlidesFromXML(SlidesNode({"a.png", "b.png"}));
    FEngine.Set_Active(true);
    ASSERT_EQ(FEngine.InternalTimer().interval(), 20000);
    std::filesystem::remove(a);
    std::filesystem::remove(b);

    FChanges = 0;
    // The current slide is a.png at index 0. The timer step tries b.png, wraps to a.png, finds
    // neither file and stays on index 0, flagging a reset.
    FEngine.OnInternalTimer();
    EXPECT_EQ(FChanges, 2);
    EXPECT_FALSE(FEngine.SlideAvailable);
    EXPECT_EQ(FEngine.CurrentIndex, 0);
    EXPECT_TRUE(FEngine.IsSlideResetNeeded());
    // The interval of the last slide shown stays, so the rotation is tried again.
    EXPECT_EQ(FEngine.InternalTimer().interval(), 20000);
    EXPECT_TRUE(FEngine.InternalTimer().isActive());

    // An empty rotation changes nothing at all.
    FEngine.ReloadSlidesFromXML(SlidesNode({}));
    // Reloading with no images leaves the current slide and index as they were; a step then raises
    // nothing and returns the same slide.
    const std::string current = FEngine.CurrentSlide;
    EXPECT_EQ(StepCounting(), 0);
    EXPECT_EQ(FEngine.GetNextSlide(), current);
    EXPECT_EQ(FEngine.CurrentIndex, 0);
}

TEST_F(SlideShowTest, EverySetActiveAdvancesTheSlideAndOnlyAnActiveEngineRunsItsTimer) {
    Banner("a.png");
    Banner("b.png");
    FEngine.ReloadSlidesFromXML(SlidesNode({"a.png", "b.png"}));

    // Each Set_Active call, on or off, moves one slide along. The timer runs only while the engine
    // is active, but it keeps the 20000 ms interval either way.
    const struct {
        bool active;
        const char* slide;
    } calls[] = {{true, "a.png"}, {true, "b.png"}, {false, "a.png"}, {false, "b.png"}};
    for (const auto& call : calls) {
        SCOPED_TRACE(std::string(call.active ? "on " : "off ") + call.slide);
        FEngine.Set_Active(call.active);
        EXPECT_EQ(FEngine.Active(), call.active);
        EXPECT_EQ(FEngine.SSVs.at(FEngine.CurrentIndex).SSVName, call.slide);
        EXPECT_EQ(FEngine.InternalTimer().isActive(), call.active);
        EXPECT_EQ(FEngine.InternalTimer().interval(), 20000);
    }
}

TEST_F(SlideShowTest, ASlideOfNoSecondsLeavesTheTimerStopped) {
    Banner("a.png");
    Banner("b.png");
    // Reloads and AddPermanentSlide take DefaultInterval as it is at the time of the call, so
    // a.png gets 0 and b.png gets -3.
    FEngine.DefaultInterval = 0;
    FEngine.ReloadSlidesFromXML(SlidesNode({"a.png"}));
    FEngine.DefaultInterval = -3;
    FEngine.AddPermanentSlide(BannerFilePath("b.png"));

    // A slide of 0 seconds gives a 0 ms interval and a stopped timer.
    FEngine.Set_Active(true);
    EXPECT_EQ(FEngine.InternalTimer().interval(), 0);
    EXPECT_FALSE(FEngine.InternalTimer().isActive());
    // Stepping by hand to b.png, at -3 seconds, leaves the timer stopped as well.
    FEngine.OnInternalTimer();
    EXPECT_EQ(FEngine.CurrentInterval, -3);
    EXPECT_FALSE(FEngine.InternalTimer().isActive());
}

TEST_F(SlideShowTest, AHugeIntervalIsCappedAtTheLongestTimerInterval) {
    Banner("a.png");
    FEngine.DefaultInterval = 5'000'000;
    FEngine.ReloadSlidesFromXML(SlidesNode({"a.png"}));
    // 5,000,000 seconds is 5,000,000,000 ms, more than an int holds, so the interval is capped at
    // the int maximum and the timer still runs.
    FEngine.Set_Active(true);
    EXPECT_EQ(FEngine.InternalTimer().interval(), std::numeric_limits<int>::max());
    EXPECT_TRUE(FEngine.InternalTimer().isActive());
}

TEST_F(SlideShowTest, TemplateSlidesWhoseFileIsMissingEnterNeitherList) {
    Banner("here.png");
    // Element and attribute names match in any case. gone.png has no file, the bare Image has no
    // filename, and the comment and Other are not images.
    FEngine.ReloadSlidesFromXML(
        XmlElement(R"(<SSVImages><Image filename="gone.png"/><image FILENAME="here.png"/><Image/>)"
                   R"(<!-- Image --><Other filename="here.png"/></SSVImages>)"));
    EXPECT_EQ(NamesOf(FEngine.SSVs), Names{"here.png"});

    // Library slides go through the same file check.
    FEngine.ReloadSlidesLibraryFromXML(
        XmlElement(R"(<Library><SSVImages><Image filename="here.png"/>)"
                   R"(<Image filename="gone.png"/></SSVImages></Library>)"));
    EXPECT_EQ(NamesOf(FEngine.SSVsLibrary), Names{"here.png"});
}

TEST_F(SlideShowTest, TheLibraryPrefersTheSlideShowBannerToTheSlideImages) {
    for (const char* name : {"banner.png", "images.png"})
        Banner(name);
    // A Banner whose type is zuv_ssv, in any case, is used over SSVImages even when SSVImages
    // comes first. A Banner of another type is ignored, and a lower-case ssvimages is still found.
    const struct {
        const char* name;
        const char* library;
        Names expected;
    } cases[] = {
        {"banner after images",
         R"(<Library><SSVImages><Image filename="images.png"/></SSVImages>)"
         R"(<Banner type="sidebar1"><Image filename="images.png"/></Banner>)"
         R"(<Banner type="zuv_ssv"><Image filename="banner.png"/></Banner></Library>)",
         {"banner.png"}},
        {"type in capitals",
         R"(<Library><SSVImages><Image filename="images.png"/></SSVImages>)"
         R"(<BANNER TYPE="ZUV_SSV"><Image filename="banner.png"/></BANNER></Library>)",
         {"banner.png"}},
        {"no slide show banner",
         R"(<Library><Banner type="other"><Image filename="banner.png"/></Banner>)"
         R"(<ssvimages><Image filename="images.png"/></ssvimages></Library>)",
         {"images.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FEngine.ReloadSlidesLibraryFromXML(XmlElement(c.library));
        EXPECT_EQ(NamesOf(FEngine.SSVsLibrary), c.expected);
    }
}

TEST_F(SlideShowTest, MissingNodesEmptyTheListsAndAreLogged) {
    Banner("a.png");
    FEngine.ReloadSlidesFromXML(SlidesNode({"a.png"}));
    FEngine.ReloadSlidesLibraryFromXML(
        XmlElement(R"(<L><SSVImages><Image filename="a.png"/></SSVImages></L>)"));

    // A null rotation node empties the rotation.
    FEngine.ReloadSlidesFromXML(TXmlNode());
    EXPECT_TRUE(FEngine.SSVs.empty());
    // A library with neither SSVImages nor a zuv_ssv Banner is emptied.
    FEngine.ReloadSlidesLibraryFromXML(XmlElement("<Library><Banner type=\"x\"/></Library>"));
    EXPECT_TRUE(FEngine.SSVsLibrary.empty());
    FEngine.ReloadSlidesLibraryFromXML(SlidesNode({"a.png"}));
    FEngine.ReloadSlidesLibraryFromXML(TXmlNode());
    EXPECT_TRUE(FEngine.SSVsLibrary.empty());

    // ZuvDebug_ holds only the null rotation node; SlideEngine_ holds that line and two
    // library-not-found lines.
    EXPECT_EQ(LogLines("ZuvDebug_"),
              std::vector<std::string>{"ReloadSlidesFromXML called with nil XMLNode"});
    EXPECT_EQ(LogLines("SlideEngine_"),
              (std::vector<std::string>{"ReloadSlidesFromXML called with nil XMLNode",
                                        "ReloadSlidesLibraryFromXML library node not found",
                                        "ReloadSlidesLibraryFromXML library node not found"}));
}

class SlideLibraryTest : public SlideShowTest {
  protected:
    // The rotation holds A.PNG while the library holds a, b and c, and the library's a.png starts
    // active, matching across letter case.
    SlideLibraryTest() {
        for (const char* name : {"a.png", "b.png", "c.png"})
            Banner(name);
        FEngine.ReloadSlidesFromXML(SlidesNode({"A.PNG"}));
        FEngine.ReloadSlidesLibraryFromXML(XmlElement(
            R"(<Library><Banner type="zuv_ssv"><Image filename="a.png"/><Image filename="b.png"/>)"
            R"(<Image filename="c.png"/></Banner></Library>)"));
    }

    // The library's active flags, in library order.
    std::vector<bool> LibraryActive() const {
        std::vector<bool> active;
        for (const TIScreenSaver& slide : FEngine.SSVsLibrary)
            active.push_back(slide.SSVActive);
        return active;
    }
};

TEST_F(SlideLibraryTest, LibrarySlidesAreSwitchedIntoAndOutOfTheRotation) {
    EXPECT_EQ(LibraryActive(), (std::vector<bool>{true, false, false}));
    FEngine.DefaultInterval = 9;

    // Names match in any case, and the rotation gets the library's spelling. Switching on a slide
    // already in the rotation, switching on an unknown name, or switching off a slide not in the
    // rotation returns false and changes nothing.
    const struct {
        const char* name;
        bool active;
        bool changed;
        Names rotation;
    } calls[] = {
        {"B.PNG", true, true, {"A.PNG", "b.png"}},
        {"b.png", true, false, {"A.PNG", "b.png"}},
        {"nothing.png", true, false, {"A.PNG", "b.png"}},
        {"c.png", false, false, {"A.PNG", "b.png"}},
        {"a.png", false, true, {"b.png"}},
        {"c.png", true, true, {"b.png", "c.png"}},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(std::string(call.name) + (call.active ? " on" : " off"));
        EXPECT_EQ(FEngine.SetSSVActive(call.name, call.active), call.changed);
        EXPECT_EQ(NamesOf(FEngine.SSVs), call.rotation);
    }
    EXPECT_EQ(LibraryActive(), (std::vector<bool>{false, true, true}));

    // Added at the end with the default interval; numbers stay as they were given.
    EXPECT_EQ(FEngine.SSVs[0].ID_SSV, "2");
    // b.png joined a one-slide rotation and became number 2, keeping it after A.PNG left. c.png
    // also joined a one-slide rotation, so it got 2 as well.
    EXPECT_EQ(FEngine.SSVs[0].SSVOrder, 2);
    EXPECT_EQ(FEngine.SSVs[0].SSVInterval, 9);
    EXPECT_EQ(FEngine.SSVs[1].ID_SSV, "2");
    EXPECT_EQ(FEngine.SSVs[1].SSVImage, BannerFilePath("c.png"));
}

TEST_F(SlideLibraryTest, SwitchingOffTheLastSlideShownAsksForAReload) {
    // b.png joins at index 1, and the two steps go to a and then b.
    ASSERT_TRUE(FEngine.SetSSVActive("b.png", true));
    FEngine.GetNextSlide();
    FEngine.GetNextSlide();
    ASSERT_EQ(FEngine.CurrentIndex, 1);
    EXPECT_FALSE(FEngine.IsSlideResetNeeded());

    // Switching off the slide on show leaves CurrentIndex at 1, past the only remaining slide, and
    // asks for a reset.
    ASSERT_TRUE(FEngine.SetSSVActive("b.png", false));
    EXPECT_EQ(FEngine.CurrentIndex, 1);
    EXPECT_TRUE(FEngine.IsSlideResetNeeded());
    // The next step starts the rotation again.
    EXPECT_EQ(FEngine.GetNextSlide(), AsciiLowerCase(BannerFilePath("A.PNG")));
    // The step after a reset starts at index 0.
    EXPECT_EQ(FEngine.CurrentIndex, 0);
}

TEST_F(SlideShowTest, RemovingASlideTakesTheFirstOfThatPathInAnyCase) {
    // Permanent slides need no file. Removal matches the path in any case and takes only the first
    // match, which leaves /X/ONE.PNG; two.png keeps ID 2.
    FEngine.AddPermanentSlide("/x/One.png");
    FEngine.AddPermanentSlide("/x/two.png");
    FEngine.AddPermanentSlide("/X/ONE.PNG");
    FEngine.RemovePermanentSlide("/x/one.PNG");
    ASSERT_EQ(FEngine.SSVs.size(), 2u);
    EXPECT_EQ(FEngine.SSVs[0].SSVImage, "/x/two.png");
    EXPECT_EQ(FEngine.SSVs[0].ID_SSV, "2");
    EXPECT_EQ(FEngine.SSVs[1].SSVImage, "/X/ONE.PNG");
    // An unknown path removes nothing.
    FEngine.RemovePermanentSlide("/x/none.png");
    EXPECT_EQ(FEngine.SSVs.size(), 2u);
}

TEST_F(SlideShowTest, TheCarPresenceSlideIsKeptOnlyWhenItsFileExists) {
    Banner("car.png");
    // The name is kept only when the banner file exists, and a missing or empty name clears it.
    FEngine.SetCarPresenceSlide("car.png");
    EXPECT_EQ(FEngine.FCarPresenceSlide, "car.png");
    FEngine.SetCarPresenceSlide("nocar.png");
    EXPECT_EQ(FEngine.FCarPresenceSlide, "");
    FEngine.SetCarPresenceSlide("");
    EXPECT_EQ(FEngine.FCarPresenceSlide, "");

    // The car-presence flag is separate from the slide and starts false.
    EXPECT_FALSE(FEngine.CarIsPresent());
    FEngine.SetCarIsPresent(true);
    EXPECT_TRUE(FEngine.CarIsPresent());
}

TEST_F(SlideShowTest, ASlideIsReportedWithItsFieldNamesAsKeys) {
    // A library slide takes the current default interval and starts inactive, and its name is the
    // file name without its folder.
    FEngine.DefaultInterval = 15;
    FEngine.AddLibrarySlide("/p/graphics/banners/Promo.png");
    const nlohmann::ordered_json json = FEngine.SSVsLibrary.at(0);
    // ordered_json keeps keys in the order the conversion inserts them, so the whole dump can be
    // compared as text.
    EXPECT_EQ(json.dump(),
              R"({"ID_SSV":"1","SSVName":"Promo.png","SSVType":"","SSVImage":)"
              R"("/p/graphics/banners/Promo.png","SSVOrder":1,"SSVStartDate":"","SSVStopDate":"",)"
              R"("SSVStartTime":"","SSVStopTime":"","SSVDOW":127,"SSVActive":false,)"
              R"("SSVInterval":15})");
}

class SlideShowDrawingTest : public SlideShowTest {
  protected:
    // A 60 by 40 canvas, with graphics read from Graphics under the root. FArea is an SSV_AREA
    // node covering the whole canvas, shaped as CreateSkinAreaNode makes one.
    SlideShowDrawingTest() : FCanvas(60, 40) {
        FDrawing.Canvas = &FCanvas;
        FDrawing.CanvasRect = FCanvas.ClientRect();
        FDrawing.ImageGraphDir = FRoot.Folder() + "Graphics/";
        FEngine.DisplayEngine = &FDrawing;
        FSkin = MyCoDOMDocument::Create();
        FArea = FSkin.CreateElement("SSV_AREA");
        FArea.SetAttribute("Top", "0");
        FArea.SetAttribute("Left", "0");
        FArea.SetAttribute("Width", "60");
        FArea.SetAttribute("Height", "40");
    }

    TDisplayCanvas FCanvas;
    TDisplayEngine FDrawing;
    TXmlDocument FSkin;
    TXmlNode FArea;
};

TEST_F(SlideShowDrawingTest, TheScreenIsTheColourTheSlideAndThenTheDescriptorsImagesAndLabels) {
    Banner("slide.png", Green);
    WriteSolidImage(FRoot, "Graphics/logo.png", 4, 4, Red, "PNG");
    TBlackOut blackOut;
    // Color fills the screen, Font becomes the default SSV font, the Image draws logo.png from
    // Graphics into a 10 by 5 box at 2,3, and the Label writes W at 40,30.
    ReadSkinSSV(
        XmlElement(R"(<SSV Color="0,0,255"><Font Name="Arial" Size="12" Color="255,255,255"/>)"
                   R"(<Image File="logo.png" Left="2" Top="3" Width="10" Height="5"/>)"
                   R"(<Label Text="W"><Point X="40" Y="30"/></Label><Other/></SSV>)"),
        FArea, FEngine, blackOut);

    // No slide yet: the colour, the image and the label only.
    FEngine.DisplayAll();
    // Away from the logo the fill colour shows, and at 5,5 the logo does.
    EXPECT_EQ(FCanvas.Pixel(30, 10), Blue);
    EXPECT_EQ(FCanvas.Pixel(5, 5), Red);
    EXPECT_EQ(FCanvas.Pixel(20, 20), Blue);

    FEngine.ReloadSlidesFromXML(SlidesNode({"slide.png"}));
    FEngine.GetNextSlide();
    // Drawing a slide writes its file name into the area node's File attribute and covers the
    // canvas out to its corners.
    FEngine.DisplayAll();
    EXPECT_EQ(GetAttributeValueFromNodeCaseUnsensitive(FArea, "File", ""), "slide.png");
    EXPECT_EQ(FCanvas.Pixel(59, 0), Green);
    EXPECT_EQ(FCanvas.Pixel(0, 39), Green);
    // Drawn over the slide: the image box and the label's ink.
    EXPECT_EQ(InkBounds(FCanvas, Green).Left, 2);
    // The logo box at left 2, top 3, 10 by 5 covers x 2 to 11 and y 3 to 7, so 11,7 is red and
    // 12,8 is the slide.
    EXPECT_EQ(FCanvas.Pixel(2, 3), Red);
    EXPECT_EQ(FCanvas.Pixel(11, 7), Red);
    EXPECT_EQ(FCanvas.Pixel(12, 8), Green);
    const TFontDesc& font = FEngine.DefaultSSVFontDesc;
    EXPECT_EQ(font.Name, "Arial");
    EXPECT_EQ(font.Size, 12);
    EXPECT_EQ(font.Color, White);
    // Every white pixel must lie at x 40 or more and y 20 or more, and there must be at least one.
    int labelInk = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 60; ++x) {
            if (FCanvas.Pixel(x, y) == White) {
                ++labelInk;
                EXPECT_GE(x, 40);
                EXPECT_GE(y, 20);
            }
        }
    }
    EXPECT_GT(labelInk, 0);
}

TEST_F(SlideShowDrawingTest, TheSlideIsOpenedAsItsSlideSpellsItWhileReportedInLowerCase) {
    Banner("Promo.png", Green);
    Banner("promo.png", Red);
    FEngine.ReloadSlidesFromXML(SlidesNode({"Promo.png"}));
    // The area is set directly instead of through ReadSkinSSV.
    FEngine.XML_SSV_AreaNode = FArea;
    FEngine.GetNextSlide();
    EXPECT_EQ(FEngine.CurrentSlide, AsciiLowerCase(BannerFilePath("Promo.png")));

    FEngine.DisplayAll();
    // File gets the rotation's spelling, and the green pixel shows Promo.png was opened even
    // though CurrentSlide is lower-cased.
    EXPECT_EQ(GetAttributeValueFromNodeCaseUnsensitive(FArea, "File", ""), "Promo.png");
    EXPECT_EQ(FCanvas.Pixel(30, 20), Green);
}

TEST_F(SlideShowDrawingTest, WithoutADescriptorTheScreenIsBlackAndWithoutAnEngineNothingIsDrawn) {
    // The canvas is red first, so an all-black result shows the whole screen was painted black.
    FCanvas.FillRect(FCanvas.ClientRect(), Red);
    FEngine.DisplayAll();
    EXPECT_EQ(InkBounds(FCanvas, clBlack), TRect{});

    FEngine.DisplayEngine = nullptr;
    // With no display engine, DisplayAll throws std::logic_error.
    EXPECT_THROW(FEngine.DisplayAll(), std::logic_error);
}

}  // namespace

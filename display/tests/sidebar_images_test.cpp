/*
 * Exercises the side bar that rotates banner images. It covers building one directly or from a
 * skin element, filling its rotation and library from template XML, stepping on ticks, switching
 * single images on and off, drawing the current image, and finding side bars in a list. Each test
 * writes small solid PNGs under the banners folder of a temporary root, so whether a file exists
 * decides what enters the rotation or is skipped. The fixture's change callback counts events and
 * records the sender, which shows how many images a step tried. Side bars made from a skin start
 * hidden, so the helper shows them before stepping or drawing.
 */
#include "sidebar_images.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drawing_test_support.h"
#include "text_case.h"
#include "xml_dom_version.h"
#include "xml_element.h"

namespace {

using drawing_test::InkBounds;
using drawing_test::TDrawingTest;
using drawing_test::WriteSolidImage;
using pelk_test::XmlElement;

constexpr TColor Red = 0x0000FF;
constexpr TColor Blue = 0xFF0000;

// Gives each test a 200 by 100 canvas wired into a display engine, and side bars made through
// Sidebar draw on it via FEngine.
class SidebarTest : public TDrawingTest {
  protected:
    SidebarTest() : FCanvas(200, 100) {
        FEngine.Canvas = &FCanvas;
        FEngine.CanvasRect = FCanvas.ClientRect();
    }

    // An image in the banners folder; its full path.
    std::string Banner(std::string_view name, TColor color = Red) {
        // Writes an 8 by 8 image of one colour and returns its path; the name may carry a
        // subfolder, as in promo/a.jpg.
        return WriteSolidImage(FRoot, "graphics/banners/" + std::string(name), 8, 8, color, "PNG");
    }

    std::string BannerPath(std::string_view name) const {
        // Only builds the path without writing a file, for comparing with what the side bar stored
        // or for removing a file.
        return FRoot / ("graphics/banners/" + std::string(name));
    }

    // A side bar counting its image steps, hidden as a skin makes it, then shown.
    std::unique_ptr<TSlideImages> Sidebar(std::string_view xml) {
        // The side bar raises this callback for every image it tries, so FChanges counts tries
        // rather than images shown, and FSender must end up as the side bar itself.
        auto sidebar = CreateSidebarFromXML(XmlElement(xml), &FEngine, [this](void* sender) {
            ++FChanges;
            FSender = sender;
        });
        // Skin-made side bars start hidden, and a hidden one neither advances its tick count nor
        // draws.
        sidebar->SetVisible(true);
        return sidebar;
    }

    // The names of the rotation, with their IDs.
    static std::vector<std::string> Rotation(const TSlideImages& sidebar) {
        std::vector<std::string> names;
        // Each entry reads ID:name, so one comparison checks numbering, names and order together.
        for (const TMySlides& slide : sidebar.SIDEBARs)
            names.push_back(slide.ID + ":" + slide.SIDEBARName);
        return names;
    }

    TDisplayCanvas FCanvas;
    TDisplayEngine FEngine;
    int FChanges = 0;
    void* FSender = nullptr;
};

TEST_F(SidebarTest, ConstructionGivesAVisibleOpaqueSideBarWithoutImages) {
    // A default-constructed side bar is visible and opaque, unlike one made from a skin.
    const TSlideImages plain;
    EXPECT_TRUE(plain.Visible());
    EXPECT_EQ(plain.Blend, 255);
    EXPECT_EQ(plain.ImageScale, iamStretchToFit);
    EXPECT_EQ(plain.CurrentImageIndex(), 0);
    EXPECT_EQ(plain.CurrentImageFile(), "");
    EXPECT_TRUE(plain.SIDEBARs.empty());
    EXPECT_TRUE(plain.SlidesLibrary.empty());

    // The five arguments land in Top, Left, Width, Height and Blend in that order.
    const TSlideImages placed(1, 2, 3, 4, 128);
    EXPECT_EQ(
        (std::vector<int>{placed.Top, placed.Left, placed.Width, placed.Height, placed.Blend}),
        (std::vector<int>{1, 2, 3, 4, 128}));
    EXPECT_TRUE(placed.Visible());
}

TEST_F(SidebarTest, ASkinElementGivesAHiddenSideBarWithItsDefaults) {
    // Attribute names match in any case. A value that is not a whole number leaves an area side at
    // -1 and the interval at 10, while -1 is taken as given. The name comes from ID, falling back
    // to type when ID is missing or empty. PushBanner is on for TRUE but not for yes, and an
    // unknown Scale such as Fit gives stretch-to-fit.
    const struct {
        const char* xml;
        const char* name;
        std::vector<int> area;
        int interval;
        bool pushBanner;
        EnumImageAlterModes scale;
    } cases[] = {
        {"<SideBar/>", "", {-1, -1, -1, -1}, 10, false, iamStretchToFit},
        {R"(<SideBar type="promo" top="5" LEFT="6" Width="x" Height="8" Interval="x"/>)",
         "promo",
         {5, 6, -1, 8},
         10,
         false,
         iamStretchToFit},
        {R"(<SideBar ID="right" type="promo" Interval="-1" PushBanner="TRUE" Scale="original"/>)",
         "right",
         {-1, -1, -1, -1},
         -1,
         true,
         iamOriginal},
        {R"(<SideBar ID="" type="t" Interval="3" PushBanner="yes" Scale="StretchWithRatio"/>)",
         "t",
         {-1, -1, -1, -1},
         3,
         false,
         iamStretchWithAspectRatio},
        {R"(<SideBar Scale="Fit"/>)", "", {-1, -1, -1, -1}, 10, false, iamStretchToFit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        // An empty callback is passed, so these side bars report no changes.
        const auto sidebar = CreateSidebarFromXML(XmlElement(c.xml), &FEngine, {});
        EXPECT_EQ(sidebar->Name, c.name);
        EXPECT_EQ((std::vector<int>{sidebar->Top, sidebar->Left, sidebar->Width, sidebar->Height}),
                  c.area);
        EXPECT_EQ(sidebar->ChangeInterval, c.interval);
        EXPECT_EQ(sidebar->PushBanner, c.pushBanner);
        EXPECT_EQ(sidebar->ImageScale, c.scale);
        // Whatever the element, the side bar starts hidden, opaque and tied to the engine passed
        // in.
        EXPECT_FALSE(sidebar->Visible());
        EXPECT_EQ(sidebar->Blend, 255);
        EXPECT_EQ(sidebar->DisplayEngine, &FEngine);
    }
}

TEST_F(SidebarTest, TheRotationTakesTheImagesWhoseFilesExist) {
    Banner("a.png");
    Banner("c.png");
    const auto sidebar = Sidebar("<SideBar/>");
    // Only Image elements, matched in any case, whose file exists are kept. b.png has no file, the
    // comment and Other are not images, and the last Image has no filename. IDs count the kept
    // images, so c.png gets 2.
    const TXmlNode node = XmlElement(R"(<SidebarImages ID="x">
        <Image filename="a.png"/><image FILENAME="b.png"/><!-- c --><Other filename="c.png"/>
        <Image filename="c.png"/><Image/></SidebarImages>)");
    sidebar->ReloadSidebarFromXML(node);
    EXPECT_EQ(Rotation(*sidebar), (std::vector<std::string>{"1:a.png", "2:c.png"}));
    EXPECT_EQ(sidebar->SIDEBARs[1].SIDEBARImage, BannerPath("c.png"));
    // The node is remembered so that ResetSidebarToDefault can reload from it.
    EXPECT_EQ(sidebar->SlidesNode(), node);

    sidebar->NextImage();
    EXPECT_EQ(sidebar->CurrentImageIndex(), 1);
    // A null node empties the rotation and puts the position back to 0, but it keeps the
    // remembered node and writes the one log line checked below.
    sidebar->ReloadSidebarFromXML(TXmlNode());
    EXPECT_TRUE(sidebar->SIDEBARs.empty());
    EXPECT_EQ(sidebar->CurrentImageIndex(), 0);
    EXPECT_EQ(sidebar->CurrentImageFile(), "");
    EXPECT_EQ(sidebar->SlidesNode(), node);

    // Back to the remembered node.
    sidebar->ResetSidebarToDefault();
    EXPECT_EQ(Rotation(*sidebar), (std::vector<std::string>{"1:a.png", "2:c.png"}));
    // Only the null-node reload wrote to this log; reloading from the remembered node added
    // nothing.
    EXPECT_EQ(LogLines("sidebarimagesnull"),
              (std::vector<std::string>{"ReloadSidebarFromXML called with nil XMLNode"}));
}

TEST_F(SidebarTest, AnImageInASubfolderIsNamedWithoutItsFolder) {
    Banner("promo/a.jpg");
    Banner("promo/b.jpg");
    const auto sidebar = Sidebar("<SideBar/>");
    // The backslash in b's filename also counts as a folder separator, so both names lose promo
    // while SIDEBARImage keeps it.
    sidebar->ReloadSidebarFromXML(XmlElement(R"(<SidebarImages ID="x">
        <Image filename="promo/a.jpg"/><Image filename="promo\b.jpg"/></SidebarImages>)"));
    EXPECT_EQ(Rotation(*sidebar), (std::vector<std::string>{"1:a.jpg", "2:b.jpg"}));
    EXPECT_EQ(sidebar->SIDEBARs[0].SIDEBARImage, BannerPath("promo/a.jpg"));
}

TEST_F(SidebarTest, TheLibraryComesFromTheSideBarsOwnEntryInTheTemplate) {
    Banner("a.png");
    Banner("b.png");
    Banner("c.png");
    // The library is picked by the side bar's Name: either a SidebarImages entry whose ID matches
    // in any case, or a Banner whose Type matches. gone.png has no file and is dropped.
    const TXmlNode tmpl = XmlElement(R"(<Template><Library>
        <SidebarImages ID="left"><Image filename="a.png"/></SidebarImages>
        <Banner Type="promo"><Image filename="b.png"/><Image filename="gone.png"/></Banner>
        <SidebarImages ID="RIGHT"><Image filename="c.png"/></SidebarImages>
        </Library></Template>)");
    const struct {
        const char* name;
        std::vector<std::string> library;
    } cases[] = {
        {"left", {"1:a.png"}},  {"Left", {"1:a.png"}}, {"right", {"1:c.png"}},
        {"promo", {"1:b.png"}}, {"none", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TSlideImages sidebar;
        sidebar.Name = c.name;
        // A stale entry is seeded so that each case shows a reload replacing the library, even
        // when nothing matches.
        sidebar.SlidesLibrary.push_back({"9", "old.png", "old"});
        sidebar.ReloadLibraryFromXML(tmpl);
        std::vector<std::string> library;
        for (const TMySlides& slide : sidebar.SlidesLibrary)
            library.push_back(slide.ID + ":" + slide.SIDEBARName);
        EXPECT_EQ(library, c.library);
        // The node passed in is remembered even when no entry matched.
        EXPECT_EQ(sidebar.LibraryNode(), tmpl);
    }

    TSlideImages sidebar;
    sidebar.Name = "left";
    // A template without a Library element leaves the library empty.
    sidebar.ReloadLibraryFromXML(XmlElement("<Template/>"));
    EXPECT_TRUE(sidebar.SlidesLibrary.empty());
    sidebar.ReloadLibraryFromXML(tmpl);
    // A null node empties the library but keeps the template remembered from the call before. It
    // is the only one of these calls that writes to the log.
    sidebar.ReloadLibraryFromXML(TXmlNode());
    EXPECT_TRUE(sidebar.SlidesLibrary.empty());
    EXPECT_EQ(sidebar.LibraryNode(), tmpl);
    EXPECT_EQ(LogLines("sidebarimagesnull"),
              (std::vector<std::string>{"ReloadLibraryFromXML called with nil XMLNode"}));
}

TEST_F(SidebarTest, SteppingSkipsImagesWhoseFilesAreGoneAndRaisesTheEventForEachTried) {
    const std::string first = Banner("First.png");
    Banner("second.png");
    Banner("third.png");
    const auto sidebar = Sidebar("<SideBar/>");
    sidebar->ReloadSidebarFromXML(XmlElement(R"(<S><Image filename="First.png"/>
        <Image filename="second.png"/><Image filename="third.png"/></S>)"));
    // The second file is removed after loading, so it stays in the rotation but cannot be shown.
    std::filesystem::remove(BannerPath("second.png"));

    // After a reset the first step lands on the second image, which is gone.
    EXPECT_EQ(sidebar->NextImage(), AsciiLowerCase(BannerPath("third.png")));
    // After the reload the step starts from index 0, so it tries the missing second image and then
    // stops on the third: two events. The path it returns is lower-cased.
    EXPECT_EQ(FChanges, 2);
    EXPECT_EQ(FSender, sidebar.get());
    // From the third image the step wraps to the first: one try and one event.
    EXPECT_EQ(sidebar->NextImage(), AsciiLowerCase(first));
    EXPECT_EQ(sidebar->CurrentImageIndex(), 0);
    EXPECT_EQ(FChanges, 3);

    std::filesystem::remove(first);
    std::filesystem::remove(BannerPath("third.png"));
    // With every file gone, one step tries indexes 1, 2 and 0 and raises three events, six in all,
    // then stops back on index 0.
    sidebar->NextImage();
    EXPECT_EQ(FChanges, 6);
    EXPECT_EQ(sidebar->CurrentImageIndex(), 0);

    // After ResetSidebars, a step returns an empty string and raises no event.
    sidebar->ResetSidebars();
    EXPECT_EQ(sidebar->NextImage(), "");
    EXPECT_EQ(FChanges, 6);
}

TEST_F(SidebarTest, ARotationOfOneImageKeepsShowingIt) {
    const std::string only = Banner("only.png");
    // With interval 0 every tick steps. With a single image the step comes back to it but still
    // raises an event each time.
    const auto sidebar = Sidebar(R"(<SideBar Interval="0"/>)");
    // Switching a file on puts it in the rotation and reports true.
    ASSERT_TRUE(sidebar->SetSlideActive(only, true));
    for (int tick = 1; tick <= 3; ++tick) {
        sidebar->TickSecond();
        EXPECT_EQ(sidebar->CurrentImageIndex(), 0);
        EXPECT_EQ(sidebar->CurrentImageFile(), AsciiLowerCase(only));
        EXPECT_EQ(FChanges, tick);
    }
}

TEST_F(SidebarTest, AnImageLastsOneTickMoreThanTheInterval) {
    Banner("a.png");
    Banner("b.png");
    const auto sidebar = Sidebar(R"(<SideBar Interval="2"/>)");
    sidebar->ReloadSidebarFromXML(
        XmlElement(R"(<S><Image filename="a.png"/><Image filename="b.png"/></S>)"));
    std::vector<int> seconds;
    std::vector<int> changes;
    // Each tick advances the count, and a tick that finds it past the interval steps instead and
    // restarts at 0.
    for (int tick = 0; tick < 7; ++tick) {
        sidebar->TickSecond();
        seconds.push_back(sidebar->CurrentImageSeconds);
        changes.push_back(FChanges);
    }
    // With interval 2 the count runs 1, 2, 0, so each image lasts three ticks and the steps fall
    // on ticks 3 and 6.
    EXPECT_EQ(seconds, (std::vector<int>{1, 2, 0, 1, 2, 0, 1}));
    EXPECT_EQ(changes, (std::vector<int>{0, 0, 1, 1, 1, 2, 2}));

    // Hidden, it keeps its count; shown again, it goes on from there.
    sidebar->SetVisible(false);
    // Ticks while hidden leave the count at 1.
    sidebar->TickSecond();
    sidebar->TickSecond();
    EXPECT_EQ(sidebar->CurrentImageSeconds, 1);
    sidebar->SetVisible(true);
    // Shown again, the count goes from 1 to 2, and the next tick steps for the third change.
    sidebar->TickSecond();
    sidebar->TickSecond();
    EXPECT_EQ(sidebar->CurrentImageSeconds, 0);
    EXPECT_EQ(FChanges, 3);

    // A negative interval never steps.
    sidebar->ChangeInterval = -1;
    // The count keeps rising, from 0 to 5, but never steps.
    for (int tick = 0; tick < 5; ++tick)
        sidebar->TickSecond();
    EXPECT_EQ(sidebar->CurrentImageSeconds, 5);
    EXPECT_EQ(FChanges, 3);
}

TEST_F(SidebarTest, SwitchingImagesChangesTheRotationOnlyWhenItMust) {
    // No banner files are written here, because switching an image on does not check that its file
    // exists.
    const auto sidebar = Sidebar("<SideBar/>");
    const std::string a = BannerPath("a.png");
    const std::string b = BannerPath("b.png");
    const std::string c = BannerPath("c.png");
    // The steps run in order on one side bar. A file already in the rotation, in any letter case,
    // is not added twice, and switching off a file that is not there changes nothing. A new
    // entry's ID is the rotation's size after adding, so re-adding a.png behind b and c gives 3
    // again beside c's 3. Other IDs are not renumbered on removal.
    const struct {
        std::string file;
        bool active;
        bool changed;
        std::vector<std::string> rotation;
    } steps[] = {
        {a, false, false, {}},
        {a, true, true, {"1:a.png"}},
        {b, true, true, {"1:a.png", "2:b.png"}},
        {AsciiUpperCase(a), true, false, {"1:a.png", "2:b.png"}},
        {c, true, true, {"1:a.png", "2:b.png", "3:c.png"}},
        {AsciiUpperCase(a), false, true, {"2:b.png", "3:c.png"}},
        {a, false, false, {"2:b.png", "3:c.png"}},
        {a, true, true, {"2:b.png", "3:c.png", "3:a.png"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.file + (step.active ? " on" : " off"));
        EXPECT_EQ(sidebar->SetSlideActive(step.file, step.active), step.changed);
        EXPECT_EQ(Rotation(*sidebar), step.rotation);
    }
    // The entry keeps the spelling that was passed in.
    EXPECT_EQ(sidebar->SIDEBARs.back().SIDEBARImage, a);
}

TEST_F(SidebarTest, DrawingStepsWhenDueAndOpensTheFileUnderItsOwnSpelling) {
    // Two files that differ only by letter case: the rotation's spelling decides.
    Banner("Promo.png", Red);
    Banner("promo.png", Blue);
    const auto sidebar = Sidebar(R"(<SideBar Top="10" Left="20" Width="30" Height="40"/>)");
    sidebar->ReloadSidebarFromXML(XmlElement(R"(<S><Image filename="Promo.png"/></S>)"));
    // The black background lets InkBounds measure exactly what the draw covers.
    FCanvas.FillRect(FCanvas.ClientRect(), clBlack);

    // No image is current yet, so the first draw steps first and raises one event.
    sidebar->DrawCurrentSlide();
    EXPECT_EQ(sidebar->CurrentImageFile(), AsciiLowerCase(BannerPath("Promo.png")));
    EXPECT_EQ(FChanges, 1);
    // Left 20, top 10, width 30 and height 40 give the rectangle {20, 10, 50, 50}, that is, right
    // 20+30 and bottom 10+40. The red pixel shows that Promo.png was opened, not the lower-case
    // promo.png.
    EXPECT_EQ(InkBounds(FCanvas, clBlack), (TRect{20, 10, 50, 50}));
    EXPECT_EQ(FCanvas.Pixel(30, 30), Red);

    // Not due: no step.
    sidebar->DrawCurrentSlide();
    EXPECT_EQ(FChanges, 1);
    // 11 is past the default interval of 10, so the draw steps and restarts the count.
    sidebar->CurrentImageSeconds = 11;
    sidebar->DrawCurrentSlide();
    EXPECT_EQ(FChanges, 2);
    EXPECT_EQ(sidebar->CurrentImageSeconds, 0);

    // Hidden or with a negative interval nothing is drawn.
    FCanvas.FillRect(FCanvas.ClientRect(), clBlack);
    sidebar->SetVisible(false);
    sidebar->DrawCurrentSlide();
    sidebar->SetVisible(true);
    sidebar->ChangeInterval = -1;
    sidebar->DrawCurrentSlide();
    // Neither draw left ink on the black canvas or raised a new event.
    EXPECT_EQ(InkBounds(FCanvas, clBlack), TRect{});
    EXPECT_EQ(FChanges, 2);
}

TEST_F(SidebarTest, TheGettersFindSideBarsByPlaceAndByName) {
    TSidebarList sidebars;
    // An empty list gives 0, and no side bar for any index or name.
    EXPECT_EQ(SidebarCount(sidebars), 0);
    EXPECT_EQ(getSidebar(sidebars, 0), nullptr);
    EXPECT_EQ(getSidebarByName(sidebars, ""), nullptr);

    for (const char* name : {"left", "", "Right"}) {
        sidebars.push_back(std::make_unique<TSlideImages>());
        sidebars.back()->Name = name;
    }
    EXPECT_EQ(SidebarCount(sidebars), 3);
    // Indexes outside 0 to 2, on either side, give null.
    const struct {
        int index;
        TSlideImages* sidebar;
    } places[] = {
        {0, sidebars[0].get()},
        {2, sidebars[2].get()},
        {3, nullptr},
        {-1, nullptr},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.index);
        EXPECT_EQ(getSidebar(sidebars, place.index), place.sidebar);
    }
    // Names match in any case, and an empty name finds the side bar whose name is empty. An
    // unknown name falls back to the first side bar.
    const struct {
        const char* name;
        TSlideImages* sidebar;
    } names[] = {
        {"right", sidebars[2].get()},
        {"LEFT", sidebars[0].get()},
        {"", sidebars[1].get()},
        {"unknown", sidebars[0].get()},
    };
    for (const auto& byName : names) {
        SCOPED_TRACE(byName.name);
        EXPECT_EQ(getSidebarByName(sidebars, byName.name), byName.sidebar);
    }
}

}  // namespace

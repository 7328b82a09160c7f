// The sample site's program and template as the display reads them at different times of day.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "avatar_controller.h"
#include "blackout.h"
#include "on_scope_exit.h"
#include "program_file.h"
#include "program_site_fixture.h"
#include "program_templates.h"
#include "sidebar_images.h"
#include "ssv_engine.h"
#include "text_case.h"
#include "xml_helpers.h"

namespace {

using namespace program_test;

// Each test starts from a recursive copy of the sample site in the fixture's root, with the site's
// own plq.ini written as the settings. The templates fill the slide engine, the side bar list and
// the blackout below, and the tests read their results back from these three fields.
class SampleProgramTest : public ProgramSiteTest {
  protected:
    SampleProgramTest() {
        std::filesystem::copy(PELK_SAMPLES_DIR, FRoot.Path(),
                              std::filesystem::copy_options::recursive);
        WriteSettings(ReadFile(FRoot / "plq.ini"));
    }

    TSSVEngine FSSVEngine;
    TSidebarList FSidebars;
    TBlackOut FBlackOut;
};

TEST_F(SampleProgramTest, TheDaypartsOfTheDay) {
    // ProgramFileRead must hold before the skin and the templates are used; the skin's graphics
    // folder comes out as the root folder plus skins/skin_100/.
    TProgramLoad load = ReadProgramFile(FRoot / "data/program.xml", ControllerLog());
    ASSERT_TRUE(load.ProgramFileRead);
    EXPECT_EQ(load.ProgramType, 1);
    EXPECT_EQ(load.SkinID, "100");
    ASSERT_TRUE(load.Skin.FXMLSkin);
    EXPECT_EQ(load.Skin.SkinGraphDir, FRoot.Folder() + "skins/skin_100/");

    // Only SideBar children of Display/Objects become side bars. The templates fill FSidebars[0]
    // below, so the sample skin must give exactly one.
    const TXmlNode objects =
        FindChildNode(FindChildNode(load.Skin.FXMLSkin.DocumentElement(), "Display"), "Objects");
    for (const TXmlNode child : GetElementChildNodes(objects)) {
        if (SameText(child.NodeName(), "SideBar"))
            FSidebars.push_back(CreateSidebarFromXML(child, nullptr, {}));
    }
    ASSERT_EQ(FSidebars.size(), 1u);

    TProgramTemplates templates(FSSVEngine, FSidebars, FBlackOut, ControllerLog());
    // ReloadTemplateAndDaypart chooses among these templates, so they must be set before the first
    // reload.
    templates.FXMLTemplates = load.FXMLTemplates;
    struct TCase {
        int Hour;
        int Minute;
        std::int32_t DaypartID;
        std::vector<std::string> Slides;
        std::vector<std::string> Promo;
    };
    // The 3:30 case lands in daypart 3 like 23:00, so the late daypart runs past midnight. Slides
    // and pictures are compared in order, not as sets.
    const TCase cases[] = {
        {5,
         0,
         1,
         {"slide_breakfast.jpg", "slide_drinks.jpg", "slide_burgers.jpg"},
         {"sidebar_coffee.jpg", "sidebar_pie.jpg"}},
        {12,
         0,
         2,
         {"slide_burgers.jpg", "slide_drinks.jpg", "slide_desserts.jpg"},
         {"sidebar_lemonade.jpg", "sidebar_pie.jpg", "sidebar_sundae.jpg"}},
        {23,
         0,
         3,
         {"slide_burgers.jpg", "slide_desserts.jpg", "slide_night.jpg"},
         {"sidebar_sundae.jpg", "sidebar_lemonade.jpg"}},
        {3,
         30,
         3,
         {"slide_burgers.jpg", "slide_desserts.jpg", "slide_night.jpg"},
         {"sidebar_sundae.jpg", "sidebar_lemonade.jpg"}},
    };
    for (const TCase& c : cases) {
        // The minute is not zero-padded, so noon is traced as "12:0".
        SCOPED_TRACE(std::to_string(c.Hour) + ":" + std::to_string(c.Minute));
        // The clock is set before each reload, because the reload picks the daypart from the
        // current time; template 1 is expected at every hour.
        SetNow(At(Monday, c.Hour, c.Minute));
        templates.ReloadTemplateAndDaypart();
        EXPECT_EQ(templates.CurrentTemplateID, 1);
        EXPECT_EQ(templates.CurrentDaypartID, c.DaypartID);
        // MainLibraryNode must be the Library child of the chosen template.
        EXPECT_EQ(FindChildNode(templates.MainTemplateNode, "Library"), templates.MainLibraryNode);
        std::vector<std::string> slides;
        for (const TIScreenSaver& slide : FSSVEngine.SSVs)
            slides.push_back(slide.SSVName);
        EXPECT_EQ(slides, c.Slides);
        std::vector<std::string> promo;
        for (const TMySlides& image : FSidebars[0]->SIDEBARs)
            promo.push_back(image.SIDEBARName);
        EXPECT_EQ(promo, c.Promo);
    }
    // The 3:30 case lies inside this 0300 to 0400 window, and the reload still picks daypart 3
    // there.
    EXPECT_EQ(FBlackOut.BlackOutStart, "0300");
    EXPECT_EQ(FBlackOut.BlackOutStop, "0400");

    // The side bar has no push banners of its own: its library of five pictures is offered.
    ASSERT_EQ(templates.FPushBanners.size(), 1u);
    EXPECT_EQ(templates.FPushBanners[0]["id"], "promo");
    const nlohmann::ordered_json& library = templates.FPushBanners[0]["library"];
    ASSERT_EQ(library.size(), 5u);
    EXPECT_EQ(library[4]["SIDEBARName"], "sidebar_rings.jpg");
    // A picture's path is the root folder plus graphics/banners/ plus its name.
    EXPECT_EQ(library[4]["SIDEBARImage"], FRoot.Folder() + "graphics/banners/sidebar_rings.jpg");
    EXPECT_TRUE(LogLines("Errors_").empty());
}

TEST_F(SampleProgramTest, TheLibraryHandsItsAvatarsToTheAvatarController) {
    TAvatarController avatars;
    SetAvatarController(&avatars);
    // The controller is registered for the whole process, so it is unregistered on every way out,
    // including an ASSERT that returns early.
    const TOnScopeExit forget([] { SetAvatarController(nullptr); });
    TProgramLoad load = ReadProgramFile(FRoot / "data/program.xml", ControllerLog());
    ASSERT_TRUE(load.ProgramFileRead);
    TProgramTemplates templates(FSSVEngine, FSidebars, FBlackOut, ControllerLog());
    templates.FXMLTemplates = load.FXMLTemplates;
    SetNow(At(Monday, 12, 0));
    templates.ReloadTemplateAndDaypart();

    // At noon the library hands over three avatars, and the current one's bytes end up in
    // graphics/Avatar.png.
    EXPECT_EQ(avatars.GetImages().size(), 3u);
    EXPECT_EQ(avatars.CurrentAvatar(), "avatar_sunny.png");
    EXPECT_EQ(ReadFile(FRoot / "graphics/Avatar.png"),
              ReadFile(FRoot / "graphics/avatars/avatar_sunny.png"));
}

}  // namespace

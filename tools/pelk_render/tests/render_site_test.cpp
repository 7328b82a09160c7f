#include "render_site.h"

#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "log_file.h"
#include "order_engine.h"
#include "sample_site.h"
#include "sidebar_images.h"
#include "skin_switches.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

// A copy of the sample site with the 25-line request, rendered in this process; the working
// folder is put back afterwards.
class RenderSiteTest : public testing::Test {
  protected:
    RenderSiteTest()
        : FWorkingFolder(fs::current_path()),
          FRequest(LoadRenderRequest(fs::path(PELK_RENDER_ORDERS_DIR) / "twenty_five_lines.json")) {
        pelk_test::CopySampleSiteForLane(FCopy, 3);
    }
    ~RenderSiteTest() override {
        fs::current_path(FWorkingFolder);
        UseHighLights = false;
    }

    // Today at the time.
    TDateTime At(int hours, int minutes) {
        FRequest.Time = std::chrono::hours(hours) + std::chrono::minutes(minutes);
        return RenderMoment(FRequest);
    }

    const fs::path FWorkingFolder;
    const pelk_test::TTempFolder FCopy;
    TRenderRequest FRequest;
    TLogWriter FLog;
};

TEST_F(RenderSiteTest, TheSiteIsTheSkinsWindowAndARenderAgainGivesTheSamePixels) {
    TRenderSite site(FCopy.Folder(), At(12, 30));
    EXPECT_EQ(site.Canvas().Width(), 1920);
    EXPECT_EQ(site.Canvas().Height(), 1080);
    EXPECT_EQ(fs::current_path(), FCopy.Path());
    site.Apply(FRequest);
    EXPECT_EQ(site.Controller().GetState(), plq_Order);
    EXPECT_EQ(site.Controller().OrderEngine()->Order().size(), 25u);

    site.Render();
    const QImage first = site.Canvas().Image().copy();
    // Pictures and text sizes now come from memory: nothing may differ.
    site.Render();
    EXPECT_TRUE(site.Canvas().Image() == first);
}

TEST_F(RenderSiteTest, TheTimeChoosesTheDaypartAndTheRequestTheSwitches) {
    const struct {
        int Hours;
        const char* Picture;
    } cases[] = {{12, "sidebar_pie.jpg"}, {20, "sidebar_lemonade.jpg"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Hours);
        TRenderSite site(FCopy.Folder(), At(c.Hours, 0));
        // The sample skin switches highlights on; the request switches them off.
        EXPECT_TRUE(UseHighLights);
        FRequest.UseHighLights = false;
        site.Apply(FRequest);
        EXPECT_FALSE(UseHighLights);
        site.Render();
        const TSlideImages* promo =
            getSidebarByName(site.Controller().OrderEngine()->SidebarObjects, "promo");
        ASSERT_NE(promo, nullptr);
        EXPECT_TRUE(promo->CurrentImageFile().ends_with(c.Picture)) << promo->CurrentImageFile();
        FRequest.UseHighLights.reset();
    }
}

TEST_F(RenderSiteTest, ASiteWithoutItsProgramFileIsRefused) {
    fs::remove(FCopy / "data/program.xml");
    EXPECT_THROW(TRenderSite(FCopy.Folder(), At(12, 30)), std::runtime_error);
}

}  // namespace

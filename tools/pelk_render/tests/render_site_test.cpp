#include "render_site.h"

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "log_file.h"
#include "order_engine.h"
#include "sample_site.h"
#include "skin_switches.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

// A copy of the sample site with the sample request, rendered in this process; the working
// folder is put back afterwards.
class RenderSiteTest : public testing::Test {
  protected:
    RenderSiteTest()
        : FWorkingFolder(fs::current_path()),
          FSite(pelk_test::CopySampleSite(FCopy, true)),
          FRequest(LoadRenderRequest(fs::path(PELK_RENDER_ORDERS_DIR) / "twenty_five_lines.json")) {
    }
    ~RenderSiteTest() override {
        fs::current_path(FWorkingFolder);
        UseHighLights = false;
    }

    const fs::path FWorkingFolder;
    const pelk_test::TTempFolder FCopy;
    const std::string FSite;
    TRenderRequest FRequest;
    TLogWriter FLog;
};

TEST_F(RenderSiteTest, TheSiteIsTheSkinsWindowAndARenderAgainGivesTheSamePixels) {
    TRenderSite site(FSite, FRequest.Skin);
    EXPECT_EQ(site.Canvas().Width(), 1920);
    EXPECT_EQ(site.Canvas().Height(), 1080);
    EXPECT_EQ(fs::current_path(), fs::path(FCopy.Path()));
    site.Apply(FRequest);
    EXPECT_EQ(site.Controller().GetState(), plq_Order);
    EXPECT_EQ(site.Controller().OrderEngine()->Order().size(), 25u);

    site.Render();
    const QImage first = site.Canvas().Image().copy();
    // Pictures and text sizes now come from memory: nothing may differ.
    site.Render();
    EXPECT_TRUE(site.Canvas().Image() == first);
}

TEST_F(RenderSiteTest, TheRequestDecidesTheHighlightsAndNamesOnlySideBarsOfTheSkin) {
    TRenderSite site(FSite, FRequest.Skin);
    // The sample skin switches highlights on.
    EXPECT_TRUE(UseHighLights);
    FRequest.UseHighLights = false;
    site.Apply(FRequest);
    EXPECT_FALSE(UseHighLights);

    FRequest.SideBars = {{"menu", {"sidebar_pie.jpg"}}};
    EXPECT_THROW(site.Apply(FRequest), std::invalid_argument);
}

TEST_F(RenderSiteTest, ASiteWithoutTheSkinIsRefused) {
    EXPECT_THROW(TRenderSite(FSite, 7), std::runtime_error);
}

}  // namespace

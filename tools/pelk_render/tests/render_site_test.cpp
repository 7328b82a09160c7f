#include "render_site.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "heap_retention.h"
#include "log_file.h"
#include "order_engine.h"
#include "page_faults.h"
#include "sample_site.h"
#include "sidebar_images.h"
#include "skin_switches.h"
#include "temp_folder.h"
#include "text_scroller.h"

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

// With the program's heap setting, a render after the first few faults in no fresh pages: the
// blocks that the order screen, its side bars and the text scroller's step take and free again
// come from resident memory, not from pages that the kernel clears anew at every render.
TEST_F(RenderSiteTest, ARenderAfterTheFirstFewFaultsInNoFreshPages) {
    LimitHeapRetention();
    TRenderSite site(FCopy.Folder(), At(12, 30));
    site.Apply(FRequest);
    const TVORQTextScroller* scroller = site.Controller().TextScroll1.get();
    ASSERT_NE(scroller, nullptr);
    constexpr int WarmUpRenders = 10;
    constexpr int Renders = 100;
    for (int i = 0; i < WarmUpRenders; ++i)
        site.Render();
    // The scroller's strip is on the screen.
    ASSERT_EQ(site.Canvas().Pixel(scroller->Left(), scroller->Top() + scroller->Height() - 1),
              scroller->BgColor());

    const long before = pelk_test::MinorFaultsOfThisThread();
    for (int i = 0; i < Renders; ++i)
        site.Render();
    const long faults = pelk_test::MinorFaultsOfThisThread() - before;
    // Room for the allocator's book-keeping: less than one strip of the scroller in all.
    const long stripPages =
        long{scroller->Width()} * scroller->Height() * 4 / sysconf(_SC_PAGESIZE);
    EXPECT_LT(faults, stripPages) << faults << " pages faulted in over " << Renders << " renders";
}

TEST_F(RenderSiteTest, ASiteWithoutItsProgramFileIsRefused) {
    fs::remove(FCopy / "data/program.xml");
    EXPECT_THROW(TRenderSite(FCopy.Folder(), At(12, 30)), std::runtime_error);
}

}  // namespace

// The order screen prepared at every program load: after start-up, a slide show that pushes on
// the picture budget, a day change and a package update, the first order's render decodes no
// picture, and the preparation itself leaves everything as it found it.

#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "controller_fixture.h"
#include "display_engine.h"
#include "newpos6_message.h"
#include "order_engine.h"
#include "sample_site.h"
#include "screen_controller.h"
#include "sim_connection.h"
#include "sim_order.h"
#include "ssv_engine.h"
#include "tray_control.h"

namespace {

using controller_test::At;
using controller_test::ControllerTest;

// A full-screen slide as the cache keeps it.
constexpr std::size_t SlideBytes = std::size_t{1920} * 1080 * 4;

// What the preparation must leave alone: the screen, the order engine's font and pending state
// requests, the camera, the browser panes, the main form's counters and its canvas.
struct TControllerSnapshot {
    TPELK_State State;
    std::size_t PendingStateRequests;
    TFontDesc OrderFont;
    bool HasCameraPlayer;
    std::size_t Panes;
    int Repaints;
    int Invalidates;
    std::size_t StateChanges;
    QImage Canvas;
    bool operator==(const TControllerSnapshot&) const = default;
};

class OrderScreenPreparationTest : public ControllerTest {
  protected:
    OrderScreenPreparationTest() {
        FClock.SetNow(At(10, 30));
        FPort = pelk_test::CopySampleSiteForLane(FRoot, 3);
        WriteSettings(pelk_test::ReadFile(FRoot / "plq.ini"));
    }

    // As the program starts: the program, the catalogue, the slide show.
    void StartUp() {
        TZQ_Container& container = Create();
        container.LoadProgram(FRoot / "data/program.xml");
        container.LoadGlobalPLQItems();
        container.setState(plq_SSV);
    }

    // Pictures that a render had to decode, in the drawing engine and in the tray.
    std::uint64_t Misses() {
        return Container().DisplayEngine().ImageCacheMisses() +
               Container().Display1().PictureCacheMisses();
    }

    TControllerSnapshot Snapshot() {
        return {Container().GetState(),
                Engine().PendingStateRequests(),
                Engine().DefaultOrderFontDesc,
                Container().VLCMediaPlayer() != nullptr,
                Container().WebBrowserObjects.size(),
                FRepaints,
                FInvalidates,
                FStateChanges.size(),
                FCanvas.Image().copy()};
    }

    // Pictures of the sample catalogue with a grill, and the order they are in, from the
    // register of the lane until the controller has it.
    void TakeOrder() {
        TSimOrder order;
        order.State = 1;
        order.Total = "17.70";
        for (const std::int32_t code : {201, 204, 101, 151}) {
            TSimLine item;
            item.Code = code;
            item.Price = "5.90";
            order.Items.push_back(item);
        }
        TSimLine grill;
        grill.Code = 8001;
        grill.Name = "ONION";
        grill.Type = "Grill";
        grill.Modifier = 1;
        order.Items[0].Grills.push_back(grill);
        {
            TSimConnection connection("127.0.0.1", FPort);
            connection.Send(FrameNewpos6(BuildNewpos6Standard(order)));
        }
        controller_test::ProcessEventsUntil([&] { return Engine().OrderTotal_ToPay == "17.70"; },
                                            std::chrono::milliseconds(5000));
    }

    std::uint16_t FPort = 0;
};

TEST_F(OrderScreenPreparationTest, TheFirstOrderAfterEveryProgramLoadDecodesNoPicture) {
    const struct {
        const char* Moment;
        std::function<void()> Run;
    } moments[] = {
        {"after start-up", [] {}},
        {"after a slide show through more pictures than the budget holds",
         [this] {
             TDisplayEngine& drawing = Container().DisplayEngine();
             // Room beside the prepared pictures for one slide and a half.
             const std::size_t budget = drawing.ImageCacheBytes() + SlideBytes * 3 / 2;
             drawing.SetImageCacheBudget(budget);
             const std::uint64_t before = drawing.ImageCacheMisses();
             const std::size_t slides = Container().SSVEngine().SSVs.size();
             ASSERT_GE(slides, 3u);
             for (std::size_t step = 0; step < 2 * slides; ++step) {
                 Container().SSVEngine().OnInternalTimer();
                 Container().Render(FCanvas);
                 EXPECT_LE(drawing.ImageCacheBytes(), budget);
             }
             EXPECT_GE(drawing.ImageCacheMisses() - before, 2 * slides)
                 << "each slide pushed the one before out";
         }},
        {"after a day change",
         [this] {
             FClock.Advance(std::chrono::hours(24));
             Container().ReloadOnDayChange();
         }},
        {"after a package update", [this] { Container().AfterUpdatePackage(); }},
    };
    for (const auto& moment : moments) {
        SCOPED_TRACE(moment.Moment);
        StartUp();
        moment.Run();
        TakeOrder();
        ASSERT_EQ(Container().GetState(), plq_Order);
        const std::uint64_t missesBeforeRender = Misses();
        Container().Render(FCanvas);
        EXPECT_EQ(Misses(), missesBeforeRender) << "the first order's render decoded a picture";
        FContainer.reset();
    }
}

TEST_F(OrderScreenPreparationTest, ThePreparationDrawsNothingAndChangesNoState) {
    StartUp();
    TakeOrder();
    Container().Render(FCanvas);
    // Emptied as a skin load empties them, so that the preparation has all of its work to do.
    Container().DisplayEngine().ClearImageCache();
    Container().Display1().ClearPictureCache();

    const TControllerSnapshot before = Snapshot();
    const std::uint64_t missesBefore = Misses();
    Container().PrepareOrderScreen();
    EXPECT_TRUE(Snapshot() == before);
    EXPECT_GT(Misses(), missesBefore) << "the preparation decoded the pictures";

    const std::uint64_t missesBeforeRender = Misses();
    Container().Render(FCanvas);
    EXPECT_EQ(Misses(), missesBeforeRender);
}

}  // namespace

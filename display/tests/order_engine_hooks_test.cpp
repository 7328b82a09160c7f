/*
 * Tests how drawing an order screen hooks into a tray control and into side bars. The fixture
 * opens a four-column tray and writes a yellow item image that the order lines name. Each tray
 * test assigns the tray (or not) to FEngine.ImageDisplayEngine, sets an order, draws a definition
 * through DrawOrderScreen, and then checks canvas pixels and the tray's state. The side-bar tests
 * check the drawing order and that a TOrderEngine releases its side bars, using a shared_ptr whose
 * use count the side-bar callbacks raise.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "order_engine.h"
#include "order_screen_fixture.h"
#include "sidebar_images.h"
#include "text_case.h"
#include "tray_control.h"

namespace {

using drawing_test::WriteSolidImage;
using order_screen_test::Blue;
using order_screen_test::Green;
using order_screen_test::OrderScreenTest;
using order_screen_test::Red;

// Colour of the item image. The image is saved as JPEG, whose compression shifts pixel values, so
// plate pixels are compared with CloseTo rather than for equality.
constexpr TColor Yellow = 0x00FFFF;

// Compares the three low bytes of both colours one byte at a time and allows a difference of up to
// 8 in each; any higher byte is ignored. For example, 0x00FFFF and 0x00F8FF differ by 7 in the
// middle byte, so they count as close.
bool CloseTo(TColor a, TColor b) {
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(((a >> shift) & 0xFF) - ((b >> shift) & 0xFF)) > 8)
            return false;
    }
    return true;
}

// Builds one order line: an image file name resolved under the tray's ItemsPath, a family, a
// quantity of 1 and visibility bits that default to none.
TPelkItem Line(std::string image, std::int32_t family, std::int32_t visibility = 0) {
    TPelkItem item;
    item.Image = std::move(image);
    item.Family = family;
    item.Qty = 1;
    item.Visibility = visibility;
    return item;
}

class OrderEngineHooksTest : public OrderScreenTest {
  protected:
    OrderEngineHooksTest() {
        // Lines name their images by bare file name, such as "yellow.jpg", and the plates show
        // those images from this folder.
        FTray.ItemsPath = FRoot.Folder() + "graphics/items/";
        // Left 40, top 20, width 200, height 150, so the tray covers canvas pixels 40..239 by
        // 20..169; the first test checks these edges.
        FTray.SetBounds({40, 20, 200, 150});
        FTray.SetColumn1("1");
        FTray.SetColumn2("2");
        FTray.SetColumn3("3");
        FTray.SetColumn4("4");
        FTray.Open();
        // Written after Open; every line in these tests names this image, so a drawn plate shows
        // yellow.
        WriteSolidImage(FRoot, "graphics/items/yellow.jpg", 16, 16, Yellow, "JPEG");
    }

    // The canvas pixel in the middle of the tray's plate.
    TColor PlatePixel(int column, int row) const {
        // PlateBounds is relative to the tray, so the tray's own offset is added. A plate that
        // does not exist becomes an empty rectangle, which yields the pixel at the tray's corner.
        const TRect plate = FTray.PlateBounds(column, row).value_or(TRect{});
        const TControlBounds& tray = FTray.Bounds();
        return FCanvas.Pixel(tray.Left + (plate.Left + plate.Right) / 2,
                             tray.Top + (plate.Top + plate.Bottom) / 2);
    }

    // A visible side bar over the area with one image of the colour in its rotation.
    std::unique_ptr<TSlideImages> Sidebar(std::string_view name, TRect area, TColor color) {
        const std::string image = WriteSolidImage(
            FRoot, "graphics/banners/" + std::string(name) + ".png", 4, 4, color, "PNG");
        // The rectangle's right and bottom edges are exclusive: an area of {30, 30, 90, 90} paints
        // up to pixel 89 and leaves pixel 90 untouched.
        auto sidebar =
            std::make_unique<TSlideImages>(area.Top, area.Left, area.Width(), area.Height(), 255);
        // The side bar draws through the fixture's drawing engine, so it lands on FCanvas.
        sidebar->DisplayEngine = &FDrawing;
        sidebar->ChangeInterval = 10;
        sidebar->Name = name;
        // Puts the single image into the rotation as active, so this is the image the side bar
        // shows.
        sidebar->SetSlideActive(image, true);
        return sidebar;
    }

    TDisplay2007 FTray;
};

TEST_F(OrderEngineHooksTest, ATrayElementDrawsTheShownOrderOnTheTrayBetweenItsNeighbours) {
    const std::string under = WriteSolidImage(FRoot, "graphics/under.png", 4, 4, Red, "PNG");
    const std::string over = WriteSolidImage(FRoot, "graphics/over.png", 4, 4, Green, "PNG");
    FEngine.ImageDisplayEngine = &FTray;
    // The grill at level 0 is hidden by the visibility passes: bit 0, which the tray shows.
    TPelkItem grill = Line("yellow.jpg", 2);
    grill.is_grill = true;
    // The third line has visibility 2, without bit 0, so its plate (2, 0) is expected to keep the
    // tray's background colour. The tray still receives all three lines.
    FEngine.SetOrder({Line("yellow.jpg", 1), grill, Line("yellow.jpg", 3, 2)});
    ASSERT_EQ(FEngine.ProcessedOrder()[1].Visibility, 1);

    DrawOrderScreen("<Objects><Image File=\"" + under +
                    "\" Left=\"30\" Top=\"10\" Width=\"220\" Height=\"170\"/>"
                    "<Tray BgrColor=\"0,0,255\" BgrImageColor=\"0,255,0\"/>"
                    "<Image File=\"" +
                    over + "\" Left=\"40\" Top=\"20\" Width=\"10\" Height=\"10\"/></Objects>");

    // The tray draws onto the fixture's canvas rather than its own.
    EXPECT_EQ(FTray.ExternalCanvas2Draw, &FCanvas);
    // The BgrColor "0,0,255" reads as Blue and the BgrImageColor "0,255,0" as Green, which becomes
    // the plate colour.
    EXPECT_EQ(FTray.BackgroundColor(), Blue);
    EXPECT_EQ(FTray.BackgroundPlateColor(), Green);
    EXPECT_EQ(FTray.Amount(), "");
    EXPECT_EQ(FTray.State(), dsOrdering);
    ASSERT_EQ(FTray.PelkItems().size(), 3u);
    EXPECT_EQ(FTray.PelkItems()[1].Visibility, 1);

    // Inside the tray, the small "over" image, which comes after the Tray element, covers the
    // tray's corner, and the tray's blue background shows just beyond it.
    EXPECT_EQ(FCanvas.Pixel(45, 25), Green);
    EXPECT_EQ(FCanvas.Pixel(55, 25), Blue);
    EXPECT_EQ(FCanvas.Pixel(239, 169), Blue);
    // Just outside the tray on each side, the red "under" image, drawn first, still shows.
    EXPECT_EQ(FCanvas.Pixel(240, 169), Red);
    EXPECT_EQ(FCanvas.Pixel(39, 20), Red);
    EXPECT_TRUE(CloseTo(PlatePixel(0, 0), Yellow));
    EXPECT_TRUE(CloseTo(PlatePixel(1, 0), Yellow));
    EXPECT_EQ(PlatePixel(2, 0), Blue);

    // Without colours the tray keeps its own.
    DrawOrderScreen("<Objects><Tray/></Objects>");
    EXPECT_EQ(FTray.BackgroundColor(), Blue);
    EXPECT_EQ(FTray.BackgroundPlateColor(), Green);
    // The tray is still drawn in blue, and the canvas around it, where no image covers it now, is
    // black.
    EXPECT_EQ(FCanvas.Pixel(40, 20), Blue);
    EXPECT_EQ(FCanvas.Pixel(39, 20), clBlack);
}

// No tray control is assigned, so the tray stays idle and is never given the canvas.
TEST_F(OrderEngineHooksTest, WithoutATrayControlATrayElementOnlyFillsTheCanvas) {
    FEngine.SetOrder({Line("yellow.jpg", 1)});
    DrawOrderScreen(R"(<Objects><Tray BgrColor="0,0,255"/></Objects>)");
    EXPECT_EQ(FTray.State(), dsIdle);
    EXPECT_EQ(FTray.ExternalCanvas2Draw, nullptr);
    // An empty ink rectangle against Blue means that no pixel differs from the blue fill.
    EXPECT_EQ(drawing_test::InkBounds(FCanvas, Blue), TRect{});
}

// Side bars are drawn in their list order, so "over" paints on top of "left" where they overlap;
// the hidden side bar paints nothing.
TEST_F(OrderEngineHooksTest, TheVisibleSideBarsAreDrawnOverTheOrderScreenInTheirOrder) {
    FEngine.SidebarObjects.push_back(Sidebar("left", {0, 0, 60, 60}, Red));
    FEngine.SidebarObjects.push_back(Sidebar("over", {30, 30, 90, 90}, Green));
    FEngine.SidebarObjects.push_back(Sidebar("hidden", {200, 200, 260, 260}, Red));
    FEngine.SidebarObjects.back()->SetVisible(false);

    DrawOrderScreen(R"(<Objects><Tray BgrColor="0,0,255"/></Objects>)");

    EXPECT_EQ(FCanvas.Pixel(10, 10), Red);
    EXPECT_EQ(FCanvas.Pixel(40, 40), Green);
    EXPECT_EQ(FCanvas.Pixel(89, 89), Green);
    EXPECT_EQ(FCanvas.Pixel(90, 90), Blue);
    EXPECT_EQ(FCanvas.Pixel(210, 210), Blue);
    // The lookup matches "OVER" to the side bar named "over", and the current image path is
    // compared in lower case.
    EXPECT_EQ(getSidebarByName(FEngine.SidebarObjects, "OVER")->CurrentImageFile(),
              AsciiLowerCase(FRoot / "graphics/banners/over.png"));
}

// Each callback copy holds a reference to the token.
TEST_F(OrderEngineHooksTest, TheEngineFreesItsSideBars) {
    const auto token = std::make_shared<int>(0);
    {
        TOrderEngine engine;
        for (int i = 0; i < 2; ++i) {
            engine.SidebarObjects.push_back(std::make_unique<TSlideImages>());
            engine.SidebarObjects.back()->FSlideChangeEvent = [token](void*) { ++*token; };
        }
        // One reference is held here and one by each of the two side bars' callbacks.
        EXPECT_EQ(token.use_count(), 3);
    }
    // Destroying the engine destroyed both side bars and their callbacks.
    EXPECT_EQ(token.use_count(), 1);
}

}  // namespace

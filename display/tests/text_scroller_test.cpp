/*
 * Tests TVORQTextScroller: its two constructors, reading it from a skin TextScroll element with
 * ReadSkinTextScroll, and the single steps that DoPaint draws on the display engine's canvas. The
 * fixture gives the engine an 80 by 40 canvas filled blue. PaintStep clears it, draws one step,
 * checks that nothing outside Box changed, and returns where the text shows inside the green box.
 * An unstarted scroller moves unmeasured text leftwards from the box's right edge, hanging from
 * its top. StartScroll measures and vertically centres the text, and the own QTimer runs only
 * while the scroller is active with a non-zero interval.
 */
#include "text_scroller.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "display_engine.h"
#include "drawing_test_support.h"
#include "rounding.h"
#include "xml_dom_version.h"
#include "xml_element.h"

namespace {

using drawing_test::ExpectFilledExactly;
using drawing_test::InkBounds;
using drawing_test::TDrawingTest;
using pelk_test::XmlElement;

// TColor keeps red in the low byte and blue in the high byte, so these read backwards from RGB
// hex.
constexpr TColor Red = 0x0000FF;
constexpr TColor Green = 0x00FF00;
constexpr TColor Blue = 0xFF0000;

// The skin's scroller used below: a 40 by 20 green box at (10, 5), moving 10 pixels a step.
constexpr const char* SkinScroller =
    R"(<TextScroll Top="5" Left="10" Width="40" Height="20" Speed="50" Step="10" Text="II")"
    R"( BgColor="0,255,0"><Font Name="Arial" Size="10" Color="255,255,255" Bold="1"/>)"
    R"(</TextScroll>)";
// The skin scroller's rectangle as Left, Top, Right, Bottom: 10 + 40 = 50 and 5 + 20 = 25.
constexpr TRect Box{10, 5, 50, 25};

class TextScrollerTest : public TDrawingTest {
  protected:
    // The canvas is larger than Box, so any drawing that spills outside the box shows in
    // PaintStep's outside check.
    TextScrollerTest() : FCanvas(80, 40) {
        FEngine.Canvas = &FCanvas;
        FEngine.CanvasRect = FCanvas.ClientRect();
        Clear();
    }

    void Clear() { FCanvas.FillRect(FCanvas.ClientRect(), Blue); }

    // The bounds of the text's pixels after one step drawn on a cleared canvas: the box in the
    // background colour with the text, and nothing changed outside it.
    TRect PaintStep(TVORQTextScroller& scroller) {
        Clear();
        scroller.DoPaint();
        // The box copy is drawn shifted by minus Box's corner, so its pixel (0, 0) is Box's
        // top-left pixel.
        TDisplayCanvas box(Box.Width(), Box.Height());
        TDisplayCanvas outside(FCanvas.Width(), FCanvas.Height());
        outside.Draw(0, 0, FCanvas);
        box.Draw(-Box.Left, -Box.Top, FCanvas);
        // Box is painted over in the clear colour, so only pixels changed outside it can leave
        // ink.
        outside.FillRect(Box, Blue);
        EXPECT_EQ(InkBounds(outside, Blue), TRect{});
        // InkBounds gives the bounds of pixels that differ from the colour; inside the box, that
        // is the text over the green background.
        const TRect ink = InkBounds(box, Green);
        // An empty rectangle means no text in the box. It is returned unshifted so callers can
        // compare it with TRect{}.
        if (ink == TRect{})
            return ink;
        // Back to canvas coordinates.
        return {ink.Left + Box.Left, ink.Top + Box.Top, ink.Right + Box.Left, ink.Bottom + Box.Top};
    }

    TDisplayCanvas FCanvas;
    TDisplayEngine FEngine;
};

// A default-built scroller has no engine, no box and no timer running; the second constructor
// takes top, left, width, height, speed, step and text in that order.
TEST_F(TextScrollerTest, BothConstructorsStartHiddenAndStopped) {
    const TVORQTextScroller plain;
    EXPECT_EQ(plain.BgColor(), clBlack);
    EXPECT_EQ(plain.TextColor(), Red);
    EXPECT_EQ(plain.TextMessage(), "VORQ Text Scroller");
    EXPECT_EQ(plain.Interval(), 0);
    EXPECT_EQ(plain.Step(), 2);
    EXPECT_EQ(plain.Speed(), 0);
    EXPECT_FALSE(plain.Active());
    EXPECT_FALSE(plain.IsPlaying());
    EXPECT_EQ(plain.MessageWidth(), 0);
    EXPECT_EQ(plain.Font(), TCanvasFont{});
    EXPECT_EQ(plain.DisplayEngine(), nullptr);
    EXPECT_EQ(std::vector<int>({plain.Top(), plain.Left(), plain.Width(), plain.Height()}),
              std::vector<int>({0, 0, 0, 0}));
    EXPECT_FALSE(plain.Visible());
    EXPECT_FALSE(plain.Timer().isActive());

    const TVORQTextScroller given(1, 2, 3, 4, 5, 6, "text");
    EXPECT_EQ(std::vector<int>({given.Top(), given.Left(), given.Width(), given.Height(),
                                given.Speed(), given.Step()}),
              std::vector<int>({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(given.TextMessage(), "text");
    EXPECT_EQ(given.BgColor(), clBlack);
    EXPECT_FALSE(given.Visible());
    EXPECT_FALSE(given.Active());
}

// Every attribute read comes back visible, bound to the engine and stopped. Missing or unreadable
// box numbers give -1, speed 10 and step 2. Element and attribute names match whatever their case.
// A colour with two parts falls back to black. Bold "01" counts as bold while "2" does not, and an
// empty font Color gives black.
TEST_F(TextScrollerTest, TheSkinElementGivesAVisibleScrollerWithItsDefaults) {
    const struct {
        const char* xml;
        std::vector<int> numbers;  // top, left, width, height, speed, step
        const char* text;
        TColor bgColor;
        TCanvasFont font;
    } cases[] = {
        {SkinScroller, {5, 10, 40, 20, 50, 10}, "II", Green, {"Arial", 10, clWhite, {fsBold}}},
        {"<TextScroll/>", {-1, -1, -1, -1, 10, 2}, "", clBlack, TCanvasFont{}},
        {R"(<textscroll top="x" step="y" speed="" bgcolor=""><font bold="2" size="big"/></textscroll>)",
         {-1, -1, -1, -1, 10, 2},
         "",
         clBlack,
         TCanvasFont{}},
        {R"(<TextScroll BgColor="1,2"><Font Name="Courier New" Size="14" Color="" Bold="01"/></TextScroll>)",
         {-1, -1, -1, -1, 10, 2},
         "",
         clBlack,
         {"Courier New", 14, clBlack, {fsBold}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        // Each read puts its font on the engine's canvas, so after the loop the canvas holds the
        // last case's font.
        const auto scroller = ReadSkinTextScroll(XmlElement(c.xml), &FEngine);
        ASSERT_NE(scroller, nullptr);
        EXPECT_EQ(std::vector<int>({scroller->Top(), scroller->Left(), scroller->Width(),
                                    scroller->Height(), scroller->Speed(), scroller->Step()}),
                  c.numbers);
        EXPECT_EQ(scroller->TextMessage(), c.text);
        EXPECT_EQ(scroller->BgColor(), c.bgColor);
        EXPECT_EQ(scroller->Font(), c.font);
        EXPECT_TRUE(scroller->Visible());
        EXPECT_EQ(scroller->DisplayEngine(), &FEngine);
        EXPECT_FALSE(scroller->Active());
        EXPECT_FALSE(scroller->Timer().isActive());
    }
    // The font went onto the drawing engine's canvas.
    EXPECT_EQ(FCanvas.Font(), (TCanvasFont{"Courier New", 14, clBlack, {fsBold}}));
}

// A step of 10 on a 40-wide box: entries below zero or beyond the box width must leave no ink. For
// the others, the ink's left edge may sit up to 3 pixels right of x to allow for the glyph's side
// bearing.
TEST_F(TextScrollerTest, UnstartedTheTextEntersFromTheRightAtTheTopAndRestartsAtTheLeftEdge) {
    const auto scroller = ReadSkinTextScroll(XmlElement(SkinScroller), &FEngine);
    // x: 0 restarts at 41, drawn at 41 (outside), 31, 21, 11, 1, then -9 restarts.
    const int drawnAt[] = {-1, 41, 31, 21, 11, 1, -1, 41, 31};
    for (const int x : drawnAt) {
        SCOPED_TRACE(x);
        const TRect ink = PaintStep(*scroller);
        if (x < 0 || x > Box.Width()) {
            EXPECT_EQ(ink, TRect{});
            continue;
        }
        EXPECT_GE(ink.Left, Box.Left + x);
        EXPECT_LE(ink.Left, Box.Left + x + 3);
        // Never measured: the text hangs from the top of the box.
        EXPECT_LE(ink.Top, Box.Top + 6);
    }
    // The unstarted scroller never measures its text.
    EXPECT_EQ(scroller->MessageWidth(), 0);
}

// Three steps first bring the text inside the box. With a step of 0, each later step must give the
// same bounds and the very same pixels.
TEST_F(TextScrollerTest, AStepOfZeroLeavesTheTextInPlace) {
    const auto scroller = ReadSkinTextScroll(XmlElement(SkinScroller), &FEngine);
    for (int i = 0; i < 3; ++i)
        scroller->DoPaint();
    scroller->SetStep(0);
    const TRect first = PaintStep(*scroller);
    // copy() makes a deep copy, so the later paints cannot change the saved pixels.
    const QImage pixels = FCanvas.Image().copy();
    ASSERT_NE(first, TRect{});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(PaintStep(*scroller), first);
    EXPECT_EQ(FCanvas.Image(), pixels);
}

// A missing Width reads as -1 and a Height of 0 is given. Either way, no step draws anything, not
// even the background.
TEST_F(TextScrollerTest, ABoxWithoutWidthDrawsNothing) {
    for (const char* xml :
         {R"(<TextScroll Top="5" Left="10" Height="20" Text="II" BgColor="0,255,0"/>)",
          R"(<TextScroll Top="5" Left="10" Width="40" Height="0" Text="II"/>)"}) {
        SCOPED_TRACE(xml);
        const auto scroller = ReadSkinTextScroll(XmlElement(xml), &FEngine);
        for (int i = 0; i < 30; ++i) {
            Clear();
            scroller->DoPaint();
            ExpectFilledExactly(FCanvas, FCanvas.ClientRect(), Blue);
        }
    }
}

// A stopped, hidden scroller draws nothing. A new reading from the skin gives a visible one that
// paints its background again.
TEST_F(TextScrollerTest, AfterAnOrderEndNothingIsDrawnUntilTheNextSkinLoad) {
    auto scroller = ReadSkinTextScroll(XmlElement(SkinScroller), &FEngine);
    PaintStep(*scroller);

    // What the screen controller does at an order end.
    scroller->StopScroll();
    scroller->SetVisible(false);
    for (int i = 0; i < 5; ++i) {
        Clear();
        scroller->DoPaint();
        ExpectFilledExactly(FCanvas, FCanvas.ClientRect(), Blue);
    }

    scroller = ReadSkinTextScroll(XmlElement(SkinScroller), &FEngine);
    Clear();
    scroller->DoPaint();
    // The first step of a fresh scroller leaves the box wholly green because the text starts
    // outside it.
    ExpectFilledExactly(FCanvas, Box, Green);
}

// Both scrollers are compared at x = 31: the unstarted one after two steps, the started one on its
// second step.
TEST_F(TextScrollerTest, StartingMeasuresTheTextCentresItAndRunsTheOwnTimer) {
    const auto unstarted = ReadSkinTextScroll(XmlElement(SkinScroller), &FEngine);
    for (int i = 0; i < 2; ++i)
        unstarted->DoPaint();
    const TRect unstartedInk = PaintStep(*unstarted);  // drawn at 31

    const auto started = ReadSkinTextScroll(XmlElement(SkinScroller), &FEngine);
    started->StartScroll();
    EXPECT_TRUE(started->Active());
    EXPECT_TRUE(started->IsPlaying());
    // No interval: the own timer stays stopped.
    EXPECT_FALSE(started->Timer().isActive());
    // MessageWidth must equal the extent measured with the scroller's own font.
    TDisplayCanvas measure;
    measure.SetFont(started->Font());
    const TSize extent = measure.TextExtent("II");
    EXPECT_EQ(started->MessageWidth(), extent.Width);

    started->DoPaint();                            // drawn at 41, outside the box
    const TRect startedInk = PaintStep(*started);  // drawn at 31
    EXPECT_EQ(startedInk.Left, unstartedInk.Left);
    // The vertical shift is half of the box height 20 minus the text height, rounded half to even;
    // a text 15 high gives 2.5, which rounds to 2.
    EXPECT_EQ(startedInk.Top - unstartedInk.Top,
              static_cast<int>(RoundHalfEven((20 - extent.Height) / 2.0)));

    // Measured, the text restarts only once it has wholly left the box.
    for (int x = 21; x + extent.Width >= 1; x -= 10)
        EXPECT_NE(PaintStep(*started), TRect{}) << x;
    EXPECT_EQ(PaintStep(*started), TRect{});
}

// The scroller keeps its picture of the rectangle from step to step: a new font or size must show
// in the next steps exactly as on a scroller that never drew before.
TEST_F(TextScrollerTest, AChangeBetweenStepsDrawsAsOnAFreshScroller) {
    const struct {
        const char* name;
        std::function<void(TVORQTextScroller&)> change;
    } cases[] = {
        {"a larger font",
         [](TVORQTextScroller& scroller) {
             TCanvasFont font = scroller.Font();
             font.Size = 14;
             scroller.SetFont(font);
         }},
        {"another font colour",
         [](TVORQTextScroller& scroller) {
             TCanvasFont font = scroller.Font();
             font.Color = Red;
             scroller.SetFont(font);
         }},
        {"a narrower box", [](TVORQTextScroller& scroller) { scroller.SetWidth(30); }},
        {"a taller box", [](TVORQTextScroller& scroller) { scroller.SetHeight(30); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto changed = ReadSkinTextScroll(XmlElement(SkinScroller), &FEngine);
        // Three steps first, so the changed scroller carries state drawn with the old font and
        // size.
        for (int i = 0; i < 3; ++i)
            changed->DoPaint();
        c.change(*changed);
        changed->StartScroll();
        const auto fresh = ReadSkinTextScroll(XmlElement(SkinScroller), &FEngine);
        c.change(*fresh);
        fresh->StartScroll();
        // Entering, then inside the box.
        for (int step = 0; step < 4; ++step) {
            Clear();
            changed->DoPaint();
            const QImage drawn = FCanvas.Image().copy();
            Clear();
            fresh->DoPaint();
            EXPECT_TRUE(drawn == FCanvas.Image()) << "step " << step;
        }
    }
}

// ScrollText sets the text, interval and step and starts the own timer. SetInterval(0) stops the
// timer, and a later non-zero interval restarts it while the scroller is active.
TEST_F(TextScrollerTest, TheOwnTimerRunsWhileActiveWithAnIntervalAndPaintsOnlyWhileVisible) {
    const auto scroller = ReadSkinTextScroll(XmlElement(SkinScroller), &FEngine);
    scroller->ScrollText("WW", 50, 3);
    EXPECT_EQ(scroller->TextMessage(), "WW");
    EXPECT_EQ(scroller->Step(), 3);
    EXPECT_EQ(scroller->Interval(), 50);
    EXPECT_EQ(scroller->Timer().interval(), 50);
    EXPECT_TRUE(scroller->Timer().isActive());

    scroller->SetInterval(0);
    EXPECT_FALSE(scroller->Timer().isActive());
    scroller->SetInterval(30);
    EXPECT_TRUE(scroller->Timer().isActive());

    Clear();
    // A timer tick paints one step while visible; the box comes out wholly green because the new
    // text starts outside it.
    scroller->OnScrollTimer();
    ExpectFilledExactly(FCanvas, Box, Green);

    scroller->StopScroll();
    EXPECT_FALSE(scroller->Active());
    EXPECT_FALSE(scroller->IsPlaying());
    EXPECT_FALSE(scroller->Timer().isActive());
    Clear();
    // After StopScroll, a tick paints nothing at all.
    scroller->OnScrollTimer();
    ExpectFilledExactly(FCanvas, FCanvas.ClientRect(), Blue);
}

// A scroller with no display engine has no canvas. DoPaint logs the failure to Errors_ rather than
// letting it escape.
TEST_F(TextScrollerTest, AStepWithoutACanvasIsLogged) {
    TVORQTextScroller scroller(0, 0, 10, 10, 10, 2, "x");
    scroller.SetVisible(true);
    scroller.DoPaint();
    EXPECT_EQ(LogLines("Errors_"),
              std::vector<std::string>{"Text scroller step failed: No canvas to draw the text "
                                       "scroller on"});
}

}  // namespace

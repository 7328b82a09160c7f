/*
 * Checks the pixel canvas the display draws on. It covers fills and framed rectangles, resizing
 * and its size limits, and blending at a constant opacity. It also covers transparent and plain
 * copies clipped at the edges, a draw of the canvas onto itself, taking over a decoded picture,
 * and direct scan-line writes. Colour values keep red in the low byte, while Qt pixels are read
 * with qRed, qGreen and qBlue. The last tests check font sizes in points, text extents and text
 * boxes, and writing a bitmap file.
 */
#include "display_canvas.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>

#include <stdexcept>
#include <vector>

#include "drawing_test_support.h"

namespace {

using drawing_test::ExpectFilledExactly;
using drawing_test::InkBounds;
using drawing_test::TTempFolder;

// Colours hold red in the low byte and blue in the high byte.
constexpr TColor Red = 0x0000FF;
constexpr TColor Green = 0x00FF00;
constexpr TColor Blue = 0xFF0000;

// A canvas one row high with these pixels.
void FillRow(TDisplayCanvas& canvas, const std::vector<TColor>& pixels) {
    // SetSize also turns every pixel black before the row is painted, one 1 by 1 fill per pixel.
    canvas.SetSize(static_cast<int>(pixels.size()), 1);
    for (int x = 0; x < static_cast<int>(pixels.size()); ++x)
        canvas.FillRect({x, 0, x + 1, 1}, pixels[x]);
}

// Reads row y pixel by pixel through Pixel, giving colours with red in the low byte.
std::vector<TColor> Row(const TDisplayCanvas& canvas, int y) {
    std::vector<TColor> pixels;
    for (int x = 0; x < canvas.Width(); ++x)
        pixels.push_back(canvas.Pixel(x, y));
    return pixels;
}

TEST(DisplayCanvasTest, AFillCoversTheRectangleWithoutItsRightAndBottomEdges) {
    TDisplayCanvas canvas(40, 30);
    const TColor color = 0x123456;
    // Right 30 and bottom 20 are exclusive: the fill covers columns 10 to 29 and rows 5 to 19.
    canvas.FillRect({10, 5, 30, 20}, color);
    ExpectFilledExactly(canvas, {10, 5, 30, 20}, color);
    EXPECT_EQ(canvas.Pixel(9, 5), FreshBitmapColor);
    EXPECT_EQ(canvas.Pixel(30, 19), FreshBitmapColor);
    EXPECT_EQ(canvas.Pixel(29, 20), FreshBitmapColor);
    // Red sits in the low byte of our colours and in the middle one of Qt's pixels.
    EXPECT_EQ(canvas.Image().pixel(10, 5), qRgb(0x56, 0x34, 0x12));

    // A rectangle of zero width and one whose top lies below its bottom both draw nothing, so the
    // inked area stays as it was.
    canvas.FillRect({5, 5, 5, 25}, Red);
    canvas.FillRect({5, 25, 35, 20}, Red);
    EXPECT_EQ(InkBounds(canvas, FreshBitmapColor), (TRect{10, 5, 30, 20}));
}

TEST(DisplayCanvasTest, ARectangleIsFramedOnItsOutermostPixelsAndFilledInside) {
    TDisplayCanvas canvas(12, 10);
    // Red is the frame and Green the fill. The frame lies on rows 3 and 6 and columns 2 and 7,
    // inside the exclusive right and bottom edges; the rest of the canvas stays black.
    canvas.Rectangle({2, 3, 8, 7}, Red, Green);
    EXPECT_EQ(Row(canvas, 2), std::vector<TColor>(12, clBlack));
    EXPECT_EQ(Row(canvas, 3), (std::vector<TColor>{clBlack, clBlack, Red, Red, Red, Red, Red, Red,
                                                   clBlack, clBlack, clBlack, clBlack}));
    for (int y = 4; y <= 5; ++y) {
        EXPECT_EQ(Row(canvas, y),
                  (std::vector<TColor>{clBlack, clBlack, Red, Green, Green, Green, Green, Red,
                                       clBlack, clBlack, clBlack, clBlack}));
    }
    EXPECT_EQ(Row(canvas, 6), Row(canvas, 3));
    EXPECT_EQ(Row(canvas, 7), std::vector<TColor>(12, clBlack));

    // Too small to hold a fill: all frame.
    canvas.Rectangle({0, 0, 2, 2}, Blue, Green);
    ExpectFilledExactly(canvas, {0, 0, 2, 2}, Blue);
}

TEST(DisplayCanvasTest, ANewSizeStartsBlackAndASideOfZeroKeepsTheOtherSide) {
    TDisplayCanvas canvas(3, 2);
    canvas.FillRect(canvas.ClientRect(), Red);
    // Resizing discards the red pixels: the new 4 by 2 canvas has no pixel other than the fresh
    // black.
    canvas.SetSize(4, 2);
    EXPECT_EQ(InkBounds(canvas, FreshBitmapColor), TRect{});
    EXPECT_EQ(FreshBitmapColor, clBlack);

    // A height of 0 keeps the width of 100, but the canvas is empty and fills do nothing.
    canvas.SetSize(100, 0);
    EXPECT_EQ(canvas.Width(), 100);
    EXPECT_EQ(canvas.Height(), 0);
    EXPECT_TRUE(canvas.Empty());
    canvas.FillRect({0, 0, 10, 10}, Red);
    EXPECT_TRUE(canvas.Empty());
}

TEST(DisplayCanvasTest, SizesBeyondTheLimitsOrBelowZeroAreRefused) {
    // The largest size allowed is a full side times the pixel budget divided by that side, and 0
    // by 0 is allowed too.
    EXPECT_NO_THROW(CheckBitmapSize(MaxBitmapSide, MaxBitmapPixels / MaxBitmapSide));
    EXPECT_NO_THROW(CheckBitmapSize(0, 0));
    const struct {
        const char* name;
        int width;
        int height;
        bool negative;
    } cases[] = {
        {"wider than a side may be", MaxBitmapSide + 1, 1, false},
        {"higher than a side may be", 1, MaxBitmapSide + 1, false},
        {"more pixels than allowed", 8193, 8192, false},
        {"negative width", -1, 5, true},
        {"negative height", 5, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TDisplayCanvas canvas(2, 2);
        canvas.FillRect({0, 0, 1, 1}, Red);
        if (c.negative) {
            EXPECT_THROW(canvas.SetSize(c.width, c.height), std::invalid_argument);
        } else {
            EXPECT_THROW(canvas.SetSize(c.width, c.height), std::length_error);
        }
        // A refused SetSize keeps the old 2 by 2 canvas and its red pixel.
        EXPECT_EQ(canvas.Width(), 2);
        EXPECT_EQ(canvas.Pixel(0, 0), Red);
    }
}

TEST(DisplayCanvasTest, OneConstantOpacityBlendsWithinOneOfTheExactValue) {
    TDisplayCanvas canvas(2, 1);
    canvas.FillRect({0, 0, 1, 1}, 0x0064C8);  // red 200, green 100, blue 0
    TDisplayCanvas source(2, 1);
    source.FillRect({0, 0, 1, 1}, 0xC86400);  // red 0, green 100, blue 200
    source.FillRect({1, 0, 2, 1}, clWhite);

    // At 128 the source weighs 128/255. Red is 0 over 200, about 99.6; green is 100 on both sides
    // and stays 100; blue is 200 over 0, about 100.4. White over black gives about 128 on each
    // channel.
    canvas.DrawBlended(0, 0, source, 128);

    const QRgb mixed = canvas.Image().pixel(0, 0);
    EXPECT_NEAR(qRed(mixed), 200 * 127 / 255.0, 1);
    EXPECT_NEAR(qGreen(mixed), 100, 1);
    EXPECT_NEAR(qBlue(mixed), 200 * 128 / 255.0, 1);
    const QRgb overBlack = canvas.Image().pixel(1, 0);
    EXPECT_NEAR(qRed(overBlack), 128, 1);
    EXPECT_NEAR(qGreen(overBlack), 128, 1);
    EXPECT_NEAR(qBlue(overBlack), 128, 1);

    // At 255 the source replaces the target outright.
    canvas.DrawBlended(0, 0, source, 255);
    EXPECT_EQ(Row(canvas, 0), (std::vector<TColor>{0xC86400, clWhite}));
}

TEST(DisplayCanvasTest, BlendingGivesTheRoundedWeightedMeanOfEachChannel) {
    // Worked by hand: src * a / 255 + dst * (255 - a) / 255, rounded.
    const struct {
        TColor source;
        TColor target;
        std::uint8_t alpha;
        TColor blended;
    } cases[] = {
        {clWhite, clBlack, 128, 0x808080},
        {clWhite, clBlack, 127, 0x7F7F7F},
        {clWhite, clBlack, 1, 0x010101},
        {clBlack, clWhite, 1, 0xFEFEFE},
        {clWhite, clBlack, 254, 0xFEFEFE},
        // Red 200 over 100: 100.39 + 49.80; green 0 over 255: 127.0; blue 10 over 20: 14.98.
        {0x0A00C8, 0x14FF64, 128, 0x0F7F96},
        {0x0A00C8, 0x14FF64, 0, 0x14FF64},
    };
    for (const auto& c : cases) {
        TDisplayCanvas canvas(3, 2);
        canvas.FillRect(canvas.ClientRect(), c.target);
        TDisplayCanvas source(2, 2);
        source.FillRect(source.ClientRect(), c.source);
        // Partly outside the canvas: only the covered pixels change.
        canvas.DrawBlended(1, 1, source, c.alpha);
        EXPECT_EQ(canvas.Pixel(1, 1), c.blended) << int{c.alpha};
        EXPECT_EQ(canvas.Pixel(2, 1), c.blended) << int{c.alpha};
        EXPECT_EQ(canvas.Pixel(0, 1), c.target);
        EXPECT_EQ(canvas.Pixel(1, 0), c.target);
    }

    // Every level against the formula, for one pair of colours.
    for (int alpha = 0; alpha <= 255; ++alpha) {
        TDisplayCanvas canvas(1, 1);
        canvas.FillRect(canvas.ClientRect(), 0x204060);
        TDisplayCanvas source(1, 1);
        source.FillRect(source.ClientRect(), 0xF0C080);
        canvas.DrawBlended(0, 0, source, static_cast<std::uint8_t>(alpha));
        const auto expected = [&](int from, int to) {
            return static_cast<TColor>(
                std::lround(from * alpha / 255.0 + to * (1 - alpha / 255.0)));
        };
        EXPECT_EQ(canvas.Pixel(0, 0),
                  expected(0x80, 0x60) | expected(0xC0, 0x40) << 8 | expected(0xF0, 0x20) << 16)
            << alpha;
    }
}

TEST(DisplayCanvasTest, OnlyPixelsExactlyOfTheKeyColourStayTransparent) {
    TDisplayCanvas source;
    FillRow(source, {clWhite, Red, 0xFFFFFE, clWhite, 0xFEFFFF});
    TDisplayCanvas canvas;
    FillRow(canvas, {Green, Green, Green, Green, Green, Green});

    // Drawn from x 1: the white source pixels at 0 and 3 leave Green under them, and the
    // near-white 0xFFFFFE and 0xFEFFFF are drawn like any other colour.
    canvas.DrawTransparent(1, 0, source, clWhite);

    EXPECT_EQ(Row(canvas, 0), (std::vector<TColor>{Green, Green, Red, 0xFFFFFE, Green, 0xFEFFFF}));

    // Cut at both edges of the canvas.
    TDisplayCanvas narrow;
    FillRow(narrow, {Blue, Blue, Blue});
    // At x -1 the first source pixel is cut off. Red and 0xFFFFFE land on 0 and 1, and the white
    // at source 3 leaves Blue at 2.
    narrow.DrawTransparent(-1, 0, source, clWhite);
    EXPECT_EQ(Row(narrow, 0), (std::vector<TColor>{Red, 0xFFFFFE, Blue}));
    // With Red as the key, only the white first source pixel reaches x 2; the rest lies past the
    // right edge.
    narrow.DrawTransparent(2, 0, source, Red);
    EXPECT_EQ(Row(narrow, 0), (std::vector<TColor>{Red, 0xFFFFFE, clWhite}));
    // Row 1 lies below the one-row canvas, so nothing changes.
    narrow.DrawTransparent(0, 1, source, Red);
    EXPECT_EQ(Row(narrow, 0), (std::vector<TColor>{Red, 0xFFFFFE, clWhite}));
}

TEST(DisplayCanvasTest, CopiesAndPlainStretchesKeepHardPixels) {
    TDisplayCanvas source;
    FillRow(source, {Red, Blue});

    TDisplayCanvas stretched(4, 2);
    // Stretching 2 to 4 wide doubles each pixel without mixing the two colours, on both rows.
    stretched.StretchDraw(stretched.ClientRect(), source);
    for (int y = 0; y < 2; ++y)
        EXPECT_EQ(Row(stretched, y), (std::vector<TColor>{Red, Red, Blue, Blue}));

    TDisplayCanvas copied(3, 1);
    // At x 2 only Red fits, and at x -1 only Blue does; column 1 keeps its fresh black.
    copied.Draw(2, 0, source);
    copied.Draw(-1, 0, source);
    EXPECT_EQ(Row(copied, 0), (std::vector<TColor>{Blue, clBlack, Red}));
}

TEST(DisplayCanvasTest, ACanvasDrawnOntoItselfUsesItsPixelsFromBeforeTheDraw) {
    TDisplayCanvas canvas;
    FillRow(canvas, {Red, Green, Blue, clWhite});
    // Shifting right by one with the old pixels gives Red, Red, Green, Blue; a copy that read
    // pixels it had already written would repeat Red.
    canvas.Draw(1, 0, canvas);
    EXPECT_EQ(Row(canvas, 0), (std::vector<TColor>{Red, Red, Green, Blue}));
}

// A decoded picture is taken without a copy; what is drawn later on either side stays there.
TEST(DisplayCanvasTest, AnAssignedOpaquePictureIsSharedAndATransparentOneComposedOntoBlack) {
    QImage picture(3, 1, QImage::Format_RGB32);
    picture.setPixel(0, 0, qRgb(255, 0, 0));
    picture.setPixel(1, 0, qRgb(0, 255, 0));
    picture.setPixel(2, 0, qRgb(0, 0, 255));
    TDisplayCanvas canvas(5, 5);
    // Assign takes the picture's pixel memory and its size, 3 by 1 in place of 5 by 5.
    canvas.Assign(picture);
    EXPECT_EQ(canvas.Image().constBits(), picture.constBits());
    EXPECT_EQ(canvas.Height(), 1);
    EXPECT_EQ(Row(canvas, 0), (std::vector<TColor>{Red, Green, Blue}));
    // Drawing on the canvas gives it pixels of its own: under Qt's implicit sharing the picture
    // keeps its red pixel.
    canvas.FillRect({0, 0, 1, 1}, clWhite);
    EXPECT_EQ(Row(canvas, 0), (std::vector<TColor>{clWhite, Green, Blue}));
    EXPECT_EQ(picture.pixel(0, 0), qRgb(255, 0, 0));

    QImage translucent(2, 1, QImage::Format_ARGB32);
    translucent.fill(Qt::transparent);
    translucent.setPixel(1, 0, qRgba(0, 0, 255, 255));
    // The fully transparent pixel comes out black, and the opaque blue one stays blue.
    canvas.Assign(translucent);
    EXPECT_EQ(Row(canvas, 0), (std::vector<TColor>{clBlack, Blue}));
}

TEST(DisplayCanvasTest, ReadingPixelsBetweenDrawsSeesEveryDrawSoFar) {
    TDisplayCanvas canvas(4, 1);
    canvas.FillRect({0, 0, 2, 1}, Red);
    EXPECT_EQ(canvas.Pixel(1, 0), Red);
    // qRgb(0, 0, 255) written straight into the scan line reads back as Blue, and a later fill
    // next to it leaves it in place.
    canvas.ScanLine(0)[3] = qRgb(0, 0, 255);
    canvas.FillRect({1, 0, 3, 1}, Green);
    EXPECT_EQ(Row(canvas, 0), (std::vector<TColor>{Red, Green, Green, Blue}));
}

TEST(DisplayCanvasTest, PointsArePixelsAtNinetySixDotsPerInch) {
    const struct {
        int points;
        int pixels;
    } cases[] = {{1, 1},   {8, 11},  {9, 12}, {10, 13}, {11, 15},
                 {12, 16}, {72, 96}, {0, 11}, {-4, 11}, {100000, MaxBitmapSide}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.points);
        EXPECT_EQ(FontPixelSize(c.points), c.pixels);
    }
}

TEST(DisplayCanvasTest, FontsAreFoundByFamilyNameWithTheirStyles) {
    TDisplayCanvas canvas(10, 10);
    // In a monospaced family narrow and wide letters have the same width, and in Arial they
    // differ.
    canvas.SetFont({"Courier New", 12, clBlack, {}});
    EXPECT_EQ(canvas.TextExtent("iiii").Width, canvas.TextExtent("MMMM").Width);

    canvas.SetFont({"Arial", 12, clBlack, {}});
    const TSize regular = canvas.TextExtent("Drive through");
    EXPECT_LT(canvas.TextExtent("iiii").Width, canvas.TextExtent("MMMM").Width);
    canvas.SetFont({"Arial", 12, clBlack, {fsBold}});
    EXPECT_GT(canvas.TextExtent("Drive through").Width, regular.Width);

    canvas.SetFont({"Arial", 24, clBlack, {}});
    // Doubling the size from 12 to 24 points gives more than one and a half times the height.
    EXPECT_GT(canvas.TextExtent("Drive through").Height, regular.Height * 3 / 2);
    EXPECT_EQ(canvas.TextExtent("").Width, 0);
}

TEST(DisplayCanvasTest, TextHangsFromItsTopLeftCornerOnAnOptionalBox) {
    TDisplayCanvas canvas(200, 60);
    canvas.SetFont({"Arial", 16, clWhite, {}});
    const TSize extent = canvas.TextExtent("Menu 42");

    // With a box colour, the box fills exactly the text extent, hanging from the point (20, 10).
    canvas.TextOut(20, 10, "Menu 42", Blue);
    EXPECT_EQ(InkBounds(canvas, FreshBitmapColor),
              (TRect{20, 10, 20 + extent.Width, 10 + extent.Height}));

    TDisplayCanvas bare(200, 60);
    bare.SetFont({"Arial", 16, clWhite, {}});
    bare.TextOut(20, 10, "Menu 42");
    // Without a box only glyph pixels change: they start no more than 3 pixels right of x and stay
    // inside the extent, and some are in the font colour.
    const TRect ink = InkBounds(bare, FreshBitmapColor);
    EXPECT_GE(ink.Left, 20);
    EXPECT_LE(ink.Left, 23);
    EXPECT_GE(ink.Top, 10);
    EXPECT_LE(ink.Right, 20 + extent.Width);
    EXPECT_LE(ink.Bottom, 10 + extent.Height);
    bool inFontColour = false;
    for (int y = ink.Top; y < ink.Bottom; ++y) {
        for (int x = ink.Left; x < ink.Right; ++x)
            inFontColour = inFontColour || bare.Pixel(x, y) == clWhite;
    }
    EXPECT_TRUE(inFontColour);

    // Empty text draws neither glyphs nor a box, so the inked area is unchanged.
    bare.TextOut(20, 40, "", Blue);
    EXPECT_EQ(InkBounds(bare, FreshBitmapColor), ink);
}

TEST(DisplayCanvasTest, APixelFileWrittenAsBitmapReadsBackTheSame) {
    const TTempFolder folder;
    TDisplayCanvas canvas(3, 2);
    canvas.FillRect({1, 0, 3, 1}, 0x336699);
    // The file is read back through Qt and compared pixel by pixel via ToQRgb, with the unfilled
    // pixel still black.
    ASSERT_TRUE(canvas.SaveToFile(folder / "dump.bmp", "BMP"));
    const QImage read(QString::fromStdString(folder / "dump.bmp"));
    ASSERT_EQ(read.size(), QSize(3, 2));
    EXPECT_EQ(read.pixel(2, 0), ToQRgb(0x336699));
    EXPECT_EQ(read.pixel(0, 1), ToQRgb(clBlack));
}

}  // namespace

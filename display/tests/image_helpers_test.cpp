/*
 * Tests the image helpers the display engine draws with: colour texts, two bilinear resizers and
 * the near-black threshold, fitting an image into a box, blending with a strength byte, the PNG
 * and JPEG loaders and the extension-based loader choice. SetPixels and Pixels move pixels between
 * nested rows of red, green and blue values and a TDisplayCanvas, so the expected images can be
 * written out in full. The logging fixture collects log files by prefix through LogLines, and
 * several tests check that an error writes exactly the expected lines and that a success writes
 * none. One test counts this thread's page faults to show that a second full-screen slide reuses
 * the memory of the first.
 */
#include "image_helpers.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <QImage>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "drawing_test_support.h"
#include "heap_retention.h"
#include "page_faults.h"

namespace {

using drawing_test::InkBounds;
using drawing_test::ReadFile;
using drawing_test::TDrawingTest;
using drawing_test::WriteImage;
using drawing_test::WriteSolidImage;
using pelk_test::MinorFaultsOfThisThread;

constexpr TColor Red = 0x0000FF;
constexpr TColor Blue = 0xFF0000;

using TChannels = std::array<int, 3>;  // red, green, blue
using TPixelRows = std::vector<std::vector<TChannels>>;

// The canvas takes its width from the first row and its height from the row count, so rows must be
// non-empty and of equal length; qRgb gives full alpha.
void SetPixels(TDisplayCanvas& canvas, const TPixelRows& rows) {
    canvas.SetSize(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
    for (int y = 0; y < canvas.Height(); ++y) {
        for (int x = 0; x < canvas.Width(); ++x) {
            const TChannels& p = rows[y][x];
            canvas.ScanLine(y)[x] = qRgb(p[0], p[1], p[2]);
        }
    }
}

// Alpha is dropped, so only the colour channels are compared.
TPixelRows Pixels(const TDisplayCanvas& canvas) {
    TPixelRows rows(canvas.Height());
    for (int y = 0; y < canvas.Height(); ++y) {
        for (int x = 0; x < canvas.Width(); ++x) {
            const QRgb p = canvas.ScanLine(y)[x];
            rows[y].push_back({qRed(p), qGreen(p), qBlue(p)});
        }
    }
    return rows;
}

// Red and green run across the four source pixels in opposite directions; blue stays.
const TPixelRows TwoByTwo = {{{0, 255, 50}, {100, 200, 50}}, {{200, 100, 50}, {255, 0, 50}}};

// Three comma-separated decimals give red in the low byte, so "1,2,3" is 0x030201. A value of 300
// comes out as 44, which is 300 - 256, its low eight bits; a wrong count of parts, a non-digit or
// the empty text give 0, black.
TEST(ImageHelpersTest, ColourTextsGiveRedInTheLowByteAndBlackWhenMalformed) {
    const struct {
        const char* text;
        TColor color;
    } cases[] = {
        {"255,0,0", 0x0000FF},
        {"0,128,255", 0xFF8000},
        {"300,0,0", 44},
        {"255,0", 0},
        {"255,0,0,0", 0},
        {"a,0,0", 0},
        {"", 0},
        {"1,2,3", 0x030201},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ColorFromRGBText(c.text), c.color);
    }
}

// The expected values fit a mapping of target x to source x·2/3: pixel 1 of row 0 lands at 0.667,
// where red is 0 + 100 × 0.667 = 66.7, truncated to 66; target pixel 2 lands at 1.333, past the
// last source pixel, and takes its value, 100.
TEST(ImageHelpersTest, TheIntegerResizerTruncatesEachChannel) {
    TDisplayCanvas source;
    SetPixels(source, TwoByTwo);
    TDisplayCanvas target(3, 3);
    StretchBilinear(source, target);
    EXPECT_EQ(Pixels(target), (TPixelRows{
                                  {{0, 255, 50}, {66, 218, 50}, {100, 200, 50}},
                                  {{133, 151, 50}, {180, 95, 50}, {203, 66, 50}},
                                  {{200, 100, 50}, {236, 33, 50}, {255, 0, 50}},
                              }));

    // ResampleBitmap with threshold 0 takes the integer path and matches StretchBilinear exactly.
    TDisplayCanvas resampled(3, 3);
    ResampleBitmap(source, resampled, 0);
    EXPECT_EQ(Pixels(resampled), Pixels(target));
}

TEST(ImageHelpersTest, TheFloatingPointResizerRoundsEachChannel) {
    TDisplayCanvas source;
    SetPixels(source, TwoByTwo);
    TDisplayCanvas target(3, 3);
    // The same positions as above, but each channel is rounded: 66.7 gives 67 and the green 151.7
    // gives 152.
    StretchBilinearWithThreshold(source, target, 0);
    EXPECT_EQ(Pixels(target), (TPixelRows{
                                  {{0, 255, 50}, {67, 218, 50}, {100, 200, 50}},
                                  {{133, 152, 50}, {180, 95, 50}, {203, 67, 50}},
                                  {{200, 100, 50}, {237, 33, 50}, {255, 0, 50}},
                              }));
}

// With threshold 1, every expected pixel whose channels are all 1 becomes black, while those with
// a brighter blue keep their values; for example the centre has blue 1 + 39 × 0.667 × 0.667, which
// is 18.3, and comes out as 18.
TEST(ImageHelpersTest, AThresholdTurnsNearBlackPixelsBlack) {
    TDisplayCanvas source;
    SetPixels(source, {{{1, 1, 1}, {1, 1, 1}}, {{1, 1, 1}, {1, 1, 40}}});

    TDisplayCanvas withThreshold(3, 3);
    ResampleBitmap(source, withThreshold, 1);
    EXPECT_EQ(Pixels(withThreshold), (TPixelRows{
                                         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
                                         {{0, 0, 0}, {1, 1, 18}, {1, 1, 27}},
                                         {{0, 0, 0}, {1, 1, 27}, {1, 1, 40}},
                                     }));

    TDisplayCanvas integer(3, 3);
    ResampleBitmap(source, integer, 0);
    // With threshold 0 the same near-black pixel is kept as (1,1,1).
    EXPECT_EQ(Pixels(integer)[0][0], (TChannels{1, 1, 1}));
}

TEST(ImageHelpersTest, BitmapsOfTheSameSizeAreCopiedPixelForPixel) {
    TDisplayCanvas source;
    SetPixels(source, TwoByTwo);
    // Even threshold 200, which every channel of (100,200,50) is at or below, leaves the copy
    // untouched, so a same-size copy skips the threshold step.
    for (const std::uint8_t threshold : {0, 1, 200}) {
        SCOPED_TRACE(threshold);
        TDisplayCanvas target(2, 2);
        ResampleBitmap(source, target, threshold);
        EXPECT_EQ(Pixels(target), TwoByTwo);
    }
}

// A uniform red source must give uniform red whether shrunk through either path; any sample taken
// outside the source would show up as another colour.
TEST(ImageHelpersTest, ShrinkingKeepsEveryTargetPixelInsideTheSource) {
    TDisplayCanvas source(7, 5);
    source.FillRect(source.ClientRect(), Red);
    for (const std::uint8_t threshold : {0, 1}) {
        SCOPED_TRACE(threshold);
        TDisplayCanvas target(3, 2);
        ResampleBitmap(source, target, threshold);
        EXPECT_EQ(Pixels(target), TPixelRows(2, std::vector<TChannels>(3, {255, 0, 0})));
    }
    // InkBounds gives the bounds of pixels that differ from the given colour, so an empty
    // rectangle means that resampling from a bitmap without pixels turned the whole target black.
    TDisplayCanvas empty;
    TDisplayCanvas target(2, 2);
    target.FillRect(target.ClientRect(), Red);
    ResampleBitmap(empty, target, 0);
    EXPECT_EQ(InkBounds(target, clBlack), TRect{});
}

// Adds no members of its own; only the base fixture's temporary folder and log access are used.
class ImageHelpersLogTest : public TDrawingTest {};

TEST_F(ImageHelpersLogTest, AnImageFitsItsBoxByARatioRoundedToHundredths) {
    const struct {
        const char* name;
        int box[2];
        int image[2];
        int expected[2];
    } cases[] = {
        {"ratio 1.33 makes it one pixel wider than the box", {300, 300}, {400, 200}, {301, 150}},
        {"the height side", {300, 300}, {200, 400}, {150, 301}},
        {"enlarged", {100, 100}, {50, 25}, {100, 50}},
        {"the ratio's half goes to even", {8, 2000}, {5, 1000}, {8, 1613}},
        {"a side's half goes to even", {100, 100}, {200, 5}, {100, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int width = -1;
        int height = -1;
        EXPECT_TRUE(
            CalculateBoundsInMaxValues(c.box[0], c.box[1], c.image[0], c.image[1], width, height));
        EXPECT_EQ(width, c.expected[0]);
        EXPECT_EQ(height, c.expected[1]);
    }
    EXPECT_TRUE(LogLines("Errors_").empty());
}

// A zero box side or an empty image makes a divisor zero, as does 4/1000 = 0.004 rounding to 0.00;
// each case returns false, writes one log line and leaves the outputs equal to the box.
TEST_F(ImageHelpersLogTest, AFitThatWouldDivideByZeroIsLoggedAndGivesTheBox) {
    const struct {
        const char* name;
        int box[2];
        int image[2];
    } cases[] = {
        {"a box without width", {0, 300}, {400, 200}},
        {"a box without height", {300, 0}, {400, 200}},
        {"an empty image", {300, 300}, {0, 0}},
        {"ratios that round to 0", {1000, 1000}, {4, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int width = -1;
        int height = -1;
        EXPECT_FALSE(
            CalculateBoundsInMaxValues(c.box[0], c.box[1], c.image[0], c.image[1], width, height));
        EXPECT_EQ(width, c.box[0]);
        EXPECT_EQ(height, c.box[1]);
    }
    EXPECT_EQ(LogLines("Errors_"),
              std::vector<std::string>(4,
                                       "ExceptionDisplayEngine on CalculateBoundsInMaxValues: "
                                       "Floating point division by zero"));
}

// Only the low byte of the blend is used, and a low byte of 0 means full strength: 256 and -256
// both have low byte 0 and give 255, 384 gives 128, and -1 gives 255. White blended onto the black
// canvas shows green at about that strength.
TEST_F(ImageHelpersLogTest, OnlyTheLowEightBitsOfTheBlendCount) {
    const struct {
        std::int32_t blend;
        int expected;
    } cases[] = {{0, 255},   {255, 255}, {256, 255}, {-256, 255},
                 {128, 128}, {384, 128}, {-1, 255},  {64, 64}};
    TDisplayCanvas white(2, 2);
    white.FillRect(white.ClientRect(), clWhite);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blend);
        TDisplayCanvas canvas(4, 4);
        DrawWithBlend(1, 1, c.blend, canvas, white);
        // The 2 x 2 source drawn at 1,1 must cover exactly x 1 to 2 and y 1 to 2.
        EXPECT_EQ(InkBounds(canvas, clBlack), (TRect{1, 1, 3, 3}));
        EXPECT_NEAR(qGreen(canvas.Image().pixel(2, 2)), c.expected, 1);
    }
    EXPECT_TRUE(LogLines("Errors_").empty());
}

TEST_F(ImageHelpersLogTest, BlendingABitmapWithoutPixelsFailsAndIsLogged) {
    TDisplayCanvas canvas(4, 4);
    TDisplayCanvas empty;
    // Blending from an empty bitmap returns 0; one with pixels returns 1.
    EXPECT_EQ(AlphaBlendOnCanvas(empty, canvas, 0, 0, 255), 0);
    DrawWithBlend(0, 0, 128, canvas, empty);
    DrawWithBlend(0, 0, 0, canvas, empty);
    TDisplayCanvas white(1, 1);
    white.FillRect(white.ClientRect(), clWhite);
    EXPECT_EQ(AlphaBlendOnCanvas(white, canvas, 0, 0, 255), 1);
    // Three calls get the empty bitmap but two lines are expected: the blend of 0, which counts as
    // full strength, writes none.
    EXPECT_EQ(LogLines("Errors_"),
              std::vector<std::string>(
                  2, "ExceptionDisplayEngine on AlphaBlendOnCanvas: The bitmap has no pixels"));
}

// Alpha is flattened onto black: fully transparent white becomes black, and red at alpha 128
// becomes red of about 128.
TEST_F(ImageHelpersLogTest, APngIsFlattenedOntoBlackAndStretchedWithoutSmoothing) {
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(255, 255, 255, 0));
    image.setPixel(1, 0, qRgba(255, 0, 0, 128));
    const std::string translucent = WriteImage(FRoot, "translucent.png", image, "PNG");

    TDisplayCanvas natural;
    EXPECT_TRUE(LoadPngToBitmap(translucent, natural));
    ASSERT_EQ(natural.Width(), 2);
    ASSERT_EQ(natural.Height(), 1);
    EXPECT_EQ(natural.Pixel(0, 0), clBlack);
    EXPECT_NEAR(qRed(natural.Image().pixel(1, 0)), 128, 1);
    EXPECT_EQ(qGreen(natural.Image().pixel(1, 0)), 0);

    QImage twoColours(2, 1, QImage::Format_RGB32);
    twoColours.setPixel(0, 0, ToQRgb(Red));
    twoColours.setPixel(1, 0, ToQRgb(Blue));
    const std::string plain = WriteImage(FRoot, "plain.png", twoColours, "PNG");
    // A bitmap that already has a size is filled by stretching; the 2 x 1 picture at 4 x 2 must
    // give a hard edge between red and blue with no mixed colour between them.
    TDisplayCanvas stretched(4, 2);
    LoadPngToBitmap(plain, stretched);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(stretched.Pixel(x, y), x < 2 ? Red : Blue) << x << "," << y;
    }
    EXPECT_TRUE(LogLines("ImgResN_").empty());
}

TEST_F(ImageHelpersLogTest, AJpegTakesItsOwnSizeOnlyWhenTheBitmapHasNoWidth) {
    // With red in the low byte, 0x2040C0 has red 0xC0, green 0x40 and blue 0x20, the values
    // checked below within JPEG's error.
    const std::string file = WriteSolidImage(FRoot, "photo.jpg", 16, 8, 0x2040C0, "JPEG");
    TDisplayCanvas natural;
    EXPECT_TRUE(LoadJpgToBitmap(file, natural, 0));
    EXPECT_EQ(natural.Width(), 16);
    EXPECT_EQ(natural.Height(), 8);
    const QRgb pixel = natural.Image().pixel(15, 7);
    EXPECT_NEAR(qRed(pixel), 0xC0, 2);
    EXPECT_NEAR(qGreen(pixel), 0x40, 2);
    EXPECT_NEAR(qBlue(pixel), 0x20, 2);

    TDisplayCanvas boxed(5, 3);
    LoadJpgToBitmap(file, boxed, 0);
    EXPECT_EQ(boxed.Width(), 5);
    EXPECT_NEAR(qRed(boxed.Image().pixel(4, 2)), 0xC0, 2);

    // A bitmap with a width but no rows keeps its 5 x 0 size: only a zero width makes the loader
    // take the picture's own size.
    TDisplayCanvas noRows(5, 0);
    LoadJpgToBitmap(file, noRows, 0);
    EXPECT_EQ(noRows.Width(), 5);
    EXPECT_EQ(noRows.Height(), 0);

    // A grayscale JPEG must come out with equal red, green and blue.
    QImage gray(4, 4, QImage::Format_Grayscale8);
    gray.fill(90);
    const std::string grayFile = WriteImage(FRoot, "gray.jpg", gray, "JPEG");
    TDisplayCanvas expanded;
    LoadJpgToBitmap(grayFile, expanded, 0);
    const QRgb grayPixel = expanded.Image().pixel(1, 1);
    EXPECT_NEAR(qRed(grayPixel), 90, 2);
    EXPECT_EQ(qRed(grayPixel), qGreen(grayPixel));
    EXPECT_EQ(qRed(grayPixel), qBlue(grayPixel));
    EXPECT_TRUE(LogLines("ImgResN_").empty());
}

// A slide change decodes a full-screen picture and draws it at the box's size. Blocks this large
// have pages of their own, which the GUI thread would fault in afresh at every slide; both take
// the resident blocks that the last picture let go of instead.
TEST_F(ImageHelpersLogTest, AFullScreenPictureReusesTheResidentBlocksOfTheLastOne) {
    // LimitHeapRetention lets the blocks freed after the first slide stay resident for the second.
    LimitHeapRetention();
    const std::string file = WriteSolidImage(FRoot, "slide.jpg", 1920, 1080, Red, "JPEG");
    const auto showSlide = [&file] {
        TDisplayCanvas box(1920, 1080);
        EXPECT_TRUE(LoadJpgToBitmap(file, box, 0));
        EXPECT_NEAR(qRed(box.Image().pixel(1919, 1079)), 255, 2);
    };
    showSlide();
    const long before = MinorFaultsOfThisThread();
    showSlide();
    // With 4096-byte pages one picture covers 2025 pages, so the second slide may fault in fewer
    // than 202 of them.
    const long picturePages = 1920 * 1080 * 4 / sysconf(_SC_PAGESIZE);
    EXPECT_LT(MinorFaultsOfThisThread() - before, picturePages / 10);
}

// A PNG whose header announces a size that its data does not have.
std::string WritePngAnnouncing(const drawing_test::TTempFolder& folder, std::string_view name,
                               std::uint32_t width, std::uint32_t height) {
    // A valid 1 x 1 PNG is written first and its IHDR fields patched: width at byte 16 and height
    // at 20, big-endian, then the chunk CRC at 29, computed over the 17 bytes of chunk type and
    // data from byte 12, so the header still checks out.
    QImage image(1, 1, QImage::Format_RGB32);
    image.fill(0);
    const std::string path = WriteImage(folder, name, image, "PNG");
    std::string bytes = ReadFile(path);
    const auto put = [&bytes](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    };
    put(16, width);
    put(20, height);
    put(29, static_cast<std::uint32_t>(
                crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + 12), 17)));
    return folder.WriteFile(name, bytes);
}

// Every failure, whatever the cause, must return false, keep the bitmap's 4 x 3 size and leave it
// all black, and write one log line per case in the order of the cases.
TEST_F(ImageHelpersLogTest, AnImageThatCannotBeDecodedLeavesTheBitmapBlackAndIsLogged) {
    const std::string pngBytes = ReadFile(WriteSolidImage(FRoot, "real.png", 4, 4, Red, "PNG"));
    const std::string jpegBytes = ReadFile(WriteSolidImage(FRoot, "real.jpg", 4, 4, Red, "JPEG"));
    const struct {
        const char* name;
        std::string file;
        bool asJpeg;
        const char* messagePart;
    } cases[] = {
        {"a missing file", FRoot / "missing.jpg", true, "not found"},
        {"garbage named .jpg", FRoot.WriteFile("garbage.jpg", "not an image at all"), true, ""},
        {"a PNG named .jpg", FRoot.WriteFile("disguised.jpg", pngBytes), true, ""},
        {"a JPEG given to the PNG loader", FRoot.WriteFile("disguised.png", jpegBytes), false, ""},
        {"a side beyond the limit", WritePngAnnouncing(FRoot, "wide.png", 16385, 1), false,
         "exceeds"},
        {"more pixels than the limit", WritePngAnnouncing(FRoot, "large.png", 8193, 8192), false,
         "exceeds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TDisplayCanvas bitmap(4, 3);
        bitmap.FillRect(bitmap.ClientRect(), Red);
        EXPECT_FALSE(c.asJpeg ? LoadJpgToBitmap(c.file, bitmap, 0)
                              : LoadPngToBitmap(c.file, bitmap));
        EXPECT_EQ(bitmap.Width(), 4);
        EXPECT_EQ(bitmap.Height(), 3);
        EXPECT_EQ(InkBounds(bitmap, clBlack), TRect{});
    }
    const std::vector<std::string> lines = LogLines("ImgResN_");
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // The prefix names a JPEG file even for the PNG loader's cases; each line must carry some
        // detail after it, and a non-empty messagePart must be found there.
        const std::string prefix =
            "Error loading Jpeg file \"" + cases[i].file + "\" - EImageDecode: ";
        EXPECT_EQ(lines[i].substr(0, prefix.size()), prefix);
        EXPECT_GT(lines[i].size(), prefix.size());
        EXPECT_NE(lines[i].find(cases[i].messagePart, prefix.size()), std::string::npos);
    }
}

// Files are written under other case than they are asked for, so both the extension test and the
// file lookup ignore case; .bmp, .png.bak and a missing .png all return false and leave the white
// pixel, without writing to either log.
TEST_F(ImageHelpersLogTest, TheExtensionAloneChoosesTheDecoder) {
    WriteSolidImage(FRoot, "Photo.JPEG", 3, 2, Red, "JPEG");
    WriteSolidImage(FRoot, "logo.png", 3, 2, Blue, "PNG");
    WriteSolidImage(FRoot, "picture.bmp", 3, 2, Blue, "BMP");
    WriteSolidImage(FRoot, "picture.png.bak", 3, 2, Blue, "PNG");
    const struct {
        const char* file;
        bool loads;
    } cases[] = {
        {"photo.jpeg", true},       {"LOGO.PNG", true},     {"picture.bmp", false},
        {"picture.png.bak", false}, {"missing.png", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TDisplayCanvas bitmap(1, 1);
        bitmap.FillRect(bitmap.ClientRect(), clWhite);
        EXPECT_EQ(SmartLoadJpg(bitmap, FRoot / c.file), c.loads);
        EXPECT_EQ(bitmap.Pixel(0, 0) != clWhite, c.loads);
    }
    EXPECT_TRUE(LogLines("ImgResN_").empty());
    EXPECT_TRUE(LogLines("Errors_").empty());
}

}  // namespace

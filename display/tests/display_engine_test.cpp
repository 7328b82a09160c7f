/*
 * Tests for TDisplayEngine drawing onto a 400 by 300 TDisplayCanvas. They cover reading font
 * descriptions from XML nodes, placing, aligning and cutting text, drawing labels, and finding,
 * scaling, blending and size-checking images. They also cover dump files, fills, and calls made
 * with no canvas. TDrawingTest gives each test a program folder of its own, a fixed clock and a
 * running log writer. LogLines stops that writer, so a test reads its logs only after its last
 * drawing call. Results are checked on pixels: InkBounds and ExpectFilledExactly compare the
 * canvas against the background colour the test cleared it to.
 */
#include "display_engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "drawing_test_support.h"
#include "text_case.h"
#include "xml_dom_version.h"
#include "xml_element.h"

namespace {

using drawing_test::ExpectFilledExactly;
using drawing_test::InkBounds;
using drawing_test::TDrawingTest;
using drawing_test::WriteSolidImage;
using pelk_test::XmlElement;

// TColor keeps red in the low byte and blue in the third, so an "R,G,B" attribute of "1,2,3" reads
// as 0x030201, as the cases below expect.
constexpr TColor Red = 0x0000FF;
constexpr TColor Green = 0x00FF00;
constexpr TColor Blue = 0xFF0000;

}  // namespace

// Lets gtest print a whole TFontDesc on a failed EXPECT_EQ. The style prints as four 0/1 digits
// (bold, italic, underline, strikeout), and both colours print in hex before the stream goes back
// to decimal.
void PrintTo(const TFontDesc& d, std::ostream* out) {
    *out << "{Name \"" << d.Name << "\", Size " << d.Size << ", Color " << std::hex << d.Color
         << ", Style " << d.Style.Contains(fsBold) << d.Style.Contains(fsItalic)
         << d.Style.Contains(fsUnderline) << d.Style.Contains(fsStrikeOut) << ", BgColor "
         << d.BgColor << std::dec << ", Brush " << d.BgBrushStyle << ", Point " << d.Point.X << ","
         << d.Point.Y << ", Align \"" << d.Align << "\"}";
}

namespace {

class DisplayEngineTest : public TDrawingTest {
  protected:
    // FCanvas is declared before FEngine, so it exists when the engine is pointed at it. The
    // engine draws within the whole client rectangle unless a test narrows CanvasRect.
    DisplayEngineTest() : FCanvas(400, 300) {
        FEngine.Canvas = &FCanvas;
        FEngine.CanvasRect = FCanvas.ClientRect();
    }

    // A description as the order list would have read it from a skin.
    static TFontDesc Described() {
        // Every field is set to a value other than its default, so a case can tell each field a
        // call changed from each field it kept.
        TFontDesc desc;
        desc.Name = "Arial";
        desc.Size = 20;
        desc.Color = Red;
        desc.Style = {fsBold};
        desc.BgColor = Green;
        desc.BgBrushStyle = bsSolid;
        desc.Point = {5, 6};
        desc.Align = "left";
        return desc;
    }

    // The extent of the text in the description's font.
    static TSize Extent(const TFontDesc& desc, std::string_view text) {
        // Measuring on a throwaway canvas leaves FCanvas untouched. Only name, size, colour and
        // style go into the font, so background and point do not affect the extent.
        TDisplayCanvas scratch(1, 1);
        scratch.SetFont({desc.Name, desc.Size, desc.Color, desc.Style});
        return scratch.TextExtent(text);
    }

    // Fills the whole client rectangle, not the engine's CanvasRect, so no earlier drawing
    // survives into the next case.
    void Clear(TColor color) { FCanvas.FillRect(FCanvas.ClientRect(), color); }

    TDisplayCanvas FCanvas;
    TDisplayEngine FEngine;
};

TEST_F(DisplayEngineTest, AFontElementUpdatesOnlyWhatItSaysAndAlwaysTheBackground) {
    // Each case holds only the changes from Described that the element should cause, and the loop
    // applies them to a fresh Described before comparing. Every case where a node is present ends
    // with bsClear, even when BgColor is read.
    const struct {
        const char* name;
        const char* xml;
        void (*change)(TFontDesc&);
    } cases[] = {
        {"unreadable size and bold, no background",
         R"(<Label><Font Size="abc" Bold="yes" Color="0,0,255" Italic="1" Underline="0"/></Label>)",
         [](TFontDesc& d) {
             // Size "abc" and Bold "yes" are not read, so size 20 and bold stay. Italic "1" adds
             // italic and Underline "0" leaves it off. A Font element without BgColor sets BgColor
             // to -1.
             d.Color = Blue;
             d.Style.Include(fsItalic);
             d.BgColor = -1;
             d.BgBrushStyle = bsClear;
         }},
        {"names in any case, an empty Y kept",
         R"(<Label><FONT name="Courier New" SIZE="14" bgcolor="1,2,3" bold="0" strikeout="1"/>)"
         R"(<point x="10" y="" alignment="Right"/></Label>)",
         [](TFontDesc& d) {
             d.Name = "Courier New";
             d.Size = 14;
             // bgcolor "1,2,3" is stored but the brush still becomes clear. bold "0" takes bold
             // away and strikeout "1" replaces it.
             d.BgColor = 0x030201;
             d.BgBrushStyle = bsClear;
             d.Style = {fsStrikeOut};
             // The empty y leaves the old 6 in place. The alignment is kept with the case it was
             // written in.
             d.Point = {10, 6};
             d.Align = "Right";
         }},
        {"a point alone keeps the background",
         R"(<Label><Point X="7" Y="8z" Alignment=""/></Label>)",
         [](TFontDesc& d) {
             // With no Font child, BgColor stays Green. Y "8z" is not read, and the empty
             // Alignment keeps "left".
             d.BgBrushStyle = bsClear;
             d.Point.X = 7;
         }},
        {"empty name and colour kept, malformed colour black",
         R"(<Label><Font Name="" Color="" BgColor="1,2"/></Label>)",
         [](TFontDesc& d) {
             // Empty Name and Color keep the old values, but a colour with only two parts gives
             // black rather than leaving Green.
             d.BgColor = clBlack;
             d.BgBrushStyle = bsClear;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFontDesc desc = Described();
        FEngine.GD_GetFontDescFromFontNode(XmlElement(c.xml), desc);
        TFontDesc expected = Described();
        c.change(expected);
        EXPECT_EQ(desc, expected);
    }

    TFontDesc untouched = Described();
    // A null node changes nothing at all, not even the brush style.
    FEngine.GD_GetFontDescFromFontNode(TXmlNode(), untouched);
    EXPECT_EQ(untouched, Described());
}

TEST_F(DisplayEngineTest, APointUpdateReadsOnlyThePointOnACopy) {
    const TFontDesc original = Described();
    // Only the Point child is read: the Font's Size 40 is ignored, and a negative Y is accepted.
    const TFontDesc updated = FEngine.GD_UpdatePointFontDescFromNode(
        XmlElement(R"(<Label><Font Size="40"/><Point X="90" Y="-3" Alignment="center"/></Label>)"),
        original);
    TFontDesc expected = Described();
    expected.Point = {90, -3};
    expected.Align = "center";
    EXPECT_EQ(updated, expected);
    // The description passed in stays unchanged; the result is a separate value.
    EXPECT_EQ(original, Described());
    // A null node yields the description as it was.
    EXPECT_EQ(FEngine.GD_UpdatePointFontDescFromNode(TXmlNode(), original), Described());
}

// The highlight takes colour and style attributes but ignores Name, Size and any Point child.
// Without bgcolor it keeps the old BgColor with a clear brush; with one it sets the colour and a
// solid brush. Here the description comes first and the node second, the reverse of the font-node
// call.
TEST_F(DisplayEngineTest, AHighlightElementChangesColoursAndStylesButKeepsAnUnsetBackground) {
    const struct {
        const char* name;
        const char* xml;
        void (*change)(TFontDesc&);
    } cases[] = {
        {"no background colour",
         R"(<HighLight Color="255,255,0" Bold="0" Underline="1" Name="Courier New" Size="40"/>)",
         [](TFontDesc& d) {
             d.Color = 0x00FFFF;
             d.Style = {fsUnderline};
             d.BgBrushStyle = bsClear;
         }},
        {"a background colour", R"(<highlight bgcolor="0,0,255"><Point X="99"/></highlight>)",
         [](TFontDesc& d) {
             d.BgColor = Blue;
             d.BgBrushStyle = bsSolid;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFontDesc expected = Described();
        c.change(expected);
        EXPECT_EQ(FEngine.GD_UpdateHighLightFontDescFromNode(Described(), XmlElement(c.xml)),
                  expected);
    }
    EXPECT_TRUE(LogLines("Errors_").empty());
}

TEST_F(DisplayEngineTest, TextHangsFromItsAnchorByItsAlignment) {
    TFontDesc desc = Described();
    desc.Color = clWhite;
    desc.BgColor = Blue;
    desc.Point = {150, 40};
    const TSize extent = Extent(desc, "Menu");
    // The anchor is the description's point plus the call's offset: 150 + 10 across and 40 + 5
    // down.
    const int anchorX = 160;
    // Text is centred vertically on the anchor. For example, an extent 24 high gives a top of 45 -
    // 12 = 33.
    const int top = 45 - extent.Height / 2;
    // Alignment is matched without regard to case; "centre" and an empty string fall back to left.
    // With an extent 60 wide, centre puts the left edge at 160 - 30 = 130 and right at 100.
    const struct {
        const char* align;
        int left;
    } cases[] = {
        {"left", anchorX},
        {"center", anchorX - extent.Width / 2},
        {"CENTER", anchorX - extent.Width / 2},
        {"Right", anchorX - extent.Width},
        {"centre", anchorX},
        {"", anchorX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.align);
        Clear(clBlack);
        desc.Align = c.align;
        // A last argument of 0 sets no width limit, as the truncation test shows.
        FEngine.GD_ShowTextW("Menu", desc, 10, 5, 0);
        // The solid blue background makes the ink box equal the text extent exactly.
        EXPECT_EQ(InkBounds(FCanvas, clBlack),
                  (TRect{c.left, top, c.left + extent.Width, top + extent.Height}));
    }

    Clear(clBlack);
    desc.Align = "center";
    // With BgColor -1 only the glyphs are drawn. Their ink must lie inside the same box and cover
    // more than half its width.
    desc.BgColor = -1;
    FEngine.GD_ShowTextW("Menu", desc, 10, 5, 0);
    const TRect ink = InkBounds(FCanvas, clBlack);
    EXPECT_GE(ink.Left, anchorX - extent.Width / 2);
    EXPECT_LE(ink.Right, anchorX - extent.Width / 2 + extent.Width);
    EXPECT_GE(ink.Top, top);
    EXPECT_LE(ink.Bottom, top + extent.Height);
    EXPECT_GT(ink.Width(), extent.Width / 2);
}

TEST_F(DisplayEngineTest, TextOfNoSizeIsNotDrawn) {
    TFontDesc desc = Described();
    // A size of zero or below draws nothing, and neither does a default-constructed TFontDesc; the
    // canvas stays all black.
    for (const int size : {0, -5}) {
        desc.Size = size;
        FEngine.GD_ShowTextW("Menu", desc, 0, 0, 0);
    }
    FEngine.GD_ShowTextW("Menu", TFontDesc(), 0, 0, 0);
    EXPECT_EQ(InkBounds(FCanvas, clBlack), TRect{});
}

TEST_F(DisplayEngineTest, ALongTextLosesItsLastCharactersUntilItFitsWithoutAnyMark) {
    TFontDesc desc = Described();
    desc.Color = clWhite;
    desc.BgColor = Blue;
    desc.Point = {300, 100};
    // Each case expects the long text to be cut to the fitting text's exact width, with no
    // ellipsis or other mark added.
    const struct {
        const char* name;
        const char* text;
        const char* fitting;
        const char* align;
    } cases[] = {
        {"nine letters to five, left", "ABCDEFGHI", "ABCDE", "left"},
        {"nine letters to five, right", "ABCDEFGHI", "ABCDE", "right"},
        {"whole characters of two bytes", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
         "\xC3\xA9\xC3\xA9", "center"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desc.Align = c.align;
        // The limit is exactly the width of the fitting text, so the last kept character just
        // fits.
        const int maxWidth = Extent(desc, c.fitting).Width;
        Clear(clBlack);
        FEngine.GD_ShowTextW(c.fitting, desc, 0, 0, 0);
        const QImage expected = FCanvas.Image().copy();
        const TRect box = InkBounds(FCanvas, clBlack);
        EXPECT_EQ(box.Width(), maxWidth);

        Clear(clBlack);
        FEngine.GD_ShowTextW(c.text, desc, 0, 0, maxWidth);
        // Drawing the long text under that limit must match the fitting text pixel for pixel,
        // alignment included.
        EXPECT_TRUE(FCanvas.Image() == expected);
        if (SameText(c.align, "right")) {
            // Right alignment puts the right edge on the anchor, Point.X 300.
            EXPECT_EQ(box.Right, 300);
        }
    }

    Clear(clBlack);
    // When not even one character fits in a limit of 1, nothing is drawn, background included.
    FEngine.GD_ShowTextW("ABCDEFGHI", desc, 0, 0, 1);
    EXPECT_EQ(InkBounds(FCanvas, clBlack), TRect{});

    desc.Align = "left";
    desc.Point = {20, 100};
    const TSize whole = Extent(desc, "ABCDEFGHI");
    // 0 and -1 both mean no limit, and a limit equal to the full width keeps every character.
    for (const int maxWidth : {0, -1, whole.Width}) {
        SCOPED_TRACE(maxWidth);
        Clear(clBlack);
        FEngine.GD_ShowTextW("ABCDEFGHI", desc, 0, 0, maxWidth);
        EXPECT_EQ(InkBounds(FCanvas, clBlack).Width(), whole.Width);
    }
}

TEST_F(DisplayEngineTest, ALabelTakesItsOwnFontOnlyWhenForced) {
    const TXmlNode label =
        XmlElement(R"(<Label Text="Hello"><Font Size="20" Color="255,255,255" BgColor="0,0,255"/>)"
                   R"(<Point X="120" Y="60" Alignment="center"/></Label>)");
    // The default font has no point, so a label that is not forced draws at the label's point and
    // alignment in this green 10-point font.
    TFontDesc defaultFont;
    defaultFont.Name = "Arial";
    defaultFont.Size = 10;
    defaultFont.Color = Green;
    defaultFont.BgColor = -1;
    defaultFont.Align = "right";

    TFontDesc forced = defaultFont;
    forced.Size = 20;
    forced.Color = clWhite;
    forced.BgColor = Blue;
    // The forced font takes size, colour and BgColor from the label's Font child, with the brush
    // left clear as the font-node test shows.
    forced.BgBrushStyle = bsClear;
    forced.Point = {120, 60};
    forced.Align = "center";
    TFontDesc pointOnly = defaultFont;
    pointOnly.Point = {120, 60};
    pointOnly.Align = "center";

    const struct {
        const char* name;
        void (*draw)(TDisplayEngine&, const TXmlNode&, const TFontDesc&);
        TFontDesc expected;
        int maxWidth;
    } cases[] = {
        {"forced",
         [](TDisplayEngine& e, const TXmlNode& l, const TFontDesc& f) {
             e.GD_ShowLabelFromNodeW(l, f, 30, true);
         },
         forced, 30},
        {"not forced",
         [](TDisplayEngine& e, const TXmlNode& l, const TFontDesc& f) {
             e.GD_ShowLabelFromNodeW(l, f, 0, false);
         },
         pointOnly, 0},
        {"without a width limit",
         [](TDisplayEngine& e, const TXmlNode& l, const TFontDesc& f) {
             e.GD_ShowLabelFromNode(l, f);
         },
         forced, 0},
    };
    // Each expected image is drawn by GD_ShowTextW at offset 0,0 with the same width limit. This
    // shows a label adds no offset of its own, and GD_ShowLabelFromNode behaves as a forced label
    // with no limit.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Clear(clBlack);
        FEngine.GD_ShowTextW("Hello", c.expected, 0, 0, c.maxWidth);
        const QImage expected = FCanvas.Image().copy();
        // Checks that the reference image is not blank, so the image comparison below actually
        // tests something.
        ASSERT_NE(InkBounds(FCanvas, clBlack), TRect{});
        Clear(clBlack);
        c.draw(FEngine, label, defaultFont);
        EXPECT_TRUE(FCanvas.Image() == expected);
    }
}

TEST_F(DisplayEngineTest, AnImageIsTakenFromTheFirstFolderThatHasIt) {
    const std::string argumentFolder = FRoot / "arg";
    // The skin folder has no trailing separator while the graphics folder has one; lookup works
    // with either.
    FEngine.SkinGraphDir = FRoot.Folder() + "skins\\skin_1";
    FEngine.ImageGraphDir = FRoot.Folder() + "Graphics\\";
    const struct {
        const char* file;
        TColor color;
    } copies[] = {
        {"arg/logo.png", Red},
        {"skins/skin_1/logo.png", Green},
        {"Graphics/logo.png", Blue},
        {"Graphics/Banners/logo.png", clWhite},
    };
    // Each folder in the search gets a copy in its own colour. The colour found shows which folder
    // won.
    for (const auto& copy : copies)
        WriteSolidImage(FRoot, copy.file, 2, 2, copy.color, "PNG");

    const TXmlNode image =
        XmlElement(R"(<Image File=" logo.png " Left="2" Top="3" Width="4" Height="5"/>)");
    // The search order is the argument folder, the skin folder, the graphics folder, then its
    // Banners subfolder. Deleting each copy after use lets the next folder win on the following
    // pass.
    for (const auto& copy : copies) {
        SCOPED_TRACE(copy.file);
        Clear(clBlack);
        FEngine.GD_ShowImage(image, argumentFolder, iamStretchToFit);
        ExpectFilledExactly(FCanvas, {2, 3, 6, 8}, copy.color);
        std::filesystem::remove(FRoot / copy.file);
    }
    // Once no folder has the file, nothing is drawn and no error is logged.
    Clear(clBlack);
    FEngine.GD_ShowImage(image, argumentFolder, iamStretchToFit);
    EXPECT_EQ(InkBounds(FCanvas, clBlack), TRect{});

    // A null node and an empty File attribute also draw nothing silently.
    FEngine.GD_ShowImage(TXmlNode(), argumentFolder, iamStretchToFit);
    FEngine.GD_ShowImage(XmlElement(R"(<Image File="" Width="4" Height="5"/>)"), argumentFolder,
                         iamStretchToFit);
    EXPECT_EQ(InkBounds(FCanvas, clBlack), TRect{});
    EXPECT_TRUE(LogLines("Errors_").empty());
}

TEST_F(DisplayEngineTest, TheScaleDecidesTheSizeAndARatioImageIsCentredInItsBox) {
    WriteSolidImage(FRoot, "wide.png", 400, 200, Red, "PNG");
    WriteSolidImage(FRoot, "tall.png", 200, 400, Red, "PNG");
    WriteSolidImage(FRoot, "wide.jpg", 400, 200, Red, "JPEG");
    FCanvas.SetSize(600, 500);
    // In a 300 by 300 box at 100,50, a 400 by 200 image fitted by ratio comes out 301 by 150. It
    // is centred vertically at 50 + (300 - 150) / 2 = 125. The tall image mirrors this: 150 wide
    // centred at 175, and 301 high.
    const struct {
        const char* name;
        const char* attributes;
        EnumImageAlterModes defaultMode;
        TRect drawn;
    } cases[] = {
        {"ratio: wider than the box by the rounded ratio",
         R"(File="wide.png" Scale="StretchWithRatio")",
         iamStretchToFit,
         {100, 125, 401, 275}},
        {"ratio by default", R"(File="wide.png")", iamStretchWithAspectRatio, {100, 125, 401, 275}},
        {"an unknown scale keeps the default",
         R"(File="wide.png" Scale="Fit")",
         iamStretchWithAspectRatio,
         {100, 125, 401, 275}},
        {"ratio: a tall image",
         R"(File="tall.png" Scale="stretchwithratio")",
         iamOriginal,
         {175, 50, 325, 351}},
        {"original size",
         R"(File="wide.png" Scale="ORIGINAL")",
         iamStretchToFit,
         {100, 50, 500, 250}},
        {"stretched into the box",
         R"(File="wide.png" Scale="Stretch")",
         iamOriginal,
         {100, 50, 400, 350}},
        {"a JPEG stretched into the box",
         R"(File="wide.jpg")",
         iamStretchToFit,
         {100, 50, 400, 350}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Clear(clBlack);
        FEngine.GD_ShowImage(XmlElement(std::string("<Image ") + c.attributes +
                                        R"( Left="100" Top="50" Width="300" Height="300"/>)"),
                             FRoot.Folder(), c.defaultMode);
        EXPECT_EQ(InkBounds(FCanvas, clBlack), c.drawn);
    }

    // Without Width and Height the image is drawn at its own size even when the default mode is
    // stretch.
    for (const char* file : {"wide.png", "wide.jpg"}) {
        SCOPED_TRACE(file);
        Clear(clBlack);
        FEngine.GD_ShowImage(
            XmlElement(std::string(R"(<Image Left="10" Top="20" File=")") + file + "\"/>"),
            FRoot.Folder(), iamStretchToFit);
        EXPECT_EQ(InkBounds(FCanvas, clBlack), (TRect{10, 20, 410, 220}));
    }
    EXPECT_TRUE(LogLines("Errors_").empty());
}

TEST_F(DisplayEngineTest, TheBlendOfAnImageCountsItsLowEightBits) {
    WriteSolidImage(FRoot, "white.png", 10, 10, clWhite, "PNG");
    // White drawn over black shows the effective alpha in the red channel. An empty, zero or
    // unreadable Blend gives 255. For 256 the low eight bits are 0, which also counts as full. The
    // tolerance of 1 allows for rounding.
    const struct {
        const char* blend;
        int expected;
    } cases[] = {{"", 255},
                 {" Blend=\"0\"", 255},
                 {" Blend=\"128\"", 128},
                 {" Blend=\"256\"", 255},
                 {" Blend=\"x\"", 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blend);
        Clear(clBlack);
        FEngine.GD_ShowImage(XmlElement(std::string(R"(<Image File="white.png")") + c.blend + "/>"),
                             FRoot.Folder(), iamOriginal);
        EXPECT_NEAR(qRed(FCanvas.Image().pixel(5, 5)), c.expected, 1);
    }
}

TEST_F(DisplayEngineTest, AnImageThatLoadsNothingShowsBlackInItsBox) {
    // Starts with JPEG marker bytes but is not a valid JPEG.
    FRoot.WriteFile("broken.jpg", "\xFF\xD8 this is no JPEG");
    WriteSolidImage(FRoot, "picture.bmp", 40, 20, Red, "BMP");
    // Both the corrupt JPEG and the bitmap file end up as the same black box with the same errors.
    // Only the JPEG writes decode lines.
    const struct {
        const char* name;
        const char* attributes;
        TRect black;
        std::size_t decodeLines;
        std::vector<std::string> errors;
    } cases[] = {
        {"a corrupt JPEG stretched",
         R"(File="broken.jpg" Scale="Stretch")",
         {20, 30, 220, 130},
         1,
         {}},
        {"a corrupt JPEG fitted",
         R"(File="broken.jpg" Scale="StretchWithRatio")",
         {20, 30, 320, 330},
         2,
         {"ExceptionDisplayEngine on CalculateBoundsInMaxValues: "
          "Floating point division by zero"}},
        {"a corrupt JPEG at its own size",
         R"(File="broken.jpg" Scale="Original")",
         {},
         1,
         {"ExceptionDisplayEngine on AlphaBlendOnCanvas: The bitmap has no pixels"}},
        {"a bitmap file stretched",
         R"(File="picture.bmp" Scale="Stretch")",
         {20, 30, 220, 130},
         0,
         {}},
        {"a bitmap file fitted",
         R"(File="picture.bmp" Scale="StretchWithRatio")",
         {20, 30, 320, 330},
         0,
         {"ExceptionDisplayEngine on CalculateBoundsInMaxValues: "
          "Floating point division by zero"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FCanvas.SetSize(400, 400);
        Clear(clWhite);
        // Fitted cases get a 300 by 300 box and the others 200 by 100. The black expected fills
        // whichever box applies.
        const bool fitted = std::string_view(c.attributes).find("Ratio") != std::string::npos;
        FEngine.GD_ShowImage(
            XmlElement(std::string("<Image ") + c.attributes + R"( Left="20" Top="30" Width=")" +
                       (fitted ? "300" : "200") + R"(" Height=")" + (fitted ? "300" : "100") +
                       "\"/>"),
            FRoot.Folder(), iamStretchToFit);
        // At original size nothing is drawn, so the white canvas must stay unmarked.
        if (c.black == TRect{}) {
            EXPECT_EQ(InkBounds(FCanvas, clWhite), TRect{});
        } else {
            ExpectFilledExactly(FCanvas, c.black, clBlack);
        }
        const std::vector<std::string> decodeLines = LogLines("ImgResN_");
        EXPECT_EQ(decodeLines.size(), c.decodeLines);
        // rfind at position 0 tests that each decode line begins with the given prefix and path.
        for (const std::string& line : decodeLines) {
            EXPECT_EQ(line.rfind("Error loading Jpeg file \"" + (FRoot / "broken.jpg") +
                                     "\" - EImageDecode: ",
                                 0),
                      0u)
                << line;
        }
        EXPECT_EQ(LogLines("Errors_"), c.errors);
        // Deleting the logs and starting a new writer makes each case read only its own lines;
        // LogLines has already stopped the previous writer.
        std::filesystem::remove_all(FRoot / "Debug");
        FWriter.emplace();
    }
}

// The same error text is expected whether the box comes from XML or from GD_ShowImageManual.
TEST_F(DisplayEngineTest, BoxesBeyondTheLimitsFailAndNegativeBoxesDrawNothing) {
    WriteSolidImage(FRoot, "red.png", 4, 4, Red, "PNG");
    WriteSolidImage(FRoot, "thin.png", 1, 2000, Red, "PNG");
    const std::string tooLarge =
        "Bitmap size 20000x10 exceeds the limit of 16384 pixels a side and 67108864 pixels";
    FEngine.GD_ShowImage(XmlElement(R"(<Image File="red.png" Width="20000" Height="10"/>)"),
                         FRoot.Folder(), iamStretchToFit);
    // The 16384 by 16384 box is within the limits, but the size fitted from the 1 by 2000 image (8
    // by 16667) is not, and that fitted size is what fails.
    FEngine.GD_ShowImage(
        XmlElement(
            R"(<Image File="thin.png" Width="16384" Height="16384" Scale="StretchWithRatio"/>)"),
        FRoot.Folder(), iamStretchToFit);
    FEngine.GD_ShowImageManual(0, 0, 20000, 10, 255, FRoot / "red.png", iamStretchToFit);
    // Negative widths or heights with stretch or ratio scaling draw nothing and log nothing; only
    // the three oversize calls appear in the log.
    for (const char* box : {R"(Width="-5" Height="10")", R"(Width="5" Height="-1")"}) {
        for (const char* scale : {"Stretch", "StretchWithRatio"}) {
            FEngine.GD_ShowImage(XmlElement(std::string(R"(<Image File="red.png" )") + box +
                                            " Scale=\"" + scale + "\"/>"),
                                 FRoot.Folder(), iamStretchToFit);
        }
    }
    FEngine.GD_ShowImageManual(0, 0, -4, 4, 255, FRoot / "red.png", iamStretchToFit);
    EXPECT_EQ(InkBounds(FCanvas, clBlack), TRect{});

    // Original scale ignores the negative width and draws the 4 by 4 image at 0,0.
    FEngine.GD_ShowImage(XmlElement(R"(<Image File="red.png" Width="-5" Scale="Original"/>)"),
                         FRoot.Folder(), iamStretchToFit);
    EXPECT_EQ(InkBounds(FCanvas, clBlack), (TRect{0, 0, 4, 4}));
    EXPECT_EQ(LogLines("Errors_"),
              (std::vector<std::string>{
                  "ExceptionDisplayEngine on GD_ShowImage: " + tooLarge,
                  "ExceptionDisplayEngine on GD_ShowImage: Bitmap size 8x16667 exceeds the limit "
                  "of 16384 pixels a side and 67108864 pixels",
                  "ExceptionDisplayEngine on GD_ShowImageManual: " + tooLarge,
              }));
}

TEST_F(DisplayEngineTest, AManualImageIsDrawnInItsBoxAndDumpedOnRequest) {
    const std::string file = WriteSolidImage(FRoot, "side/banner.png", 400, 200, Red, "PNG");
    // A DUMPGUI file in the program folder requests a dump. It is deleted once used, and its
    // number names the saved actualCanvas bitmap.
    FRoot.WriteFile("DUMPGUI3", "");
    FCanvas.SetSize(500, 400);
    // The drawn rectangle equals that of a 300 by 300 box with left 100 and top 50, as in the XML
    // ratio case. So the first two arguments land as top, then left.
    FEngine.GD_ShowImageManual(50, 100, 300, 300, 255, file, iamStretchWithAspectRatio);
    EXPECT_EQ(InkBounds(FCanvas, clBlack), (TRect{100, 125, 401, 275}));
    EXPECT_FALSE(std::filesystem::exists(FRoot / "DUMPGUI3"));
    const QImage before(QString::fromStdString(FRoot / "actualCanvas3.bmp"));
    // The dump holds only the drawn 301 by 150 area, and no other dump number is written.
    EXPECT_EQ(before.size(), QSize(301, 150));
    EXPECT_FALSE(std::filesystem::exists(FRoot / "actualCanvas4.bmp"));

    // The trigger name matches without regard to case.
    FRoot.WriteFile("dumpgui4", "");
    // A blend of 0 draws at full strength, so the dumped corner pixel is plain red.
    FEngine.GD_ShowImageManual(0, 0, 30, 20, 0, file, iamStretchToFit);
    EXPECT_FALSE(std::filesystem::exists(FRoot / "dumpgui4"));
    const QImage after(QString::fromStdString(FRoot / "actualCanvas4.bmp"));
    EXPECT_EQ(after.size(), QSize(30, 20));
    EXPECT_EQ(after.pixel(29, 19), ToQRgb(Red));

    Clear(clBlack);
    // A file that does not exist draws nothing.
    FEngine.GD_ShowImageManual(0, 0, 30, 20, 0, FRoot / "side/missing.png", iamStretchToFit);
    EXPECT_EQ(InkBounds(FCanvas, clBlack), TRect{});
}

TEST_F(DisplayEngineTest, AFillCoversTheCanvasRectangleExactly) {
    FEngine.CanvasRect = {10, 10, 30, 20};
    // "0,128,255" becomes 0xFF8000, and the fill covers CanvasRect and nothing outside it.
    FEngine.GD_FillColor("0,128,255");
    ExpectFilledExactly(FCanvas, {10, 10, 30, 20}, 0xFF8000);

    // Clearing to white first lets a black fill be told apart from the background.
    Clear(clWhite);
    // A colour with only two parts fills with black.
    FEngine.GD_FillColor("0,128");
    ExpectFilledExactly(FCanvas, {10, 10, 30, 20}, clBlack);
}

TEST_F(DisplayEngineTest, WithoutACanvasTheDrawingsLogAndTheFillThrows) {
    WriteSolidImage(FRoot, "red.png", 4, 4, Red, "PNG");
    FEngine.Canvas = nullptr;
    FEngine.GD_ShowTextW("Menu", Described(), 0, 0, 0);
    // The label call logs under GD_ShowTextW, since it draws through that method.
    FEngine.GD_ShowLabelFromNode(XmlElement(R"(<Label Text="Menu"/>)"), Described());
    FEngine.GD_ShowImage(XmlElement(R"(<Image File="red.png"/>)"), FRoot.Folder(), iamOriginal);
    FEngine.GD_ShowImageManual(0, 0, 4, 4, 255, FRoot / "red.png", iamOriginal);
    // Each drawing call logs "No canvas to draw on" and returns. The fill throws std::logic_error
    // instead and logs nothing.
    EXPECT_THROW(FEngine.GD_FillColor("1,2,3"), std::logic_error);
    EXPECT_EQ(LogLines("Errors_"),
              (std::vector<std::string>{
                  "ExceptionDisplayEngine on GD_ShowTextW: No canvas to draw on",
                  "ExceptionDisplayEngine on GD_ShowTextW: No canvas to draw on",
                  "ExceptionDisplayEngine on GD_ShowImage: No canvas to draw on",
                  "ExceptionDisplayEngine on GD_ShowImageManual: No canvas to draw on",
              }));
}

}  // namespace

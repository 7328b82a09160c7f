/*
 * Tests TDisplay2007, the tray that draws an order's lines as pictures on square plates in four
 * columns of PlateRows rows, into a back buffer that RenderOrder copies to ExternalCanvas2Draw at
 * the tray's bounds. The fixture sets a 400 by 300 tray at (10, 20) on a 500 by 400 canvas with a
 * grey background, and writes pictures under the fixture folder's graphics/items/. Opening checks
 * the four column family lists. Lines of listed families fill their column from the bottom row up.
 * Once any column has more lines than rows, the tray switches to overflow mode: on-tray lines are
 * reordered by family and drawn at their positions. The tests also cover skin XML reading, the
 * quantity badge, picture decoding and colour keying, the picture cache, and page faults over
 * repeated large renders.
 */
#include "tray_control.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "conversion_table.h"
#include "drawing_test_support.h"
#include "heap_retention.h"
#include "page_faults.h"
#include "xml_dom_version.h"
#include "xml_element.h"
#include "xml_helpers.h"

namespace {

using drawing_test::TDrawingTest;
using drawing_test::WriteImage;
using pelk_test::XmlElement;

constexpr TColor Red = 0x0000FF;
constexpr TColor Green = 0x00FF00;
constexpr TColor Blue = 0xFF0000;
constexpr TColor Grey = 0x404040;
constexpr TColor Yellow = 0x00FFFF;

using TColumns = std::array<const char*, 4>;

// A square picture whose left half is white and whose right half has the colour, so that the
// top-left pixel is white.
QImage HalfWhite(TColor color) {
    // 40 by 40, columns 0 to 19 white and 20 to 39 in the colour, so a plate shows white on its
    // left and the colour on its right.
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < 40; ++y) {
        for (int x = 20; x < 40; ++x)
            image.setPixel(x, y, ToQRgb(color));
    }
    return image;
}

// True when each of the three colour bytes differs by at most 8, so that JPEG's lossy coding and
// scaling still match.
bool CloseTo(TColor a, TColor b) {
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(((a >> shift) & 0xFF) - ((b >> shift) & 0xFF)) > 8)
            return false;
    }
    return true;
}

// An order line; visibility 0 puts it on the tray under every default tested here.
TPelkItem Line(std::string image, std::int32_t family, std::int32_t qty = 1,
               std::int32_t visibility = 0) {
    TPelkItem item;
    item.Image = std::move(image);
    item.Family = family;
    item.Qty = qty;
    item.Visibility = visibility;
    return item;
}

class TrayTest : public TDrawingTest {
  protected:
    // TControlBounds is Left, Top, Width, Height, so the copied buffer covers canvas pixels 10 to
    // 409 and 20 to 319.
    TrayTest() : FCanvas(500, 400) {
        FTray.ItemsPath = FRoot.Folder() + "graphics/items/";
        FTray.SetBounds({10, 20, 400, 300});
        FTray.ExternalCanvas2Draw = &FCanvas;
        FTray.SetBackgroundColor(Grey);
    }

    void Picture(std::string_view name, const QImage& image, const char* format) {
        WriteImage(FRoot, "graphics/items/" + std::string(name), image, format);
    }

    void Columns(const TColumns& columns) {
        FTray.SetColumn1(columns[0]);
        FTray.SetColumn2(columns[1]);
        FTray.SetColumn3(columns[2]);
        FTray.SetColumn4(columns[3]);
    }

    // Every render here passes a null first argument and an empty amount.
    void Render(const std::vector<TPelkItem>& lines) { FTray.RenderOrder(nullptr, lines, ""); }

    TRect Plate(int column, int row) const {
        // PlateBounds gives nothing when there is no room for a plate. The test then fails and
        // uses an empty rectangle.
        const std::optional<TRect> plate = FTray.PlateBounds(column, row);
        EXPECT_TRUE(plate.has_value());
        return plate.value_or(TRect{});
    }

    // The back buffer's pixel a few pixels inside the plate's left or right edge, half way down.
    TColor LeftOf(int column, int row) const {
        const TRect plate = Plate(column, row);
        // Four pixels in from the left edge lands in a HalfWhite picture's white half.
        return FTray.BackBuffer().Pixel(plate.Left + 4, (plate.Top + plate.Bottom) / 2);
    }
    TColor RightOf(int column, int row) const {
        const TRect plate = Plate(column, row);
        // Right is exclusive, so minus 5 is four pixels in from the last column, in the picture's
        // coloured half.
        return FTray.BackBuffer().Pixel(plate.Right - 5, (plate.Top + plate.Bottom) / 2);
    }

    // The PELKID of each line in the tray's current order, so overflow reordering can be checked.
    std::vector<std::int32_t> Ids() const {
        std::vector<std::int32_t> ids;
        for (const TPelkItem& item : FTray.PelkItems())
            ids.push_back(item.PELKID);
        return ids;
    }

    TDisplayCanvas FCanvas;
    TDisplay2007 FTray;
};

// Open reads all four lists first and reports the first list that fails to read, with code 1 to 4
// for its column, even when an earlier column repeats a family. Only after that does it look for
// repeats; codes 6 to 8 name the column where a family already seen turns up. Empty lists, -9999
// and a trailing space fail. A space after a comma is accepted, and so are $ and 0x forms. "012"
// repeats "12" by value. The tray is enabled only on code 0.
TEST_F(TrayTest, OpenReadsEveryListBeforeLookingForRepeats) {
    const struct {
        TColumns columns;
        std::int32_t code;
        const char* message;
    } cases[] = {
        {{"", "", "", ""}, 1, "Error while reading families for column 1."},
        {{"1,2", "3,1", "4", "5"}, 6, "Duplicate family found in column 2."},
        {{"1", "2", "5,5", "6"}, 7, "Duplicate family found in column 3."},
        {{"1", "2", "3", "4,1"}, 8, "Duplicate family found in column 4."},
        {{"1,1", "x", "3", "4"}, 2, "Error while reading families for column 2."},
        {{"1", "2", "3", ""}, 4, "Error while reading families for column 4."},
        {{"1", "2,", "3", "4"}, 2, "Error while reading families for column 2."},
        {{"-9999", "2", "3", "4"}, 1, "Error while reading families for column 1."},
        {{"12,14 ", "2", "3", "4"}, 1, "Error while reading families for column 1."},
        {{"12, 14", "2", "3", "4"}, 0, "Display succesfuly opened"},
        {{"12,14,30", "2", "3", "$10,0x11"}, 0, "Display succesfuly opened"},
        {{"012", "2", "12", "4"}, 7, "Duplicate family found in column 3."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.columns[0]) + "|" + c.columns[1] + "|" + c.columns[2] + "|" +
                     c.columns[3]);
        TDisplay2007 tray;
        tray.SetColumn1(c.columns[0]);
        tray.SetColumn2(c.columns[1]);
        tray.SetColumn3(c.columns[2]);
        tray.SetColumn4(c.columns[3]);
        EXPECT_EQ(tray.Open(), c.code);
        EXPECT_EQ(tray.LastErrorCode(), c.code);
        EXPECT_EQ(tray.LastErrorMessage(), c.message);
        EXPECT_EQ(tray.Enabled(), c.code == 0);
    }
}

// Open on empty lists gives code 1. SetEnabled(true) opens the tray, and while it is enabled,
// column setters are ignored. Disabling keeps the last code. Enabling again with an unreadable
// list fails, leaves the tray disabled and sets code 1.
TEST_F(TrayTest, ColumnListsChangeOnlyWhileTheTrayIsDisabled) {
    TDisplay2007 tray;
    EXPECT_EQ(tray.LastErrorCode(), 0);
    EXPECT_EQ(tray.Open(), 1);
    tray.SetColumn1("1");
    tray.SetColumn2("2");
    tray.SetColumn3("3");
    tray.SetColumn4("4");
    tray.SetEnabled(true);
    EXPECT_TRUE(tray.Enabled());
    EXPECT_EQ(tray.LastErrorMessage(), "Display succesfuly opened");

    tray.SetColumn1("9");
    EXPECT_EQ(tray.Column1(), "1");
    tray.SetEnabled(false);
    EXPECT_EQ(tray.LastErrorCode(), 0);
    tray.SetColumn1("x");
    EXPECT_EQ(tray.Column1(), "x");
    tray.SetEnabled(true);
    EXPECT_FALSE(tray.Enabled());
    EXPECT_EQ(tray.LastErrorCode(), 1);
}

TEST_F(TrayTest, ASkinLoadKeepsTheListsThatAnEarlierLoadHadAccepted) {
    const TControlBounds form{0, 0, 800, 600};
    TDisplay2007 tray;
    // The first load fails on "x" and leaves the tray disabled.
    ReadTrayFromXML(XmlElement(R"(<Tray><Groups Group1="1,x"/></Tray>)"), tray, form);
    EXPECT_EQ(tray.LastErrorCode(), 1);
    ReadTrayFromXML(
        XmlElement(R"(<Tray><Groups Group1="1" Group2="2" Group3="3" Group4="4"/></Tray>)"), tray,
        form);
    EXPECT_EQ(tray.LastErrorCode(), 0);
    // The tray is enabled by now, so the new lists are ignored and the tray keeps the accepted
    // ones.
    ReadTrayFromXML(
        XmlElement(R"(<Tray><Groups Group1="5" Group2="6" Group3="7" Group4="8"/></Tray>)"), tray,
        form);
    EXPECT_EQ(tray.LastErrorCode(), 0);
    EXPECT_EQ(
        (std::vector<std::string>{tray.Column1(), tray.Column2(), tray.Column3(), tray.Column4()}),
        (std::vector<std::string>{"1", "2", "3", "4"}));
    // Without Groups the tray is not opened again.
    tray.SetEnabled(false);
    ReadTrayFromXML(XmlElement("<Tray/>"), tray, form);
    EXPECT_FALSE(tray.Enabled());
}

TEST_F(TrayTest, TheTrayElementSetsWhatItsChildrenSayWithTheirDefaults) {
    // DefaultVisibility is global, so it is saved, set to 3 and restored afterwards.
    const std::int32_t savedDefault = DefaultVisibility;
    DefaultVisibility = 3;
    // The form supplies a missing rect Top or Height: the second case gives {5, 2, 300, 600}.
    // Without a rect element the bounds stay zero. A Defaults element without Visibility, or with
    // "0", takes the global 3, while "x" gives 1 and no Defaults element gives 0. ShowQty "0" or
    // "2" turns the badge off, while "x" or empty keeps it.
    const TControlBounds form{1, 2, 800, 600};
    const struct {
        const char* xml;
        TControlBounds bounds;
        bool showQty;
        std::int32_t padWidth;
        std::int32_t visibility;
        std::int32_t rows;
    } cases[] = {
        {"<Tray/>", {0, 0, 0, 0}, true, 3, 0, 5},
        {R"(<Tray><rect left="5" TOP="x" Width="300"/></Tray>)", {5, 2, 300, 600}, true, 3, 0, 5},
        {R"(<Tray><Qty ShowQty="0" PadWidth="7"/><Defaults Visibility="2" Rows="3"/></Tray>)",
         {0, 0, 0, 0},
         false,
         7,
         2,
         3},
        {R"(<Tray><Qty ShowQty="x" PadWidth="x"/><Defaults Visibility="x" Rows="x"/></Tray>)",
         {0, 0, 0, 0},
         true,
         3,
         1,
         5},
        {R"(<Tray><Qty ShowQty="2"/><Defaults/></Tray>)", {0, 0, 0, 0}, false, 3, 3, 5},
        {R"(<Tray><Qty ShowQty=""/><Defaults Visibility="0"/></Tray>)",
         {0, 0, 0, 0},
         true,
         3,
         3,
         5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        TDisplay2007 tray;
        ReadTrayFromXML(XmlElement(c.xml), tray, form);
        EXPECT_EQ(tray.Bounds(), c.bounds);
        EXPECT_EQ(tray.ShowQty, c.showQty);
        EXPECT_EQ(tray.QtyPadWidth, c.padWidth);
        EXPECT_EQ(tray.QtyPadHeight, 3);
        EXPECT_EQ(tray.DefaultVisibility, c.visibility);
        EXPECT_EQ(tray.PlateRows, c.rows);
        EXPECT_EQ(tray.QtyBorderColor, Yellow);
        EXPECT_EQ(tray.QtyBackgroundColor, 0x808080);
    }
    // Restored only after every case, since no case stops the test early.
    DefaultVisibility = savedDefault;
}

TEST_F(TrayTest, TheFontAndBadgeColoursChangeOnlyWhenGiven) {
    TDisplay2007 tray;
    const TControlBounds form;
    EXPECT_EQ(tray.PlateFont(), (TCanvasFont{"", TCanvasFont::DefaultSize, Yellow, {}}));

    // A Font element sets the plate font, and Qty's BrdColor and BgrColor set the badge's border
    // and fill.
    ReadTrayFromXML(XmlElement(R"(<Tray><Font Name="Arial" Size="12" Bold="1" Color="0,255,0"/>
                                     <Qty BrdColor="255,0,0" BgrColor="0,0,255"/></Tray>)"),
                    tray, form);
    EXPECT_EQ(tray.PlateFont(), (TCanvasFont{"Arial", 12, Green, {fsBold}}));
    EXPECT_EQ(tray.QtyBorderColor, Red);
    EXPECT_EQ(tray.QtyBackgroundColor, Blue);

    // A second Font element resets the name to empty, an unreadable size to 8 and "true" to not
    // bold, yet keeps green as no Color is given. An empty BrdColor keeps red.
    ReadTrayFromXML(XmlElement(R"(<Tray><Font Size="x" Bold="true"/><Qty BrdColor=""/></Tray>)"),
                    tray, form);
    EXPECT_EQ(tray.PlateFont(), (TCanvasFont{"", 8, Green, {}}));
    EXPECT_EQ(tray.QtyBorderColor, Red);
}

// Famillies() lists family, line count and column index, or -1 without a column, for lines on the
// tray. With a tray default of 0, visibilities 0, 1 and 4 are on the tray and 2 and 3 are not. The
// other rows pair a line value with another tray default.
TEST_F(TrayTest, TheTraysVisibilityRuleIsTheReverseOfTheList) {
    const struct {
        std::int32_t visibility;
        std::int32_t trayDefault;
        bool onTray;
    } cases[] = {
        {0, 0, true},  {1, 0, true},  {2, 0, false},  {3, 0, false}, {4, 0, true},
        {-1, 1, true}, {9, 2, false}, {16, 3, false}, {5, 7, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.visibility) + " with default " +
                     std::to_string(c.trayDefault));
        // Visibility is read per render from the tray's DefaultVisibility field.
        FTray.DefaultVisibility = c.trayDefault;
        Render({Line("a.bmp", 7, 1, c.visibility)});
        const std::vector<TTrayFamily> expected =
            c.onTray ? std::vector<TTrayFamily>{{7, 1, -1}} : std::vector<TTrayFamily>{};
        EXPECT_EQ(FTray.Famillies(), expected);
    }
}

TEST_F(TrayTest, FamiliesAreCountedInOrderAndPlacedByTheirWrittenNumber) {
    // Open compares families by value, but a line finds its column only through the text as
    // written. "012" and " 14" match no line, so families 12 and 14 get -1, while 30 lands in
    // column 2 and -2 in column 3.
    Columns({"012, 14", "3", "5,30", "-2"});
    EXPECT_EQ(FTray.Open(), 0);
    Render({Line("a.bmp", 30), Line("a.bmp", 12), Line("a.bmp", 14), Line("a.bmp", 30),
            Line("a.bmp", 3), Line("a.bmp", -2), Line("a.bmp", 99)});
    // Sorted by family, counting lines: family 30 appears twice.
    EXPECT_EQ(FTray.Famillies(),
              (std::vector<TTrayFamily>{
                  {-2, 1, 3}, {3, 1, 1}, {12, 1, -1}, {14, 1, -1}, {30, 2, 2}, {99, 1, -1}}));
}

// PlateRect is the share of the tray used for plates. Row 0 is at the bottom and row 4 at the top.
// Without the badge, QtyPadWidth is no longer taken off the plate, so plates grow by about 3
// pixels. rmSuggestionCenter confines the plates to the right part of the tray.
TEST_F(TrayTest, PlatesAreSquaresSpreadOverTheArea) {
    EXPECT_EQ(FTray.PlateRect(), (TRealRect{0, 0, 1, 1}));
    EXPECT_EQ(Plate(0, 0), (TRect{37, 241, 91, 295}));
    EXPECT_EQ(Plate(1, 2), (TRect{128, 123, 182, 177}));
    EXPECT_EQ(Plate(3, 4), (TRect{309, 5, 363, 59}));

    FTray.ShowQty = false;
    EXPECT_EQ(Plate(0, 0), (TRect{34, 240, 91, 298}));
    EXPECT_EQ(Plate(3, 4), (TRect{309, 2, 366, 60}));

    FTray.ShowQty = true;
    FTray.SetRenderMode(rmSuggestionCenter);
    EXPECT_EQ(FTray.PlateRect(), (TRealRect{0.34, 0.01, 0.99, 0.99}));
    EXPECT_EQ(Plate(0, 0), (TRect{146, 239, 199, 292}));
    EXPECT_EQ(Plate(3, 4), (TRect{333, 8, 386, 61}));
    FTray.SetRenderMode(rmImagesOnly);
    EXPECT_EQ(FTray.PlateRect(), (TRealRect{0, 0, 1, 1}));
}

// The layout's plate formula, summed as it is written, against the tray over many sizes: a
// sum in another order puts some edges one pixel off.
TEST_F(TrayTest, PlateEdgesFollowTheLayoutFormulaOverManySizes) {
    // The expected edges repeat the layout's arithmetic. For the fixture's 400 by 300 tray with 5
    // rows and a pad of 3: w1 = 95.29, h1 = 57.07 and s = 54.07. Then gx = 36.75 and gy = 4.94, so
    // plate (0, 0) runs from 36.75 to 90.81 across and from 240.99 to 295.06 down: {37, 241, 91,
    // 295}.
    const auto near = [](double value) { return static_cast<int>(std::nearbyint(value)); };
    std::size_t compared = 0;
    for (int rows = 1; rows <= 7; ++rows) {
        FTray.PlateRows = rows;
        for (int width = 40; width <= 1200; width += 6) {
            for (int height = 40; height <= 1200; height += 6) {
                FTray.SetBounds({0, 0, width, height});
                const double aw = 1.0 * width;
                const double ah = 1.0 * height;
                const double w0 = (aw - 4) / 4;
                const double h0 = (ah - 4) / rows;
                const double gx0 = 0.03 * w0;
                const double gy0 = 0.03 * h0;
                const double w1 = (aw - 4 - (4 + 1) * gx0) / 4;
                const double h1 = (ah - 4 - (rows + 1) * gy0) / rows;
                const double s = (w1 < h1 ? w1 : h1) - FTray.QtyPadWidth;
                // No room for a plate; the negated test also skips a NaN.
                if (!(s > 0))
                    continue;
                const double gx = (aw - 4 * s) / (4 + 1);
                const double gy = (ah - rows * s) / (rows + 1);
                const int x0 = near(width * 0.0);
                // The origin is the tray's bottom-left corner, so rows are counted upwards from y
                // = height.
                const int y0 = near(height * 1.0);
                for (int c = 0; c < 4; ++c) {
                    for (int r = 0; r < rows; ++r) {
                        const TRect expected{near(x0 + (c + 1) * gx + c * s),
                                             near(y0 - ((r + 1) * gy + (r + 1) * s)),
                                             near(x0 + (c + 1) * gx + (c + 1) * s),
                                             near(y0 - ((r + 1) * gy + r * s))};
                        const std::optional<TRect> plate = FTray.PlateBounds(c, r);
                        ASSERT_TRUE(plate.has_value());
                        ASSERT_EQ(*plate, expected) << width << "x" << height << " rows " << rows
                                                    << " plate " << c << "," << r;
                        ++compared;
                    }
                }
            }
        }
    }
    // Guards against the loop passing by skipping nearly every size.
    EXPECT_GT(compared, 500'000u);
}

// With zero or negative rows, a 12-pixel width or a zero height, no plate fits. The families are
// still counted and the grey buffer still covers exactly the tray's place. A zero height copies
// nothing.
TEST_F(TrayTest, WithoutRoomForAPlateTheBufferIsStillFilledAndCopied) {
    Picture("a.bmp", HalfWhite(Red), "BMP");
    const struct {
        std::int32_t rows;
        TControlBounds bounds;
    } cases[] = {
        {0, {10, 20, 400, 300}},
        {-3, {10, 20, 400, 300}},
        {5, {10, 20, 12, 300}},
        {5, {10, 20, 400, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows, " + std::to_string(c.bounds.Width) + "x" +
                     std::to_string(c.bounds.Height));
        FCanvas.FillRect(FCanvas.ClientRect(), clBlack);
        FTray.PlateRows = c.rows;
        FTray.SetBounds(c.bounds);
        EXPECT_FALSE(FTray.PlateBounds(0, 0).has_value());
        Render({Line("a.bmp", 1), Line("a.bmp", 1, 2)});
        // Two lines of family 1, one of quantity 2, count as 2, so lines are counted, not
        // quantities.
        EXPECT_EQ(FTray.Famillies(), (std::vector<TTrayFamily>{{1, 2, -1}}));
        const TRect expected{10, 20, 10 + c.bounds.Width, 20 + c.bounds.Height};
        EXPECT_EQ(drawing_test::InkBounds(FCanvas, clBlack),
                  expected.Height() > 0 ? expected : TRect{});
    }
}

// RenderOrder works while the tray is disabled, leaves it in dsOrdering and unlocked, and copies
// the 400 by 300 buffer to (10, 20) on the canvas.
TEST_F(TrayTest, ARenderIgnoresEnabledAndCopiesTheBufferToTheTraysPlace) {
    Picture("a.bmp", HalfWhite(Red), "BMP");
    Columns({"1", "2", "3", "4"});
    EXPECT_FALSE(FTray.Enabled());
    EXPECT_EQ(FTray.State(), dsIdle);

    Render({Line("a.bmp", 1)});
    EXPECT_EQ(FTray.State(), dsOrdering);
    EXPECT_FALSE(FTray.Locked());
    EXPECT_FALSE(FTray.AlreadyPainting());
    EXPECT_EQ(FTray.BackBuffer().Width(), 400);
    EXPECT_EQ(FTray.BackBuffer().Height(), 300);
    EXPECT_EQ(RightOf(0, 0), Red);
    const TRect plate = Plate(0, 0);
    EXPECT_EQ(FCanvas.Pixel(10 + plate.Right - 5, 20 + plate.Top + 10), Red);
    EXPECT_EQ(FCanvas.Pixel(10, 20), Grey);
    EXPECT_EQ(FCanvas.Pixel(9, 20), clBlack);
    EXPECT_EQ(FCanvas.Pixel(410, 319), clBlack);
    EXPECT_EQ(FCanvas.Pixel(409, 319), Grey);

    const std::vector<TPelkItem> lines{Line("a.bmp", 2)};
    // A second render replaces the lines, with family 2 in column 1, and keeps the amount.
    FTray.RenderOrder(nullptr, lines, "12.50");
    EXPECT_EQ(FTray.Amount(), "12.50");
    EXPECT_EQ(FTray.PelkItems().size(), 1u);
    EXPECT_EQ(RightOf(1, 0), Red);

    // Outside a render only the back buffer is repainted.
    FTray.SetBackgroundColor(Blue);
    EXPECT_EQ(FTray.BackBuffer().Pixel(0, 0), Blue);
    EXPECT_EQ(RightOf(1, 0), Red);
    EXPECT_EQ(FCanvas.Pixel(10, 20), Grey);
    FTray.SetBackgroundPlateColor(Green);
    EXPECT_EQ(FTray.BackgroundPlateColor(), Green);
    EXPECT_EQ(FTray.BackBuffer().Pixel(0, 0), Blue);

    const TRect second = Plate(1, 0);
    // Without an external canvas the render still redraws the buffer, but the canvas keeps the old
    // red plate.
    FTray.ExternalCanvas2Draw = nullptr;
    Render({});
    EXPECT_EQ(RightOf(1, 0), Blue);
    EXPECT_EQ(FCanvas.Pixel(10 + second.Right - 5, 20 + second.Top + 10), Red);
}

// Five family 1 lines exactly fill column 0, so the tray stays in column mode: family 9 has no
// column and is not drawn. A sixth family 1 line overflows, and the whole order is laid out in
// family order: red in column 0 and at (1, 0), then blue and green above it.
TEST_F(TrayTest, AFullColumnStaysInColumnModeAndOneMoreLineOverflowsTheWholeOrder) {
    Picture("red.bmp", HalfWhite(Red), "BMP");
    Picture("blue.bmp", HalfWhite(Blue), "BMP");
    Picture("green.bmp", HalfWhite(Green), "BMP");
    Columns({"1", "2", "3", "4"});
    ASSERT_EQ(FTray.Open(), 0);

    std::vector<TPelkItem> lines{Line("blue.bmp", 2), Line("green.bmp", 9)};
    for (int i = 0; i < 5; ++i)
        lines.push_back(Line("red.bmp", 1));
    Render(lines);
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(RightOf(0, row), Red);
    }
    EXPECT_EQ(RightOf(1, 0), Blue);
    EXPECT_EQ(RightOf(1, 1), Grey);
    EXPECT_EQ(RightOf(2, 0), Grey);

    // Family order now, and every line at its index, the one of no column too.
    lines.push_back(Line("red.bmp", 1));
    Render(lines);
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(RightOf(0, row), Red);
    }
    EXPECT_EQ(RightOf(1, 0), Red);
    EXPECT_EQ(RightOf(1, 1), Blue);
    EXPECT_EQ(RightOf(1, 2), Green);
    EXPECT_EQ(RightOf(1, 3), Grey);
}

TEST_F(TrayTest, OverflowSwapsTheLinesOnTheTrayIntoFamilyOrderWithoutKeepingTies) {
    // With one row, two family 2 lines already overflow.
    Columns({"1,2", "", "", ""});
    // The reorder swaps each on-tray position with every later line of a lower family. For the
    // ties case: ids 0 and 1 are family 2 and id 2 is family 1, so position 0 swaps with position
    // 2. The order becomes 2, 1, 0, and the tied lines end up reversed. A visibility 2 line keeps
    // its position.
    FTray.PlateRows = 1;
    const struct {
        const char* name;
        std::vector<TPelkItem> lines;
        // The lines' first positions, in their new order.
        std::vector<std::int32_t> order;
    } cases[] = {
        {"ties", {Line("", 2), Line("", 2), Line("", 1)}, {2, 1, 0}},
        {"a line off the tray keeps its place",
         {Line("", 2), Line("", 0, 1, 2), Line("", 2), Line("", 1)},
         {3, 1, 2, 0}},
        {"a descending order",
         {Line("", 5), Line("", 4), Line("", 3), Line("", 2), Line("", 1)},
         {4, 3, 2, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TPelkItem> lines = c.lines;
        for (std::size_t position = 0; position < lines.size(); ++position)
            lines[position].PELKID = static_cast<std::int32_t>(position);
        Render(lines);
        EXPECT_EQ(Ids(), c.order);
    }
}

// 4 columns of 5 rows make 20 plates. The 20 red lines fill them, and none of the 10 blue lines
// beyond may show anywhere.
TEST_F(TrayTest, OverflowDrawsNoMoreLinesThanThereArePlates) {
    Picture("red.bmp", HalfWhite(Red), "BMP");
    Picture("blue.bmp", HalfWhite(Blue), "BMP");
    Columns({"1", "2", "3", "4"});
    std::vector<TPelkItem> lines(20, Line("red.bmp", 1));
    for (int i = 0; i < 10; ++i)
        lines.push_back(Line("blue.bmp", 1));
    Render(lines);
    EXPECT_EQ(RightOf(3, 4), Red);
    for (int y = 0; y < FTray.BackBuffer().Height(); ++y) {
        for (int x = 0; x < FTray.BackBuffer().Width(); ++x)
            ASSERT_NE(FTray.BackBuffer().Pixel(x, y), Blue) << x << "," << y;
    }
}

TEST_F(TrayTest, ALineOffTheTrayIsDrawnInOverflowModeOnly) {
    Picture("red.bmp", HalfWhite(Red), "BMP");
    Picture("blue.bmp", HalfWhite(Blue), "BMP");
    Columns({"1", "2", "3", "4"});
    FTray.PlateRows = 2;
    // In column mode the visibility 2 line is not drawn, so red takes row 0.
    Render({Line("blue.bmp", 1, 1, 2), Line("red.bmp", 1)});
    EXPECT_EQ(RightOf(0, 0), Red);
    EXPECT_EQ(RightOf(0, 1), Grey);

    // Three family 1 lines overflow two rows. The off-tray line is then drawn at its own position
    // 0, and the red ones follow.
    Render({Line("blue.bmp", 1, 1, 2), Line("red.bmp", 1), Line("red.bmp", 1), Line("red.bmp", 1)});
    EXPECT_EQ(RightOf(0, 0), Blue);
    EXPECT_EQ(RightOf(0, 1), Red);
    EXPECT_EQ(RightOf(1, 0), Red);
    EXPECT_EQ(RightOf(1, 1), Red);
}

TEST_F(TrayTest, TheBadgeStandsOutOfThePictureOnlyAboveQuantityOne) {
    Picture("red.bmp", HalfWhite(Red), "BMP");
    Columns({"1", "2", "3", "4"});
    TCanvasFont font = FTray.PlateFont();
    font.Color = Green;
    FTray.SetPlateFont(font);
    const TRect plate = Plate(0, 0);
    TDisplayCanvas measure(1, 1);
    measure.SetFont(font);
    // The badge stands 3 pixels out from the plate's top-left corner. It is as wide as "88" plus 6
    // and as high as a digit plus 6.
    const TRect badge{plate.Left - 3, plate.Top - 3,
                      plate.Left - 3 + measure.TextExtent("88").Width + 6,
                      plate.Top - 3 + measure.TextExtent("8").Height + 6};

    // Counts pixels inside the badge's one-pixel border that are close to the colour.
    const auto ink = [this, &badge](TColor color) {
        int count = 0;
        for (int y = badge.Top + 1; y < badge.Bottom - 1; ++y) {
            for (int x = badge.Left + 1; x < badge.Right - 1; ++x)
                count += CloseTo(FTray.BackBuffer().Pixel(x, y), color) ? 1 : 0;
        }
        return count;
    };

    // Quantity 1: no badge, so the corner stays grey and no badge fill shows.
    Render({Line("red.bmp", 1, 1)});
    EXPECT_EQ(FTray.BackBuffer().Pixel(badge.Left, badge.Top), Grey);
    EXPECT_EQ(ink(0x808080), 0);

    Render({Line("red.bmp", 1, 2)});
    // Quantity 2: a yellow border, the QtyBackgroundColor fill inside it, and the digit in the
    // plate font's green.
    EXPECT_EQ(FTray.BackBuffer().Pixel(badge.Left, badge.Top), Yellow);
    EXPECT_EQ(FTray.BackBuffer().Pixel(badge.Right - 1, badge.Bottom - 1), Yellow);
    EXPECT_EQ(FTray.BackBuffer().Pixel(badge.Right, badge.Bottom), Grey);
    EXPECT_EQ(FTray.BackBuffer().Pixel(badge.Left + 1, badge.Top + 1), 0x808080);
    EXPECT_GT(ink(0x808080), 0);
    EXPECT_GT(ink(Green), 0);

    // Without the badge the plate grows, and nothing is drawn at its outside corner.
    FTray.ShowQty = false;
    Render({Line("red.bmp", 1, 2)});
    const TRect wider = Plate(0, 0);
    EXPECT_EQ(FTray.BackBuffer().Pixel(wider.Left - 3, wider.Top - 3), Grey);
}

// Pictures are decoded by their names, whatever their content; the colour key follows the
// line's picture name, whichever file was loaded.
TEST_F(TrayTest, PicturesAreDecodedByTheirNamesAndKeyedByTheLinesName) {
    Picture("default.jpg", HalfWhite(Blue), "JPEG");
    Picture("opaque.jpg", HalfWhite(Red), "JPEG");
    Picture("keyed.bmp", HalfWhite(Red), "BMP");
    Picture("other.png", HalfWhite(Red), "PNG");
    Picture("other.jpeg", HalfWhite(Red), "JPEG");
    Picture("bitmap.jpg", HalfWhite(Red), "BMP");
    Picture("Mixed.JPG", HalfWhite(Red), "JPEG");
    const struct {
        const char* image;
        TColor right;
        // The white half drawn, or keyed out to show the background.
        bool whiteShown;
    } cases[] = {
        {"opaque.jpg", Red, true},  {"Mixed.JPG", Red, true},    {"keyed.bmp", Red, false},
        {"other.png", Blue, false}, {"other.jpeg", Blue, false}, {"x.png", Blue, false},
        {"bitmap.jpg", Blue, true},
    };
    Columns({"1", "2", "3", "4"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        Render({Line(c.image, 1)});
        EXPECT_TRUE(CloseTo(RightOf(0, 0), c.right)) << std::hex << RightOf(0, 0);
        if (c.whiteShown) {
            EXPECT_TRUE(CloseTo(LeftOf(0, 0), clWhite)) << std::hex << LeftOf(0, 0);
        } else {
            EXPECT_EQ(LeftOf(0, 0), Grey);
        }
    }
}

// Only a default picture named as JPEG or bitmap, in any case, is decoded. Otherwise, or if it is
// missing, the plate stays grey. broken.bmp holds PNG data, so it fails to decode, yet red still
// goes to row 1.
TEST_F(TrayTest, TheDefaultPictureIsDecodedOnlyWhenItsNameSaysJpegOrBitmap) {
    Picture("default.bmp", HalfWhite(Blue), "BMP");
    Picture("default.png", HalfWhite(Blue), "PNG");
    Picture("red.bmp", HalfWhite(Red), "BMP");
    Picture("broken.bmp", HalfWhite(Red), "PNG");
    Columns({"1", "2", "3", "4"});
    const struct {
        const char* defaultImage;
        TColor first;
    } cases[] = {
        {"default.bmp", Blue},
        {"DEFAULT.BMP", Blue},
        {"default.png", Grey},
        {"missing.jpg", Grey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.defaultImage);
        FTray.DefaultImage = c.defaultImage;
        // A line without a picture still takes its row.
        Render({Line("broken.bmp", 1), Line("red.bmp", 1)});
        EXPECT_EQ(RightOf(0, 0), c.first);
        EXPECT_EQ(RightOf(0, 1), Red);
    }
}

TEST_F(TrayTest, PicturesAreFittedKeepingTheirProportionsAndCentred) {
    QImage wide(80, 20, QImage::Format_RGB32);
    wide.fill(ToQRgb(Red));
    Picture("wide.jpg", wide, "JPEG");
    QImage tall(3, 12, QImage::Format_RGB32);
    tall.fill(ToQRgb(Blue));
    Picture("tall.bmp", tall, "BMP");
    Columns({"1", "2", "3", "4"});
    FTray.SetBackgroundColor(clBlack);
    // wide.jpg, 80 by 20, fitted to a 54 plate becomes 54 by 13.5, rounded to 14, and is centred
    // (54 - 14) / 2 = 20 below the plate top. tall.jpg was never written and no default exists, so
    // only the wide picture leaves ink.
    Render({Line("wide.jpg", 1), Line("tall.jpg", 2)});
    const TRect plate = Plate(0, 0);
    ASSERT_EQ(plate.Width(), 54);
    ASSERT_EQ(plate.Height(), 54);
    EXPECT_EQ(FTray.OutBmp().Width(), 54);
    EXPECT_EQ(FTray.OutBmp().Height(), 14);
    const TRect wideInk = drawing_test::InkBounds(FTray.BackBuffer(), clBlack);
    EXPECT_EQ(wideInk.Left, plate.Left);
    EXPECT_EQ(wideInk.Top, plate.Top + 20);
    EXPECT_EQ(wideInk.Bottom, plate.Top + 34);

    // A name without ".jpg" keys the picture on its top-left colour: all of it.
    Render({Line("tall.bmp", 1)});
    EXPECT_EQ(FTray.OutBmp().Width(), 14);
    EXPECT_EQ(FTray.OutBmp().Height(), 54);
    EXPECT_EQ(drawing_test::InkBounds(FTray.BackBuffer(), clBlack), TRect{});
}

// The bundled sample skin's tray must open and draw plates from the bundled pictures. A plate
// counts as drawn when more than a tenth of its pixels differ from grey.
TEST_F(TrayTest, TheSampleSkinsTrayDrawsTheSamplePictures) {
    TXmlDocument skin = MyCoDOMDocument::Create();
    ASSERT_TRUE(skin.Load(PELK_SAMPLES_DIR "/skins/skin_100/config.xml"));
    const TXmlNode objects =
        FindChildNode(FindChildNode(skin.DocumentElement(), "Display"), "Objects");
    TDisplay2007 tray;
    ReadTrayFromXML(FindChildNode(objects, "Tray"), tray, {0, 0, 1920, 1080});
    EXPECT_EQ(tray.LastErrorMessage(), "Display succesfuly opened");
    EXPECT_EQ(tray.Bounds(), (TControlBounds{940, 116, 560, 760}));
    EXPECT_EQ(tray.DefaultVisibility, 1);
    tray.ItemsPath = PELK_SAMPLES_DIR "/graphics/items/";
    tray.SetBackgroundColor(Grey);

    // The salad's PNG picture gives way to the default one; the pictures that are not JPEG lose
    // their background to the colour key.
    const std::vector<TPelkItem> lines{Line("burger.jpg", 2, 2), Line("chicken_strips.bmp", 2),
                                       Line("salad.png", 3)};
    tray.RenderOrder(nullptr, lines, "");
    const auto drawn = [&tray](int column, int row) {
        const TRect plate = tray.PlateBounds(column, row).value_or(TRect{});
        int pixels = 0;
        for (int y = plate.Top; y < plate.Bottom; ++y) {
            for (int x = plate.Left; x < plate.Right; ++x)
                pixels += tray.BackBuffer().Pixel(x, y) != Grey ? 1 : 0;
        }
        return pixels * 10 > plate.Width() * plate.Height();
    };
    EXPECT_TRUE(drawn(0, 0));
    EXPECT_TRUE(drawn(0, 1));
    EXPECT_TRUE(drawn(1, 0));
    EXPECT_FALSE(drawn(1, 1));
    EXPECT_FALSE(drawn(2, 0));
}

}  // namespace

namespace {

// A cached picture is reused while the file's size and write time, the plate size and the
// background colour stay the same. repaint writes a same-size BMP and restores the given write
// time, so the file can look unchanged.
TEST_F(TrayTest, APictureIsDecodedOncePerPlateSizeUntilItsFileChanges) {
    namespace fs = std::filesystem;
    // Bitmaps of one size have files of one size.
    Picture("item.bmp", HalfWhite(Red), "BMP");
    const std::string file = FRoot / "graphics/items/item.bmp";
    const auto time = fs::last_write_time(file);
    const auto repaint = [&](TColor color, fs::file_time_type writeTime) {
        Picture("item.bmp", HalfWhite(color), "BMP");
        fs::last_write_time(file, writeTime);
    };
    Columns({"1", "2", "3", "4"});
    Render({Line("item.bmp", 1)});
    ASSERT_EQ(RightOf(0, 0), Red);

    // Blue under the same size and time: the red picture in memory is drawn.
    repaint(Blue, time);
    Render({Line("item.bmp", 1)});
    EXPECT_EQ(RightOf(0, 0), Red);

    // Another plate size decodes it again.
    FTray.SetBounds({10, 20, 400, 280});
    Render({Line("item.bmp", 1)});
    EXPECT_EQ(RightOf(0, 0), Blue);

    // So do a new time, a cleared cache and a new background colour.
    repaint(Red, time + std::chrono::seconds(1));
    Render({Line("item.bmp", 1)});
    EXPECT_EQ(RightOf(0, 0), Red);
    // Same size and time as the red one just decoded, so red is drawn from the cache.
    repaint(Blue, time + std::chrono::seconds(1));
    Render({Line("item.bmp", 1)});
    EXPECT_EQ(RightOf(0, 0), Red);
    FTray.ClearPictureCache();
    Render({Line("item.bmp", 1)});
    EXPECT_EQ(RightOf(0, 0), Blue);
    // Red under the same time, but a new background colour forces a decode.
    repaint(Red, time + std::chrono::seconds(1));
    FTray.SetBackgroundColor(clBlack);
    Render({Line("item.bmp", 1)});
    EXPECT_EQ(RightOf(0, 0), Red);

    // Gone: the default picture stands in.
    fs::remove(file);
    Picture("default.jpg", HalfWhite(Green), "BMP");
    FTray.DefaultImage = "default.bmp";
    fs::rename(FRoot / "graphics/items/default.jpg", FRoot / "graphics/items/default.bmp");
    Render({Line("item.bmp", 1)});
    EXPECT_EQ(RightOf(0, 0), Green);
}

// A file that does not decode gives the default picture on each render. Once a real JPEG with a
// newer time replaces it, the file is decoded again.
TEST_F(TrayTest, AFileThatDoesNotDecodeFallsBackToTheDefaultUntilItIsRepaired) {
    namespace fs = std::filesystem;
    QImage green(40, 40, QImage::Format_RGB32);
    green.fill(ToQRgb(Green));
    Picture("default.jpg", green, "JPEG");
    FRoot.WriteFile("graphics/items/item.jpg", "no JPEG at all");
    Columns({"1", "2", "3", "4"});
    for (int paint = 0; paint < 2; ++paint) {
        Render({Line("item.jpg", 1)});
        EXPECT_TRUE(CloseTo(RightOf(0, 0), Green)) << paint;
    }

    QImage red = green;
    red.fill(ToQRgb(Red));
    Picture("item.jpg", red, "JPEG");
    const std::string file = FRoot / "graphics/items/item.jpg";
    // Moves the time past the broken file's, so the rewrite cannot look unchanged.
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(1));
    Render({Line("item.jpg", 1)});
    EXPECT_TRUE(CloseTo(RightOf(0, 0), Red));
}

}  // namespace

namespace {

// The whole reorder that the overflow layout did before it reordered only the drawn positions.
void ReferenceOrderByFamily(std::vector<TPelkItem>& items) {
    const auto onTray = [](const TPelkItem& item) {
        return item.Visibility == 0 || item.Visibility == 1;
    };
    for (std::size_t i = 0; i + 1 < items.size(); ++i) {
        if (!onTray(items[i]))
            continue;
        for (std::size_t j = i + 1; j < items.size(); ++j) {
            if (onTray(items[j]) && items[j].Family < items[i].Family)
                std::swap(items[i], items[j]);
        }
    }
}

// Every frame renders the order again. With the program's heap setting, a list of lines larger than
// a block that gets pages of its own is rendered again without fresh pages, and an order of as
// many other lines still replaces every line.
TEST_F(TrayTest, RenderingALargeOrderAgainFaultsInNoFreshPagesAndTakesEveryNewLine) {
    LimitHeapRetention();
    // The list of lines takes twice OwnPagesFrom bytes.
    const std::size_t count = 2 * OwnPagesFrom / sizeof(TPelkItem);
    const auto order = [count](std::int32_t firstId) {
        std::vector<TPelkItem> lines(count, Line("", 1));
        for (std::size_t index = 0; index < count; ++index)
            lines[index].PELKID = firstId + static_cast<std::int32_t>(index);
        return lines;
    };
    const std::vector<TPelkItem> first = order(0);
    constexpr int Renders = 20;
    Render(first);
    // The first render is left out of the count, so only the repeats are measured.
    const long before = pelk_test::MinorFaultsOfThisThread();
    for (int i = 0; i < Renders; ++i)
        Render(first);
    const long faults = pelk_test::MinorFaultsOfThisThread() - before;
    const long listPages = static_cast<long>(count * sizeof(TPelkItem)) / sysconf(_SC_PAGESIZE);
    // If each render needed fresh pages for its list, it would fault about listPages pages; the 20
    // repeats together must stay below that.
    EXPECT_LT(faults, listPages) << faults << " pages faulted in over " << Renders << " renders";

    // Ids start at 100000, so no line of the second order shares an id with the first, and every
    // position must hold the new line.
    const std::vector<TPelkItem> second = order(100000);
    Render(second);
    std::vector<std::int32_t> expected;
    for (const TPelkItem& line : second)
        expected.push_back(line.PELKID);
    EXPECT_EQ(Ids(), expected);
}

TEST_F(TrayTest, OverflowDrawsThePlatesOfTheWholeReorderAlsoAfterARepaint) {
    // Families 1 and 2 share the first column, 5 has none; visibility 2 is off the tray.
    Columns({"1,2", "3", "4", "6"});
    ASSERT_EQ(FTray.Open(), 0);
    // A fixed seed makes every run draw the same rounds.
    std::mt19937 random(4407);
    const auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        FTray.PlateRows = pick(1, 3);
        std::vector<TPelkItem> lines(static_cast<std::size_t>(pick(0, 200)));
        std::array<int, 3> perColumn{};
        for (std::size_t index = 0; index < lines.size(); ++index) {
            // One line in six on average gets visibility 2; the rest get 0 or 1.
            lines[index] = Line("", pick(1, 5), 1, pick(0, 5) == 0 ? 2 : pick(0, 1));
            lines[index].PELKID = static_cast<std::int32_t>(index);
            const int family = lines[index].Family;
            if (lines[index].Visibility != 2 && family < 5)
                ++perColumn[family <= 2 ? 0 : family - 2];
        }
        // Overflow happens when any column holds more on-tray lines than there are rows. Only then
        // is the expected order reordered.
        const bool overflows =
            std::ranges::any_of(perColumn, [&](int count) { return count > FTray.PlateRows; });
        std::vector<TPelkItem> expected = lines;
        if (overflows)
            ReferenceOrderByFamily(expected);
        // Only the positions that get a plate are compared: at most 4 columns times the rows.
        const std::size_t drawn = std::min<std::size_t>(lines.size(), 4 * FTray.PlateRows);
        const auto drawnIds = [&](const std::vector<TPelkItem>& items) {
            std::vector<std::int32_t> ids;
            for (std::size_t index = 0; index < drawn; ++index)
                ids.push_back(items[index].PELKID);
            return ids;
        };

        Render(lines);
        EXPECT_EQ(drawnIds(FTray.PelkItems()), drawnIds(expected));
        // The repaint reorders the already reordered lines again, so the reference is applied once
        // more before comparing.
        FTray.SetBackgroundColor(round % 2 == 0 ? Yellow : Grey);
        if (overflows)
            ReferenceOrderByFamily(expected);
        EXPECT_EQ(drawnIds(FTray.PelkItems()), drawnIds(expected)) << "after a repaint";
        // Stops at the first failing round, so one fault does not flood the output.
        if (HasFailure())
            return;
    }
}

}  // namespace

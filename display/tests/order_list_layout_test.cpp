/*
 * Tests the order list layout: reading OrderList settings from XML with their defaults and range
 * checks, the ShrinkToFit and LinesThatFit pitch arithmetic, and whole list drawings through the
 * OrderScreenTest fixture. The drawing tests cover shrinking, logging of labels that fail, the
 * columns of each kind of line, visibility filtering, highlight fonts, the name width limit,
 * templates and translation. ListScreen builds the definition most drawing tests share. Its
 * quantity, name and price columns all start at Y 20, so rows differ only by the pitch the layout
 * picks.
 */
#include "order_list_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "order_screen_fixture.h"
#include "xml_element.h"
#include "xml_helpers.h"

// Defined outside the anonymous namespace so that gtest's printer finds it through TListPitch when
// a pitch comparison fails.
void PrintTo(const TListPitch& pitch, std::ostream* out) {
    *out << "{size " << pitch.Size << ", spacing " << pitch.Spacing << "}";
}

namespace {

using order_screen_test::CanvasHeight;
using order_screen_test::CanvasWidth;
using order_screen_test::Grill;
using order_screen_test::Item;
using order_screen_test::OrderScreenTest;
using order_screen_test::SideItem;
using pelk_test::XmlElement;

TEST(OrderListSettingsTest, ValuesOutOfRangeCountAsTheirDefaults) {
    // An OrderList with no attributes gives every setting its default.
    const TOrderListSettings defaults = ReadOrderListSettings(XmlElement("<OrderList/>"));
    EXPECT_EQ(defaults.Text.NameField, nfNameLong);
    EXPECT_EQ(defaults.Text.Language, "");
    EXPECT_EQ(defaults.Text.AlignMode, amDecorationsBefore);
    EXPECT_EQ(defaults.Height, 200);
    EXPECT_EQ(defaults.Spacing, 12);
    EXPECT_EQ(defaults.ScaleFactor, 100);
    EXPECT_EQ(defaults.MinFont, 6);
    EXPECT_EQ(defaults.MinSpacing, 6);
    EXPECT_FALSE(defaults.ShowGrills);
    EXPECT_TRUE(defaults.ShowGrillsQty);
    EXPECT_FALSE(defaults.ShowGrillsPrice);
    EXPECT_EQ(defaults.MaxItemNameWidth, 0);
    EXPECT_FALSE(defaults.HidePriceIfZero);

    // Only 2 and 3 choose another name field; 0, out-of-range numbers and text all count as the
    // default nfNameLong.
    for (const char* value : {"0", "4", "-3", "x"}) {
        SCOPED_TRACE(value);
        const std::string xml = std::string("<OrderList NameField=\"") + value + "\"/>";
        EXPECT_EQ(ReadOrderListSettings(XmlElement(xml)).Text.NameField, nfNameLong);
    }
    // Attribute names match in any case.
    EXPECT_EQ(ReadOrderListSettings(XmlElement(R"(<OrderList namefield="2"/>)")).Text.NameField,
              nfNameDesc);
    EXPECT_EQ(ReadOrderListSettings(XmlElement(R"(<OrderList NameField="3"/>)")).Text.NameField,
              nfNameDT);

    // Flag values other than 0 or 1, and an AlignMode of 0, count as their defaults:
    // ShowGrills="2" stays off and ShowGrillsQty="5" stays on. The numbers are taken as given.
    const TOrderListSettings read = ReadOrderListSettings(XmlElement(
        R"(<OrderList LANG="RO" ShowGrills="2" AlignMode="0" ShowGrillsQty="5"
                      ShowGrillsPrice="2" HidePriceIfZero="2" height="90" SPACING="4"
                      ScaleFactor="80" MinFont="8" MinSpacing="2" MaxItemNameWidth="120"/>)"));
    EXPECT_EQ(read.Text.Language, "RO");
    EXPECT_FALSE(read.ShowGrills);
    EXPECT_EQ(read.Text.AlignMode, amDecorationsBefore);
    EXPECT_TRUE(read.ShowGrillsQty);
    EXPECT_FALSE(read.ShowGrillsPrice);
    EXPECT_FALSE(read.HidePriceIfZero);
    EXPECT_EQ(read.Height, 90);
    EXPECT_EQ(read.Spacing, 4);
    EXPECT_EQ(read.ScaleFactor, 80);
    EXPECT_EQ(read.MinFont, 8);
    EXPECT_EQ(read.MinSpacing, 2);
    EXPECT_EQ(read.MaxItemNameWidth, 120);

    // The accepted values that turn each flag to the other state; AlignMode 2 puts the decorations
    // after the text.
    const TOrderListSettings on = ReadOrderListSettings(XmlElement(
        R"(<OrderList ShowGrills="1" AlignMode="2" ShowGrillsQty="0" ShowGrillsPrice="1"
                      HidePriceIfZero="1"/>)"));
    EXPECT_TRUE(on.ShowGrills);
    EXPECT_EQ(on.Text.AlignMode, amDecorationsAfter);
    EXPECT_FALSE(on.ShowGrillsQty);
    EXPECT_TRUE(on.ShowGrillsPrice);
    EXPECT_TRUE(on.HidePriceIfZero);
}

// The expected values trace one rule. Each step scales the size and the spacing by ScaleFactor/100
// to the nearest integer and raises the spacing to at least MinSpacing. For example, {20, 12} at
// 90 goes through {18, 11}, {16, 10}, {14, 9} and {13, 8} to {12, 7}, where ten lines first fit in
// 200. Shrinking also stops after the step that takes the size below MinFont, or at a step that
// changes nothing. A factor of 100 or more never shrinks.
TEST(OrderListShrinkTest, ShrinksUntilTheLinesFitOrNothingChanges) {
    const struct {
        const char* name;
        TListPitch pitch;
        std::size_t lines;
        std::int32_t height, scaleFactor, minFont, minSpacing;
        TListPitch expected;
    } cases[] = {
        {"ten lines over five steps", {20, 12}, 10, 200, 90, 6, 6, {12, 7}},
        {"down to below the smallest font", {20, 12}, 3, 20, 50, 6, 6, {5, 6}},
        {"lines that fit stay", {20, 12}, 5, 149, 90, 6, 6, {20, 12}},
        {"a list exactly as high as the box shrinks", {20, 12}, 5, 148, 90, 6, 6, {18, 11}},
        {"a factor of 100 never shrinks", {20, 12}, 10, 20, 100, 6, 6, {20, 12}},
        {"nor one above 100", {20, 12}, 10, 20, 150, 6, 6, {20, 12}},
        {"a step that changes nothing ends the loop", {40, 12}, 10, 20, 99, 6, 6, {40, 12}},
        {"also with the spacing at its smallest", {40, 6}, 10, 20, 99, 6, 6, {40, 6}},
        {"a factor of 0 ends at size 0", {20, 12}, 10, 20, 0, -5, 6, {0, 6}},
        {"a negative factor ends at once", {20, 12}, 10, 20, -50, 6, 6, {-10, 6}},
        {"a large smallest font ends after one step", {20, 12}, 10, 20, 90, 30, 6, {18, 11}},
        {"no lines need no room", {20, 12}, 0, 0, 50, 6, 6, {20, 12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TOrderListSettings settings;
        settings.Height = c.height;
        settings.ScaleFactor = c.scaleFactor;
        settings.MinFont = c.minFont;
        settings.MinSpacing = c.minSpacing;
        EXPECT_EQ(ShrinkToFit(c.pitch, c.lines, settings), c.expected);
    }
}

// A line fits while its bottom, index times (size + spacing) plus size, is strictly below the
// height. For {5, 6} in 20, the bottoms are 5, 16 and 27, so 2 lines fit; a first line whose
// bottom is exactly 20 does not fit.
TEST(OrderListShrinkTest, LinesFitWhileTheirBottomIsAboveTheBoxHeight) {
    EXPECT_EQ(LinesThatFit({5, 6}, 20, 3), 2u);
    EXPECT_EQ(LinesThatFit({12, 7}, 200, 10), 10u);
    EXPECT_EQ(LinesThatFit({12, 7}, 200, 11), 10u);
    EXPECT_EQ(LinesThatFit({20, 12}, 20, 3), 0u);
    EXPECT_EQ(LinesThatFit({20, 12}, 21, 3), 1u);
    EXPECT_EQ(LinesThatFit({20, 12}, 200, 0), 0u);
}

// A screen definition with an order list whose font is white Arial 20 and whose columns start
// at Y 20: quantity at X 10, name at X 60, price right-aligned at X 470.
std::string ListScreen(std::string_view listAttributes, std::string_view priceAttributes = "",
                       std::string_view extraChildren = "") {
    // priceAttributes go into the ItemPrice tag, such as a Format, and extraChildren are added
    // after the three columns inside OrderList.
    return R"(<Objects><Font Name="Arial" Size="20" Color="255,255,255"/>)"
           "<OrderList " +
           std::string(listAttributes) +
           R"(><ItemQty><Point X="10" Y="20" Alignment="left"/></ItemQty>)"
           R"(<ItemName><Point X="60" Y="20" Alignment="left"/></ItemName>)"
           "<ItemPrice " +
           std::string(priceAttributes) +
           R"(><Point X="470" Y="20" Alignment="right"/></ItemPrice>)" +
           std::string(extraChildren) + "</OrderList></Objects>";
}

TEST_F(OrderScreenTest, TenLinesShrinkToFitAndAllAreDrawn) {
    std::vector<TPelkItem> lines;
    std::vector<std::string> expected;
    for (int i = 1; i <= 10; ++i) {
        lines.push_back(Item("Item " + std::to_string(i), i, "1.00", 100));
        // The shrunk pitch {12, 7} puts rows 19 pixels apart.
        const int y = 20 + (i - 1) * 19;
        expected.push_back(Label(std::to_string(i), 12, 10, y));
        expected.push_back(Label("Item " + std::to_string(i), 12, 60, y));
        expected.push_back(Label("1.00", 12, 470, y, "right"));
    }
    FEngine.SetOrder(lines);
    DrawOrderScreen(ListScreen(R"(Height="200" Spacing="12" ScaleFactor="90" lang="RO")"));

    ExpectCanvasAsLabels(FCanvas, expected);
    // The shrunk size stays for what is drawn next, highlight fonts included.
    EXPECT_EQ(FEngine.DefaultOrderFontDesc.Size, 12);
    EXPECT_EQ(FEngine.HighlightA.Size, 12);
    EXPECT_EQ(FEngine.HighlightB.Size, 12);
    EXPECT_EQ(FEngine.HighlightC.Size, 12);
    // The drawing engine records the list's scale settings and its language; the lower-case lang
    // attribute is read as well.
    EXPECT_EQ(FDrawing.scale_height, 200);
    EXPECT_EQ(FDrawing.scale_spacesize, 12);
    EXPECT_EQ(FDrawing.scale_factor, 90);
    EXPECT_EQ(FDrawing.scale_minfontsize, 6);
    EXPECT_EQ(FDrawing.scale_minspacesize, 6);
    EXPECT_EQ(FDrawing.language, "RO");
}

TEST_F(OrderScreenTest, ALineThatCannotBeDrawnIsLoggedAsALabelAndTheNextOnesAreTried) {
    FEngine.SetOrder({Item("One", 1, "1.00", 100), Item("Two", 2, "2.00", 200)});
    const TXmlNode definition = Definition(ListScreen(""));
    // Without a canvas, every label throws inside the drawing engine.
    FDrawing.Canvas = nullptr;
    DrawOrderList(FEngine, definition, FindChildNode(definition, "OrderList"));
    // Two lines with three columns each make six labels; each failure is logged and drawing goes
    // on with the next label.
    EXPECT_EQ(LogLines("Errors_"),
              std::vector<std::string>(
                  6, "ExceptionDisplayEngine on GD_ShowLabelFromNodeW: No canvas to draw on"));
}

TEST_F(OrderScreenTest, AListShrunkBelowTheSmallestFontIsDrawnAtItWithTheShrunkPitch) {
    FEngine.SetOrder(
        {Item("One", 1, "1.00", 100), Item("Two", 2, "2.00", 200), Item("Three", 3, "3.00", 300)});
    // The shrink goes down to {5, 6}, below MinFont 6, so the text is drawn at size 6 but the rows
    // keep the shrunk pitch of 11 (Y 20 and 31). Only two of the three lines fit in the height of
    // 20.
    DrawOrderScreen(ListScreen(R"(Height="20" Spacing="12" ScaleFactor="50" MinFont="6")"));

    ExpectCanvasAsLabels(FCanvas, {Label("1", 6, 10, 20), Label("One", 6, 60, 20),
                                   Label("1.00", 6, 470, 20, "right"), Label("2", 6, 10, 31),
                                   Label("Two", 6, 60, 31), Label("2.00", 6, 470, 31, "right")});
    EXPECT_EQ(FEngine.DefaultOrderFontDesc.Size, 6);
}

TEST_F(OrderScreenTest, AListThatCannotShrinkFurtherIsDrawnAsFarAsItFits) {
    FEngine.SetOrder({Item("One", 1, "1.00", 100), Item("Two", 2, "2.00", 200)});
    // At ScaleFactor 99 the step from size 40 rounds back to 40, so nothing shrinks. With the
    // default spacing of 12, the second line's bottom at 92 is past the height of 60, so only the
    // first line is drawn.
    DrawOrderScreen(R"(<Objects><Font Name="Arial" Size="40" Color="255,255,255"/>)"
                    R"(<OrderList Height="60" ScaleFactor="99">)"
                    R"(<ItemName><Point X="60" Y="30"/></ItemName></OrderList></Objects>)");

    ExpectCanvasAsLabels(FCanvas, {Label("One", 40, 60, 30)});
    EXPECT_EQ(FEngine.DefaultOrderFontDesc.Size, 40);
}

// The order of the column tests: a main line, its side item, two grills and a free main line.
std::vector<TPelkItem> OrderWithGrills() {
    // Quantity 2 with a promotion, so its name gains " 2P". Water costs 0.00, which exercises
    // HidePriceIfZero.
    TPelkItem burger = Item("Burger", 2, "5.00", 500);
    burger.PromoQty = 2;
    return {burger, SideItem("Fries", 1, 1), Grill("NO SALT", 1), Grill("EXTRA", 2),
            Item("Water", 1, "0.00", 0)};
}

TEST_F(OrderScreenTest, ColumnsOfEachKindOfLine) {
    // Rows are 32 apart, font 20 plus the default spacing 12.
    const auto row = [](int k) { return 20 + k * 32; };
    const struct {
        const char* name;
        const char* listAttributes;
        const char* priceAttributes;
        bool hasBItems;
        std::vector<std::string> expected;
    } cases[] = {
        {"grills listed, prices through the format",
         R"(ShowGrills="1" HidePriceIfZero="1")",
         R"(Format="%s EUR")",
         false,
         {Label("2", 20, 10, row(0)), Label("Burger 2P", 20, 60, row(0)),
          Label("5.00 EUR", 20, 470, row(0), "right"), Label(" 1 Fries", 20, 60, row(1)),
          Label("1.00 EUR", 20, 470, row(1), "right"), Label("1", 20, 10, row(2)),
          Label(" > NO SALT", 20, 60, row(2)), Label("   > EXTRA", 20, 60, row(3)),
          Label("1", 20, 10, row(4)), Label("Water", 20, 60, row(4))}},
        {"grill prices and no grill quantities, right-aligned decorations",
         R"(ShowGrills="1" ShowGrillsPrice="1" ShowGrillsQty="0" AlignMode="2")",
         R"(Format="%s%s")",
         false,
         {Label("2", 20, 10, row(0)), Label("Burger 2P", 20, 60, row(0)),
          Label("5.00", 20, 470, row(0), "right"), Label("Fries  1", 20, 60, row(1)),
          Label("1.00", 20, 470, row(1), "right"), Label("NO SALT < ", 20, 60, row(2)),
          Label("0.50", 20, 470, row(2), "right"), Label("EXTRA <   ", 20, 60, row(3)),
          Label("0.50", 20, 470, row(3), "right"), Label("1", 20, 10, row(4)),
          Label("Water", 20, 60, row(4)), Label("0.00", 20, 470, row(4), "right")}},
        {"without grills the price text is drawn as it came",
         R"(ShowGrills="0" HidePriceIfZero="1")",
         R"(Format="%s EUR")",
         false,
         {Label("2", 20, 10, row(0)), Label("Burger 2P", 20, 60, row(0)),
          Label("5.00", 20, 470, row(0), "right"), Label(" 1 Fries", 20, 60, row(1)),
          Label("1.00", 20, 470, row(1), "right"), Label("1", 20, 10, row(2)),
          Label("Water", 20, 60, row(2))}},
        {"combinations in the catalogue hide every price, with grills",
         R"(ShowGrills="1" ShowGrillsPrice="1")",
         "",
         true,
         {Label("2", 20, 10, row(0)), Label("Burger 2P", 20, 60, row(0)),
          Label(" 1 Fries", 20, 60, row(1)), Label("1", 20, 10, row(2)),
          Label(" > NO SALT", 20, 60, row(2)), Label("   > EXTRA", 20, 60, row(3)),
          Label("1", 20, 10, row(4)), Label("Water", 20, 60, row(4))}},
        {"and without",
         R"(ShowGrills="0")",
         "",
         true,
         {Label("2", 20, 10, row(0)), Label("Burger 2P", 20, 60, row(0)),
          Label(" 1 Fries", 20, 60, row(1)), Label("1", 20, 10, row(2)),
          Label("Water", 20, 60, row(2))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag is set per case, and the canvas and the order are reset, so nothing carries
        // over from the case before.
        HasBItems = c.hasBItems;
        FCanvas.FillRect(FCanvas.ClientRect(), clBlack);
        FEngine.SetOrder(OrderWithGrills());
        DrawOrderScreen(ListScreen(c.listAttributes, c.priceAttributes));
        ExpectCanvasAsLabels(FCanvas, c.expected);
    }
}

TEST_F(OrderScreenTest, OnlyListedLinesAreCountedAndDrawn) {
    TPelkItem forced = Item("Forced", 1, "1.00", 100, 5);
    // The lines with visibility 1 and 16 are neither drawn nor counted, so in a height of 60,
    // which fits two rows, the lines with 2 and 5 take the rows at Y 20 and 52.
    FEngine.SetOrder({Item("Hidden", 1, "1.00", 100, 1), Item("Shown", 1, "1.00", 100, 2),
                      Item("Other bits", 1, "1.00", 100, 16), forced});
    DrawOrderScreen(
        R"(<Objects><Font Name="Arial" Size="20" Color="255,255,255"/><OrderList Height="60">)"
        R"(<ItemName><Point X="60" Y="20"/></ItemName></OrderList></Objects>)");

    ExpectCanvasAsLabels(FCanvas, {Label("Shown", 20, 60, 20), Label("Forced", 20, 60, 52)});
}

TEST_F(OrderScreenTest, HighlightedLinesTakeTheHighlightFontsWithoutTheTemplateFont) {
    UseHighLights = true;
    std::vector<TPelkItem> lines;
    // With highlights on, flags 1 and 2 take HighLightA and HighLightB, built on the screen font
    // rather than the ItemName template's size 24 and green. Flags 0 and 3 keep the template font,
    // and flags 4 is drawn with the plain screen font.
    for (const std::int32_t flags : {0, 1, 2, 3, 4}) {
        lines.push_back(Item("Flags " + std::to_string(flags), 1, "1.00", 100));
        lines.back().Flags = flags;
    }
    FEngine.SetOrder(lines);
    DrawOrderScreen(
        R"(<Objects><Font Name="Arial" Size="20" Color="255,255,255"/><OrderList Height="300">)"
        R"(<ItemName><Font Size="24" Color="0,255,0"/><Point X="60" Y="20"/></ItemName>)"
        R"(<HighLights><HighLightA Color="255,0,0" Bold="1"/><HighLightB BgColor="0,0,255"/>)"
        R"(</HighLights></OrderList></Objects>)");

    const std::string green = R"(Color="0,255,0")";
    ExpectCanvasAsLabels(
        FCanvas, {Label("Flags 0", 24, 60, 20, "left", green),
                  Label("Flags 1", 20, 60, 52, "left", R"(Color="255,0,0" Bold="1")"),
                  Label("Flags 2", 20, 60, 84, "left", R"(Color="255,255,255" BgColor="0,0,255")"),
                  Label("Flags 3", 24, 60, 116, "left", green), Label("Flags 4", 20, 60, 148)});
}

// Without UseHighLights the skin's HighLightA is skipped, so the flagged line keeps the red that
// the engine's HighlightA was given before drawing.
TEST_F(OrderScreenTest, WithoutHighlightsTheSkinsHighlightFontsAreNotRead) {
    FEngine.HighlightA.Name = "Arial";
    FEngine.HighlightA.Color = order_screen_test::Red;
    FEngine.HighlightA.BgColor = -1;
    TPelkItem line = Item("Changed", 1, "1.00", 100);
    line.Flags = 1;
    FEngine.SetOrder({line});
    DrawOrderScreen(
        R"(<Objects><Font Name="Arial" Size="20" Color="255,255,255"/><OrderList>)"
        R"(<ItemName><Point X="60" Y="20"/></ItemName>)"
        R"(<HighLights><HighLightA Color="0,255,0"/></HighLights></OrderList></Objects>)");

    ExpectCanvasAsLabels(FCanvas, {Label("Changed", 20, 60, 20, "left", R"(Color="255,0,0")")});
}

TEST_F(OrderScreenTest, TheWidthLimitCutsTheNameOnly) {
    TDisplayCanvas scratch(1, 1);
    scratch.SetFont({"Arial", 20, clWhite, {}});
    // Both texts are wider than the 60-pixel limit, so the test can see whether the limit cut
    // them.
    ASSERT_GT(scratch.TextExtent("Cheeseburger Deluxe").Width, 60);
    ASSERT_GT(scratch.TextExtent("9999.99").Width, 60);
    FEngine.SetOrder({Item("Cheeseburger Deluxe", 1, "9999.99", 100)});
    DrawOrderScreen(ListScreen(R"(MaxItemNameWidth="60")"));

    // Left of X 300 are the quantity and the name, right of it the price.
    TDisplayCanvas left(300, CanvasHeight);
    left.Draw(0, 0, FCanvas);
    const TRect quantityAndName = drawing_test::InkBounds(left, clBlack);
    // The name starting at X 60 ends within 60 pixels of its start, so it was cut; the price is
    // wider than 60, so it was not.
    EXPECT_GT(quantityAndName.Right, 60 + 30);
    EXPECT_LE(quantityAndName.Right, 60 + 60);
    TDisplayCanvas right(CanvasWidth - 300, CanvasHeight);
    right.Draw(-300, 0, FCanvas);
    EXPECT_GT(drawing_test::InkBounds(right, clBlack).Width(), 60);
}

TEST_F(OrderScreenTest, TemplatesWithoutPointDrawNothingAndRepeatedTemplatesDrawAgain) {
    FEngine.SetOrder({Item("Cola", 3, "2.00", 200)});
    // A template without a Point draws nothing, even when it has a Font. A second ItemName draws
    // the name again at its own Point, and an unknown element is skipped despite its Point.
    DrawOrderScreen(
        R"(<Objects><Font Name="Arial" Size="20" Color="255,255,255"/><OrderList>)"
        R"(<ItemName/><ItemQty><Font Size="10"/></ItemQty>)"
        R"(<ItemPrice><Point X="470" Y="20" Alignment="right"/></ItemPrice>)"
        R"(<ItemName><Point X="60" Y="100"/></ItemName><Other><Point X="1" Y="1"/></Other>)"
        R"(</OrderList></Objects>)");

    ExpectCanvasAsLabels(FCanvas,
                         {Label("2.00", 20, 470, 20, "right"), Label("Cola", 20, 60, 100)});
}

TEST_F(OrderScreenTest, NamesAreTranslatedIntoTheListsLanguage) {
    newitemtranslation(7, "Cola").additemtranslation("RO", "Cola RO");
    newgrillbytexttranslation("ICE").addgrillbytexttranslation("RO", "Gheata");
    newmodifiertranslation(4, 0).addmodifiertranslation("RO", "Fara");
    TPelkItem cola = Item("Cola", 1, "2.00", 200);
    cola.PELKID = 7;
    TPelkItem ice = Grill("ICE", 1);
    ice.Modifier = 4;
    TPelkItem lemon = Grill("LEMON", 1);
    lemon.Modifier = 5;
    // Under NewPOS 6 a grill's modifier text precedes its text: ICE gets "Fara" and its RO text
    // "Gheata", while LEMON's unknown modifier leaves an empty slot and its untranslated text.
    FEngine.currentdrivertype = dtNewpos6;
    FEngine.SetOrder({cola, ice, lemon});
    DrawOrderScreen(
        R"(<Objects><Font Name="Arial" Size="20" Color="255,255,255"/>)"
        R"(<OrderList lang="RO" ShowGrills="1"><ItemName><Point X="60" Y="20"/></ItemName>)"
        R"(</OrderList></Objects>)");

    ExpectCanvasAsLabels(FCanvas,
                         {Label("Cola RO", 20, 60, 20), Label(" > Fara Gheata", 20, 60, 52),
                          Label(" >  LEMON", 20, 60, 84)});
}

}  // namespace

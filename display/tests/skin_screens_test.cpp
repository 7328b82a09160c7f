/*
 * Tests the functions that read a skin document. They cover the two highlight switches, which
 * Objects element belongs to each screen state, the end screen's lifetime, the window bounds and
 * their area node, the routing of object elements to per-kind readers, and the info tag's font and
 * point. Each test parses its XML into a fresh document through Skin, and Attribute and TagOf read
 * results back by case-insensitive attribute. The highlight switches and the settings loader are
 * globals, so the fixture restores them after every test. Functions that take earlier definitions
 * or bounds show what a later load keeps when the skin leaves something out.
 */
#include "skin_screens.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "settings_loader.h"
#include "skin_switches.h"
#include "temp_folder.h"
#include "xml_dom_version.h"
#include "xml_helpers.h"

namespace {

TXmlDocument Skin(std::string_view xml) {
    // Parses the text into a new document; a parse failure fails the test and prints the XML.
    TXmlDocument document = MyCoDOMDocument::Create();
    EXPECT_TRUE(document.LoadXml(xml)) << xml;
    return document;
}

std::string Attribute(const TXmlNode& node, std::string_view name) {
    // Matches the attribute name in any case and gives an empty string when the attribute is
    // absent.
    return GetAttributeValueFromNodeCaseUnsensitive(node, name, "");
}

// The Objects element of a definition, told by its Tag attribute.
std::string TagOf(const TXmlNode& definition) {
    // A null definition reads as (none), so an empty entry can be compared like any tag.
    return definition ? Attribute(definition, "Tag") : "(none)";
}

class SkinScreensTest : public testing::Test {
  protected:
    // Resets the globals that tests set, so one test's switches or settings loader cannot leak
    // into the next.
    ~SkinScreensTest() override {
        UseHighLights = false;
        HighLightNewItems = false;
        SetSettingsLoader(nullptr);
    }
};

TEST_F(SkinScreensTest, EachHighLightSwitchIsOnExactlyForOne) {
    // A switch is on only for exactly 1; true and a leading space both read as off. Attribute
    // names match in any case, and the root element's name does not matter.
    const struct {
        std::string_view Root;
        bool UseHighLights;
        bool HighLightNewItems;
    } cases[] = {
        {R"(<Skin UseHighLights="1" HighLightNewItems="1"/>)", true, true},
        {R"(<AnyName usehighlights="1" HIGHLIGHTNEWITEMS="0"/>)", true, false},
        {R"(<Skin UseHighLights="true" HighLightNewItems=" 1"/>)", false, false},
        {R"(<Skin HighLightNewItems="1"/>)", false, true},
        {R"(<Skin/>)", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Root);
        // Both switches start opposite to the expected result, so a read that left either one
        // untouched would fail.
        UseHighLights = !c.UseHighLights;
        HighLightNewItems = !c.HighLightNewItems;
        ReadSkinHighLightSwitches(Skin(c.Root).DocumentElement());
        EXPECT_EQ(UseHighLights, c.UseHighLights);
        EXPECT_EQ(HighLightNewItems, c.HighLightNewItems);
    }
}

TEST_F(SkinScreensTest, EachScreenElementGivesItsStateTheObjectsChild) {
    // Element names match in any case, and the Objects child is found among other children.
    // Display feeds the order state, EndScreen the end screen, CarPresenceScreen the car-detected
    // state and WelcomeScreen the welcome state.
    const TXmlDocument skin =
        Skin(R"(<Skin><display><Rect/><objects Tag="order"/><SSV/></display>)"
             R"(<EndScreen TTL="6"><Objects Tag="end"/></EndScreen>)"
             R"(<CARPRESENCESCREEN><Objects Tag="car"/></CARPRESENCESCREEN>)"
             R"(<WelcomeScreen><Font/><Objects Tag="welcome"/></WelcomeScreen></Skin>)");
    const TScreensDefinitions definitions =
        ReadSkinScreensDefinitions(skin.DocumentElement(), TScreensDefinitions{});
    EXPECT_EQ(TagOf(definitions[plq_Order]), "order");
    EXPECT_EQ(TagOf(definitions[plq_EndScreen]), "end");
    EXPECT_EQ(TagOf(definitions[plq_CarDetected]), "car");
    EXPECT_EQ(TagOf(definitions[plq_Welcome]), "welcome");
    // The SSV element inside Display does not fill the SSV state, and these three states get no
    // definition.
    for (const TPELK_State state : {plq_Blackout, plq_SSV, plq_Unknown})
        EXPECT_FALSE(definitions[state]) << state;
}

TEST_F(SkinScreensTest, AMissingScreenElementKeepsTheEntryOfTheLastLoadAndAnEmptyOneClearsIt) {
    const TXmlDocument first =
        Skin(R"(<Skin><Display><Objects Tag="order"/></Display><EndScreen><Objects Tag="end"/>)"
             R"(</EndScreen><CarPresenceScreen><Objects Tag="car"/></CarPresenceScreen>)"
             R"(<WelcomeScreen><Objects Tag="welcome"/></WelcomeScreen></Skin>)");
    const TScreensDefinitions loaded =
        ReadSkinScreensDefinitions(first.DocumentElement(), TScreensDefinitions{});

    // Each case reads a second skin over the first load's definitions. An absent screen element
    // keeps its entry, one that is present without Objects empties it, and one with Objects
    // replaces only its own entry.
    const struct {
        std::string_view Skin;
        std::string_view Order, End, Car, Welcome;
    } cases[] = {
        // Nothing at all: every entry stays.
        {"<Skin/>", "order", "end", "car", "welcome"},
        // The screen elements are there without Objects: their entries are emptied.
        {"<Skin><Display><Rect/></Display><EndScreen TTL=\"4\"/><CarPresenceScreen/>"
         "<WelcomeScreen/></Skin>",
         "(none)", "(none)", "(none)", "(none)"},
        // A new end screen only.
        {R"(<Skin><EndScreen><Objects Tag="end2"/></EndScreen></Skin>)", "order", "end2", "car",
         "welcome"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Skin);
        const TXmlDocument second = Skin(c.Skin);
        const TScreensDefinitions definitions =
            ReadSkinScreensDefinitions(second.DocumentElement(), loaded);
        EXPECT_EQ(TagOf(definitions[plq_Order]), c.Order);
        EXPECT_EQ(TagOf(definitions[plq_EndScreen]), c.End);
        EXPECT_EQ(TagOf(definitions[plq_CarDetected]), c.Car);
        EXPECT_EQ(TagOf(definitions[plq_Welcome]), c.Welcome);
    }
}

TEST_F(SkinScreensTest, TheEndScreenLastsItsTtlAndFiveSecondsWithoutOne) {
    // The first value tells whether an EndScreen element exists, the second gives its time to
    // live. A missing TTL, or one that is not a whole number such as 6s, gives 5, while 0 is taken
    // as given.
    const struct {
        std::string_view Skin;
        TSkinEndScreen Expected;
    } cases[] = {
        {R"(<Skin><EndScreen TTL="6"><Objects/></EndScreen></Skin>)", {true, 6}},
        {R"(<Skin><endscreen ttl="0"/></Skin>)", {true, 0}},
        {R"(<Skin><EndScreen/></Skin>)", {true, 5}},
        {R"(<Skin><EndScreen TTL="6s"/></Skin>)", {true, 5}},
        {R"(<Skin><Display/></Skin>)", {false, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Skin);
        EXPECT_EQ(ReadSkinEndScreen(Skin(c.Skin).DocumentElement()), c.Expected);
    }
}

TEST_F(SkinScreensTest, TheWindowTakesTheRectsNumbersAndTheAreaTheWindowsSize) {
    // Bounds run top, left, width, height. Any value that is missing or not a whole number keeps
    // the current one, while -1 is accepted.
    const TSkinWindowBounds current{5, 6, 800, 600};
    const struct {
        std::string_view Rect;
        TSkinWindowBounds Expected;
    } cases[] = {
        {R"(<Rect Top="0" Left="10" Width="1920" Height="1080"/>)", {0, 10, 1920, 1080}},
        {R"(<RECT width="1280" HEIGHT="720"/>)", {5, 6, 1280, 720}},
        {R"(<Rect Top="x" Left="" Width="1920px" Height="-1"/>)", {5, 6, 800, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Rect);
        const TXmlDocument skin = Skin(c.Rect);
        const TSkinWindowBounds bounds = ReadSkinWindowBounds(skin.DocumentElement(), current);
        EXPECT_EQ(bounds, c.Expected);

        // The area node is created in the skin document but left unattached, placed at 0,0 and
        // sized by the bounds.
        const TXmlNode area = CreateSkinAreaNode(skin, bounds);
        EXPECT_EQ(area.NodeName(), "SSV_AREA");
        EXPECT_FALSE(area.ParentNode());
        EXPECT_EQ(Attribute(area, "Top"), "0");
        EXPECT_EQ(Attribute(area, "Left"), "0");
        EXPECT_EQ(Attribute(area, "Width"), std::to_string(c.Expected.Width));
        EXPECT_EQ(Attribute(area, "Height"), std::to_string(c.Expected.Height));
    }
}

TEST_F(SkinScreensTest, TheScreenPositionSettingsOverrideTheSkinsRect) {
    pelk_test::TTempFolder root;
    // The settings file's ScreenPosition section overrides the Rect: width 1280 wins over 1920,
    // while Top=bad is ignored and the skin's 20 stays.
    TSettingsLoader settings(
        root.WriteFile("plq.ini", "[ScreenPosition]\r\nwidth=1280\r\nTop=bad\r\n"));
    SetSettingsLoader(&settings);
    const TXmlDocument skin = Skin(R"(<Rect Top="20" Left="0" Width="1920" Height="1080"/>)");
    const TSkinWindowBounds bounds = ReadSkinWindowBounds(skin.DocumentElement(), {});
    EXPECT_EQ(bounds, (TSkinWindowBounds{20, 0, 1280, 1080}));
    // The area node follows the overridden width.
    EXPECT_EQ(Attribute(CreateSkinAreaNode(skin, bounds), "Width"), "1280");
}

TEST_F(SkinScreensTest, EachObjectGoesToTheReaderOfItsNameInDocumentOrder) {
    // Object element names match in any case. Font, Image, WebBrowser and Label get no call, nor
    // does the comment reading Tray, and a Label whose text is Tray does not count as a tray.
    const TXmlDocument skin =
        Skin(R"(<Objects><Font/><SIDEBAR ID="a"/><Image/><!-- Tray --><tray/><OrderList/>)"
             R"(<TextScroll/><SideBar ID="b"/><WebBrowser/><InfoTag/><Label>Tray</Label>)"
             R"(<WebBrowser/></Objects>)");
    std::vector<std::string> calls;
    // Each reader records its kind, the element name as written and any ID, so the list shows both
    // routing and order.
    const auto reader = [&calls](std::string_view kind) {
        return [&calls, kind](const TXmlNode& node) {
            calls.push_back(std::string(kind) + ":" + node.NodeName() + Attribute(node, "ID"));
        };
    };
    TSkinObjectReaders readers;
    readers.Tray = reader("tray");
    readers.TextScroll = reader("scroll");
    readers.SideBar = reader("sidebar");
    readers.OrderList = reader("list");
    readers.InfoTag = reader("info");
    ReadSkinObjects(skin.DocumentElement(), readers);
    EXPECT_EQ(calls,
              (std::vector<std::string>{"sidebar:SIDEBARa", "tray:tray", "list:OrderList",
                                        "scroll:TextScroll", "sidebar:SideBarb", "info:InfoTag"}));

    calls.clear();
    // A null node calls no reader.
    ReadSkinObjects(TXmlNode(), readers);
    EXPECT_TRUE(calls.empty());
}

TEST_F(SkinScreensTest, TheInfoTagIsShownOnceItsPointIsOnTheScreen) {
    const TDisplayEngine drawing;
    // style carries over between cases, which run in order, so a case without a Font Name keeps
    // Arial from the first case.
    TFontDesc style;
    style.Name = "Courier New";
    style.Point = {100, 100};
    // Without a Point the point becomes -1,-1 and the tag is not shown. A point with a negative
    // coordinate is not shown either, while 0,0 is.
    const struct {
        std::string_view InfoTag;
        bool Shown;
        TPoint Point;
        std::string_view Name;
        std::int32_t Size;
    } cases[] = {
        {R"(<InfoTag><Font Name="Arial" Size="11"/><Point X="1904" Y="0" Alignment="right"/>)"
         R"(</InfoTag>)",
         true,
         {1904, 0},
         "Arial",
         11},
        // Without a point it stays off screen; the font of the earlier load is kept.
        {R"(<InfoTag><Font Size="9"/></InfoTag>)", false, {-1, -1}, "Arial", 9},
        {R"(<InfoTag><Point X="10" Y="-5"/></InfoTag>)", false, {10, -5}, "Arial", 9},
        {R"(<InfoTag><Point X="0" Y="0"/></InfoTag>)", true, {0, 0}, "Arial", 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.InfoTag);
        EXPECT_EQ(ReadSkinInfoTag(Skin(c.InfoTag).DocumentElement(), drawing, style), c.Shown);
        EXPECT_EQ(style.Point, c.Point);
        EXPECT_EQ(style.Name, c.Name);
        EXPECT_EQ(style.Size, c.Size);
    }
}

}  // namespace

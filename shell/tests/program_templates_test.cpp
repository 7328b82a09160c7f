/*
 * Tests how TProgramTemplates chooses the template and daypart in force, using programs written to
 * a temporary site on a manual clock. TemplatesTest owns a slide engine, two side bars (promo,
 * then menu), a blackout record and the templates object built from them, with a log sink that
 * records each debug line and its mode. LoadTemplates writes program.xml and gives the parsed
 * templates node to FXMLTemplates, as a program load does. Each test moves the clock, calls
 * GetTemplateID, GetDayPartID or ReloadTemplateAndDaypart, and checks the slides, side bar images,
 * blackout window, chosen nodes and log lines. Site files dayparts.xml, blackout.xml and
 * template_<id>.xml override the times, the blackout and the images.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "blackout.h"
#include "program_file.h"
#include "program_site_fixture.h"
#include "program_templates.h"
#include "ssv_engine.h"
#include "xml_dom_version.h"
#include "xml_element.h"
#include "xml_helpers.h"

namespace {

using pelk_test::XmlElement;
using namespace program_test;

// These pictures are written under graphics/banners before each test. gone.jpg is not among them,
// which is why the push banner test drops it.
const char* const BannerFiles[] = {"s1.jpg", "s2.jpg", "s3.jpg", "p1.jpg",
                                   "p2.jpg", "p3.jpg", "p4.jpg", "pb1.jpg"};

// Images("SSVImages", "", {"s1.jpg"}) gives <SSVImages ><Image filename="s1.jpg"/></SSVImages>.
// The space after the element name is written even when there are no attributes.
std::string Images(std::string_view element, std::string_view attributes,
                   std::initializer_list<std::string_view> files) {
    std::string xml = "<" + std::string(element) + " " + std::string(attributes) + ">";
    for (const std::string_view file : files)
        xml += "<Image filename=\"" + std::string(file) + "\"/>";
    return xml + "</" + std::string(element) + ">";
}

// Daypart("") gives a daypart with no times. The activity test shows that such a daypart holds at
// noon, which is the fixture's default clock.
std::string Daypart(std::string_view attributes, std::string_view inside = "") {
    return "<Daypart " + std::string(attributes) + ">" + std::string(inside) + "</Daypart>";
}

// Two dayparts that meet at 11:00, each with its own slides and promo images.
const std::string MorningAndLunch =
    Daypart(R"(ID="1" timestart="0600" timestop="1100")",
            Images("SSVImages", "", {"s1.jpg"}) +
                Images("SidebarImages", R"(ID="promo")", {"p1.jpg"})) +
    Daypart(
        R"(ID="2" timestart="1100" timestop="1500")",
        Images("SSVImages", "", {"s2.jpg"}) + Images("SidebarImages", R"(ID="promo")", {"p2.jpg"}));

// The extra text, such as a Calendar, a Blackout or a Library, is placed before Dayparts inside
// the template.
std::string Template(std::string_view attributes, std::string_view dayparts,
                     std::string_view more = "") {
    return "<Template " + std::string(attributes) + ">" + std::string(more) + "<Dayparts>" +
           std::string(dayparts) + "</Dayparts></Template>";
}

// Builds a slide with only a name. The tests use it as a marker that survives only if the slide
// list is not rebuilt.
TIScreenSaver Slide(std::string name) {
    TIScreenSaver slide;
    slide.SSVName = std::move(name);
    return slide;
}

// Builds a side bar image with only a name, used as a marker the same way as Slide.
TMySlides SidebarImage(std::string name) {
    TMySlides image;
    image.SIDEBARName = std::move(name);
    return image;
}

class TemplatesTest : public ProgramSiteTest {
  protected:
    // Banners and both side bars are set up before the templates object is made from the engine,
    // side bar list and blackout record. Tests then read the effects on those fixture members.
    TemplatesTest() {
        for (const char* file : BannerFiles)
            Write(std::string("graphics/banners/") + file, "picture");
        // Side bar 0 is promo and side bar 1 is menu. SidebarImages(index) and the debug lines
        // "for 0" and "for 1" follow this order.
        AddSidebar("promo");
        AddSidebar("menu");
        FTemplates =
            std::make_unique<TProgramTemplates>(FSSVEngine, FSidebars, FBlackOut, ControllerLog());
    }

    void AddSidebar(std::string name) {
        FSidebars.push_back(std::make_unique<TSlideImages>());
        FSidebars.back()->Name = std::move(name);
    }

    // Loads a program whose group holds these templates, as the program load does.
    void LoadTemplates(std::string_view templates) {
        // Only the Templates element varies. The empty Skins element keeps the group in the shape
        // a program load expects.
        Write("data/program.xml",
              "<Group><Templates>" + std::string(templates) + "</Templates><Skins/></Group>");
        // Only the templates node is taken over. The read's own log lines go to a sink that drops
        // them, so FDebugLines holds only lines from the templates object.
        FTemplates->FXMLTemplates =
            ReadProgramFile(FRoot / "data/program.xml", [](std::string_view, int) {}).FXMLTemplates;
    }

    TProgramTemplates& Templates() { return *FTemplates; }

    std::vector<std::string> Slides() const {
        std::vector<std::string> names;
        for (const TIScreenSaver& slide : FSSVEngine.SSVs)
            names.push_back(slide.SSVName);
        return names;
    }

    std::vector<std::string> SidebarImages(std::size_t index) const {
        std::vector<std::string> names;
        for (const TMySlides& slide : FSidebars[index]->SIDEBARs)
            names.push_back(slide.SIDEBARName);
        return names;
    }

    // The debug lines, each cut before the XML text it may carry.
    std::vector<TDebugLine> DebugLinesWithoutXml() const {
        std::vector<TDebugLine> lines;
        for (const TDebugLine& line : FDebugLines)
            lines.push_back({line.Mode, line.Text.substr(0, line.Text.find(" XML:"))});
        return lines;
    }

    TSSVEngine FSSVEngine;
    TSidebarList FSidebars;
    TBlackOut FBlackOut;
    // A pointer is used so that construction can wait until the constructor body has added the
    // side bars.
    std::unique_ptr<TProgramTemplates> FTemplates;
};

// All cases are judged at Monday 12:00. Lower-case Dayparts and upper-case DAYPART still match. A
// 1200–1200 range includes its single minute, and a 2200–1200 range crossing midnight includes its
// stop. A 1201 start with no stop does not hold. A template with no daypart is inactive. A
// calendar with dow="1", or one starting the day after Monday, decides the result.
TEST(TemplateActivityTest, ACalendarAndADaypartHoldingNow) {
    struct TCase {
        const char* Template;
        bool Active;
    };
    const TCase cases[] = {
        {"<Template><Dayparts><Daypart/></Dayparts></Template>", true},
        {"<Template><dayparts><DAYPART timestart=\"1200\" timestop=\"1200\"/></dayparts>"
         "</Template>",
         true},
        {"<Template><Dayparts><Daypart timestart=\"2200\" timestop=\"1200\"/></Dayparts>"
         "</Template>",
         true},
        {"<Template><Dayparts><Daypart timestart=\"1201\"/><Other/></Dayparts></Template>", false},
        {"<Template/>", false},
        {"<Template><Dayparts/></Template>", false},
        {"<Template><Calendar dow=\"1\"/><Dayparts><Daypart/></Dayparts></Template>", true},
        {"<Template><Calendar dow=\"96\"/><Dayparts><Daypart/></Dayparts></Template>", false},
        {"<Template><Calendar datestart=\"260310\"/><Dayparts><Daypart/></Dayparts></Template>",
         false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Template);
        EXPECT_EQ(IsTemplateActiveNow(XmlElement(c.Template), At(Monday, 12, 0)), c.Active);
    }
}

TEST_F(TemplatesTest, TheLastActiveTemplateElseTheLastDefault) {
    // Template 1 is the default, but its calendar has already stopped. Template 3 starts the day
    // after Monday. The Other element with ID 9 has a daypart but is not a Template, so it is
    // never chosen.
    LoadTemplates(
        Template(R"(ID="1" isdefault="1")", Daypart(""), R"(<Calendar datestop="260101"/>)") +
        Template(R"(ID="2")", Daypart(R"(timestart="1100" timestop="1259")") +
                                  Daypart(R"(timestart="1700" timestop="1759")")) +
        Template(R"(ID="3")", Daypart(R"(timestart="1200" timestop="1300")"),
                 R"(<Calendar datestart="260310"/>)") +
        R"(<Other ID="9"><Dayparts><Daypart/></Dayparts></Other>)");
    struct TCase {
        int Day;
        int Hour;
        int Minute;
        std::int32_t TemplateID;
    };
    // On Wednesday at 12:30 both template 2 (1100–1259) and template 3 (1200–1300) hold, and the
    // later one, 3, wins. At 13:01 neither holds, so the default 1 is chosen. At Monday 14:00 the
    // default is also chosen despite its ended calendar.
    const TCase cases[] = {
        {Monday, 12, 0, 2},  // template 3's calendar starts tomorrow
        {Monday, 14, 0, 1},  // the default, although its calendar ended
        {Monday, 17, 30, 2}, {Wednesday, 12, 30, 3}, {Wednesday, 11, 30, 2}, {Wednesday, 13, 1, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Day) + " " + std::to_string(c.Hour) + ":" +
                     std::to_string(c.Minute));
        SetNow(At(c.Day, c.Hour, c.Minute));
        EXPECT_EQ(Templates().GetTemplateID(), c.TemplateID);
        // The chosen template's node is stored as MainTemplateNode, so its ID attribute matches
        // the returned ID.
        EXPECT_EQ(GetAttributeInt(Templates().MainTemplateNode, "ID", -1), c.TemplateID);
    }
}

TEST_F(TemplatesTest, NoTemplatesChangeNothing) {
    // Without loaded templates, GetTemplateID returns 0 and touches neither the main template node
    // nor the blackout window.
    const TXmlNode before = XmlElement("<Template ID=\"4\"/>");
    Templates().MainTemplateNode = before;
    FBlackOut.BlackOutStart = "0100";
    EXPECT_EQ(Templates().GetTemplateID(), 0);
    EXPECT_EQ(Templates().MainTemplateNode, before);
    EXPECT_EQ(FBlackOut.BlackOutStart, "0100");

    // Once templates are loaded, the only one here has no default and a daypart (0000–0100) that
    // misses 12:00. The result is still 0, but MainTemplateNode is now cleared, unlike the nil
    // case above.
    LoadTemplates(Template(R"(ID="4")", Daypart(R"(timestart="0000" timestop="0100")")));
    EXPECT_EQ(Templates().GetTemplateID(), 0);
    EXPECT_FALSE(Templates().MainTemplateNode);

    // Only the first call, made with no templates, logs an error. A template set with none in
    // force logs nothing.
    EXPECT_EQ(LogLines("Errors_"),
              std::vector<std::string>{"GetTemplateID called with FXMLTemplates nil."});
}

TEST_F(TemplatesTest, TheBlackoutWindowFromTheSiteFileElseTheTemplate) {
    struct TCase {
        const char* Name;
        int Day;
        const char* SiteFile;  // null: no data\blackout.xml
        const char* TemplateBlackout;
        const char* Start;
        const char* Stop;
    };
    // The site file wins over the template's Blackout. DOWactive="0" makes Monday's entry serve
    // every day, while DOWactive="1" wants today's entry, matched case-insensitively with values
    // kept as written (note "0200 "). An entry without a Blackout element falls back to the
    // template, which sets the stop to "" because the template has no Timestop. A malformed file
    // also falls back, and with neither source the values are left as they were.
    const TCase cases[] = {
        {"the template's", Monday, nullptr, R"(<Blackout Timestart="0300" Timestop="0400"/>)",
         "0300", "0400"},
        {"Monday's entry serves every day", Wednesday,
         R"(<Blackouts DOWactive="0"><MON><Blackout Timestart="2200" Timestop="2300"/></MON></Blackouts>)",
         R"(<Blackout Timestart="0300" Timestop="0400"/>)", "2200", "2300"},
        {"today's entry", Wednesday,
         R"(<x DOWactive="1"><MON><Blackout Timestart="2200" Timestop="2300"/></MON>
            <wed><blackout timestart="0100" timestop="0200 "/></wed></x>)",
         R"(<Blackout Timestart="0300" Timestop="0400"/>)", "0100", "0200 "},
        {"no entry for today", Wednesday,
         R"(<x DOWactive="1"><MON><Blackout Timestart="2200" Timestop="2300"/></MON></x>)",
         R"(<Blackout Timestart="0300" Timestop="0400"/>)", "0300", "0400"},
        {"an entry without Blackout", Monday, R"(<x><MON/></x>)", R"(<Blackout Timestart="0300"/>)",
         "0300", ""},
        {"a site file that does not load", Monday, R"(<x><MON></x>)",
         R"(<Blackout Timestart="0300" Timestop="0400"/>)", "0300", "0400"},
        {"neither", Monday, nullptr, "", "1111", "2222"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts without a site file, so an earlier case's file cannot leak in. Removing
        // a missing file just returns false.
        std::filesystem::remove(FRoot / "data/blackout.xml");
        if (c.SiteFile)
            Write("data/blackout.xml", c.SiteFile);
        LoadTemplates(Template(R"(ID="1" isdefault="1")", Daypart(""), c.TemplateBlackout));
        SetNow(At(c.Day, 12, 0));
        // The sentinel values 1111 and 2222 show whether a case writes the window at all.
        FBlackOut.BlackOutStart = "1111";
        FBlackOut.BlackOutStop = "2222";
        EXPECT_EQ(Templates().GetTemplateID(), 1);
        EXPECT_EQ(FBlackOut.BlackOutStart, c.Start);
        EXPECT_EQ(FBlackOut.BlackOutStop, c.Stop);
    }
}

TEST_F(TemplatesTest, OverlappingDaypartsTheSecondWins) {
    // At 11:00 both dayparts hold, since daypart 1 stops at 1100 and daypart 2 starts at 1100. The
    // log shows each matching daypart's side bar images being loaded in turn, with the later one,
    // ID 2, kept.
    LoadTemplates(Template(R"(ID="1" isdefault="1")", MorningAndLunch));
    SetNow(At(Monday, 11, 0));
    Templates().ReloadTemplateAndDaypart();
    EXPECT_EQ(Templates().CurrentTemplateID, 1);
    EXPECT_EQ(Templates().CurrentDaypartID, 2);
    EXPECT_EQ(GetAttributeInt(Templates().MainDaypartNode, "ID", 0), 2);
    EXPECT_EQ(Slides(), std::vector<std::string>{"s2.jpg"});
    EXPECT_EQ(SidebarImages(0), std::vector<std::string>{"p2.jpg"});
    // The side bar "menu" takes the first SidebarImages.
    EXPECT_EQ(SidebarImages(1), std::vector<std::string>{"p2.jpg"});
    EXPECT_EQ(DebugLinesWithoutXml(), std::vector<TDebugLine>({
                                          {5, "Start GetDayPartID "},
                                          {5, "ProcessSidebarImages for 2 sidebars"},
                                          {3, "Load SidebarImages1 for 0"},
                                          {3, "Load SidebarLibrary1 for 0"},
                                          {3, "Load SidebarImages1 for 1"},
                                          {3, "Load SidebarLibrary1 for 1"},
                                          {5, "ProcessSidebarImages for 2 sidebars"},
                                          {3, "Load SidebarImages2 for 0"},
                                          {3, "Load SidebarLibrary2 for 0"},
                                          {3, "Load SidebarImages2 for 1"},
                                          {3, "Load SidebarLibrary2 for 1"},
                                          {5, "End GetDayPartID 2"},
                                      }));
    // Entry 7 is the promo load for daypart 2 and carries that SidebarImages element's XML. Entry
    // 8, the library load, carries the whole template node's XML.
    const TDebugLine& imagesLine = FDebugLines[7];
    EXPECT_EQ(imagesLine.Text, "Load SidebarImages2 for 0 XML:" +
                                   Images("SidebarImages", R"(ID="promo")", {"p2.jpg"}));
    EXPECT_EQ(FDebugLines[8].Text,
              "Load SidebarLibrary2 for 0 XML:" + Templates().MainTemplateNode.Xml());
}

TEST_F(TemplatesTest, DaypartsWithoutIDAreNumberedByTheirChildPosition) {
    // Dayparts without an ID, or with an empty one, are numbered by their position among all child
    // nodes, comments included. That gives 0, then 2 after comment a, then 4 after comment b. At
    // 12:00 the 0800–1559 daypart holds, so its ID is 2.
    LoadTemplates(Template(R"(ID="1" isdefault="1")",
                           Daypart(R"(timestart="0000" timestop="0759")") + "<!-- a -->" +
                               Daypart(R"(timestart="0800" timestop="1559")") + "<!-- b -->" +
                               Daypart(R"(ID="" timestart="1600" timestop="2359")")));
    EXPECT_EQ(Templates().GetTemplateID(), 1);
    EXPECT_EQ(Templates().GetDayPartID(), 2);
    std::vector<std::string> ids;
    // The assigned numbers are written back into the template node, which is where they are read
    // from here.
    for (const TXmlNode daypart :
         GetElementChildNodes(FindChildNode(Templates().MainTemplateNode, "Dayparts"))) {
        if (daypart.NodeType() == TXmlNodeType::Element)
            ids.push_back(GetAttributeValueFromNodeCaseUnsensitive(daypart, "ID", "?"));
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"0", "2", "4"}));
}

TEST_F(TemplatesTest, DaypartsThatShareOnePointInTimeSelectTheFirst) {
    // Three dayparts share the same 0000–0000 times. Unlike the overlap case, the first one, ID 5,
    // is kept and its slide is shown.
    LoadTemplates(Template(
        R"(ID="1" isdefault="1")",
        Daypart(R"(ID="5" timestart="0000" timestop="0000")", Images("SSVImages", "", {"s1.jpg"})) +
            Daypart(R"(ID="6" timestart="0000" timestop="0000")",
                    Images("SSVImages", "", {"s2.jpg"})) +
            Daypart(R"(ID="7" timestart="0000" timestop="0000")",
                    Images("SSVImages", "", {"s3.jpg"}))));
    Templates().ReloadTemplateAndDaypart();
    EXPECT_EQ(Templates().CurrentDaypartID, 5);
    EXPECT_EQ(GetAttributeInt(Templates().MainDaypartNode, "ID", 0), 5);
    EXPECT_EQ(Slides(), std::vector<std::string>{"s1.jpg"});
}

TEST_F(TemplatesTest, NoDaypartHoldingNowLeavesTheShowAsItWas) {
    LoadTemplates(Template(R"(ID="1" isdefault="1")", MorningAndLunch));
    SetNow(At(Monday, 12, 0));
    Templates().ReloadTemplateAndDaypart();
    // 20:00 is after the last stop of 1500. GetDayPartID returns 0, but the previous daypart node
    // and its slides stay in force.
    SetNow(At(Monday, 20, 0));
    EXPECT_EQ(Templates().GetDayPartID(), 0);
    EXPECT_EQ(GetAttributeInt(Templates().MainDaypartNode, "ID", 0), 2);
    EXPECT_EQ(Slides(), std::vector<std::string>{"s2.jpg"});
}

TEST_F(TemplatesTest, TheSameDaypartAgainReloadsNothing) {
    LoadTemplates(Template(R"(ID="1" isdefault="1")", MorningAndLunch));
    SetNow(At(Monday, 12, 0));
    Templates().ReloadTemplateAndDaypart();
    // Markers that a reload would drop.
    FSSVEngine.SSVs.push_back(Slide("marker"));
    FSidebars[0]->SIDEBARs.push_back(SidebarImage("marker"));
    FDebugLines.clear();

    // At 12:01 the same daypart 2 holds, so neither list is rebuilt and only the start, side bar
    // count and end lines are logged.
    SetNow(At(Monday, 12, 1));
    EXPECT_EQ(Templates().GetTemplateID(), 1);
    EXPECT_EQ(Templates().GetDayPartID(), 2);
    EXPECT_EQ(Slides(), (std::vector<std::string>{"s2.jpg", "marker"}));
    EXPECT_EQ(SidebarImages(0), (std::vector<std::string>{"p2.jpg", "marker"}));
    EXPECT_EQ(DebugLinesWithoutXml(), std::vector<TDebugLine>({
                                          {5, "Start GetDayPartID "},
                                          {5, "ProcessSidebarImages for 2 sidebars"},
                                          {5, "End GetDayPartID 2"},
                                      }));

    // A program load rebuilds the slides; the side bars only follow a changed node.
    Templates().ReloadTemplateAndDaypart();
    EXPECT_EQ(Slides(), std::vector<std::string>{"s2.jpg"});
    EXPECT_EQ(SidebarImages(0), (std::vector<std::string>{"p2.jpg", "marker"}));

    // Moving to 8:00 selects daypart 1. The changed node rebuilds both the slides and the side
    // bar, which drops the marker.
    SetNow(At(Monday, 8, 0));
    EXPECT_EQ(Templates().GetDayPartID(), 1);
    EXPECT_EQ(Slides(), std::vector<std::string>{"s1.jpg"});
    EXPECT_EQ(SidebarImages(0), std::vector<std::string>{"p1.jpg"});
}

TEST_F(TemplatesTest, TheSiteDaypartsFileReplacesTheTimesWhenItFits) {
    // At Monday 12:00 the template's own times select daypart 2 (1100–1500). A fitting site file
    // gives daypart 1 the range 1000–1300, so daypart 1 is chosen instead.
    const std::string twoDayparts =
        R"(<MON><Daypart ID="1" timestart="1000" timestop="1300"/>
                <Daypart ID="2" timestart="1301" timestop="1500"/></MON>)";
    struct TCase {
        const char* Name;
        int Day;
        std::string SiteFile;
        std::int32_t DaypartID;
        std::vector<std::string> Slides;
        bool EndLine;
    };
    // The file is used when it has an entry for today, or Monday's entry with DOWactive="0", and
    // as many dayparts as the template. A file with no entry for today, three dayparts for two, or
    // one that does not load leaves the template times in force. Only when the file is applied is
    // the last debug line something other than "End GetDayPartID <id>".
    const TCase cases[] = {
        {"Monday's times",
         Monday,
         "<Dayparts>" + twoDayparts + "</Dayparts>",
         1,
         {"s1.jpg"},
         false},
        {"Monday's times on every day",
         Wednesday,
         "<Dayparts DOWactive=\"0\">" + twoDayparts + "</Dayparts>",
         1,
         {"s1.jpg"},
         false},
        {"no entry for today",
         Wednesday,
         "<Dayparts DOWactive=\"1\">" + twoDayparts + "</Dayparts>",
         2,
         {"s2.jpg"},
         true},
        {"three dayparts for a template of two",
         Monday,
         R"(<Dayparts><MON><Daypart ID="1" timestart="1000" timestop="1300"/>
            <Daypart ID="2"/><Daypart ID="3"/></MON></Dayparts>)",
         2,
         {"s2.jpg"},
         true},
        {"a file that does not load", Monday, "<Dayparts><MON></Dayparts>", 2, {"s2.jpg"}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Write("data/dayparts.xml", c.SiteFile);
        LoadTemplates(Template(R"(ID="1" isdefault="1")", MorningAndLunch));
        SetNow(At(c.Day, 12, 0));
        FDebugLines.clear();
        Templates().ReloadTemplateAndDaypart();
        EXPECT_EQ(Templates().CurrentDaypartID, c.DaypartID);
        EXPECT_EQ(GetAttributeInt(Templates().MainDaypartNode, "ID", 0), c.DaypartID);
        EXPECT_EQ(Slides(), c.Slides);
        EXPECT_EQ(FDebugLines.back().Text == "End GetDayPartID " + std::to_string(c.DaypartID),
                  c.EndLine);
    }
    // Across all cases only the file that does not load reports an error, once.
    const std::vector<std::string> errors = LogLines("Errors_");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("There was an error loading dayparts local override file: "))
        << errors[0];
}

TEST_F(TemplatesTest, ASiteDaypartThatNamesNoTemplateDaypartFindsNoImages) {
    // The site file's first daypart, ID 9, has no times, and ID 8's 0000–0001 misses 12:00. ID 9
    // is chosen even though the template has no daypart with that ID.
    Write("data/dayparts.xml", R"(<Dayparts><MON><Daypart ID="9"/>
                                  <Daypart ID="8" timestart="0000" timestop="0001"/></MON></Dayparts>)");
    LoadTemplates(Template(R"(ID="1" isdefault="1")", MorningAndLunch));
    // The old entries show that the slides and the side bar are emptied when no daypart node is
    // found.
    FSSVEngine.SSVs.push_back(Slide("old"));
    FSidebars[0]->SIDEBARs.push_back(SidebarImage("old"));
    Templates().ReloadTemplateAndDaypart();
    EXPECT_EQ(Templates().CurrentDaypartID, 9);
    EXPECT_FALSE(Templates().MainDaypartNode);
    EXPECT_TRUE(Slides().empty());
    EXPECT_TRUE(SidebarImages(0).empty());
    EXPECT_FALSE(Templates().MainSSVImagesNode);
    EXPECT_FALSE(Templates().MainSidebarImagesNodes[0]);
    // One missing-SSVImages error is logged, then one missing-SidebarImages error for each of the
    // two side bars.
    EXPECT_EQ(LogLines("Errors_"),
              std::vector<std::string>({
                  "SSVImages Node not found in ProcessSSVImages procedure, for template ID=1",
                  "SidebarImages Node not found in ProcessSidebarImages procedure, for template "
                  "ID=1",
                  "SidebarImages Node not found in ProcessSidebarImages procedure, for template "
                  "ID=1",
              }));
}

TEST_F(TemplatesTest, TheNodesInForceAndTheirOverrides) {
    struct TCase {
        const char* Name;
        std::string Daypart;
        std::string Override;  // the Daypart id="1" of data\template_1.xml; empty: no file
        std::vector<std::string> Slides;
        std::vector<std::string> Promo;
    };
    const std::string slides = Images("SSVImages", "", {"s1.jpg"});
    // For the promo side bar, SidebarImages with its own ID wins, then a Banner of type promo,
    // then the first SidebarImages. For slides, SSVImages is preferred over a Banner of type
    // zuv_ssv, whatever the element order. The override daypart is found by its lower-case id
    // among the file's dayparts. It replaces only nodes the template daypart has, and in it the
    // first SidebarImages is preferred over a Banner.
    const TCase cases[] = {
        {"a side bar's own images first",
         slides + Images("SidebarImages", R"(ID="menu")", {"p1.jpg"}) +
             Images("Banner", R"(type="promo")", {"p2.jpg"}) +
             Images("SidebarImages", R"(ID="promo")", {"p3.jpg"}),
         "",
         {"s1.jpg"},
         {"p3.jpg"}},
        {"then a Banner of its name",
         slides + Images("SidebarImages", R"(ID="menu")", {"p1.jpg"}) +
             Images("Banner", R"(type="promo")", {"p2.jpg"}),
         "",
         {"s1.jpg"},
         {"p2.jpg"}},
        {"then the first SidebarImages",
         slides + Images("SidebarImages", R"(ID="menu")", {"p1.jpg"}) +
             Images("SidebarImages", R"(ID="other")", {"p2.jpg"}),
         "",
         {"s1.jpg"},
         {"p1.jpg"}},
        {"slides from a Banner of type zuv_ssv",
         Images("Banner", R"(type="zuv_ssv")", {"s2.jpg"}) +
             Images("SidebarImages", "", {"p1.jpg"}),
         "",
         {"s2.jpg"},
         {"p1.jpg"}},
        {"SSVImages before the Banner",
         Images("Banner", R"(type="zuv_ssv")", {"s2.jpg"}) + slides +
             Images("SidebarImages", "", {"p1.jpg"}),
         "",
         {"s1.jpg"},
         {"p1.jpg"}},
        {"the override's first SidebarImages before its Banner",
         slides + Images("SidebarImages", R"(ID="promo")", {"p1.jpg"}),
         Images("Banner", R"(type="promo")", {"p2.jpg"}) +
             Images("SidebarImages", R"(ID="menu")", {"p3.jpg"}) +
             Images("SSVImages", "", {"s3.jpg"}),
         {"s3.jpg"},
         {"p3.jpg"}},
        {"the override's images of the side bar's name",
         slides + Images("SidebarImages", R"(ID="promo")", {"p1.jpg"}),
         Images("SidebarImages", R"(ID="menu")", {"p3.jpg"}) +
             Images("SidebarImages", R"(ID="promo")", {"p4.jpg"}) +
             Images("Banner", R"(type="zuv_ssv")", {"s2.jpg"}),
         {"s2.jpg"},
         {"p4.jpg"}},
        {"the override's Banner",
         slides + Images("SidebarImages", R"(ID="promo")", {"p1.jpg"}),
         Images("Banner", R"(type="promo")", {"p2.jpg"}),
         {"s1.jpg"},
         {"p2.jpg"}},
        {"an override only replaces a node the template has",
         "",
         Images("SSVImages", "", {"s3.jpg"}) + Images("SidebarImages", "", {"p3.jpg"}),
         {},
         {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The override file is removed before each case, so only cases with a non-empty Override
        // have one.
        std::filesystem::remove(FRoot / "data/template_1.xml");
        if (!c.Override.empty()) {
            Write("data/template_1.xml", "<Template>" + Daypart(R"(id="2")") +
                                             Daypart(R"(id="1")", c.Override) + "</Template>");
        }
        LoadTemplates(Template(R"(ID="1" isdefault="1")", Daypart(R"(ID="1")", c.Daypart)));
        Templates().ReloadTemplateAndDaypart();
        EXPECT_EQ(Slides(), c.Slides);
        EXPECT_EQ(SidebarImages(0), c.Promo);
    }
}

TEST_F(TemplatesTest, ThePushBannersOfEachSidebar) {
    // A third side bar, board, shows that a PushBanner can match a side bar by its type as well as
    // by its ID.
    AddSidebar("board");
    LoadTemplates(Template(
        R"(ID="1" isdefault="1")",
        Daypart(R"(ID="1" timestart="0000" timestop="2359")",
                Images("SSVImages", "", {"s1.jpg"}) + Images("SidebarImages", "", {"p1.jpg"}) +
                    Images("PushBanner", R"(ID="promo")",
                           {"pb1.jpg", "gone.jpg", "../banners/pb1.jpg", "p1.jpg"}) +
                    Images("PushBanner", R"(type="board")", {"p2.jpg"})),
        "<Library>" + Images("SidebarImages", R"(ID="menu")", {"p3.jpg", "p4.jpg"}) +
            "</Library>"));
    Templates().ReloadTemplateAndDaypart();
    const std::string banners = FRoot.Folder() + "graphics/banners/";
    // ordered_json keeps key order, so comparing the dumps checks the side bar order (promo, menu,
    // board), the image order and the full paths under graphics/banners.
    const nlohmann::ordered_json expected = nlohmann::ordered_json::parse(
        R"([{"id":"promo","library":[{"SIDEBARName":"pb1.jpg","SIDEBARImage":")" + banners +
        R"(pb1.jpg"},{"SIDEBARName":"p1.jpg","SIDEBARImage":")" + banners +
        R"(p1.jpg"}]},{"id":"menu","library":[{"SIDEBARName":"p3.jpg","SIDEBARImage":")" + banners +
        R"(p3.jpg"},{"SIDEBARName":"p4.jpg","SIDEBARImage":")" + banners +
        R"(p4.jpg"}]},{"id":"board","library":[{"SIDEBARName":"p2.jpg","SIDEBARImage":")" +
        banners + R"(p2.jpg"}]}])");
    EXPECT_EQ(Templates().FPushBanners.dump(), expected.dump());
    EXPECT_EQ(LogLines("Errors_"),
              std::vector<std::string>{"Push banner file name refused, it must name a file of "
                                       "the banners folder: [../banners/pb1.jpg]"});
}

}  // namespace

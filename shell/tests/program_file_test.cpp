/*
 * Tests for reading data/program.xml through ReadProgramFile. They choose the template group by
 * display type: the setting, then the ZuvTypes default, then the first ZuvType. Templates without
 * an ID are numbered, the skin entry in force is picked by calendar and default, the first skin
 * folder serves as fallback, and the skin_100 fallback is applied. Each case writes files under
 * the fixture's root folder, reads them back, and checks the resulting TProgramLoad, the debug
 * lines and the Errors_ log. Skin IDs that would leave the skins folder are refused and logged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_file.h"
#include "program_site_fixture.h"
#include "xml_dom_version.h"
#include "xml_helpers.h"

namespace {

using namespace program_test;

// The name attribute lets a test tell which folder's config was loaded.
std::string SkinConfig(std::string_view name) {
    return "<Skin name=\"" + std::string(name) + "\"><Display/></Skin>";
}

// The identifiers of the element children of Templates, in order.
std::vector<std::string> TemplateIDs(const TXmlNode& templates) {
    // Only element children are kept, so comments between templates add no entry. A template whose
    // ID cannot be read shows up as "?".
    std::vector<std::string> ids;
    for (const TXmlNode child : GetElementChildNodes(templates)) {
        if (child.NodeType() == TXmlNodeType::Element)
            ids.push_back(GetAttributeValueFromNodeCaseUnsensitive(child, "ID", "?"));
    }
    return ids;
}

class ProgramFileTest : public ProgramSiteTest {
  protected:
    // Always reads the same file under the root, with the fixture's controller log.
    TProgramLoad Read() { return ReadProgramFile(FRoot / "data/program.xml", ControllerLog()); }

    // A Program root with one group per display type; each group's only template has the
    // display type times 10 as its identifier.
    void WriteProgram(std::string_view zuvTypes, std::vector<int> groups) {
        // The ZuvTypes text goes in as given, before the groups. Groups {1, 2, 3} give templates
        // "10", "20" and "30".
        std::string xml = "<Program>" + std::string(zuvTypes) + "<ExportGroup><Groups>";
        for (const int zuvType : groups) {
            xml += "<Group zuvtype=\"" + std::to_string(zuvType) + "\"><Templates><Template ID=\"" +
                   std::to_string(zuvType * 10) + "\"/></Templates></Group>";
        }
        Write("data/program.xml", xml + "</Groups></ExportGroup></Program>");
    }

    void WriteGroupProgram(std::string_view groupInside) {
        // A Group root instead of Program; ReadProgramFile uses it directly as the template group.
        Write("data/program.xml", "<Group>" + std::string(groupInside) + "</Group>");
    }
};

TEST_F(ProgramFileTest, TheDisplayTypeChoosesTheGroup) {
    struct TCase {
        const char* Name;
        const char* Settings;
        const char* ZuvTypes;
        int ProgramType;
        std::vector<std::string> Templates;
    };
    // The first case picks 2, the entry marked Default. The second has no default, so the first
    // listed, 3, wins even though it is not the lowest. The fourth shows that lower-case element
    // names are read, and that a default whose id is no number is ignored. The last two give -1
    // with no templates, and 7 with no templates because no group has zuvtype 7.
    const TCase cases[] = {
        {"the default display type",
         "",
         R"(<ZuvTypes><ZuvType id="1"/><ZuvType id="2" Default="1"/></ZuvTypes>)",
         2,
         {"20"}},
        {"without a default, the first",
         "",
         R"(<ZuvTypes><ZuvType id="3"/><ZuvType id="2"/></ZuvTypes>)",
         3,
         {"30"}},
        {"the setting wins over ZuvTypes",
         "[General]\nProgramType=3\n",
         R"(<ZuvTypes><ZuvType id="2" Default="1"/></ZuvTypes>)",
         3,
         {"30"}},
        {"a default without a number falls back to the first",
         "",
         R"(<zuvtypes><ZuvType id="1"/><zuvtype id="x" Default="1"/></zuvtypes>)",
         1,
         {"10"}},
        {"no ZuvTypes and no setting", "", "", -1, {}},
        {"a display type without a group", "[General]\nProgramType=7\n", "", 7, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The settings text is written in INI form, and ProgramType in [General] overrides
        // ZuvTypes.
        WriteSettings(c.Settings);
        WriteProgram(c.ZuvTypes, {1, 2, 3});
        const TProgramLoad load = Read();
        EXPECT_TRUE(load.ProgramFileRead);
        EXPECT_EQ(load.ProgramType, c.ProgramType);
        EXPECT_EQ(TemplateIDs(load.FXMLTemplates), c.Templates);
    }
}

TEST_F(ProgramFileTest, AGroupRootIsTheGroupWithoutAnySetting) {
    // The setting of 3 is ignored for a Group root, and the program type stays -1.
    WriteSettings("[General]\nProgramType=3\n");
    WriteGroupProgram(R"(<Templates><Template ID="5"/></Templates>)");
    const TProgramLoad load = Read();
    EXPECT_EQ(load.ProgramType, -1);
    EXPECT_EQ(TemplateIDs(load.FXMLTemplates), std::vector<std::string>{"5"});
}

TEST_F(ProgramFileTest, AnotherRootGivesNeitherTemplatesNorSkinEntries) {
    Write("skins/skin_300/config.xml", SkinConfig("300"));
    // The Templates and Skins under a root that is neither Program nor Group are ignored. The read
    // still counts as done, and the skin ID falls back to the first skin folder, 300.
    Write("data/program.xml",
          R"(<Schedule><Templates><Template ID="5"/></Templates>
             <Skins><Skin id="100" isdefault="1"/></Skins></Schedule>)");
    const TProgramLoad load = Read();
    EXPECT_TRUE(load.ProgramFileRead);
    EXPECT_FALSE(load.FXMLTemplates);
    EXPECT_EQ(load.SkinID, "300");
}

TEST_F(ProgramFileTest, TemplatesWithoutIDAreNumberedByTheirChildPosition) {
    struct TCase {
        const char* Templates;
        std::vector<std::string> IDs;
    };
    // Missing or empty IDs become 100 plus the child position, counting every child node,
    // including comments and other elements. Case one gives 100, 7, 102. In case two the comment
    // is position 0 and the empty-ID template is 1, giving 101. The second comment is 2, and Other
    // at 3 gives 103.
    const TCase cases[] = {
        {R"(<Template/><Template ID="7"/><Template/>)", {"100", "7", "102"}},
        {R"(<!-- first --><Template ID=""/><!-- second --><Other/>)", {"101", "103"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Templates);
        WriteGroupProgram("<Templates>" + std::string(c.Templates) + "</Templates>");
        EXPECT_EQ(TemplateIDs(Read().FXMLTemplates), c.IDs);
    }
}

TEST_F(ProgramFileTest, TheSkinEntryInForce) {
    struct TCase {
        const char* Name;
        int Day;
        const char* Skins;
        const char* SkinID;
    };
    // Among entries in force the later one wins, and a calendar entry beats any default. A
    // calendar with no attributes holds every day, and the element names are not checked, as the
    // "a" and "calendar" entry shows. A default that carries a calendar is still treated as a
    // default. With no entry in force, or none with an id, the first skin folder gives "300". An
    // empty id is returned as is.
    const TCase cases[] = {
        {"the later of two defaults", Monday,
         R"(<Skin id="101" isdefault="1"/><Skin id="102" isdefault="1"/><Skin id="103"/>)", "102"},
        {"a calendar holding today wins over the default", Monday,
         R"(<Skin id="104"><Calendar datestart="260301" datestop="260309"/></Skin>
            <Skin id="101" isdefault="1"/>)",
         "104"},
        {"the later of two calendars", Monday,
         R"(<Skin id="104"><Calendar/></Skin><a id="105"><calendar dow="1"/></a>
            <Skin id="101" isdefault="1"/>)",
         "105"},
        {"a calendar that ended yesterday", Monday,
         R"(<Skin id="104"><Calendar datestop="260308"/></Skin><Skin id="101" isdefault="1"/>)",
         "101"},
        {"dow 96 on a Monday", Monday,
         R"(<Skin id="104"><Calendar dow="96"/></Skin><Skin id="101" isdefault="1"/>)", "101"},
        {"dow 96 on a Saturday", Saturday,
         R"(<Skin id="104"><Calendar dow="96"/></Skin><Skin id="101" isdefault="1"/>)", "104"},
        {"dow that is no number means every day", Monday,
         R"(<Skin id="104"><Calendar dow="weekends"/></Skin><Skin id="101" isdefault="1"/>)",
         "104"},
        {"a default is never chosen by its calendar", Monday,
         R"(<Skin id="104" isdefault="1"><Calendar/></Skin><Skin id="101" isdefault="1"/>)", "101"},
        {"no entry in force: the first skin folder", Monday,
         R"(<Skin id="104"><Calendar dow="96"/></Skin>)", "300"},
        {"an entry without id: the first skin folder", Monday, R"(<Skin isdefault="1"/>)", "300"},
        {"an empty id stays empty", Monday, R"(<Skin id="" isdefault="1"/>)", ""},
    };
    Write("skins/skin_300/config.xml", SkinConfig("300"));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The clock is fixed at noon of the case's day, so the calendar checks depend only on that
        // day.
        SetNow(At(c.Day, 12, 0));
        WriteGroupProgram("<Skins>" + std::string(c.Skins) + "</Skins>");
        EXPECT_EQ(Read().SkinID, c.SkinID);
    }
}

TEST_F(ProgramFileTest, TheFirstSkinFolderInListingOrderThatHoldsAConfig) {
    // No skins folder yet gives an empty ID. Neither a folder without config.xml nor a plain file
    // named like a skin folder counts.
    EXPECT_EQ(GetFirstSkinID(), "");
    FRoot.MakeFolder("skins/skin_050");
    Write("skins/skin_060", "a file, not a folder");
    EXPECT_EQ(GetFirstSkinID(), "");

    Write("skins/skin_205/config.xml", SkinConfig("205"));
    EXPECT_EQ(GetFirstSkinID(), "205");
    // Listed without regard to case: "skin_a" comes before "skin_B".
    Write("skins/skin_B/config.xml", SkinConfig("B"));
    Write("skins/skin_a/config.xml", SkinConfig("a"));
    EXPECT_EQ(GetFirstSkinID(), "205");
    // "skin_1x" sorts before "skin_205" and its config is found in spite of the upper-case file
    // name.
    Write("skins/skin_1x/CONFIG.XML", SkinConfig("1x"));
    EXPECT_EQ(GetFirstSkinID(), "1x");
    // Compared without regard to case, "Skin_x_…" sorts after "skin_1x", so the first folder does
    // not change.
    Write("skins/Skin_x_1234567/config.xml", SkinConfig("long"));
    EXPECT_EQ(GetFirstSkinID(), "1x");
    // "skin_0_…" sorts first, and the ID reported for it is "12345".
    Write("skins/skin_0_1234567/config.xml", SkinConfig("long"));
    EXPECT_EQ(GetFirstSkinID(), "12345");
}

TEST_F(ProgramFileTest, TheFallbackFolderSkinIsLoaded) {
    // skin_100 has no config, so skin_205 is the first folder and its skin is loaded.
    FRoot.MakeFolder("skins/skin_100");
    Write("skins/skin_205/config.xml", SkinConfig("205"));
    WriteGroupProgram("<Skins/>");
    const TProgramLoad load = Read();
    EXPECT_EQ(load.SkinID, "205");
    ASSERT_TRUE(load.Skin.FXMLSkin);
    EXPECT_EQ(
        GetAttributeValueFromNodeCaseUnsensitive(load.Skin.FXMLSkin.DocumentElement(), "name", ""),
        "205");
    // The graph folder is the skin folder with a trailing separator.
    EXPECT_EQ(load.Skin.SkinGraphDir, FRoot.Folder() + "skins/skin_205/");
    EXPECT_EQ(FDebugLines,
              (std::vector<TDebugLine>{{1, "Skin loaded successfully in container."}}));
}

TEST_F(ProgramFileTest, AFailedSkinLoadLeavesTheSkin100Fallback) {
    Write("skins/skin_100/config.xml", SkinConfig("100"));
    // This config is not well-formed XML, so the chosen skin fails to load.
    Write("skins/skin_7/config.xml", "<Skin><Display></Skin>");
    WriteGroupProgram(R"(<Skins><Skin id="7" isdefault="1"/></Skins>)");
    TProgramLoad load = Read();
    EXPECT_FALSE(load.Skin.FXMLSkin);
    EXPECT_EQ(load.Skin.SkinGraphDir, "");
    EXPECT_EQ(FDebugLines,
              std::vector<TDebugLine>({{1, "Failed to load skin in container: " + FRoot.Folder() +
                                               "skins/skin_7/config.xml"}}));

    // The fallback overwrites whatever the graph folder held before.
    std::string skinGraphDir = "left over";
    LoadFallbackSkinWhenMissing(load.Skin.FXMLSkin, skinGraphDir);
    ASSERT_TRUE(load.Skin.FXMLSkin);
    EXPECT_EQ(
        GetAttributeValueFromNodeCaseUnsensitive(load.Skin.FXMLSkin.DocumentElement(), "name", ""),
        "100");
    EXPECT_EQ(skinGraphDir, FRoot.Folder() + "skins/skin_100/");
}

TEST_F(ProgramFileTest, TheSkin100FallbackOnlyReplacesAMissingOrEmptySkin) {
    std::string skinGraphDir = "kept";
    TXmlDocument skin = MyCoDOMDocument::Create();
    ASSERT_TRUE(skin.LoadXml(SkinConfig("own")));
    // A document that already has a skin is left alone, and so is the folder text.
    LoadFallbackSkinWhenMissing(skin, skinGraphDir);
    EXPECT_EQ(skinGraphDir, "kept");
    EXPECT_EQ(GetAttributeValueFromNodeCaseUnsensitive(skin.DocumentElement(), "name", ""), "own");

    // Without skin_100 the document stays empty and every default of the skin applies.
    TXmlDocument missing;
    // With no skin_100 config, the empty document still becomes a valid document without a root
    // element. The folder is set to skin_100 all the same.
    LoadFallbackSkinWhenMissing(missing, skinGraphDir);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing.DocumentElement());
    EXPECT_EQ(skinGraphDir, FRoot.Folder() + "skins/skin_100/");

    Write("skins/skin_100/config.xml", SkinConfig("100"));
    // Once the config exists, the same empty document is filled from it.
    LoadFallbackSkinWhenMissing(missing, skinGraphDir);
    EXPECT_EQ(GetAttributeValueFromNodeCaseUnsensitive(missing.DocumentElement(), "name", ""),
              "100");
}

TEST_F(ProgramFileTest, ASkinIDThatLeavesTheSkinsFolderIsRefused) {
    // "skins\skin_" + "/../evil" would reach skins\evil\config.xml.
    FRoot.MakeFolder("skins/skin_");
    Write("skins/evil/config.xml", SkinConfig("evil"));
    struct TCase {
        std::string Written;
        std::string ID;
        std::string Logged;
    };
    // The first four IDs point outside the skins folder. The last is written with XML character
    // references that read back as CR and LF. The ID is returned exactly as read, and the logged
    // text shows each of those characters as '?'.
    const TCase cases[] = {
        {"/../evil", "/../evil", "/../evil"},
        {"\\..\\evil", "\\..\\evil", "\\..\\evil"},
        {"..", "..", ".."},
        {"c:\\evil", "c:\\evil", "c:\\evil"},
        {"1&#13;&#10;2", "1\r\n2", "1??2"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Logged);
        // Debug lines are cleared per case, but the Errors_ log is not, so after the loop it holds
        // one refusal line per case, in order.
        FDebugLines.clear();
        WriteGroupProgram("<Skins><Skin isdefault=\"1\" id=\"" + c.Written + "\"/></Skins>");
        const TProgramLoad load = Read();
        EXPECT_EQ(load.SkinID, c.ID);
        EXPECT_FALSE(load.Skin.FXMLSkin);
        EXPECT_EQ(load.Skin.SkinGraphDir, "");
        EXPECT_EQ(FDebugLines, std::vector<TDebugLine>(
                                   {{1, "Failed to load skin in container: " + FRoot.Folder() +
                                            "skins/skin_" + c.Logged + "/config.xml"}}));
    }
    std::vector<std::string> expected;
    for (const TCase& c : cases)
        expected.push_back("Skin id refused, it must name a folder inside skins: [" + c.Logged +
                           "]");
    EXPECT_EQ(LogLines("Errors_"), expected);
}

TEST_F(ProgramFileTest, AnUnreadableProgramFileIsReportedAndLeavesNothing) {
    Write("skins/skin_100/config.xml", SkinConfig("100"));
    const std::string missing = FRoot / "data/program.xml";
    // The missing file leaves no templates and no skin, even though skin_100 exists, and writes no
    // debug line.
    TProgramLoad load = ReadProgramFile(missing, ControllerLog());
    EXPECT_FALSE(load.ProgramFileRead);
    EXPECT_FALSE(load.FXMLTemplates);
    EXPECT_FALSE(load.Skin.FXMLSkin);
    EXPECT_TRUE(FDebugLines.empty());

    // The Templates element is never closed, so the XML fails to parse.
    Write("data/program.xml", "<Group><Templates></Group>");
    load = Read();
    EXPECT_FALSE(load.ProgramFileRead);
    EXPECT_FALSE(load.FXMLTemplates);
    EXPECT_FALSE(load.Skin.FXMLSkin);

    const std::vector<std::string> errors = LogLines("Errors_");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Error reading XML program file: File " + missing + " not found!");
    // The parse error text is only checked for its prefix and for the line position it reports.
    EXPECT_TRUE(errors[1].starts_with("Error reading XML program file: ")) << errors[1];
    EXPECT_NE(errors[1].find("At Line:1"), std::string::npos) << errors[1];
}

}  // namespace

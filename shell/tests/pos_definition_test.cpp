/*
 * Checks how a POS definition is found and read. The fixture gives each test its own program
 * folder, a running log writer and cleared panel-reference globals, so LoadPOSDefinition can be
 * driven through data/posadaptors.xml, pnlref.xml and the skin's POS node, and the log lines
 * telling which source won can be read back. The plain POSDefinitionTest cases feed XML straight
 * to ReadPOSDefinition and ReadPriceDefinition to pin defaults, clamped ranges, number parsing,
 * register slots and which family's price LastPrice returns.
 */
#include "pos_definition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "debug_class.h"
#include "log_file.h"
#include "paths.h"
#include "register_filters.h"
#include "temp_folder.h"
#include "xml_dom_version.h"
#include "xml_element.h"
#include "xml_helpers.h"

namespace {

using pelk_test::ReadFile;
using pelk_test::TTempFolder;
using pelk_test::XmlElement;

// Parses the text with XmlElement and reads it directly, with no source lookup and no logging.
TPOSDefinition Read(std::string_view xml) {
    return ReadPOSDefinition(XmlElement(xml));
}

// A program folder of its own with a running log writer; no panel reference file loaded.
class POSDefinitionSourceTest : public testing::Test {
  protected:
    // The program folder is set before the writer starts, since the logs are then read from its
    // Debug folder; mode 1 lets the source lines through.
    POSDefinitionSourceTest() {
        SetProgramFolder(FRoot.Folder());
        FWriter.emplace();
        FDebug.SetMode(1);
        ForgetPanelReference();
    }
    // The globals are cleared again so the next test starts without this test's panel reference.
    ~POSDefinitionSourceTest() override {
        FWriter.reset();
        ForgetPanelReference();
    }

    // Puts the register filters, panel reference document, printer node, version and ZUVType back
    // to the values each case starts from.
    static void ForgetPanelReference() {
        ClearRegisterFilters();
        PnlRefDocument = TXmlDocument();
        PnlRefPrinter = TXmlNode();
        PnlRefVersion = 1;
        ZUVType = 1;
    }

    // pnlref.xml is written into the program folder and then loaded for display 3.
    void UsePanelReference(std::string_view xml) {
        FRoot.WriteFile("pnlref.xml", xml);
        LoadRegisterFilters(ZuvId);
    }

    // Everything the debug logger wrote; stops the log writer.
    std::string DebugLogText() {
        // Resetting the writer stops it, so everything logged so far is on disk before the files
        // are read; nothing more is logged until a new writer is started.
        FWriter.reset();
        std::string text;
        const std::filesystem::path folder = FRoot.Path() / "Debug";
        // No Debug folder means nothing was logged, so the text is empty.
        if (!std::filesystem::exists(folder))
            return text;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().filename().string().starts_with("ZuvDebug_"))
                text += ReadFile(entry.path());
        }
        return text;
    }
    // Matches a whole log line: the text must follow "] " and end in CRLF, so a longer line with
    // the same start does not match.
    static bool HasLine(const std::string& log, std::string_view line) {
        return log.find("] " + std::string(line) + "\r\n") != std::string::npos;
    }

    // The pnlref.xml entries with ZUV ID='3' are the ones this display matches.
    static constexpr std::int32_t ZuvId = 3;
    TTempFolder FRoot;
    std::optional<TLogWriter> FWriter;
    TDebugClass FDebug{0, "ZuvDebug_"};
};

// The skin's POS carries Source='skin', so the Source of the definition returned shows which
// source won.
constexpr std::string_view SkinWithPOS =
    "<Skin><Display/><POS Source='skin'><Newpos6><Register/></Newpos6></POS></Skin>";

TEST_F(POSDefinitionSourceTest, TheFirstSourceThatGivesADefinitionIsUsed) {
    // The table shows the order: an override file whose root is POS in any case, then pnlref.xml
    // of version 2 or higher with this display's POS, then the skin. A version 1 file is ignored,
    // and the pnlref line is logged whenever a version 2 file holds this display, even without a
    // POS.
    const struct {
        const char* name;
        const char* overrideFile;    // null: no data/posadaptors.xml
        const char* panelReference;  // null: no pnlref.xml
        const char* skin;
        const char* source;  // Source attribute of the definition used; null: none
        bool overrideLine;
        bool panelReferenceLine;
    } cases[] = {
        {"the skin alone", nullptr, nullptr, SkinWithPOS.data(), "skin", false, false},
        {"override file with the root pos in lower case", "<pos Source='override'/>", nullptr,
         SkinWithPOS.data(), "override", true, false},
        {"override file with another root", "<Definition><POS Source='inner'/></Definition>",
         nullptr, SkinWithPOS.data(), "skin", false, false},
        {"pnlref.xml version 2 with this display's POS", nullptr,
         "<PnlRef Version='2'><ZUV ID='2'><POS Source='other'/></ZUV>"
         "<ZUV ID='3'><POS Source='pnlref'/></ZUV></PnlRef>",
         SkinWithPOS.data(), "pnlref", false, true},
        {"pnlref.xml version 2 whose display has no POS", nullptr,
         "<PnlRef Version='2'><ZUV ID='3'/></PnlRef>", SkinWithPOS.data(), "skin", false, true},
        {"pnlref.xml version 1 with a POS", nullptr,
         "<PnlRef Version='1'><ZUV ID='3'><POS Source='pnlref'/></ZUV></PnlRef>",
         SkinWithPOS.data(), "skin", false, false},
        {"pnlref.xml version 2 without this display", nullptr,
         "<PnlRef Version='2'><ZUV ID='4'><POS Source='pnlref'/></ZUV></PnlRef>",
         SkinWithPOS.data(), "skin", false, false},
        {"the override file before pnlref.xml", "<POS Source='override'/>",
         "<PnlRef Version='2'><ZUV ID='3'><POS Source='pnlref'/></ZUV></PnlRef>",
         SkinWithPOS.data(), "override", true, false},
        {"pnlref.xml when the skin has none", nullptr,
         "<PnlRef Version='3'><ZUV ID='3'><POS Source='pnlref'/></ZUV></PnlRef>", "<Skin/>",
         "pnlref", false, true},
        {"nowhere", nullptr, nullptr, "<Skin><Display/></Skin>", nullptr, false, false},
    };
    // Each case gets its own root, program folder, cleared globals and writer; the fixture's
    // folder is restored after the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTempFolder root;
        SetProgramFolder(root.Folder());
        ForgetPanelReference();
        FWriter.emplace();
        // Stays empty without an override file; the override line is still looked for, and must
        // then be absent.
        std::string overridePath;
        if (c.overrideFile != nullptr)
            overridePath = root.WriteFile("data/posadaptors.xml", c.overrideFile);
        if (c.panelReference != nullptr) {
            root.WriteFile("pnlref.xml", c.panelReference);
            // Register filters are loaded only when the case has a pnlref.xml.
            LoadRegisterFilters(ZuvId);
        }

        const std::optional<TPOSDefinition> definition =
            LoadPOSDefinition(XmlElement(c.skin), ZuvId, &FDebug);

        // The writer is stopped before the case's log files are read.
        FWriter.reset();
        std::string log;
        if (std::filesystem::exists(root.Path() / "Debug")) {
            // Every file in Debug is read here, not only those named ZuvDebug_.
            for (const auto& entry : std::filesystem::directory_iterator(root.Path() / "Debug"))
                log += ReadFile(entry.path());
        }
        if (c.source == nullptr) {
            EXPECT_FALSE(definition);
            EXPECT_TRUE(HasLine(log, "CRITICAL !!! - There is no POS node defined")) << log;
        } else {
            ASSERT_TRUE(definition);
            EXPECT_EQ(GetAttributeValueFromNodeCaseUnsensitive(definition->Node, "Source", ""),
                      c.source);
            EXPECT_EQ(log.find("CRITICAL"), std::string::npos) << log;
        }
        EXPECT_EQ(HasLine(log, "POS definition overriden from file:" + ResolvePath(overridePath)),
                  c.overrideLine)
            << log;
        EXPECT_EQ(HasLine(log, "POS definition overriden from pnlref.xml"), c.panelReferenceLine)
            << log;
    }
    // Points the program folder back at FRoot, which the destructor and DebugLogText use.
    SetProgramFolder(FRoot.Folder());
}

TEST_F(POSDefinitionSourceTest, TheOverrideDocumentLivesAsLongAsTheDefinition) {
    FRoot.WriteFile("data/posadaptors.xml",
                    "<POS ItemsHidingPolicy='2'><Newpos6><Register Port='2210'/></Newpos6></POS>");
    // An empty skin element leaves the override file as the only source; the file is removed right
    // after to show the definition no longer needs it.
    const std::optional<TPOSDefinition> definition = LoadPOSDefinition({}, ZuvId, &FDebug);
    std::filesystem::remove(FRoot / "data/posadaptors.xml");

    ASSERT_TRUE(definition);
    EXPECT_EQ(definition->ItemsHidingPolicy, 2);
    EXPECT_EQ(definition->Newpos6->XMLNewpos6RegisterDescriptor[0]->Port, 2210);
    // The loader's document handle is gone; the definition's node still reads its tree.
    EXPECT_EQ(FindChildNode(FindChildNode(definition->Node, "Newpos6"), "Register").Xml(),
              "<Register Port=\"2210\"/>");
    // The definition's node is the root element of a document that stays alive with it.
    EXPECT_TRUE(definition->Node.OwnerDocument().DocumentElement() == definition->Node);
}

TEST_F(POSDefinitionSourceTest, AnUnreadableOverrideFileIsLoggedAndTheSkinUsed) {
    // The override file is malformed XML, with Newpos6 never closed.
    FRoot.WriteFile("data/posadaptors.xml", "<POS><Newpos6></POS>");
    const std::optional<TPOSDefinition> definition =
        LoadPOSDefinition(XmlElement(SkinWithPOS), ZuvId, &FDebug);
    ASSERT_TRUE(definition);
    EXPECT_EQ(GetAttributeValueFromNodeCaseUnsensitive(definition->Node, "Source", ""), "skin");
    const std::string log = DebugLogText();
    EXPECT_NE(log.find("] ERROR - The attempt to load POS override file has failed because of "
                       "the error:"),
              std::string::npos)
        << log;
    // The logged error carries the parser's line number.
    EXPECT_NE(log.find("At Line:1"), std::string::npos) << log;
}

// At mode 0 the critical line is written but no source line; with no logger or at mode -1 nothing
// is written, so the three loads leave exactly one critical line.
TEST_F(POSDefinitionSourceTest, SourceLinesNeedLevelOneAndTheCriticalLineLevelZero) {
    FDebug.SetMode(0);
    UsePanelReference("<PnlRef Version='2'><ZUV ID='3'/></PnlRef>");
    EXPECT_FALSE(LoadPOSDefinition(XmlElement("<Skin/>"), ZuvId, &FDebug));
    EXPECT_FALSE(LoadPOSDefinition(XmlElement("<Skin/>"), ZuvId, nullptr));
    FDebug.SetMode(-1);
    EXPECT_FALSE(LoadPOSDefinition(XmlElement("<Skin/>"), ZuvId, &FDebug));
    const std::string log = DebugLogText();
    EXPECT_EQ(log.find("POS definition overriden"), std::string::npos) << log;
    // Once: without a logger, or below level 0, nothing is written.
    const std::size_t critical = log.find("CRITICAL");
    EXPECT_TRUE(HasLine(log, "CRITICAL !!! - There is no POS node defined")) << log;
    // A second search from just past the first hit must fail, so the critical line appears once.
    EXPECT_EQ(log.find("CRITICAL", critical + 1), std::string::npos) << log;
}

TEST(POSDefinitionTest, EveryBlockIsReadIntoItsDescriptors) {
    // Element and attribute names are matched in any case here: pos, itemshidingpolicy and NEWPOS6
    // are all read.
    const TPOSDefinition definition = Read(R"(
        <pos itemshidingpolicy="1">
          <NewPOS RecallStartEvents="1,2" RecallStopEvents="" CheckInterval="750"
                  UseUTF8Decode="0">
            <RegisterSecondary Command="12" Resource="NP3B" MultiCastAddress="239.1.1.1"
                               MultiCastPort="7000"/>
            <Register Command="11" Resource="NP3A"/>
            <Price Divisor="1000" Decimals="3"/>
          </NewPOS>
          <Micros>
            <Register Port="2105" Cumulate="false" UseMicrosTotal="1"/>
            <!-- Register Port="1" -->
            <NotARegister Port="2"/>
            <registerlane2 Port="2106" Cumulate="0" UseMicrosTotal="true"/>
            <Register/>
          </Micros>
          <NEWPOS6>
            <RegisterThird Port="2230" Type="ExtendedInfo"/>
            <Register Type="extendedinfo"/>
            <ImagesArchiveReceiver Port="2410"/>
          </NEWPOS6>
          <GenericPOS>
            <RegisterSecondary/>
            <Price Divisor="10" Decimals="1"/>
          </GenericPOS>
        </pos>)");

    EXPECT_EQ(definition.ItemsHidingPolicy, 1);

    ASSERT_TRUE(definition.NewPOS);
    const TNewPOSDefinition& newPOS = *definition.NewPOS;
    EXPECT_EQ(newPOS.RecallStartEvents, "1,2");
    EXPECT_EQ(newPOS.RecallStopEvents, "");
    EXPECT_EQ(newPOS.CheckInterval, 750);
    EXPECT_FALSE(newPOS.UseUTF8Decode);
    // Register fills slot 0 and RegisterSecondary slot 1 wherever they stand; the missing
    // multicast values take the defaults in the expected value.
    EXPECT_EQ(newPOS.XMLRegisterDescriptor[0],
              (TNewPOSRegisterDescriptor{11, "NP3A", "231.0.0.233", 6666}));
    EXPECT_EQ(newPOS.XMLRegisterDescriptor[1],
              (TNewPOSRegisterDescriptor{12, "NP3B", "239.1.1.1", 7000}));
    EXPECT_FALSE(newPOS.XMLRegisterDescriptor[2]);
    EXPECT_EQ(newPOS.Price, (TPriceDefinition{1000.0, 3}));

    ASSERT_TRUE(definition.Micros);
    // Micros keeps a list in document order of Register, registerlane2 and the bare Register; the
    // comment and NotARegister are skipped.
    EXPECT_EQ(definition.Micros->FXMLRegisterMicros,
              (std::vector<TMicrosRegisterDescriptor>{
                  {2105, true, true}, {2106, false, false}, {2100, true, false}}));
    EXPECT_FALSE(definition.Micros->Price);

    ASSERT_TRUE(definition.Newpos6);
    const TNewpos6Definition& newpos6 = *definition.Newpos6;
    // A Register without Port gets 2200 + slot, so slot 0 is 2200; Type matches ExtendedInfo in
    // any case.
    EXPECT_EQ(newpos6.XMLNewpos6RegisterDescriptor[0],
              (TNewpos6RegisterDescriptor{2200, ltNewpos6Extended}));
    EXPECT_FALSE(newpos6.XMLNewpos6RegisterDescriptor[1]);
    EXPECT_EQ(newpos6.XMLNewpos6RegisterDescriptor[2],
              (TNewpos6RegisterDescriptor{2230, ltNewpos6Extended}));
    EXPECT_EQ(newpos6.XMLNp6ZipServer, TImagesArchiveReceiverDescriptor{2410});
    EXPECT_FALSE(newpos6.Price);

    ASSERT_TRUE(definition.GenericPOS);
    EXPECT_FALSE(definition.GenericPOS->XMLGenericRegisterDescriptor[0]);
    // A RegisterSecondary without Port gets 2300 + slot, so slot 1 is 2301.
    EXPECT_EQ(definition.GenericPOS->XMLGenericRegisterDescriptor[1],
              TGenericRegisterDescriptor{2301});
    EXPECT_FALSE(definition.GenericPOS->XMLGenericRegisterDescriptor[2]);

    // Both NewPOS and GenericPOS have a price; GenericPOS's is returned.
    EXPECT_EQ(definition.LastPrice(), (TPriceDefinition{10.0, 1}));
    EXPECT_TRUE(definition.HasRegisterDescriptor());
}

TEST(POSDefinitionTest, MissingAndMalformedValuesTakeTheirDefaults) {
    const TPOSDefinition definition = Read(R"(
        <POS ItemsHidingPolicy="x">
          <NewPOS CheckInterval="fast" UseUTF8Decode="no">
            <Register Command="x" MultiCastPort="x"/>
          </NewPOS>
          <Micros><Register Port="x"/></Micros>
          <Newpos6>
            <Register Port="x" Type="none"/><RegisterSecondary Type="Extended"/><RegisterThird/>
            <ImagesArchiveReceiver Port=""/>
          </Newpos6>
          <GenericPOS><Register Port="x"/><RegisterSecondary/><RegisterThird Port="-"/></GenericPOS>
        </POS>)");

    // A policy that is not a number gives 0; missing recall events give "0" and "6,46,47", and a
    // non-numeric CheckInterval gives 500.
    EXPECT_EQ(definition.ItemsHidingPolicy, 0);
    EXPECT_EQ(definition.NewPOS->RecallStartEvents, "0");
    EXPECT_EQ(definition.NewPOS->RecallStopEvents, "6,46,47");
    EXPECT_EQ(definition.NewPOS->CheckInterval, 500);
    // UseUTF8Decode="no" is not a number and falls back to true.
    EXPECT_TRUE(definition.NewPOS->UseUTF8Decode);
    EXPECT_EQ(definition.NewPOS->XMLRegisterDescriptor[0], TNewPOSRegisterDescriptor{});
    EXPECT_EQ(definition.Micros->FXMLRegisterMicros[0], TMicrosRegisterDescriptor{});
    // Every slot takes its default port, 2200 + slot or 2300 + slot, and Type="Extended" is not
    // recognized, so slot 1 stays ltNewpos6.
    for (std::size_t slot = 0; slot < POSSlotCount; ++slot) {
        SCOPED_TRACE(slot);
        const auto port = static_cast<std::int32_t>(slot);
        EXPECT_EQ(definition.Newpos6->XMLNewpos6RegisterDescriptor[slot],
                  (TNewpos6RegisterDescriptor{2200 + port, ltNewpos6}));
        EXPECT_EQ(definition.GenericPOS->XMLGenericRegisterDescriptor[slot],
                  TGenericRegisterDescriptor{2300 + port});
    }
    // An empty ImagesArchiveReceiver Port gives 2400.
    EXPECT_EQ(definition.Newpos6->XMLNp6ZipServer, TImagesArchiveReceiverDescriptor{2400});
    EXPECT_FALSE(definition.LastPrice());
}

TEST(POSDefinitionTest, ItemsHidingPolicyCheckIntervalAndDecodingKeepTheirRanges) {
    const struct {
        // The same text is set on POS and NewPOS, so each row checks both elements.
        const char* attributes;  // on POS and NewPOS alike
        std::int32_t policy;
        std::int32_t checkInterval;
        bool utf8;
    } cases[] = {
        {"", 0, 500, true},
        {"ItemsHidingPolicy='-2' CheckInterval='20' UseUTF8Decode='0'", 0, 500, false},
        {"ItemsHidingPolicy='5' CheckInterval='49' UseUTF8Decode='2'", 0, 500, true},
        {"ItemsHidingPolicy='2' CheckInterval='50' UseUTF8Decode='-1'", 2, 50, true},
        {"ItemsHidingPolicy=' 1' CheckInterval='$3E8' UseUTF8Decode='00'", 1, 1000, false},
        {"ItemsHidingPolicy='1 ' CheckInterval='2000 ' UseUTF8Decode=''", 0, 500, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        const TPOSDefinition definition =
            Read(std::string("<POS ") + c.attributes + "><NewPOS " + c.attributes + "/></POS>");
        EXPECT_EQ(definition.ItemsHidingPolicy, c.policy);
        EXPECT_EQ(definition.NewPOS->CheckInterval, c.checkInterval);
        EXPECT_EQ(definition.NewPOS->UseUTF8Decode, c.utf8);
    }
}

TEST(POSDefinitionTest, APriceNeverGivesAZeroDivisorOrUnusableDecimals) {
    const struct {
        const char* attributes;
        double divisor;
        std::int32_t decimals;
    } cases[] = {
        {"", 100.0, 2},
        {"Divisor='0' Decimals='0'", 100.0, 0},
        {"Divisor='-0' Decimals='9'", 100.0, 9},
        {"Divisor='0.0' Decimals='10'", 100.0, 2},
        {"Divisor='2,5' Decimals='-1'", 2.5, 2},
        {"Divisor='2.5' Decimals='3'", 2.5, 3},
        {"Divisor=' 1000 ' Decimals='x'", 1000.0, 2},
        {"Divisor='+10' Decimals='1'", 10.0, 1},
        {"Divisor='1e3'", 1000.0, 2},
        {"Divisor='-100'", -100.0, 2},
        {"Divisor='1,000.5'", 100.0, 2},
        {"Divisor='1,5,0'", 100.0, 2},
        {"Divisor='abc'", 100.0, 2},
        {"Divisor='10abc'", 100.0, 2},
        {"Divisor='inf'", 100.0, 2},
        {"Divisor='nan'", 100.0, 2},
        {"Divisor='1e999'", 100.0, 2},
        {"Divisor='0x10'", 100.0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        const TPriceDefinition price =
            ReadPriceDefinition(XmlElement(std::string("<Price ") + c.attributes + "/>"));
        EXPECT_EQ(price.Divisor, c.divisor);
        EXPECT_EQ(price.Decimals, c.decimals);
    }
}

TEST(POSDefinitionTest, TheLastPriceFollowsTheFamilyOrderNotTheDocumentOrder) {
    const struct {
        const char* name;
        const char* xml;
        // The price comes from GenericPOS, then Newpos6, then Micros, then NewPOS, whatever the
        // document order; a family without a Price element is passed over, and with no price at
        // all the result is empty.
        std::optional<TPriceDefinition> price;
    } cases[] = {
        {"none", "<POS><NewPOS/><Micros/></POS>", std::nullopt},
        {"generic written first still wins",
         "<POS><GenericPOS><Price Divisor='4'/></GenericPOS>"
         "<NewPOS><Price Divisor='1'/></NewPOS><Newpos6><Price Divisor='3'/></Newpos6></POS>",
         TPriceDefinition{4.0, 2}},
        {"Newpos6 over Micros and NewPOS",
         "<POS><Newpos6><Price Divisor='3'/></Newpos6><Micros><Price Divisor='2'/></Micros>"
         "<NewPOS><Price Divisor='1'/></NewPOS><GenericPOS/></POS>",
         TPriceDefinition{3.0, 2}},
        {"Micros over NewPOS",
         "<POS><Micros><Price Divisor='2' Decimals='0'/></Micros>"
         "<NewPOS><Price Divisor='1'/></NewPOS></POS>",
         TPriceDefinition{2.0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Read(c.xml).LastPrice(), c.price);
    }
}

TEST(POSDefinitionTest, OnlyRegistersCountAsDescriptors) {
    const struct {
        const char* xml;
        // Price, ImagesArchiveReceiver and empty families do not count; a register element in any
        // family does, including RegisterA in Micros and RegisterThird in NewPOS.
        bool hasRegister;
    } cases[] = {
        {"<POS/>", false},
        {"<POS><NewPOS><Price/></NewPOS><Micros/><GenericPOS/></POS>", false},
        {"<POS><Newpos6><ImagesArchiveReceiver/></Newpos6></POS>", false},
        {"<POS><Micros><RegisterA/></Micros></POS>", true},
        {"<POS><NewPOS><RegisterThird/></NewPOS></POS>", true},
        {"<POS><Newpos6><RegisterSecondary/></Newpos6></POS>", true},
        {"<POS><GenericPOS><Register/></GenericPOS></POS>", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        EXPECT_EQ(Read(c.xml).HasRegisterDescriptor(), c.hasRegister);
    }
}

}  // namespace

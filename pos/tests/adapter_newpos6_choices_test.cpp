/*
 * Checks how the standard message path handles grills of type OpenedChoice while predictive
 * choices are in use. Each opened choice is looked up in data/JOVMenusComponents.xml. The one with
 * the highest level, then the lowest rank from data/Levels.xml, is written to currentChoices.xml,
 * and all of them go to allChoices.xml. An opened choice also becomes a side line of the order. An
 * unknown code, or a choices file that cannot be read or written, abandons the whole message;
 * without the choices file, opened choices are plain side lines.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapter_newpos6.h"
#include "adapter_newpos6_fixture.h"

namespace {

using Names = std::vector<std::string>;

// 501 has rank 5, 502 rank 1, 503 an unreadable level (99), 504 no level at all (99).
class ChoicesTest : public AdapterNewpos6Test {
  protected:
    ChoicesTest() {
        // The second 502 Component never appears in any expectation, so the lookup takes the first
        // match, and it searches inside Group as well. 501 carries an Option child so the tests
        // can check that a chosen Component is copied whole.
        FRoot.WriteFile("data/JOVMenusComponents.xml", R"(<Menus>
            <Group><Component ID="501" Name="Drinks"><Option ID="1"/></Component></Group>
            <Component ID="502" Name="Sides"/>
            <Component ID="503" Name="Sauces"/>
            <Component ID="504" Name="Desserts"/>
            <Component ID="502" Name="Never chosen"/>
        </Menus>)");
        // Here too the second 502 entry (level 0) is ignored in favour of the first (level 1),
        // which sits inside Group. The non-numeric level of 503 counts as 99, the same as the
        // missing entry for 504.
        FRoot.WriteFile("data/Levels.xml", R"(<Levels>
            <ChoiceLevel ID="501" Level="5"/>
            <Group><ChoiceLevel ID="502" Level="1"/></Group>
            <ChoiceLevel ID="503" Level="x"/>
            <ChoiceLevel ID="502" Level="0"/>
        </Levels>)");
    }

    // Wraps the grills in one order item with Zuv 100 under a header of state 1, so each grill
    // becomes a line after the item's own line.
    static std::string OpenedChoices(std::string_view grills) {
        return R"(<NewPOS><Header OrderState="1" OrderSeqNo="1"/><Order>
            <Item Qty="1" Zuv="100" Name="Menu">)" +
               std::string(grills) + "</Item></Order></NewPOS>";
    }

    // The Name attributes of the Component elements in a written file.
    std::vector<std::string> ComponentNames(std::string_view file) const {
        TXmlDocument document = MyCoDOMDocument::Create();
        std::vector<std::string> names;
        // A missing or unparsable file yields an empty list, so the comparisons below fail with a
        // readable difference instead of stopping the test.
        if (!document.Load(FRoot / file))
            return names;
        // Components are collected at any depth, and the comparisons rely on the list keeping the
        // order in which they were written.
        for (const TXmlNode& component : document.AsNode().GetElementsByTagName("Component"))
            names.push_back(component.AttributeNode("Name").Text());
        return names;
    }
};

// Case one puts both choices at level 2, so rank decides and 502 (rank 1) beats 501 (rank 5). In
// case four, 501 at level 3 beats 502 at level 2 despite its worse rank. The lowercase Type of the
// second grill in case one shows that the type is matched regardless of case.
TEST_F(ChoicesTest, TheCurrentChoiceHasTheHighestLevelThenTheLowestRank) {
    struct TCase {
        const char* grills;
        const char* current;
        Names all;
    } const cases[] = {
        {R"(<Grill Type="OpenedChoice" Zuv="501" Level="2"/>
            <Grill Type="openedchoice" Zuv="502" Level="2"/>)",
         "Sides",
         {"Drinks", "Sides"}},
        // Equal ranks (both 99): the first stays.
        {R"(<Grill Type="OpenedChoice" Zuv="503" Level="2"/>
            <Grill Type="OpenedChoice" Zuv="504" Level="2"/>)",
         "Sauces",
         {"Sauces", "Desserts"}},
        // Without Level an opened choice has level 9.
        {R"(<Grill Type="OpenedChoice" Zuv="502" Level="8"/>
            <Grill Type="OpenedChoice" Zuv="504"/>)",
         "Desserts",
         {"Sides", "Desserts"}},
        {R"(<Grill Type="OpenedChoice" Zuv="502" Level="2"/>
            <Grill Type="OpenedChoice" Zuv="501" Level="3"/>)",
         "Drinks",
         {"Sides", "Drinks"}},
    };
    auto adapter = MakeAdapter();
    ASSERT_TRUE(adapter->UsePredictive());
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.grills);
        // Cleared before each send, so every case must set the flag again on its own.
        adapter->hasChoicesToShow = false;
        Send(*adapter, OpenedChoices(c.grills));
        EXPECT_TRUE(adapter->hasChoicesToShow);
        // currentChoices.xml holds exactly one Component, while allChoices.xml holds one for each
        // opened choice, in grill order.
        EXPECT_EQ(ComponentNames("currentChoices.xml"), Names{c.current});
        EXPECT_EQ(ComponentNames("allChoices.xml"), c.all);
    }
    // The chosen Component (of the last case) is copied with its content.
    EXPECT_NE(ProgramFileText("currentChoices.xml").find("<Option ID=\"1\"/>"), std::string::npos)
        << ProgramFileText("currentChoices.xml");
    EXPECT_TRUE(HasLine(LogOf("AdapterNP6_"), "New choices saved to file!"));
}

TEST_F(ChoicesTest, OpenedChoicesAreSideLinesOfTheOrder) {
    auto adapter = MakeAdapter();
    Send(*adapter, OpenedChoices(R"(<Grill Type="OpenedChoice" Zuv="502" Qty="1"/>)"));
    ASSERT_EQ(FEvents.OrderChanges.size(), 1u);
    const std::vector<TPelkItem>& lines = FEvents.OrderChanges[0].Lines;
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].PELKID, 502);
    EXPECT_EQ(lines[1].grill_level, 1);
    EXPECT_TRUE(lines[1].is_sideitem);
    EXPECT_FALSE(lines[1].is_grill);
}

TEST_F(ChoicesTest, AnUnknownChoiceCodeAbandonsTheMessage) {
    // Each bad code is sent after a valid 501 choice, so one known choice does not save the
    // message.
    const char* const codes[] = {
        "999",
        // A quote can no longer rewrite the lookup into one that matches everything.
        "' or '1'='1",
        "&quot;] | //*[&quot;",
    };
    auto adapter = MakeAdapter();
    for (const char* code : codes) {
        SCOPED_TRACE(code);
        Send(*adapter, OpenedChoices(R"(<Grill Type="OpenedChoice" Zuv="501" Level="3"/>
                                        <Grill Type="OpenedChoice" Zuv=")" +
                                     std::string(code) + R"(" Level="2"/>)"));
    }
    // None of the three messages raised an event or left either choices file behind.
    EXPECT_TRUE(FEvents.Names.empty());
    EXPECT_FALSE(adapter->hasChoicesToShow);
    EXPECT_FALSE(ProgramFileExists("currentChoices.xml"));
    EXPECT_FALSE(ProgramFileExists("allChoices.xml"));
    // Only the log lines of the first two codes are checked.
    const std::string log = LogOf("ZuvDebug_");
    EXPECT_TRUE(HasLine(
        log, "Exception on DoOnNewXML NP6: No component in the choices file for the choice 999"));
    EXPECT_TRUE(HasLine(log,
                        "Exception on DoOnNewXML NP6: No component in the choices file for the "
                        "choice ' or '1'='1"));
}

TEST_F(ChoicesTest, WithoutTheChoicesFileAnOpenedChoiceIsAPlainSideLine) {
    // Removed before MakeAdapter, after which UsePredictive is expected to be false.
    std::filesystem::remove(FRoot / "data/JOVMenusComponents.xml");
    auto adapter = MakeAdapter();
    EXPECT_FALSE(adapter->UsePredictive());
    Send(*adapter, OpenedChoices(R"(<Grill Type="OpenedChoice" Zuv="999"/>)"));
    ASSERT_EQ(FEvents.OrderChanges.size(), 1u);
    // With predictive use off, the unknown code 999 does not abandon the message; it still becomes
    // a side line.
    EXPECT_TRUE(FEvents.OrderChanges[0].Lines.at(1).is_sideitem);
    EXPECT_FALSE(adapter->hasChoicesToShow);
    EXPECT_FALSE(ProgramFileExists("currentChoices.xml"));
    EXPECT_FALSE(ProgramFileExists("allChoices.xml"));
}

TEST_F(ChoicesTest, AChoicesFileThatDoesNotParseAbandonsOnlyMessagesWithOpenedChoices) {
    // The Component element is never closed, so the file exists but does not parse. UsePredictive
    // is still true for it, unlike the case of a missing file.
    FRoot.WriteFile("data/JOVMenusComponents.xml", "<Menus><Component ID=\"501\"></Menus>");
    auto adapter = MakeAdapter();
    EXPECT_TRUE(adapter->UsePredictive());
    Send(*adapter, OpenedChoices(R"(<Grill Type="OpenedChoice" Zuv="501"/>)"));
    EXPECT_TRUE(FEvents.Names.empty());
    // A plain Grill with the same code does not depend on the choices file, so this message still
    // reaches OrderChange.
    Send(*adapter, OpenedChoices(R"(<Grill Type="Grill" Zuv="501"/>)"));
    EXPECT_EQ(FEvents.Names, Names{"OrderChange"});
    EXPECT_TRUE(HasLine(LogOf("ZuvDebug_"),
                        "Exception on DoOnNewXML NP6: The choices file could not be read"));
}

TEST_F(ChoicesTest, AChoicesFileThatCannotBeWrittenAbandonsTheMessage) {
    // A folder in place of the file makes writing currentChoices.xml fail.
    FRoot.MakeFolder("currentChoices.xml");
    auto adapter = MakeAdapter();
    Send(*adapter, OpenedChoices(R"(<Grill Type="OpenedChoice" Zuv="501"/>)"));
    EXPECT_TRUE(FEvents.Names.empty());
    EXPECT_FALSE(adapter->hasChoicesToShow);
    EXPECT_TRUE(HasLine(LogOf("ZuvDebug_"),
                        "Exception on DoOnNewXML NP6: Cannot write currentChoices.xml"));
}

}  // namespace

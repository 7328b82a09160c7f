/*
 * Checks DoOnNewXMLExtended, which reads a Message whose Order element carries a status bit field,
 * the amounts and Item elements. The Items hold nested Product and Grill elements, with Choice and
 * GrillInfo data placed beside the Order. The tests trace the status bits to an order state and
 * its events, and the recursive walk to order lines with their parent, level, quantities and
 * price. They also cover picking the current choice and the selected item's grill options, and the
 * filters and failures that drop a message.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "adapter_newpos6.h"
#include "adapter_newpos6_fixture.h"

namespace {

using Names = std::vector<std::string>;

// Attributes go on Order and items inside it; rest follows Order as a sibling, which is where the
// tests put Choice, Choices and GrillInfo elements.
std::string ExtendedOrder(std::string_view attributes, std::string_view items,
                          std::string_view rest = "") {
    return "<Message><Order " + std::string(attributes) + ">" + std::string(items) + "</Order>" +
           std::string(rest) + "</Message>";
}

class ExtendedTest : public AdapterNewpos6Test {
  protected:
    ExtendedTest() {
        // Ranks for the choice tests are A 1, B 7 and C 0; codes X, P, Q and R have no entry.
        FRoot.WriteFile("data/Levels.xml", R"(<Levels>
            <ChoiceLevel ID="A" Level="1"/><ChoiceLevel ID="B" Level="7"/>
            <ChoiceLevel ID="C" Level="0"/></Levels>)");
    }

    // Returns the name attribute of the root element of currentChoices.xml, which on this path
    // carries the chosen Choice's name, or an empty string when the file does not load.
    std::string CurrentChoiceName() const {
        TXmlDocument document = MyCoDOMDocument::Create();
        return document.Load(FRoot / "currentChoices.xml")
                   ? document.DocumentElement().AttributeNode("name").Text()
                   : "";
    }
};

// Each single status bit maps to one state, for example 64 to state 3 with TotalStop and OrderEnd,
// and 8192 to state 21. Two bits together, as in 3, or no bit at all give state 0. Several states,
// such as 4 for bit 16, raise no event.
TEST_F(ExtendedTest, TheStatusBitGivesTheOrderState) {
    struct TCase {
        std::int32_t status;
        std::int32_t state;
        Names events;
    } const cases[] = {
        {1, 1, {"OrderChange"}},
        {8, 1, {"OrderChange"}},
        {32, 1, {"OrderChange"}},
        {2, 2, {"OrderChange", "TotalStart"}},
        {4, 2, {"OrderChange", "TotalStart"}},
        {64, 3, {"TotalStop", "OrderEnd"}},
        {16, 4, {}},
        {128, 5, {"TotalStop", "OrderEnd"}},
        {1024, 6, {"OrderEnd"}},
        {512, 7, {}},
        {2048, 8, {}},
        {4096, 9, {}},
        {8192, 21, {}},
        {3, 0, {}},
        {0, 0, {}},
    };
    auto adapter = MakeAdapter();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.status);
        // Events are cleared per case so each list holds only that message's events. The log is
        // read once after the loop because LogOf stops the writer.
        FEvents.Clear();
        // major is set equal to status, so each log line below can be matched to its case through
        // OrderNumber.
        SendExtended(*adapter, ExtendedOrder("status=\"" + std::to_string(c.status) +
                                                 "\" major=\"" + std::to_string(c.status) + "\"",
                                             ""));
        EXPECT_EQ(FEvents.Names, c.events);
    }
    const std::string log = LogOf("AdapterNP6_");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.status);
        // WorkstationID is 0 because no Workstation_Id attribute is sent, and RemoteIP is
        // SendExtended's default.
        EXPECT_TRUE(HasLine(log, "EXT: OrderState[" + std::to_string(c.state) +
                                     "] WorkstationID[0] OrderNumber[" + std::to_string(c.status) +
                                     "] RemoteIP[10.0.0.1]"));
    }
}

TEST_F(ExtendedTest, TheWalkMakesLinesOfEveryLevel) {
    auto adapter = MakeAdapter();
    // Product 10 has qty 3 with 1 voided, so Qty is 2 and Price is 5 × 2 = 1000 hundredths. Its
    // name keeps only the text after the slash. Grill 11 keeps a line at qty 0 with its text
    // trimmed, and product 14 (qty 1, 1 voided) is dropped together with its grill 15. Product 30
    // at qty 0 is dropped, and product 40 under Other is never visited.
    SendExtended(*adapter, ExtendedOrder(R"(status="1" totalAmount="9.99" totalTax="1.50")", R"(
        <Item>
            <Product Zuv="10" qty="3" QtyVoided="1" QtyPromo="1" Name="Menu/Big Menu" Price="5">
                <Grill Zuv="11" qty="0" text=" No salt " ModifiedQty="-1" Modifier="4" Price="0.1"/>
                <Product Zuv="12" qty="2" Name="Fries" ModifiedQty="1" Price="1">
                    <Grill Zuv="13" qty="1" text="Extra salt" Modifier="2"/>
                </Product>
                <Product Zuv="14" qty="1" QtyVoided="1" Name="Gone"><Grill Zuv="15" qty="1"/></Product>
            </Product>
            <Grill Zuv="20" qty="1" text="Top grill" QtyPromo="3" ModifiedQty="5"/>
        </Item>
        <Item><Product Zuv="30" qty="0" Name="Voided"/></Item>
        <Other><Product Zuv="40" qty="1"/></Other>)"));

    // Amounts 0 and 3 come straight from totalAmount and totalTax. Amount 2 is their difference:
    // 9.99 − 1.50 = 8.49.
    ASSERT_EQ(FEvents.OrderChanges.size(), 1u);
    const TAdapterEvents::TOrderChange& change = FEvents.OrderChanges[0];
    EXPECT_EQ(change.Amounts[0], "9.99");
    EXPECT_EQ(change.Amounts[2], "8.49");
    EXPECT_EQ(change.Amounts[3], "1.50");
    const std::vector<TPelkItem>& lines = change.Lines;

    // A nested Product is a side line one level below its parent, and a nested Grill is a grill
    // line. Grill 20, directly under Item, is neither: it sits at level 0 with parent 0 and takes
    // its name from text.
    struct TExpected {
        std::int32_t id, qty, promoQty, modifier, parent, price, level;
        bool grill, side;
        const char* nameLong;
    } const expected[] = {
        {10, 2, 1, 0, 0, 1000, 0, false, false, "Big Menu"},
        {11, 0, -1, 4, 10, 0, 1, true, false, "No salt"},
        {12, 2, 1, 0, 10, 200, 1, false, true, "Fries"},
        {13, 1, 0, 2, 12, 0, 2, true, false, "Extra salt"},
        {20, 1, 3, 0, 0, 0, 0, false, false, "Top grill"},
    };
    ASSERT_EQ(lines.size(), std::size(expected));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        const TExpected& e = expected[i];
        EXPECT_EQ(lines[i].PELKID, e.id);
        EXPECT_EQ(lines[i].Qty, e.qty);
        EXPECT_EQ(lines[i].PromoQty, e.promoQty);
        EXPECT_EQ(lines[i].Modifier, e.modifier);
        EXPECT_EQ(lines[i].Parent, e.parent);
        EXPECT_EQ(lines[i].Price, e.price);
        EXPECT_EQ(lines[i].grill_level, e.level);
        EXPECT_EQ(lines[i].is_grill, e.grill);
        EXPECT_EQ(lines[i].is_sideitem, e.side);
        EXPECT_EQ(lines[i].NameLong, e.nameLong);
    }
}

TEST_F(ExtendedTest, ASelectedItemsChoiceIsCurrentWhateverItsRank) {
    auto adapter = MakeAdapter();
    SendExtended(*adapter, ExtendedOrder(R"(status="1")", R"(
        <Item><Product code="A" Zuv="1" qty="1"/><Product code="X" Zuv="2" qty="1"/></Item>
        <Item currentSelected="TRUE"><Product code="B" Zuv="3" qty="1"/></Item>
        <Item><Product code="C" Zuv="4" qty="1"/></Item>)",
                                         R"(<Choices><Choice code="A" name="first A"/>
            <Group><Choice code="B" name="B"/></Group><Choice code="A" name="second A"/>
            <Choice code="C" name="C"/></Choices>)"));
    // A choice product is no line of the order.
    ASSERT_EQ(FEvents.OrderChanges.size(), 1u);
    // Products whose code matches a Choice (A, B and C) produce no line, so only X, with Zuv 2,
    // remains.
    ASSERT_EQ(FEvents.OrderChanges[0].Lines.size(), 1u);
    EXPECT_EQ(FEvents.OrderChanges[0].Lines[0].PELKID, 2);
    // B (rank 7) beats A (rank 1) as the selected item's; C (rank 0) does not beat rank -1.
    EXPECT_TRUE(adapter->hasChoicesToShow);
    // The selected item's mark is accepted in upper case as TRUE. Its choice B wins although A,
    // with rank 1, sits on an earlier item.
    EXPECT_EQ(CurrentChoiceName(), "B");

    // Without a selected item the lowest rank wins, the first among equals.
    SendExtended(*adapter, ExtendedOrder(R"(status="1")", R"(
        <Item><Product code="B" Zuv="3" qty="1"/><Product code="A" Zuv="1" qty="1"/>
              <Product code="A" Zuv="1" qty="1"/></Item>)",
                                         R"(<Choice code="A" name="first A"/>
            <Choice code="B" name="B"/><Choice code="A" name="second A"/>)"));
    // A (rank 1) beats B (rank 7), and of the two Choice elements with code A the first one
    // written is taken.
    EXPECT_EQ(CurrentChoiceName(), "first A");
}

// The first item is customizable but not selected, so only the second item's products are looked
// up in GrillInfo. Its customizable value is accepted as True.
TEST_F(ExtendedTest, TheSelectedCustomizableItemShowsItsGrillOptions) {
    auto adapter = MakeAdapter();
    const std::string grillInfo = R"(<GrillInfo><Component code="Q" name="other"/>
        <Component code="P" name="burger options"><Option text="No salt"/></Component></GrillInfo>
        <GrillInfo><Component code="P" name="later"/></GrillInfo><Component code="R"/>)";
    SendExtended(*adapter, ExtendedOrder(R"(status="1")", R"(
        <Item customizable="true"><Product code="Q" Zuv="1" qty="1"/></Item>
        <Item currentSelected="true" customizable="True">
            <Product code="P" Zuv="2" qty="1"/><Product code="Q" Zuv="3" qty="1"/></Item>)",
                                         grillInfo));
    // No Choice elements are present, so only the grill flag is set.
    EXPECT_TRUE(adapter->hasGrillsToShow);
    EXPECT_FALSE(adapter->hasChoicesToShow);
    const std::string grills = ProgramFileText("currentGrills.xml");
    // The file holds the first P Component, with its Option. It does not hold the later P inside
    // the second GrillInfo, and it does not hold Q's Component, although Q belongs to the same
    // selected item.
    EXPECT_NE(grills.find("<Component code=\"P\" name=\"burger options\"><Option text=\"No "
                          "salt\"/></Component>"),
              std::string::npos)
        << grills;
    // Unlike choice products, products with grill options stay lines: all three products appear.
    EXPECT_EQ(FEvents.OrderChanges.at(0).Lines.size(), 3u);

    // Only Component children of a GrillInfo count, and only for a selected customizable item.
    adapter->hasGrillsToShow = false;
    // Deleting the file lets the existence check below prove that the second message wrote
    // nothing.
    std::filesystem::remove(FRoot / "currentGrills.xml");
    // The first item is selected but not customizable. The second is both, but R's Component lies
    // outside any GrillInfo.
    SendExtended(*adapter, ExtendedOrder(R"(status="1")", R"(
        <Item currentSelected="true"><Product code="P" Zuv="2" qty="1"/></Item>
        <Item currentSelected="true" customizable="true"><Product code="R" Zuv="2" qty="1"/></Item>)",
                                         grillInfo));
    EXPECT_FALSE(adapter->hasGrillsToShow);
    EXPECT_FALSE(ProgramFileExists("currentGrills.xml"));
}

// The product's code contains quotes, yet a Choice and a GrillInfo Component with code A exist.
// The code must match neither, so the product stays a plain line and neither flag is set.
TEST_F(ExtendedTest, ACodeHoldingAQuoteMatchesNothingAndStaysALine) {
    auto adapter = MakeAdapter();
    SendExtended(*adapter, ExtendedOrder(R"(status="1")", R"(
        <Item currentSelected="true" customizable="true">
            <Product code="' or '1'='1" Zuv="7" qty="1"/></Item>)",
                                         R"(<Choice code="A"/><GrillInfo><Component code="A"/>
                                            </GrillInfo>)"));
    ASSERT_EQ(FEvents.OrderChanges.size(), 1u);
    ASSERT_EQ(FEvents.OrderChanges[0].Lines.size(), 1u);
    EXPECT_EQ(FEvents.OrderChanges[0].Lines[0].PELKID, 7);
    EXPECT_FALSE(adapter->hasChoicesToShow);
    EXPECT_FALSE(adapter->hasGrillsToShow);
}

// Two items each hold 40 nested grills, so each walk passes the 32-level limit.
TEST_F(ExtendedTest, TheWalkStopsAt32Levels) {
    std::string nested;
    for (int depth = 0; depth < 40; ++depth)
        nested += "<Grill Zuv=\"" + std::to_string(depth + 1) + "\" qty=\"1\">";
    for (int depth = 0; depth < 40; ++depth)
        nested += "</Grill>";
    auto adapter = MakeAdapter();
    SendExtended(*adapter, ExtendedOrder(R"(status="1")",
                                         "<Item>" + nested + "</Item><Item>" + nested + "</Item>"));
    ASSERT_EQ(FEvents.OrderChanges.size(), 1u);
    const std::vector<TPelkItem>& lines = FEvents.OrderChanges[0].Lines;
    // The walk keeps 32 lines per item (levels 0 to 31), giving 64 in all.
    ASSERT_EQ(lines.size(), 64u);
    EXPECT_EQ(lines[31].grill_level, 31);
    EXPECT_EQ(lines[31].PELKID, 32);
    EXPECT_EQ(lines[31].Parent, 31);
    // The second item's walk starts again at the outermost grill, so the limit counts depth and
    // not lines.
    EXPECT_EQ(lines[32].PELKID, 1);
    const std::string log = LogOf("AdapterNP6_");
    // Matched the way HasLine does, from "] " to the line end, so that a second occurrence can be
    // searched for.
    const std::string line = "] EXT: walk deeper than 32 levels skipped\r\n";
    const std::size_t first = log.find(line);
    ASSERT_NE(first, std::string::npos);
    // Only one log line is written, although both items go too deep.
    EXPECT_EQ(log.find(line, first + 1), std::string::npos);
}

TEST_F(ExtendedTest, OnlyRegisterAndPODFiltersApply) {
    AddRegisterFilter(0, "10.0.0.7");
    DisabledPODTypeIDs.push_back(5);
    auto adapter = MakeAdapter();
    SendExtended(*adapter, ExtendedOrder(R"(status="1" Workstation_Id="3")", ""), "10.0.0.8");
    SendExtended(*adapter, ExtendedOrder(R"(status="1" PODType="5")", ""), "10.0.0.7");
    EXPECT_TRUE(FEvents.Names.empty());
    // Recalled orders and orders seen in state 3 are shown again.
    SendExtended(*adapter, ExtendedOrder(R"(status="64" major="100" Workstation_Id="4")", ""),
                 "10.0.0.7");
    // The same order number comes back in state 1 after being seen in state 3, and it is reported
    // again as an OrderChange.
    SendExtended(*adapter,
                 ExtendedOrder(R"(status="1" major="100" Workstation_Id="4"
                                  OrderRecallTime="120000")",
                               ""),
                 "10.0.0.7");
    EXPECT_EQ(FEvents.Names, (Names{"TotalStop", "OrderEnd", "OrderChange"}));
    const std::string log = LogOf("AdapterNP6_");
    EXPECT_TRUE(HasLine(
        log, "EXT: order dropped because WorkstationID=3 and RemoteIP=10.0.0.8 are filtered"));
    EXPECT_TRUE(HasLine(log, "EXT: order dropped because PODType=5 is not allowed"));
}

TEST_F(ExtendedTest, FailuresAbandonTheMessageWithTheExceptionLine) {
    auto adapter = MakeAdapter();
    // At the price scale seen above (5 × 2 → 1000), this price for quantity 3 would be
    // 3,000,000,000, and the adapter rejects it as out of range.
    SendExtended(*adapter,
                 ExtendedOrder(R"(status="1")",
                               R"(<Item><Product Zuv="1" qty="3" Price="10000000"/></Item>)"));
    SendExtended(*adapter, R"(<Message><Other/></Message>)");
    EXPECT_TRUE(FEvents.Names.empty());
    const std::string log = LogOf("ZuvDebug_");
    EXPECT_TRUE(HasLine(log, "Exception on DoOnNewXML NP6: Price out of range"));
    // A Message without an Order is logged to the adapter's own log rather than as an exception
    // line in ZuvDebug_.
    EXPECT_TRUE(HasLine(LogOf("AdapterNP6_"), "EXT: Header node of document is missing"));
}

TEST_F(ExtendedTest, TheDebugCopiesHaveTheirOwnNames) {
    // Set before MakeAdapter so the adapter's logger writes the debug copies.
    FDebug.SetMode(4);
    auto adapter = MakeAdapter();
    SendExtended(*adapter,
                 ExtendedOrder(R"(status="1")", R"(<Item><Product Zuv="1" qty="1"/></Item>)"));
    EXPECT_TRUE(std::filesystem::exists(FRoot.Path() / "Debug/lastordernewpos6Ext.xml"));
    // The bulk copy's name carries TickCount64(), so the test can rebuild the name only because
    // the tick count does not move between the send and this check.
    EXPECT_TRUE(std::filesystem::exists(FRoot.Path() / ("Debug/lastordernewpos6Ext_bulk_" +
                                                        std::to_string(TickCount64()) + ".txt")));
    EXPECT_FALSE(std::filesystem::exists(FRoot.Path() / "Debug/lastordernewpos6.xml"));
}

}  // namespace

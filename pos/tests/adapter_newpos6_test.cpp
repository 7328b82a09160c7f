/*
 * Tests the NewPOS 6 adapter by sending XML messages through the fixture's Send and checking three
 * things: the events recorded in FEvents, the lines of each order change, and the log and
 * debug-copy files the adapter writes. The helpers Order and OpenOrder build each message from raw
 * header attributes and item elements. Looping tests call FEvents.Clear before each send, so each
 * case sees only its own events. Settings, the conversion table, ZUVType and filters are set
 * before MakeAdapter.
 */
#include "adapter_newpos6.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "adapter_newpos6_fixture.h"
#include "file_utils.h"

namespace {

using Names = std::vector<std::string>;

// Header attributes and items are pasted in unescaped, and the tax defaults to "0". For example,
// Order(R"(OrderState="1")", "") gives <NewPOS><Header OrderState="1"/><Order
// OrderTotalTax="0"></Order></NewPOS>.
std::string Order(std::string_view header, std::string_view items, std::string_view tax = "0") {
    return "<NewPOS><Header " + std::string(header) + "/><Order OrderTotalTax=\"" +
           std::string(tax) + "\">" + std::string(items) + "</Order></NewPOS>";
}

// A message of order 1 in state 1 from register 4.
std::string OpenOrder(std::string_view items) {
    // TotalPrice 0 and the default tax 0 keep every amount at zero, so only the lines differ
    // between the tests that use this.
    return Order(R"(OrderState="1" OrderSeqNo="1" Workstation_Id="4" TotalPrice="0")", items);
}

// The first item has a net quantity of 2 - 2 = 0, so it and its grill yield no line, which leaves
// four lines. The burger has 3 - 1 = 2 left, and its grills are scaled by the 3 ordered.
TEST_F(AdapterNewpos6Test, ItemsAreNetOfVoidsAndGrillsArePerItemOrdered) {
    auto adapter = MakeAdapter();
    Send(*adapter, OpenOrder(R"(
        <Item Qty="2" QtyVoided="2" Zuv="10" Name="Gone" Price="1.00">
            <Grill Type="Grill" Zuv="11" Qty="2"/></Item>
        <Item Qty="3" QtyVoided="1" Zuv="20" QtyPromo="1" Name="  Burger/Big Burger  " Price="1.50">
            <Grill Type="Grill" Zuv="21" Name="No salt" Qty="3" Price="0.25" Level="2"/>
            <Grill Type="Side" Zuv="22" Qty="1" Price="0.10"/></Item>
        <item qty="1" zuv="30" name="Cola" price="2"/>)"));

    // State 1 raises exactly one order change.
    ASSERT_EQ(FEvents.OrderChanges.size(), 1u);
    const std::vector<TPelkItem>& lines = FEvents.OrderChanges[0].Lines;
    ASSERT_EQ(lines.size(), 4u);

    // The line's PELKID is taken from the Zuv attribute.
    EXPECT_EQ(lines[0].PELKID, 20);
    EXPECT_EQ(lines[0].Qty, 2);
    EXPECT_EQ(lines[0].PromoQty, 1);
    EXPECT_EQ(lines[0].Parent, 0);
    EXPECT_EQ(lines[0].Price, 300);  // unit price times the net quantity
    EXPECT_EQ(lines[0].Price_s, "3.00");
    // The name is trimmed and split at the slash, with the short part before it and the long part
    // after; NameDT keeps the whole trimmed text.
    EXPECT_EQ(lines[0].NameDesc, "Burger");
    EXPECT_EQ(lines[0].NameLong, "Big Burger");
    EXPECT_EQ(lines[0].NameDT, "Burger/Big Burger");
    EXPECT_FALSE(lines[0].is_grill);
    EXPECT_FALSE(lines[0].is_sideitem);

    // 3 per 3 items ordered, for 2 items left.
    EXPECT_EQ(lines[1].PELKID, 21);
    // A grill's Parent is the Zuv of the item that holds it.
    EXPECT_EQ(lines[1].Parent, 20);
    EXPECT_EQ(lines[1].Qty, 2);
    EXPECT_EQ(lines[1].Price, 25);  // not multiplied
    EXPECT_EQ(lines[1].Price_s, "0.25");
    EXPECT_EQ(lines[1].grill_level, 2);
    EXPECT_TRUE(lines[1].is_grill);
    EXPECT_FALSE(lines[1].is_sideitem);
    // A name without a slash goes wholly to NameLong.
    EXPECT_EQ(lines[1].NameDesc, "");
    EXPECT_EQ(lines[1].NameLong, "No salt");

    // 1 per 3 items ordered truncates to 0.
    EXPECT_EQ(lines[2].PELKID, 22);
    // 1 × 2 / 3 truncates to 0, yet the line is still listed.
    EXPECT_EQ(lines[2].Qty, 0);
    // Without a Level attribute the grill level is 1, and Type="Side" marks a side item rather
    // than a grill.
    EXPECT_EQ(lines[2].grill_level, 1);
    EXPECT_FALSE(lines[2].is_grill);
    EXPECT_TRUE(lines[2].is_sideitem);

    // Names of elements and attributes are matched without regard to case.
    EXPECT_EQ(lines[3].PELKID, 30);
    // "2" is formatted with two decimals.
    EXPECT_EQ(lines[3].Price_s, "2.00");
}

// Each case sends one item with one grill and reads the modifier the adapter derives from the
// grill's Qty and ModifiedQty. An explicit Modifier attribute, as in the last case, wins over the
// derived value.
TEST_F(AdapterNewpos6Test, AGrillWithoutModifierGetsOneFromItsQuantities) {
    struct TCase {
        const char* grill;
        std::int32_t modifier;
    } const cases[] = {
        {R"(Qty="1" ModifiedQty="1")", 2},
        {R"(Qty="3" ModifiedQty="1")", 1},
        {R"(Qty="0" ModifiedQty="-1")", 3},
        {R"(Qty="1" ModifiedQty="0")", 0},
        {R"(Qty="1" ModifiedQty="2")", 0},
        {R"(Qty="0" ModifiedQty="0")", 0},
        {R"(Qty="1" ModifiedQty="1" Modifier="7")", 7},
    };
    auto adapter = MakeAdapter();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.grill);
        // One adapter serves all cases, so only the events are cleared between sends.
        FEvents.Clear();
        Send(*adapter, OpenOrder(std::string(R"(<Item Qty="1" Zuv="5"><Grill Type="Grill" )") +
                                 c.grill + "/></Item>"));
        ASSERT_EQ(FEvents.OrderChanges.size(), 1u);
        ASSERT_EQ(FEvents.OrderChanges[0].Lines.size(), 2u);
        EXPECT_EQ(FEvents.OrderChanges[0].Lines[1].Modifier, c.modifier);
    }
}

// The whole text must parse as a floating-point number; leading space is allowed but trailing text
// is not. Anything else, including inf, nan, hex and underflow, gives 0. The value is rounded to
// minor units with ties to even: 0.125 is exactly 12.5 and goes to 12. The last valid case,
// 21474836.47, reaches the 32-bit maximum 2147483647.
TEST_F(AdapterNewpos6Test, DecimalTextsAreFloatingPointNumbersRoundedToEvenMinorUnits) {
    struct TCase {
        const char* price;
        std::int32_t minorUnits;
    } const cases[] = {
        {"1.5", 150},
        {"-2.25", -225},
        {"+3", 300},
        {"0.125", 12},
        {"0.135", 14},
        {"007.10", 710},
        {"1e2", 10000},
        {"2.5E-1", 25},
        {"-1e+1", -1000},
        {".50", 50},
        {"-.5", -50},
        {"5.", 500},
        {" 1.5", 150},
        {"1e-400", 0},
        {"inf", 0},
        {"nan", 0},
        {"1,5", 0},
        {".", 0},
        {"1e", 0},
        {"e2", 0},
        {"1.5 ", 0},
        {"1 .5", 0},
        {"0x10", 0},
        {"", 0},
        {"21474836.47", 2147483647},
        {"0.00000000000000000001", 0},
    };
    auto adapter = MakeAdapter();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.price);
        FEvents.Clear();
        Send(*adapter,
             OpenOrder(std::string(R"(<Item Qty="1" Zuv="5" Price=")") + c.price + "\"/>"));
        ASSERT_EQ(FEvents.OrderChanges.size(), 1u);
        // The quantity is 1, so the line price equals the parsed amount.
        EXPECT_EQ(FEvents.OrderChanges[0].Lines.at(0).Price, c.minorUnits);
    }
}

// Each message must be abandoned with no event. Qty 2 × 20000000.00 gives 4000000000 minor units;
// 21474836.48 gives 2147483648, one past the maximum. The net quantity 2147483647 - (-1) is
// 2147483648.
TEST_F(AdapterNewpos6Test, AmountsOutsideThirtyTwoBitsAbandonTheMessage) {
    const char* const messages[] = {
        // Each amount alone fits, its product with the quantity does not.
        R"(<Item Qty="2" Zuv="5" Price="20000000"/>)",
        R"(<Item Qty="1" Zuv="5" Price="21474836.48"/>)",
        R"(<Item Qty="1" Zuv="5" Price="99999999999999999999999999999"/>)",
        R"(<Item Qty="1" Zuv="5" Price="2.2e7"/>)",
        // Beyond what a double holds.
        R"(<Item Qty="1" Zuv="5" Price="1e400"/>)",
        // The register's INT_MIN / -1 would end the process in 32 bits.
        R"(<Item Qty="-1" QtyVoided="-2" Zuv="5"><Grill Qty="-2147483648"/></Item>)",
        // The net quantity itself.
        R"(<Item Qty="2147483647" QtyVoided="-1" Zuv="5"/>)",
    };
    auto adapter = MakeAdapter();
    for (const char* items : messages)
        Send(*adapter, OpenOrder(items));
    // The total minus the tax.
    Send(*adapter, Order(R"(OrderState="1" TotalPrice="-21474836.48")", "", "0.01"));
    EXPECT_TRUE(FEvents.Names.empty());
    const std::string log = LogOf("ZuvDebug_");
    // Each of the three kinds of range error must appear at least once in the debug log.
    EXPECT_TRUE(HasLine(log, "Exception on DoOnNewXML NP6: Price out of range"));
    EXPECT_TRUE(HasLine(log, "Exception on DoOnNewXML NP6: Amount out of range"));
    EXPECT_TRUE(HasLine(log, "Exception on DoOnNewXML NP6: Quantity out of range"));
}

// Qty 0 with QtyVoided -1 leaves a net quantity of 1, so the item is kept. Its grill, though, is
// scaled by the 0 ordered.
TEST_F(AdapterNewpos6Test, AGrillOfAnItemOfQuantityZeroAbandonsTheMessageWithoutACrash) {
    auto adapter = MakeAdapter();
    Send(*adapter, OpenOrder(R"(<Item Qty="0" QtyVoided="-1" Zuv="5"><Grill Qty="1"/></Item>)"));
    EXPECT_TRUE(FEvents.Names.empty());
    // Because the message is abandoned, it is not saved as the last order.
    EXPECT_FALSE(FileExists(LogPath() + "lastordernewpos6.xml"));
    // The adapter goes on with the next message.
    Send(*adapter, OpenOrder(R"(<Item Qty="1" Zuv="5"/>)"));
    EXPECT_EQ(FEvents.Names, Names{"OrderChange"});
    const std::string log = LogOf("ZuvDebug_");
    // The error is logged, and the following message still completes.
    EXPECT_TRUE(HasLine(log, "Exception on DoOnNewXML NP6: Division by zero"));
    EXPECT_TRUE(HasLine(log, "New XML processed"));
}

// Each é is two bytes, so 255 code points are 510 bytes: NameLong is cut on a character boundary
// while NameDT stays whole.
TEST_F(AdapterNewpos6Test, LongNamesKeep255CodePoints) {
    std::string longName;
    for (int i = 0; i < 300; ++i)
        longName += "\xC3\xA9";  // é
    auto adapter = MakeAdapter();
    Send(*adapter, OpenOrder(R"(<Item Qty="1" Zuv="5" Name="Desc/)" + longName + R"("/>)"));
    ASSERT_EQ(FEvents.OrderChanges.size(), 1u);
    const TPelkItem& line = FEvents.OrderChanges[0].Lines.at(0);
    EXPECT_EQ(line.NameLong, longName.substr(0, 255 * 2));
    EXPECT_EQ(line.NameDesc, "Desc");
    EXPECT_EQ(line.NameDT, "Desc/" + longName);
}

// Printing events 2 and 3 add a PrintTicket carrying OrderSeqNo. States 0, 4 and 7 raise nothing.
// The register number equals the state, so each message comes from a register of its own.
TEST_F(AdapterNewpos6Test, EachStateRaisesItsEventsInOrder) {
    struct TCase {
        int state;
        Names events;
    } const cases[] = {
        {0, {}},
        {1, {"OrderChange"}},
        {2, {"OrderChange", "PrintTicket 77", "TotalStart"}},
        {3, {"PrintTicket 77", "TotalStop", "OrderEnd"}},
        {4, {}},
        {5, {"TotalStop", "OrderEnd"}},
        {6, {"OrderEnd"}},
        {7, {}},
    };
    UseSettings("[TICKET]\nPrintingevents=2,3\n");
    auto adapter = MakeAdapter();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.state);
        FEvents.Clear();
        // A new register each time, so that state 3 denies nothing that follows.
        Send(*adapter,
             Order("OrderState=\"" + std::to_string(c.state) +
                       "\" OrderSeqNo=\"77\" Workstation_Id=\"" + std::to_string(c.state) + "\"",
                   ""));
        // Both the order and the set of events are compared.
        EXPECT_EQ(FEvents.Names, c.events);
    }
}

// With one decimal, TotalPrice 12.35 shows as 12.4 in the initial, to-pay and calculated slots.
// The third slot is the total minus the tax, 12.35 - 2.10 = 10.25, shown as 10.3. The fifth slot
// is a plain "0".
TEST_F(AdapterNewpos6Test, TheOrderChangeCarriesTheAmountTexts) {
    auto adapter = MakeAdapter();
    adapter->SetDecimalCount(1);
    Send(*adapter, Order(R"(OrderState="2" TotalPrice="12.35")", "", "2.10"));
    ASSERT_EQ(FEvents.OrderChanges.size(), 1u);
    const TAdapterEvents::TOrderChange& change = FEvents.OrderChanges[0];
    const std::array<std::string, 6> amounts = {"12.4", "12.4", "10.3", "2.1", "0", "12.4"};
    EXPECT_EQ(change.Amounts, amounts);
    EXPECT_EQ(change.DriverType, dtNewpos6);
    EXPECT_TRUE(change.Lines.empty());

    // Without an Order element there is no tax and no amount without it.
    FEvents.Clear();
    // Only the header's TotalPrice is given here.
    Send(*adapter, R"(<NewPOS><Header OrderState="1" TotalPrice="5"/></NewPOS>)");
    ASSERT_EQ(FEvents.OrderChanges.size(), 1u);
    EXPECT_EQ(FEvents.OrderChanges[0].Amounts[2], "0.0");
    EXPECT_EQ(FEvents.OrderChanges[0].Amounts[0], "5.0");
}

// The list is split at commas and left untrimmed, so "2, 3" yields " 3", which matches no state. A
// [ticket] section with no key still enables printing, for an empty list, and only a missing
// section disables it.
TEST_F(AdapterNewpos6Test, PrintingEventsAreSplitAtCommasWithoutTrimming) {
    struct TCase {
        const char* settings;
        Names events;
        const char* logLine;
    } const cases[] = {
        {"[TICKET]\nPrintingevents=2,3\n",
         {"OrderChange", "PrintTicket 2", "TotalStart", "PrintTicket 3", "TotalStop", "OrderEnd"},
         "Ticket printing is enabled for: [2,3]"},
        {"[TICKET]\nPrintingevents=2, 3\n",
         {"OrderChange", "PrintTicket 2", "TotalStart", "TotalStop", "OrderEnd"},
         "Ticket printing is enabled for: [2, 3]"},
        {"[ticket]\n",
         {"OrderChange", "TotalStart", "TotalStop", "OrderEnd"},
         "Ticket printing is enabled for: []"},
        {"[OTHER]\nPrintingevents=2,3\n",
         {"OrderChange", "TotalStart", "TotalStop", "OrderEnd"},
         "Ticket printing is disabled"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.settings);
        UseSettings(c.settings);
        FEvents.Clear();
        // A new adapter is created for each case so that it reads that case's settings.
        auto adapter = MakeAdapter();
        Send(*adapter, Order(R"(OrderState="2" OrderSeqNo="2" Workstation_Id="1")", ""));
        Send(*adapter, Order(R"(OrderState="3" OrderSeqNo="3" Workstation_Id="1")", ""));
        EXPECT_EQ(FEvents.Names, c.events);
        EXPECT_TRUE(HasLine(LogOf("AdapterNP6_"), c.logLine));
        // The log writer is re-created after the log has been read, before the next case.
        FWriter.emplace();
    }
}

// On display type 1, a repeat of order 100 from register 4 is dropped, and so is 81. The number 80
// is taken as a reset sequence, and 101 as a new order. A nonzero OrderRecallTime also drops the
// order. Display type 2 shows every step.
TEST_F(AdapterNewpos6Test, RecalledOrdersAreDroppedUnlessTheDisplayIsOfType2) {
    struct TStep {
        const char* header;
        bool shownOnType1;
    } const steps[] = {
        {R"(OrderState="3" Workstation_Id="4" OrderSeqNo="100" MultiOrder="0")", true},
        {R"(OrderState="3" Workstation_Id="4" OrderSeqNo="100" MultiOrder="0")", false},
        {R"(OrderState="1" Workstation_Id="4" OrderSeqNo="100" MultiOrder="0")", false},
        {R"(OrderState="1" Workstation_Id="4" OrderSeqNo="81" MultiOrder="0")", false},
        {R"(OrderState="1" Workstation_Id="4" OrderSeqNo="80" MultiOrder="0")", true},
        {R"(OrderState="1" Workstation_Id="4" OrderSeqNo="101" MultiOrder="0")", true},
        // A higher sub-number or another register is another order.
        {R"(OrderState="1" Workstation_Id="4" OrderSeqNo="100" MultiOrder="1")", true},
        {R"(OrderState="1" Workstation_Id="5" OrderSeqNo="100" MultiOrder="0")", true},
        {R"(OrderState="1" Workstation_Id="6" OrderRecallTime="120000")", false},
        {R"(OrderState="1" Workstation_Id="6" OrderRecallTime="000000")", true},
    };
    for (const std::int32_t type : {1, 2}) {
        SCOPED_TRACE(type);
        // The type is set before MakeAdapter, so each pass uses a fresh adapter with fresh recall
        // memory.
        ZUVType = type;
        auto adapter = MakeAdapter();
        for (const TStep& step : steps) {
            SCOPED_TRACE(step.header);
            FEvents.Clear();
            Send(*adapter, Order(step.header, ""));
            // An event is expected exactly when type 1 shows the step or the type is 2.
            EXPECT_EQ(!FEvents.Names.empty(), step.shownOnType1 || type == 2);
        }
    }
    const std::string log = LogOf("AdapterNP6_");
    EXPECT_TRUE(HasLine(log,
                        " order dropped because WorkstationID[4] and OrderNumber[81] and "
                        "MultiOrder[0] values are in recall and RemoteIP=10.0.0.1"));
    EXPECT_TRUE(HasLine(log,
                        "Suspected day reopened and order sequence reset. Order displayed normal "
                        "WID[4] and OrderNumber[80] and MultiOrder[0]"));
    EXPECT_TRUE(HasLine(log, " order dropped because lastRecallTime=120000"));
}

// A filter on register 4 drops the message from register 5, and PODType 3 is disabled. Neither
// dropped message is saved as the last order.
TEST_F(AdapterNewpos6Test, RegisterAndPODTypeFiltersDropTheMessage) {
    AddRegisterFilter(4, "");
    DisabledPODTypeIDs.push_back(3);
    auto adapter = MakeAdapter();
    Send(*adapter, Order(R"(OrderState="1" Workstation_Id="5" OrderSeqNo="2")", ""), "10.0.0.9");
    Send(*adapter, Order(R"(OrderState="1" Workstation_Id="4" PODType="3")", ""));
    EXPECT_TRUE(FEvents.Names.empty());
    EXPECT_FALSE(FileExists(LogPath() + "lastordernewpos6.xml"));
    Send(*adapter, Order(R"(OrderState="1" Workstation_Id="4" PODType="2")", ""));
    EXPECT_EQ(FEvents.Names, Names{"OrderChange"});

    const std::string log = LogOf("AdapterNP6_");
    // The header summary is logged even for a message that is then dropped.
    EXPECT_TRUE(HasLine(log, "OrderState[1] WorkstationID[5] OrderNumber[2] RemoteIP[10.0.0.9]"));
    EXPECT_TRUE(
        HasLine(log, " order dropped because WorkstationID=5 and RemoteIP=10.0.0.9 are filtered"));
    EXPECT_TRUE(HasLine(log, " order dropped because PODType=3 is not allowed"));
}

TEST_F(AdapterNewpos6Test, AMessageWithoutHeaderGoesOnWithTheResetValues) {
    auto adapter = MakeAdapter();
    // Without a Header, the state stays 0 and Zuv 5 has no conversion entry.
    Send(*adapter, R"(<NewPOS><Order><Item Qty="1" Zuv="5"/></Order></NewPOS>)");
    // State 0 raises nothing, but the message is kept as the last one.
    EXPECT_TRUE(FEvents.Names.empty());
    EXPECT_TRUE(FileExists(LogPath() + "lastordernewpos6.xml"));
    // The unconverted item is still kept in the converted list.
    ASSERT_EQ(adapter->ConvertedOrderList.size(), 1u);
    EXPECT_TRUE(HasLine(LogOf("AdapterNP6_"), " Header node of document is missing"));
}

// Entry 20 expands to two display items that carry the POS item's price. Entry 30 maps to nothing
// and yields no line. Zuv 40 has no entry, so it passes through with its net quantity, QtyVoided 0
// and the default visibility.
TEST_F(AdapterNewpos6Test, TheLinesAreConvertedBeforeTheOrderChange) {
    TAffichageItem burger;
    burger.PELKID = 900;
    burger.Qty = 2;
    burger.NameLong = "Burger";
    TAffichageItem fries = burger;
    fries.PELKID = 901;
    fries.NameLong = "Fries";
    ConversionTable = {{20, {burger, fries}}, {30, {}}};
    DefaultVisibility = 3;
    auto adapter = MakeAdapter();
    Send(*adapter, OpenOrder(R"(<Item Qty="1" Zuv="20" Price="5"/><Item Qty="1" Zuv="30"/>
                                <Item Qty="2" QtyVoided="1" Zuv="40" Name="Tea"/>)"));
    ASSERT_EQ(FEvents.OrderChanges.size(), 1u);
    const std::vector<TPelkItem>& lines = FEvents.OrderChanges[0].Lines;
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].PELKID, 900);
    // The display quantity 2 is scaled by the POS quantity 1.
    EXPECT_EQ(lines[0].Qty, 2);
    EXPECT_EQ(lines[1].NameLong, "Fries");
    EXPECT_EQ(lines[1].Price_s, "5.00");
    EXPECT_EQ(lines[2].PELKID, 40);
    EXPECT_EQ(lines[2].QtyVoided, 0);
    EXPECT_EQ(lines[2].Visibility, 3);
    // The list holds the converted lines: two from entry 20 and one for Zuv 40.
    EXPECT_EQ(adapter->ConvertedOrderList.size(), 3u);
}

// Debug mode 4 writes a re-serialised UTF-8 copy, with the entity decoded, and a bulk copy named
// after the tick count. Both go into the existing lower-case folder, and no "Debug" folder is
// created.
TEST_F(AdapterNewpos6Test, TheDebugCopiesGoIntoTheOneDebugFolder) {
    FRoot.MakeFolder("debug");  // of another letter case than the log writer's
    FDebug.SetMode(4);
    auto adapter = MakeAdapter();
    // Advancing the clock makes the bulk file's tick part distinct from zero.
    FClock.Advance(std::chrono::milliseconds(1234));
    Send(*adapter, OpenOrder(R"(<Item Qty="1" Zuv="5" Name="Caf&#233;"/>)"));
    const std::string copy = pelk_test::ReadFile(FRoot / "debug/lastordernewpos6.xml");
    EXPECT_NE(copy.find("<Item Qty=\"1\" Zuv=\"5\" Name=\"Caf\xC3\xA9\"/>"), std::string::npos);
    const std::vector<std::string> bulk = ListFiles(FRoot / "debug/", "*bulk*");
    ASSERT_EQ(bulk.size(), 1u);
    EXPECT_EQ(bulk[0],
              FRoot / "debug/lastordernewpos6_bulk_" + std::to_string(TickCount64()) + ".txt");
    EXPECT_NE(pelk_test::ReadFile(bulk[0]).find("Name=\"Caf\xC3\xA9\""), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(FRoot.Path() / "Debug"));

    // A shorter message replaces the whole copy.
    Send(*adapter, R"(<NewPOS><Header OrderState="1"/></NewPOS>)");
    EXPECT_EQ(pelk_test::ReadFile(FRoot / "debug/lastordernewpos6.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<NewPOS><Header "
              "OrderState=\"1\"/></NewPOS>\n");
}

// Folders stand in the places of both copy files, so each write fails with "Is a directory". The
// order change is still raised. The clock is advanced before bulkTick is read so that the blocked
// name matches the one the adapter uses.
TEST_F(AdapterNewpos6Test, ADebugCopyThatCannotBeWrittenIsLoggedAndTheOrderGoesOn) {
    FRoot.MakeFolder("Debug/lastordernewpos6.xml");
    FDebug.SetMode(4);
    FClock.Advance(std::chrono::milliseconds(5));
    const std::string bulkTick = std::to_string(TickCount64());
    FRoot.MakeFolder("Debug/lastordernewpos6_bulk_" + bulkTick + ".txt");
    auto adapter = MakeAdapter();
    Send(*adapter, OpenOrder(R"(<Item Qty="1" Zuv="5"/>)"));
    EXPECT_EQ(FEvents.Names, Names{"OrderChange"});
    const std::string log = LogOf("ZuvDebug_");
    for (const std::string& file :
         {std::string("lastordernewpos6.xml"), "lastordernewpos6_bulk_" + bulkTick + ".txt"}) {
        SCOPED_TRACE(file);
        EXPECT_TRUE(HasLine(log, "Exception on DoOnNewXML NP6: cannot write " + (FRoot / "Debug/") +
                                     file + ": Is a directory"));
    }
}

// The first send runs at the default mode, the second at vlMaximum, and the third with no debug
// logger. The three order changes show processing goes on without the logger.
TEST_F(AdapterNewpos6Test, LevelledLinesGoThroughTheDebugLogger) {
    auto adapter = MakeAdapter();
    Send(*adapter, OpenOrder(R"(<Item Qty="1" Zuv="5"/>)"));
    FDebug.SetMode(vlMaximum);
    Send(*adapter, OpenOrder(R"(<Item Qty="1" Zuv="5"/>)"));
    adapter->MyDebug = nullptr;
    Send(*adapter, OpenOrder(R"(<Item Qty="1" Zuv="5"/>)"));
    EXPECT_EQ(FEvents.OrderChanges.size(), 3u);
    const std::string log = LogOf("ZuvDebug_");
    for (const char* line :
         {"Order found", "ProcessLastPackage", "On order change", "New XML processed"}) {
        SCOPED_TRACE(line);
        // The "] " prefix and CRLF make only whole log messages match.
        const std::string needle = std::string("] ") + line + "\r\n";
        const std::size_t first = log.find(needle);
        ASSERT_NE(first, std::string::npos);
        EXPECT_EQ(log.find(needle, first + 1), std::string::npos);  // only at vlDebug
    }
}

}  // namespace

/*
 * Tests feed GenericOrder XML messages into TAdapterGenericPOS through its new-XML handler. They
 * check what comes out: the recorded events, the lines of each order change, the header the
 * adapter keeps, the debug copy of the last message, and the pelkdebug log. MakeAdapter binds the
 * adapter to FEvents, which records every raised event, and cases clear FEvents before each
 * message. Catalogue items and conversions go into the global ItemTranslations and ConversionTable
 * before a message is sent. The destructor clears ItemTranslations so names from one test do not
 * reach the next.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "adapter_generic_pos.h"
#include "adapter_newpos6_fixture.h"
#include "item_translation.h"

namespace {

using Names = std::vector<std::string>;

// A line as "id qty/voided parent level kind long|desc|dt price", kind being "item", "side"
// or "grill".
std::string Describe(const TPelkItem& line) {
    // Grill is tested before side, so a line flagged both ways is described as "grill".
    const char* kind = line.is_grill ? "grill" : line.is_sideitem ? "side" : "item";
    // Price_s is the adapter's formatted price, not the integer Price: with the default
    // formatting, Price 1250 appears as "12.50".
    return std::to_string(line.PELKID) + " " + std::to_string(line.Qty) + "/" +
           std::to_string(line.QtyVoided) + " " + std::to_string(line.Parent) + " " +
           std::to_string(line.grill_level) + " " + kind + " " + line.NameLong + "|" +
           line.NameDesc + "|" + line.NameDT + " " + line.Price_s;
}

std::vector<std::string> Describe(const std::vector<TPelkItem>& lines) {
    std::vector<std::string> described;
    for (const TPelkItem& line : lines)
        described.push_back(Describe(line));
    return described;
}

// The header text becomes the attributes of a self-closing Header element, and the body follows it
// inside the root.
std::string Message(const std::string& header, const std::string& body) {
    return "<GenericOrder><Header " + header + "/>" + body + "</GenericOrder>";
}

// An order in state 1 from register 1 with these lines in its Items.
std::string OpenOrder(const std::string& items) {
    // State 1 raises only OrderChange (see the state test), which makes it the plain case for
    // checking lines.
    return Message(R"(OrderState="1" WorkstationID="1")", "<Items>" + items + "</Items>");
}

class AdapterGenericPOSTest : public AdapterTestBase {
  protected:
    ~AdapterGenericPOSTest() override { ItemTranslations.clear(); }

    std::unique_ptr<TAdapterGenericPOS> MakeAdapter() {
        auto adapter = std::make_unique<TAdapterGenericPOS>();
        FEvents.Bind(*adapter);
        return adapter;
    }

    void Send(TAdapterGenericPOS& adapter, std::string_view xml,
              const std::string& remoteIP = "10.0.0.1") {
        // The remoteIP passed here is the address the register filter is checked against.
        adapter.DoOnNewXML(nullptr, Document(xml), remoteIP);
    }

    // The lines of the only order change raised.
    std::vector<std::string> ShownLines() {
        // EXPECT rather than ASSERT: when no change was raised, an empty list is returned instead
        // of indexing an empty vector.
        EXPECT_EQ(FEvents.OrderChanges.size(), 1u);
        return FEvents.OrderChanges.empty() ? std::vector<std::string>{}
                                            : Describe(FEvents.OrderChanges[0].Lines);
    }

    static void AddCatalogueItem(std::int32_t id, std::string_view name) {
        // Catalogue items are what UseNameForItemIdentification matches a line's long name
        // against; a match gives the line id_item as its id.
        auto item = Titem_translation::createme();
        item->id_item = id;
        item->name_item = name;
        ItemTranslations.push_back(std::move(item));
    }

    static void AddConversion(std::int32_t code, std::vector<std::int32_t> quantities) {
        TConversionItem entry{code, {}};
        for (std::size_t i = 0; i < quantities.size(); ++i) {
            TAffichageItem item;
            // Display items get ids code*10+index, and Qty acts as a multiplier: AddConversion(1,
            // {2, 3}) gives ids 10 and 11, which turn Qty 3 into 6 and 9.
            item.PELKID = code * 10 + static_cast<std::int32_t>(i);
            item.Qty = quantities[i];
            entry.PELKItem.push_back(item);
        }
        ConversionTable.push_back(entry);
    }

    std::string PelkDebugLog() { return LogOf("pelkdebug"); }
};

// Lines come out depth first: the item, then each sub-item followed by its modifiers, then the
// item's own modifiers. Sub-items are "side" at level 1 and modifiers are "grill" one level below
// their owner, with Parent set to the owner's code. Names are trimmed, and ShortName fills both
// NameDesc and NameDT. A top-level item with Qty 0 (40) disappears with all its children, while a
// sub-item with Qty 0 (Cola) stays. The negative-quantity item 50 is not shown, and the upper-case
// ITEM is read.
TEST_F(AdapterGenericPOSTest, ItemsSubItemsAndModifiersBecomeLinesInTheirOrder) {
    auto adapter = MakeAdapter();
    Send(*adapter, OpenOrder(R"(
        <Item Code="10" Qty="3" QtyVoided="1" LongName=" Big menu " ShortName=" BM " Price="1250">
          <Items>
            <Item Code="20" Qty="1" LongName="Fries" Price="0">
              <Modifier Code="21" Qty="1" LongName="No salt"/>
            </Item>
            <Item Code="30" Qty="0" LongName="Cola" Price="-50">
              <Modifier Code="31" Qty="2" LongName="No ice"/>
            </Item>
          </Items>
          <Modifier Code="11" Qty="1" LongName="No onion"/>
        </Item>
        <Item Code="40" Qty="0" LongName="Left out">
          <Items><Item Code="41" Qty="1"/></Items>
          <Modifier Code="42" Qty="1"/>
        </Item>
        <item code="50" qty="-1"/>
        <ITEM CODE="60" QTY="1" LONGNAME="Pie"/>)"));
    EXPECT_EQ(ShownLines(), (std::vector<std::string>{
                                "10 3/1 0 0 item Big menu|BM|BM 12.50",
                                "20 1/0 10 1 side Fries|| 0.00",
                                "21 1/0 20 2 grill No salt|| 0.00",
                                "30 0/0 10 1 side Cola|| -0.50",
                                "31 2/0 30 2 grill No ice|| 0.00",
                                "11 1/0 10 1 grill No onion|| 0.00",
                                "60 1/0 0 0 item Pie|| 0.00",
                            }));
    // The integer Price keeps the raw 1250, and the other numeric fields stay at zero.
    const TPelkItem& first = FEvents.OrderChanges[0].Lines[0];
    EXPECT_EQ(first.Price, 1250);
    EXPECT_EQ(first.PromoQty, 0);
    EXPECT_EQ(first.Family, 0);
    EXPECT_EQ(first.Modifier, 0);
}

// An Items element wins whenever it is present, even when it is empty. A message with neither list
// still raises one OrderChange, with no lines.
TEST_F(AdapterGenericPOSTest, TheItemListIsItemsElseOrder) {
    struct TCase {
        const char* body;
        Names codes;
    } const cases[] = {
        {R"(<Items><Item Code="1" Qty="1"/></Items>)", {"1"}},
        {R"(<Order><Item Code="2" Qty="1"/></Order>)", {"2"}},
        {R"(<Order><Item Code="2" Qty="1"/></Order><Items><Item Code="1" Qty="1"/></Items>)",
         {"1"}},
        {R"(<Items/><Order><Item Code="2" Qty="1"/></Order>)", {}},
        {"", {}},
    };
    auto adapter = MakeAdapter();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.body);
        FEvents.Clear();
        Send(*adapter, Message(R"(OrderState="1")", c.body));
        ASSERT_EQ(FEvents.OrderChanges.size(), 1u);
        Names codes;
        for (const TPelkItem& line : FEvents.OrderChanges[0].Lines)
            codes.push_back(std::to_string(line.PELKID));
        EXPECT_EQ(codes, c.codes);
    }
}

// Code 1 has two display items, so each quantity and voided count is multiplied: 3x2=6 with 1x2=2,
// and 3x3=9 with 1x3=3. Code 2, whose conversion has a single display item, comes out as "2 3/0":
// id and quantity unchanged, voided count zero. Code 3 has no conversion and keeps 3/1.
TEST_F(AdapterGenericPOSTest, VoidedUnitsTravelThroughEachConversionPath) {
    AddConversion(1, {2, 3});  // two display items
    AddConversion(2, {2});     // one display item
    auto adapter = MakeAdapter();
    Send(*adapter, OpenOrder(R"(<Item Code="1" Qty="3" QtyVoided="1"/>
                                <Item Code="2" Qty="3" QtyVoided="1"/>
                                <Item Code="3" Qty="3" QtyVoided="1"/>)"));
    ASSERT_EQ(FEvents.OrderChanges.size(), 1u);
    std::vector<std::string> quantities;
    for (const TPelkItem& line : FEvents.OrderChanges[0].Lines)
        quantities.push_back(std::to_string(line.PELKID) + " " + std::to_string(line.Qty) + "/" +
                             std::to_string(line.QtyVoided));
    EXPECT_EQ(quantities, (Names{"10 6/2", "11 9/3", "2 3/0", "3 3/1"}));
}

// 2,000,000,000 x 2 does not fit in 32 bits, so not even OrderChange is raised. 1,000,000,000 x 2
// fits.
TEST_F(AdapterGenericPOSTest, AConvertedQuantityBeyond32BitsAbandonsTheMessageSilently) {
    AddConversion(1, {2, 1});
    auto adapter = MakeAdapter();
    Send(*adapter, OpenOrder(R"(<Item Code="1" Qty="2000000000"/>)"));
    EXPECT_TRUE(FEvents.Names.empty());
    Send(*adapter, OpenOrder(R"(<Item Code="1" Qty="1000000000"/>)"));
    EXPECT_EQ(FEvents.Names, Names{"OrderChange"});
}

TEST_F(AdapterGenericPOSTest, ByNameTheTrimmedLongNameIsLookedUpExactly) {
    // With name identification on, the trimmed LongName must match a catalogue name exactly, case
    // included. "fries" and "APPLE PIE" match nothing and get id 0. The children of the matched
    // item take 501 as their Parent.
    UseSettings("[Settings]\nUseNameForItemIdentification=1\n");
    AddCatalogueItem(501, "Apple pie");
    AddCatalogueItem(502, "Fries");
    AddConversion(501, {1});
    auto adapter = MakeAdapter();
    Send(*adapter, OpenOrder(R"(
        <Item Code="7" Qty="1" LongName="  Apple pie " ShortName="AP">
          <Items><Item Code="8" Qty="1" LongName="Fries"/></Items>
          <Modifier Code="9" Qty="1" LongName="fries"/>
        </Item>
        <Item Code="7" Qty="1" LongName="APPLE PIE" ShortName="AP"/>)"));
    // The known item takes its display item's (empty) names; the unknown ones keep the POS names.
    EXPECT_EQ(ShownLines(), (std::vector<std::string>{
                                "501 1/0 0 0 item || 0.00",
                                "502 1/0 501 1 side Fries|| 0.00",
                                "0 1/0 501 1 grill fries|| 0.00",
                                "0 1/0 0 0 item APPLE PIE|AP|AP 0.00",
                            }));
}

TEST_F(AdapterGenericPOSTest, TheRegisterPODAndRecallFiltersDropWithTheirLines) {
    AddRegisterFilter(4, "10.0.0.4");
    DisabledPODTypeIDs.push_back(3);
    struct TCase {
        const char* header;
        const char* remoteIP;
        int displayType;
        const char* droppedLine;  // null: shown
    } const cases[] = {
        {R"(WorkstationID="4")", "10.0.0.4", 1, nullptr},
        {R"(WorkstationID="5")", "10.0.0.4", 1,
         " order dropped because WorkstationID=5 and RemoteIP=10.0.0.4"},
        {R"(WorkstationID="4")", "10.0.0.5", 1,
         " order dropped because WorkstationID=4 and RemoteIP=10.0.0.5"},
        {R"(WorkstationID="4" PODType="3")", "10.0.0.4", 1,
         " order dropped because PODType=3 is not allowed"},
        {R"(WorkstationID="4" OrderIsRecalled="1")", "10.0.0.4", 1,
         " order dropped because RECALLED while not FC"},
        {R"(WorkstationID="4" OrderIsRecalled="1")", "10.0.0.4", 2, nullptr},
        {R"(WorkstationID="4" OrderIsRecalled="true")", "10.0.0.4", 1, nullptr},
    };
    auto adapter = MakeAdapter();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.header + std::string(" ") + c.remoteIP);
        FEvents.Clear();
        ZUVType = c.displayType;
        // The copy is removed first so that its existence afterwards shows whether the message got
        // past the filters.
        std::filesystem::remove(FRoot.Path() / "Debug/lastordergenericpos.xml");
        Send(*adapter, Message(std::string(R"(OrderState="1" )") + c.header, ""), c.remoteIP);
        EXPECT_EQ(FEvents.Names.empty(), c.droppedLine != nullptr);
        EXPECT_EQ(std::filesystem::exists(FRoot.Path() / "Debug/lastordergenericpos.xml"),
                  c.droppedLine == nullptr);
        if (c.droppedLine != nullptr) {
            EXPECT_TRUE(HasLine(PelkDebugLog(), c.droppedLine));
            FWriter.emplace();
        }
    }
}

// OrderState 0 to 8 each raise a fixed list of events. A state named in Printingevents also prints
// ReceiptNumber 77. In "2, 7" the entry " 7" keeps its space and so no longer matches state 7,
// while the log repeats the list as written.
TEST_F(AdapterGenericPOSTest, EachStateRaisesItsEventsAndTheListedStatesPrint) {
    using TExpected = std::array<Names, 9>;
    struct TCase {
        const char* settings;
        TExpected events;
    } const cases[] = {
        {"[TICKET]\nPrintingevents=2,7\n",
         {{{},
           {"OrderChange"},
           {"OrderChange", "PrintTicket 77", "TotalStart"},
           {"OrderChange"},
           {"TotalStop", "OrderEnd"},
           {"TotalStop", "OrderEnd"},
           {"TotalStop"},
           {"PrintTicket 77", "OrderCanceled"},
           {}}}},
        {"[TICKET]\nPrintingevents=2, 7\n",
         {{{},
           {"OrderChange"},
           {"OrderChange", "PrintTicket 77", "TotalStart"},
           {"OrderChange"},
           {"TotalStop", "OrderEnd"},
           {"TotalStop", "OrderEnd"},
           {"TotalStop"},
           {"OrderCanceled"},
           {}}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.settings);
        // Each settings case gets a new adapter, so the printing list is read afresh.
        UseSettings(c.settings);
        auto adapter = MakeAdapter();
        for (int state = 0; state <= 8; ++state) {
            SCOPED_TRACE(state);
            FEvents.Clear();
            Send(*adapter,
                 Message("OrderState=\"" + std::to_string(state) + "\" ReceiptNumber=\"77\"", ""));
            EXPECT_EQ(FEvents.Names, c.events[static_cast<std::size_t>(state)]);
        }
    }
    const std::string log = PelkDebugLog();
    EXPECT_TRUE(HasLine(log, "Ticket printing is enabled for: [2,7]"));
    EXPECT_TRUE(HasLine(log, "Ticket printing is enabled for: [2, 7]"));
}

TEST_F(AdapterGenericPOSTest, WithoutTicketSectionNothingPrints) {
    // Printingevents is read only from the [TICKET] section. Here the state-2 events come without
    // PrintTicket, and printing is logged as disabled.
    UseSettings("[OTHER]\nPrintingevents=2\n");
    auto adapter = MakeAdapter();
    Send(*adapter, Message(R"(OrderState="2" ReceiptNumber="5")", ""));
    EXPECT_EQ(FEvents.Names, (Names{"OrderChange", "TotalStart"}));
    EXPECT_TRUE(HasLine(PelkDebugLog(), "Ticket printing is disabled"));
}

// Without a Header node the state is taken as 0: no events are raised, but the items are still
// converted into ConvertedOrderList. The header is reset as well, so the PODType 9 set beforehand
// becomes 1 and OrderPaidDate gets its default of fourteen zeros. The log reports the missing node
// and zero header fields.
TEST_F(AdapterGenericPOSTest, AMessageWithoutHeaderIsConvertedInStateZero) {
    auto adapter = MakeAdapter();
    adapter->OrderHeader.PODType = 9;
    Send(*adapter, R"(<GenericOrder><Items><Item Code="3" Qty="2"/></Items></GenericOrder>)",
         "10.0.0.9");
    EXPECT_TRUE(FEvents.Names.empty());
    ASSERT_EQ(adapter->ConvertedOrderList.size(), 1u);
    EXPECT_EQ(adapter->ConvertedOrderList[0].Qty, 2);
    EXPECT_EQ(adapter->OrderHeader.PODType, 1);
    EXPECT_EQ(adapter->OrderHeader.OrderPaidDate, "00000000000000");
    const std::string log = PelkDebugLog();
    EXPECT_TRUE(HasLine(log, " Header node of document is missing"));
    EXPECT_TRUE(HasLine(log,
                        "OrderState[0] WorkstationID[0] OriginatorWorkstationID[0] "
                        "OrderNumber[0] RemoteIP[10.0.0.9]"));
}

TEST_F(AdapterGenericPOSTest, AmountsUseTheDivisorAndTheDiscountIsPassedOn) {
    auto adapter = MakeAdapter();
    // With divisor 1000 and 3 decimals, 12345 is shown as "12.345" and 500 as "0.500".
    adapter->SetDecimalDivisor(1000);
    adapter->SetDecimalCount(3);
    Send(*adapter, Message(R"(OrderState="2" Price="12345" PriceWithoutTax="10000" Tax="2345"
                                TotalDiscount="500" TotalPaid="20000" WorkstationID="2"
                                OriginatorWorkstationID="6" ReceiptNumber="31")",
                           R"(<Items><Item Code="1" Qty="2" Price="2500"/></Items>)"));
    ASSERT_EQ(FEvents.OrderChanges.size(), 1u);
    const TAdapterEvents::TOrderChange& change = FEvents.OrderChanges[0];
    // The first two amounts and the sixth are all Price. The sixth is not the line total of 2 x
    // 2.500.
    const std::array<std::string, 6> amounts = {"12.345", "12.345", "10.000",
                                                "2.345",  "0.500",  "12.345"};
    EXPECT_EQ(change.Amounts, amounts);
    EXPECT_EQ(change.DriverType, dtGenericPOS);
    EXPECT_EQ(change.Lines[0].Price_s, "2.500");  // not multiplied by the quantity
    // TotalPaid is kept raw, without the divisor.
    EXPECT_EQ(adapter->OrderHeader.TotalPaid, 20000);
    EXPECT_TRUE(HasLine(PelkDebugLog(),
                        "OrderState[2] WorkstationID[2] "
                        "OriginatorWorkstationID[6] OrderNumber[31] "
                        "RemoteIP[10.0.0.1]"));
}

// Non-numeric or missing values fall back to defaults. Code "abc" reads as 0, QtyVoided "x" as 0,
// and Price "1.50" as 0, since only whole numbers are read. Items 5 (Qty "abc") and 6 (no Qty) do
// not appear. OrderIsRecalled "abc" is false, and the missing OrderTotalDate gets fourteen zeros.
TEST_F(AdapterGenericPOSTest, AttributesThatAreNoNumbersOrMissingTakeTheirDefaults) {
    DisabledPODTypeIDs.push_back(1);
    auto adapter = MakeAdapter();
    // PODType "abc" is 1, which is disabled: the message is dropped.
    Send(*adapter, Message(R"(OrderState="1" PODType="abc")", ""));
    EXPECT_TRUE(FEvents.Names.empty());

    DisabledPODTypeIDs.clear();
    Send(*adapter,
         Message(
             R"(OrderState="1" Price="abc" WorkstationID="x" ReceiptNumber="" OrderIsRecalled="abc"
                    OrderStartDate="20260504093000")",
             R"(<Items><Item Code="abc" Qty="1" QtyVoided="x" Price="1.50"/>
                           <Item Code="5" Qty="abc"/><Item Code="6"/></Items>)"));
    EXPECT_EQ(ShownLines(), (std::vector<std::string>{"0 1/0 0 0 item || 0.00"}));
    EXPECT_EQ(FEvents.OrderChanges[0].Amounts[0], "0.00");
    EXPECT_EQ(adapter->OrderHeader.OrderStartDate, "20260504093000");
    EXPECT_EQ(adapter->OrderHeader.OrderTotalDate, "00000000000000");
    EXPECT_FALSE(adapter->OrderHeader.OrderIsRecalled);
}

// The debug copy is written with an XML declaration, and the &#233; entity is saved as its UTF-8
// bytes. Each message replaces the whole file.
TEST_F(AdapterGenericPOSTest, TheDebugCopyHoldsTheLastMessageAndAFailureOnlyLogs) {
    auto adapter = MakeAdapter();
    Send(*adapter, OpenOrder(R"(<Item Code="5" Qty="1" LongName="Caf&#233;"/>)"));
    EXPECT_EQ(pelk_test::ReadFile(FRoot / "Debug/lastordergenericpos.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GenericOrder><Header OrderState=\"1\" "
              "WorkstationID=\"1\"/><Items><Item Code=\"5\" Qty=\"1\" "
              "LongName=\"Caf\xC3\xA9\"/></Items></GenericOrder>\n");
    // A shorter message leaves nothing of the longer one behind it.
    Send(*adapter, OpenOrder(R"(<Item Code="5" Qty="1"/>)"));
    EXPECT_EQ(pelk_test::ReadFile(FRoot / "Debug/lastordergenericpos.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GenericOrder><Header OrderState=\"1\" "
              "WorkstationID=\"1\"/><Items><Item Code=\"5\" Qty=\"1\"/></Items></GenericOrder>\n");

    std::filesystem::remove(FRoot.Path() / "Debug/lastordergenericpos.xml");
    // With a folder where the file should be, saving fails. The order is still processed and only
    // a log line records the failure.
    FRoot.MakeFolder("Debug/lastordergenericpos.xml");
    FEvents.Clear();
    Send(*adapter, OpenOrder(R"(<Item Code="5" Qty="1"/>)"));
    EXPECT_EQ(FEvents.Names, Names{"OrderChange"});
    EXPECT_TRUE(HasLine(PelkDebugLog(), "Could not save lastordergenericpos.xml: cannot write " +
                                            (FRoot / "Debug/lastordergenericpos.xml") +
                                            ": Is a directory"));
}

}  // namespace

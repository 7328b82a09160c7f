/*
 * Tests TAdapterQov, which reads element-based Order messages. A Header carries the Event code,
 * Items carry Plu/Qty entries with GRILL_ children, and an optional Sale carries the totals. The
 * test class binds the adapter's events, its order-total and unknown-event callbacks included,
 * into FEvents. Describe reduces each order line to one comparable text. Settings are applied
 * before MakeAdapter, and the recall fields are set on the adapter after it is created.
 */
#include "adapter_qov.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "adapter_newpos6_fixture.h"
#include "debug_copy.h"

namespace {

using Names = std::vector<std::string>;

// The ISO-8859-1 declaration means names are read through the code page unless UTF-8 decoding
// takes them.
constexpr std::string_view Declaration = R"(<?xml version="1.0" encoding="ISO-8859-1"?>)";

// The sale block goes after Items, inside Order.
std::string Message(std::string_view header, std::string_view items = "",
                    std::string_view sale = "") {
    return std::string(Declaration) + "<Order>" + std::string(header) + "<Items>" +
           std::string(items) + "</Items>" + std::string(sale) + "</Order>";
}

// The order number defaults to 7, and the Date is fixed so log lines can be matched exactly.
std::string Header(std::int32_t event, std::int32_t number = 7) {
    return "<Header><Event>" + std::to_string(event) + "</Event><Number>" + std::to_string(number) +
           "</Number><Date>20260504</Date></Header>";
}

std::string Item(std::int32_t plu, std::int32_t qty, std::string_view rest = "") {
    return "<Item><Plu>" + std::to_string(plu) + "</Plu><Qty>" + std::to_string(qty) + "</Qty>" +
           std::string(rest) + "</Item>";
}

// Each grill is a GRILL_<code> element with Qty 1, so its element name changes with the code.
std::string Grill(std::string_view code, std::int32_t plu, std::string_view rest = "") {
    const std::string name = "GRILL_" + std::string(code);
    return "<" + name + "><Plu>" + std::to_string(plu) + "</Plu><Qty>1</Qty>" + std::string(rest) +
           "</" + name + ">";
}

// Family 3 and visibility 1 set converted lines apart from unconverted ones, which in these tests
// show family 0 and the default visibility.
TAffichageItem DisplayItem(std::int32_t pelkId, std::int32_t qty) {
    TAffichageItem item;
    item.PELKID = pelkId;
    item.Qty = qty;
    item.NameLong = "D" + std::to_string(pelkId);
    item.Family = 3;
    item.Visibility = 1;
    return item;
}

// The fields of a line that the builder decides, in one text.
std::string Describe(const TPelkItem& line) {
    // Example output: "1000 q5 p0 parent 0 fam 3 vis 1 [12.50] D1000". Grill lines add " grill
    // <level>", and an empty price shows as "[]".
    return std::to_string(line.PELKID) + " q" + std::to_string(line.Qty) + " p" +
           std::to_string(line.PromoQty) + " parent " + std::to_string(line.Parent) + " fam " +
           std::to_string(line.Family) + " vis " + std::to_string(line.Visibility) +
           (line.is_grill ? " grill " + std::to_string(line.grill_level) : "") + " [" +
           line.Price_s + "] " + line.NameLong;
}

class AdapterQovTest : public AdapterTestBase {
  protected:
    // An open adapter without listener, logging through the test's debug logger, its events
    // recorded (an order total as "OrderTotal <initial> <to pay>", an unknown event as
    // "Unknown <code>").
    std::unique_ptr<TAdapterQov> MakeAdapter() {
        auto adapter = std::make_unique<TAdapterQov>();
        adapter->MyDebug = &FDebug;
        FEvents.Bind(*adapter);
        adapter->OnOrderTotal = [this](void*, const std::string& initial,
                                       const std::string& toPay) {
            FEvents.Names.push_back("OrderTotal " + initial + " " + toPay);
        };
        adapter->OnUnknownEvent = [this](void*, std::int32_t code) {
            FEvents.Names.push_back("Unknown " + std::to_string(code));
        };
        adapter->Open();
        return adapter;
    }

    void Send(TAdapterQov& adapter, const std::string& message) {
        adapter.DataIncoming(nullptr, message);
    }

    // Only the last order change is described, and no change yields an empty list.
    std::vector<std::string> SentLines(TAdapterQov& adapter, const std::string& message) {
        FEvents.Clear();
        Send(adapter, message);
        std::vector<std::string> lines;
        if (!FEvents.OrderChanges.empty()) {
            for (const TPelkItem& line : FEvents.OrderChanges.back().Lines)
                lines.push_back(Describe(line));
        }
        return lines;
    }

    // The first line of the shown order, as names are read.
    std::string FirstName(TAdapterQov& adapter, const std::string& message) {
        FEvents.Clear();
        Send(adapter, message);
        // The marker text separates "nothing shown" from an empty name.
        if (FEvents.OrderChanges.empty() || FEvents.OrderChanges[0].Lines.empty())
            return "(no order)";
        return FEvents.OrderChanges[0].Lines[0].NameLong;
    }
};

TEST_F(AdapterQovTest, EventsFollowTheRecallFilterAndTheEventTable) {
    struct Case {
        const char* name;
        bool recallFilter;
        const char* stopEvents;
        const char* settings;
        std::vector<std::string> messages;
        Names expected;
    };
    // An Order with no Header is reported as unknown event -1.
    const std::string noHeader = std::string(Declaration) + "<Order><Items/></Order>";
    const std::vector<Case> cases = {
        {"filter on: 0 starts a recall, everything up to the stop code is ignored",
         true,
         "6,46,47",
         "",
         {Message(Header(0)), Message(Header(1)), Message(Header(6)), Message(Header(1))},
         {"OrderChange"}},
        {"filter off: 0 is an update", false, "6,46,47", "", {Message(Header(0))}, {"OrderChange"}},
        {"list elements are not trimmed: \"6, 46\" stops on 6, not 46",
         true,
         "6, 46",
         "",
         {Message(Header(0)), Message(Header(46)), Message(Header(1)), Message(Header(6)),
          Message(Header(2))},
         {"OrderChange"}},
        {"10 updates, gives the total, prints, then starts the total",
         false,
         "6,46,47",
         "[TICKET]\nPrintingevents=10\n",
         {Message(Header(10))},
         {"OrderChange", "OrderTotal 0.00 0.00", "PrintTicket 7", "TotalStart"}},
        {"15 ends the order outside a recall",
         true,
         "6,46,47",
         "",
         {Message(Header(1)), Message(Header(15))},
         {"OrderChange", "TotalStop", "OrderEnd"}},
        {"15 is ignored in a recall; after its stop it ends the order",
         true,
         "6,46,47",
         "",
         {Message(Header(0)), Message(Header(15)), Message(Header(47)), Message(Header(15))},
         {"TotalStop", "OrderEnd"}},
        {"4 cancels", false, "6,46,47", "", {Message(Header(4))}, {"OrderCanceled"}},
        {"no Header is the unknown event -1", false, "6,46,47", "", {noHeader}, {"Unknown -1"}},
        {"a code that only the printing events name prints and is not unknown",
         false,
         "6,46,47",
         "[TICKET]\nPrintingevents=99\n",
         {Message(Header(99, 12))},
         {"PrintTicket 12"}},
        {"printing is off without the [TICKET] section",
         false,
         "6,46,47",
         "",
         {Message(Header(99))},
         {"Unknown 99"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Printing settings are read at creation, so they are set before MakeAdapter.
        UseSettings(c.settings);
        auto adapter = MakeAdapter();
        // The recall filter fields are set on the new adapter, before any message is sent.
        adapter->exceptioneventsactive = c.recallFilter;
        adapter->exceptioneventsstop = c.stopEvents;
        FEvents.Clear();
        for (const std::string& message : c.messages)
            Send(*adapter, message);
        EXPECT_EQ(FEvents.Names, c.expected);
    }
}

TEST_F(AdapterQovTest, OrderingFollowsUpdatesEndsAndCancels) {
    auto adapter = MakeAdapter();
    // With nothing received, the status is 0. An update sets it to 1, and cancel event 4 sets it
    // back to 0.
    EXPECT_EQ(adapter->POSStatus(), 0);
    Send(*adapter, Message(Header(1)));
    EXPECT_EQ(adapter->POSStatus(), 1);
    Send(*adapter, Message(Header(4)));
    EXPECT_EQ(adapter->POSStatus(), 0);
    Send(*adapter, Message(Header(3)));
    Send(*adapter, Message(Header(46)));
    EXPECT_EQ(adapter->POSStatus(), 0);
}

TEST_F(AdapterQovTest, RecallLinesAreWrittenOnlyAtModeThree) {
    // Mode 5 first: the lines of both runs go to one file.
    for (const int mode : {5, 3}) {
        SCOPED_TRACE(mode);
        FDebug.SetMode(mode);
        auto adapter = MakeAdapter();
        adapter->exceptioneventsactive = true;
        // With 0 and 5 as start codes, event 5 opens a recall for order 31, event 1 arrives while
        // in that recall, and 46 ends it.
        adapter->exceptioneventsstart = "0,5";
        Send(*adapter, Message(Header(5, 31)));
        Send(*adapter, Message(Header(1, 31)));
        Send(*adapter, Message(Header(46, 32)));
        const std::string log = LogOf("eventtypes");
        // The writer is re-created so the next run appends to the same eventtypes file.
        FWriter.emplace();
        const bool written = mode == 3;
        EXPECT_EQ(HasLine(log, "300 RECEIVED 0 -> Order number: 31. Date: 20260504"), written);
        EXPECT_EQ(
            HasLine(log, "350 RECEIVED 1 while in recall -> Order number: 31. Date: 20260504"),
            written);
        EXPECT_EQ(HasLine(log,
                          "330 RECEIVED 46 interpreted as end of recall -> Order number: 32. "
                          "Date: 20260504"),
                  written);
    }
}

// Items map to display items through the conversion table. Quantities of repeated entries add up,
// and a repeated grill code raises the grill level. Codes without an entry stay as their own line
// with family 0 and the default visibility 2.
TEST_F(AdapterQovTest, LinesAreBuiltByDisplayItemWithTheGrillsOfTheirPOSItem) {
    ConversionTable = {
        {100, {DisplayItem(1000, 1)}},
        {200, {DisplayItem(2000, 2), DisplayItem(2001, 1)}},
        {300, {DisplayItem(555, 1)}},
        {600, {}},
    };
    DefaultVisibility = 2;
    struct Case {
        const char* name;
        std::string items;
        std::vector<std::string> expected;
    };
    const std::string price = "<TotalPrice>1250</TotalPrice>";
    const std::vector<Case> cases = {
        {"two Items of one entry merge; the grills of both follow once; GRILL_ONION twice",
         Item(100, 2, price) + Grill("ONION", 71) + Item(100, 3, price) + Grill("onion", 71),
         {"1000 q5 p0 parent 0 fam 3 vis 1 [12.50] D1000",
          "71 q1 p0 parent 1000 fam -1 vis 2 grill 1 [] ",
          "71 q1 p0 parent 1000 fam -1 vis 2 grill 2 [] "}},
        {"an entry with two display items repeats the grills after each new line",
         Item(200, 3, "<PromoQty>1</PromoQty>") + Grill("CHEESE", 72),
         {"2000 q6 p2 parent 0 fam 3 vis 1 [] D2000",
          "72 q1 p0 parent 2000 fam -1 vis 2 grill 1 [] ",
          "2001 q3 p1 parent 0 fam 3 vis 1 [] D2001",
          "72 q1 p0 parent 2001 fam -1 vis 2 grill 1 [] "}},
        {"a display item merges into a grill line with its code",
         Item(400, 1) + Grill("X", 555) + Item(300, 2),
         {"400 q1 p0 parent 0 fam 0 vis 2 [] ", "555 q3 p0 parent 400 fam 0 vis 2 grill 1 [] "}},
        {"unknown items merge by code; a grill before any Item belongs to code 0",
         Grill("EARLY", 9) + Item(0, 1) + Item(0, 2, "<PromoQty>1</PromoQty>"),
         {"0 q3 p1 parent 0 fam 0 vis 2 [] ", "9 q1 p0 parent 0 fam 0 vis 2 grill 1 [] "}},
        {"an entry without display items shows nothing", Item(600, 1), {}},
        {"TotalPrice 0: 0.00 on an item, nothing on a grill",
         Item(400, 1, "<TotalPrice>0</TotalPrice>") + Grill("Y", 8, "<TotalPrice>0</TotalPrice>") +
             Grill("Z", 7, "<TotalPrice>1250</TotalPrice>"),
         {"400 q1 p0 parent 0 fam 0 vis 2 [0.00] ", "8 q1 p0 parent 400 fam 0 vis 2 grill 1 [] ",
          "7 q1 p0 parent 400 fam 0 vis 2 grill 1 [12.50] "}},
        {"other children of Items are skipped",
         "<Note>x</Note>" + Item(400, 1) + "<Total><Plu>5</Plu></Total>",
         {"400 q1 p0 parent 0 fam 0 vis 2 [] "}},
    };
    // One adapter serves all cases, and each message shows its own lines only.
    auto adapter = MakeAdapter();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SentLines(*adapter, Message(Header(1), c.items)), c.expected);
    }
}

// Tabs, line breaks, byte 0x01 and the 0x1f after the closing tag are all removed, so
// "Big\tMac\x01" reads as "BigMac".
TEST_F(AdapterQovTest, ControlBytesAreRemovedEverywhereTheLastByteIncluded) {
    auto adapter = MakeAdapter();
    const std::string message =
        Message("<Header>\r\n\t<Event>1</Event>\n</Header>",
                "<Item><Plu>4</Plu><Qty>1</Qty><LongName>Big\tMac\x01</LongName></Item>\n");
    EXPECT_EQ(FirstName(*adapter, message + "\x1f"), "BigMac");
}

TEST_F(AdapterQovTest, AmpersandsAreEscapedAndApostrophesKept) {
    struct Case {
        const char* name;
        std::string message;
        std::string expected;
    };
    const auto named = [](std::string_view name) {
        return Message(Header(1), Item(4, 1, "<LongName>" + std::string(name) + "</LongName>"));
    };
    // A raw & parses as "&". An existing &amp; is escaped again and so reads back as the literal
    // "&amp;". Apostrophes in text, in the declaration and in attributes are accepted.
    const std::vector<Case> cases = {
        {"a raw ampersand", named("Fish & Chips"), "Fish & Chips"},
        {"an entity reference is escaped again", named("Fish &amp; Chips"), "Fish &amp; Chips"},
        {"an apostrophe", named("Dad's"), "Dad's"},
        {"a declaration in apostrophes",
         "<?xml version='1.0' encoding='ISO-8859-1'?><Order>" + Header(1) + "<Items>" +
             Item(4, 1, "<LongName>Cola</LongName>") + "</Items></Order>",
         "Cola"},
        {"an attribute in apostrophes",
         "<Order kind='drive'>" + Header(1) + "<Items>" +
             Item(4, 1, "<LongName kind='x'>Cola</LongName>") + "</Items></Order>",
         "Cola"},
    };
    auto adapter = MakeAdapter();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FirstName(*adapter, c.message), c.expected);
    }
}

TEST_F(AdapterQovTest, NamesAreDecodedAsUtf8WhenTheyAreUtf8) {
    struct Case {
        const char* name;
        bool useUtf8Decode;
        std::string bytes;
        std::string expected;
    };
    // Valid UTF-8, even with bytes the code page leaves unassigned, is kept. The invalid UTF-8
    // "Caf\xE9" falls back to the code page, giving é as C3 A9. With decoding off, C3 A9 is read
    // as the two code-page characters Ã and ©.
    const std::vector<Case> cases = {
        {"UTF-8 through the code page's unassigned bytes 0x81 and 0x8D", true, "\xC3\x81\xC3\x8D",
         "\xC3\x81\xC3\x8D"},
        {"a windows-1252 name keeps the code page's reading", true, "Caf\xE9", "Caf\xC3\xA9"},
        {"decoding off: the code page's reading", false, "\xC3\xA9", "\xC3\x83\xC2\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto adapter = MakeAdapter();
        adapter->SetUseUTF8Decode(c.useUtf8Decode);
        EXPECT_EQ(FirstName(*adapter,
                            Message(Header(1), Item(4, 1, "<LongName>" + c.bytes + "</LongName>"))),
                  c.expected);
    }
}

TEST_F(AdapterQovTest, TotalsAndItemPricesFollowTheDivisorButGrillPricesDoNot) {
    auto adapter = MakeAdapter();
    // The divisor scales totals and item prices, and the count sets the decimals shown.
    adapter->SetDecimalDivisor(1000);
    adapter->SetDecimalCount(3);
    Send(*adapter, Message(Header(1),
                           Item(4, 1, "<TotalPrice>1250</TotalPrice>") +
                               Grill("G", 5, "<TotalPrice>1250</TotalPrice>"),
                           "<Sale><SaleTotal>12345</SaleTotal><TotalDiscounts>345</TotalDiscounts>"
                           "<TotalTax>2000</TotalTax><TotalDue>12100</TotalDue></Sale>"));
    ASSERT_EQ(FEvents.OrderChanges.size(), 1u);
    const auto& change = FEvents.OrderChanges[0];
    // Initial, to pay, without tax, tax, discount, calculated.
    EXPECT_EQ(change.Amounts, (std::array<std::string, 6>{"12.000", "12.100", "10.000", "2.000",
                                                          "0.345", "12.000"}));
    EXPECT_EQ(change.DriverType, dtNewpos3);
    ASSERT_EQ(change.Lines.size(), 2u);
    EXPECT_EQ(change.Lines[0].Price_s, "1.250");
    // The grill price is still divided by 100 with two decimals.
    EXPECT_EQ(change.Lines[1].Price_s, "12.50");

    FEvents.Clear();
    Send(*adapter, Message(Header(1)));
    // Without a Sale block every amount is zero, formatted with three decimals.
    EXPECT_EQ(FEvents.OrderChanges.at(0).Amounts,
              (std::array<std::string, 6>{"0.000", "0.000", "0.000", "0.000", "0.000", "0.000"}));
}

TEST_F(AdapterQovTest, AMessageThatDoesNotParseIsLoggedAndTheNextOneShows) {
    auto adapter = MakeAdapter();
    // A second root element makes the document fail to parse.
    const std::string broken = Message(Header(1)) + "<Second/>";
    Send(*adapter, broken);
    EXPECT_TRUE(FEvents.Names.empty());
    Send(*adapter, Message(Header(1)));
    EXPECT_EQ(FEvents.Names, (Names{"OrderChange"}));

    const std::string log = LogOf("XMLerrors");
    EXPECT_TRUE(HasLine(log, broken));
    EXPECT_TRUE(HasLine(log, "UseUnicode is disabled"));
    // The parser's reason comes first, each entry after the header line.
    EXPECT_LT(log.find("Extra content at the end of the document"), log.find(broken));
    EXPECT_NE(log.find(" Logfile created by PELK ver "), std::string::npos);
}

TEST_F(AdapterQovTest, AValueBeyond32BitsDropsTheRestOfTheMessage) {
    ConversionTable = {{100, {DisplayItem(1000, 2)}}};
    struct Case {
        const char* name;
        std::string message;
        const char* error;
    };
    // The amount is 2147483647 - (-1) = 2147483648. The quantity is 1073741824 × the display qty 2
    // = 2^31, and the merged quantity is (1073741823 + 1) × 2 = 2^31. Each one drops the whole
    // message and is logged to both exceptions and XMLerrors.
    const std::vector<Case> cases = {
        {"amount",
         Message(Header(10), "",
                 "<Sale><SaleTotal>2147483647</SaleTotal><TotalDiscounts>-1</TotalDiscounts>"
                 "</Sale>"),
         "D: std::out_of_range error raised, with message : Amount out of range"},
        {"quantity", Message(Header(10), Item(100, 1073741824)),
         "D: std::out_of_range error raised, with message : Quantity out of range"},
        {"merged quantity", Message(Header(10), Item(100, 1073741823) + Item(100, 1)),
         "D: std::out_of_range error raised, with message : Quantity out of range"},
    };
    auto adapter = MakeAdapter();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FEvents.Clear();
        Send(*adapter, c.message);
        EXPECT_TRUE(FEvents.Names.empty());
        const std::string exceptions = LogOf("exceptions");
        const std::string xmlErrors = LogOf("XMLerrors");
        // The writer is re-created after both logs are read, so each case checks its own entries.
        FWriter.emplace();
        EXPECT_TRUE(HasLine(exceptions, c.error));
        EXPECT_TRUE(HasLine(xmlErrors, c.message));
    }
}

TEST_F(AdapterQovTest, DebugCopiesHoldTheMessageAndTheirFailureLosesNothing) {
    const std::string message =
        Message(Header(1), Item(4, 1, "<LongName>A &amp; W</LongName>")) + "\r\n";
    {
        auto adapter = MakeAdapter();
        Send(*adapter, message);
        // The bulk copy is the raw message byte for byte, trailing CRLF included.
        EXPECT_EQ(pelk_test::ReadFile(DebugCopyPath("lastordernewpos_bulk.txt")), message);
        const std::string copy = pelk_test::ReadFile(DebugCopyPath("lastordernewpos.xml"));
        EXPECT_EQ(copy.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Order>", 0), 0u) << copy;
        // The XML copy is written as UTF-8, where the re-escaped &amp; appears as &amp;amp;.
        EXPECT_NE(copy.find("<LongName>A &amp;amp; W</LongName>"), std::string::npos) << copy;
    }
    struct Case {
        const char* blocked;
        const char* category;
        const char* entry;
    };
    const std::vector<Case> cases = {
        {"lastordernewpos_bulk.txt", "Errors_",
         "] A: std::system_error error raised, with message : "},
        {"lastordernewpos.xml", "exceptions",
         "] C: (dump related only) std::system_error error raised, with message : "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocked);
        // A folder put in place of the copy file makes that write fail. A blocked bulk copy is
        // logged to Errors_, a blocked XML copy to exceptions, and the order change is still
        // raised.
        std::filesystem::remove(DebugCopyPath(c.blocked));
        std::filesystem::create_directories(DebugCopyPath(c.blocked));
        auto adapter = MakeAdapter();
        FEvents.Clear();
        Send(*adapter, message);
        EXPECT_EQ(FEvents.Names, (Names{"OrderChange"}));
        const std::string log = LogOf(c.category);
        FWriter.emplace();
        const std::size_t entry = log.find(c.entry);
        ASSERT_NE(entry, std::string::npos) << log;
        if (std::string_view(c.category) == "exceptions") {
            // The prepared text follows the message on its own line.
            EXPECT_NE(log.find("\r\n<?xml version=\"1.0\" ?><Order>", entry), std::string::npos)
                << log;
        }
        // The folder is removed so the next case can write its copy.
        std::filesystem::remove_all(DebugCopyPath(c.blocked));
    }
}

TEST_F(AdapterQovTest, AClosedAdapterIgnoresMessages) {
    auto adapter = MakeAdapter();
    EXPECT_EQ(adapter->LastErrorCode, 0);
    // Open reports code 0 with its success message.
    EXPECT_EQ(adapter->LastErrorMessage, "Adapter succesfuly opened");
    adapter->SetEnabled(false);
    Send(*adapter, Message(Header(1)));
    EXPECT_TRUE(FEvents.Names.empty());
    // The disabled adapter does not even keep the message as LastData.
    EXPECT_TRUE(adapter->LastData.empty());
}

TEST_F(AdapterQovTest, CreationLogsWhetherTicketsArePrinted) {
    // The first adapter reads the default settings, which have no [TICKET] section; the second
    // reads the list set just before it.
    MakeAdapter();
    UseSettings("[TICKET]\nPrintingevents=10,99\n");
    MakeAdapter();
    const std::string log = LogOf("ZuvDebug_");
    EXPECT_TRUE(HasLine(log, "Ticket printing is disabled"));
    EXPECT_TRUE(HasLine(log, "Ticket printing is enabled for: [10,99]"));
}

}  // namespace

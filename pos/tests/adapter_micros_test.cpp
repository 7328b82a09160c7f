// The MICROS adapter with its messages handed in: XML messages and data blocks, the items they
// keep, the totals and events they raise, and the cumulation of identical items.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "adapter_micros.h"
#include "adapter_newpos6_fixture.h"

namespace {

// An item as the adapter's list holds it after reading: the XML message lists the items in the
// opposite order.
struct TItem {
    // By default an item is a shown "M" item with quantity 1 and is neither grill nor side.
    std::string Type = "M";
    int Code = 0;
    int Qty = 1;
    int Price = 0;
    bool Grill = false;
    bool Side = false;
    std::string Name = "Item";
};

std::string ItemXml(const TItem& item) {
    // The name is sent with a space on each side of it.
    return "<Item Type=\"" + item.Type + "\" Code=\"" + std::to_string(item.Code) + "\" Qty=\"" +
           std::to_string(item.Qty) + "\" Name=\" " + item.Name + " \" Price=\"" +
           std::to_string(item.Price) + "\" IsGrill=\"" + (item.Grill ? "1" : "0") +
           "\" IsSideItem=\"" + (item.Side ? "1" : "0") + "\"/>";
}

// The message whose last-to-first reading gives the items in the order given; extra children
// come first in the document, so they are read last.
std::string Message(const std::vector<TItem>& items, const std::string& extra = "", int total = 0) {
    // The root's Total attribute is the register's total, which is used when
    // SetUseMicrosTotal(true) is set.
    std::string xml = "<Order Total=\"" + std::to_string(total) + "\">" + extra;
    // Items are written in reverse so that the adapter's last-to-first reading restores the order
    // given.
    for (auto item = items.rbegin(); item != items.rend(); ++item)
        xml += ItemXml(*item);
    return xml + "</Order>";
}

std::string Record(const std::vector<std::string>& fields) {
    std::string record;
    for (std::size_t i = 0; i < fields.size(); ++i)
        record += (i > 0 ? "\x1f" : "") + fields[i];
    return record;
}

// A data block's content; records are read from the last to the first.
std::string Block(const std::string& group1, const std::vector<std::string>& records,
                  const std::string& group3) {
    // A block is three groups: a leading group (group1), the records, and a trailing group
    // (group3). The shape test shows that two or four groups are rejected.
    std::string block = group1 + "\x1d";
    for (std::size_t i = 0; i < records.size(); ++i)
        block += (i > 0 ? "\x1e" : "") + records[i];
    return block + "\x1d" + group3;
}

std::string ItemRecord(const std::string& type, const std::string& price,
                       const std::string& flags = "0000000", int code = 101) {
    // Fields in order are: record tag, type letter, code, quantity 1, price text, a space-padded
    // name, and a seven-character flag string.
    return Record({"ITEM", type, std::to_string(code), "1", price, " Fries ", flags});
}

// "code x qty price", then " grill", the level and " side" as they are set.
std::string LineText(const TPelkItem& line) {
    // For example, "300x2 4.00 L0 side" is code 300 with quantity 2 at 4.00, level 0, marked side.
    return std::to_string(line.PELKID) + "x" + std::to_string(line.Qty) + " " + line.Price_s +
           (line.is_grill ? " grill" : "") + " L" + std::to_string(line.grill_level) +
           (line.is_sideitem ? " side" : "");
}

class AdapterMicrosTest : public AdapterTestBase {
  protected:
    AdapterMicrosTest() {
        FEvents.Bind(FAdapter);
        // SetOrderTotals is replaced so that its call is recorded in Names and its JSON is kept in
        // FTotals.
        FAdapter.SetOrderTotals = [this](void*, const nlohmann::ordered_json& totals) {
            FEvents.Names.push_back("SetOrderTotals");
            FTotals.push_back(totals.dump());
        };
    }

    void SendXml(std::string_view xml, const std::string& remoteIP = "10.0.0.1") {
        FAdapter.DoOnNewXML(nullptr, Document(xml), remoteIP);
    }
    void SendBlock(const std::string& block, const std::string& remoteIP = "10.0.0.1") {
        FAdapter.DoOnNewDataBlock(nullptr, block, remoteIP);
    }

    // The lines of the last order change.
    std::vector<std::string> Lines() const {
        std::vector<std::string> texts;
        if (!FEvents.OrderChanges.empty()) {
            for (const TPelkItem& line : FEvents.OrderChanges.back().Lines)
                texts.push_back(LineText(line));
        }
        return texts;
    }

    TAdapterMicros FAdapter;
    std::vector<std::string> FTotals;
};

// Only the first letter of the type counts: "Menu" is read as M. XML upper-cases that letter, so
// "m" is shown and "q" is logged as "Q", while a block compares it as sent and rejects "m". D and
// S lines are summed into the calculated total but not shown. I, T, R and C are neither shown nor
// summed. X logs the same message as an empty type.
TEST_F(AdapterMicrosTest, TypeLettersDecideWhatIsShownAndSummed) {
    struct TCase {
        std::string Type;
        // Lines shown and the calculated total, for XML and for a block; the log line when the
        // item is dropped.
        std::size_t XmlLines;
        std::string XmlCalculated;
        std::string XmlLog;
        std::size_t BlockLines;
        std::string BlockCalculated;
        std::string BlockLog;
    };
    const std::string empty = "Empty item type received. Item discarded";
    const TCase cases[] = {
        {"M", 1, "2.50", "", 1, "2.50", ""},
        {"m", 1, "2.50", "", 0, "0.00", "Unknown item type received: m"},
        {"Menu", 1, "2.50", "", 1, "2.50", ""},
        {"D", 0, "2.50", "", 0, "2.50", ""},
        {"S", 0, "2.50", "", 0, "2.50", ""},
        {"I", 0, "0.00", "", 0, "0.00", ""},
        {"T", 0, "0.00", "", 0, "0.00", ""},
        {"R", 0, "0.00", "", 0, "0.00", ""},
        {"C", 0, "0.00", "", 0, "0.00", ""},
        {"X", 0, "0.00", empty, 0, "0.00", empty},
        {"", 0, "0.00", empty, 0, "0.00", empty},
        {"q", 0, "0.00", "Unknown item type received: Q. Item discarded", 0, "0.00",
         "Unknown item type received: q"},
    };
    // With cumulation off, each case keeps its single item as it arrives.
    FAdapter.SetCumulateRequired(false);
    for (const TCase& c : cases) {
        SCOPED_TRACE("type \"" + c.Type + "\"");
        FEvents.Clear();
        SendXml(Message({{.Type = c.Type, .Code = 101, .Price = 250}}));
        SendBlock(Block("", {ItemRecord(c.Type, "2.50")}, ""));
        ASSERT_EQ(FEvents.OrderChanges.size(), 2u);
        EXPECT_EQ(FEvents.OrderChanges[0].Lines.size(), c.XmlLines);
        EXPECT_EQ(FEvents.OrderChanges[0].Amounts[5], c.XmlCalculated);
        EXPECT_EQ(FEvents.OrderChanges[1].Lines.size(), c.BlockLines);
        EXPECT_EQ(FEvents.OrderChanges[1].Amounts[5], c.BlockCalculated);
        EXPECT_EQ(FEvents.OrderChanges[0].DriverType, dtMicros);
        const std::string log = LogOf("MicrosAdaptor_");
        // The log is read and the writer is replaced before the dated log file is deleted, so the
        // next case starts with an empty log.
        FWriter.emplace();
        if (!c.XmlLog.empty())
            EXPECT_TRUE(HasLine(log, c.XmlLog)) << log;
        if (!c.BlockLog.empty())
            EXPECT_TRUE(HasLine(log, c.BlockLog)) << log;
        std::filesystem::remove(FRoot.Path() / "Debug/MicrosAdaptor_260504.log");
    }
}

// A block price is read with its separators removed and taken as hundredths: "1.5" becomes 15,
// shown as 0.15, and "1,234" becomes 12.34. A trailing "-" negates the value, and text that is not
// a number gives 0. In the flags, a '1' in the fourth or sixth position marks a side item and a
// '1' in the seventh a grill item; other positions are ignored, and a six-character flag string
// marks nothing.
TEST_F(AdapterMicrosTest, BlockPricesAndFlagsAreReadByTheirOwnRules) {
    struct TCase {
        std::string Price;
        std::string Flags;
        std::string Line;
    };
    const TCase cases[] = {
        {"12.50-", "0000000", "101x1 -12.50 L0"},
        {"1.5", "0000000", "101x1 0.15 L0"},
        {"1,234", "0000000", "101x1 12.34 L0"},
        {"abc", "0000000", "101x1 0.00 L0"},
        {"100", "0001000", "101x1 1.00 L0 side"},
        {"100", "0000010", "101x1 1.00 L0 side"},
        {"100", "0000001", "101x1 1.00 grill L0"},
        {"100", "0001001", "101x1 1.00 grill L0 side"},
        {"100", "000001", "101x1 1.00 L0"},
        {"100", "1110100", "101x1 1.00 L0"},
        // The sign is applied in 64 bits; what then passes 32 bits is no price.
        {"2147483647", "0000000", "101x1 21474836.47 L0"},
        {"2147483648", "0000000", "101x1 0.00 L0"},
        {"2147483648-", "0000000", "101x1 -21474836.48 L0"},
        {"-2147483648-", "0000000", "101x1 0.00 L0"},
        {"$80000000-", "0000000", "101x1 0.00 L0"},
        {"99999999999999999999", "0000000", "101x1 0.00 L0"},
        {"-9223372036854775808", "0000000", "101x1 0.00 L0"},
    };
    FAdapter.SetCumulateRequired(false);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Price + " " + c.Flags);
        FEvents.Clear();
        SendBlock(Block("", {ItemRecord("M", c.Price, c.Flags)}, ""));
        EXPECT_EQ(Lines(), std::vector<std::string>{c.Line});
        // The padded name " Fries " is trimmed.
        EXPECT_EQ(FEvents.OrderChanges.back().Lines[0].NameLong, "Fries");
    }
}

// A block without exactly three groups raises nothing. A record with six fields, or one whose tag
// is not ITEM, adds no line, but the block still raises OrderChange. A blank record is skipped,
// and the tag "item" is accepted in lower case. "isrecalled=1" in group1 drops the block and logs
// it. "event=10" anywhere in group3 raises only OrderCanceled.
TEST_F(AdapterMicrosTest, BlocksOfAnotherShapeAndRecordsThatAreNoItemsAreLeftOut) {
    const std::string item = ItemRecord("M", "1.00");
    struct TCase {
        std::string Name;
        std::string Block;
        std::vector<std::string> Events;
        std::vector<std::string> Lines;
    };
    const TCase cases[] = {
        {"two groups", "a\x1d" + item, {}, {}},
        {"four groups", Block("", {item}, "") + "\x1d", {}, {}},
        {"six fields",
         Block("", {Record({"ITEM", "M", "5", "1", "100", "Cola"}), item}, ""),
         {"OrderChange"},
         {"101x1 1.00 L0"}},
        {"another record",
         Block("", {Record({"INFO", "M", "5", "1", "100", "Cola", "0"})}, ""),
         {"OrderChange"},
         {}},
        {"blank record and lower case",
         Block("", {"  ", Record({"item", "M", "5", "2", "100", "Cola", "0"})}, ""),
         {"OrderChange"},
         {"5x2 1.00 L0"}},
        {"recalled", Block("Mode=1 isrecalled=1", {item}, "TOTAL=2"), {}, {}},
        {"cancelled", Block("", {item}, "x event=10"), {"OrderCanceled"}, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FEvents.Clear();
        SendBlock(c.Block);
        EXPECT_EQ(FEvents.Names, c.Events);
        EXPECT_EQ(Lines(), c.Lines);
    }
    EXPECT_TRUE(HasLine(LogOf("MicrosAdaptor_"), "Order dropped because in recall mode"));
}

TEST_F(AdapterMicrosTest, ACancelByXmlRaisesOnlyTheCancel) {
    // Events Reason 10 cancels the order. The Total Reason 2 in the same message raises nothing
    // beside the cancel.
    SendXml(Message({{.Code = 101, .Price = 250}}, "<Total Reason=\"2\"/><Events Reason=\"10\"/>"));
    EXPECT_EQ(FEvents.Names, std::vector<std::string>{"OrderCanceled"});
    EXPECT_TRUE(HasLine(LogOf("MicrosAdaptor_"),
                        "ORDER CANCELATION RECEIVED !!! - Switching to screen saver."));
}

// The adapter checks the filter with register number 0 and the sender's address. An id-0 filter
// with an empty address lets every sender through, and a filter with any other id never matches,
// so everything is dropped.
TEST_F(AdapterMicrosTest, TheRegisterFilterIsAskedWithNumberZeroAndTheAddressOnly) {
    struct TCase {
        std::int32_t FilterID;
        std::string FilterIp;
        std::string Sender;
        bool Shown;
    };
    const TCase cases[] = {
        {0, "10.0.0.9", "10.0.0.9", true},
        {0, "10.0.0.9", "10.0.0.1", false},
        {0, "", "10.0.0.1", true},
        // A filter for a register number never matches.
        {5, "10.0.0.1", "10.0.0.1", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.FilterID) + " " + c.FilterIp + " " + c.Sender);
        ClearRegisterFilters();
        AddRegisterFilter(c.FilterID, c.FilterIp);
        FEvents.Clear();
        SendXml(Message({{.Code = 101, .Price = 250}}), c.Sender);
        SendBlock(Block("", {ItemRecord("M", "1.00")}, ""), c.Sender);
        // Each case sends one XML message and one block, so a sender that is let through yields
        // two changes.
        EXPECT_EQ(FEvents.OrderChanges.size(), c.Shown ? 2u : 0u);
    }
    const std::string log = LogOf("MicrosAdaptor_");
    EXPECT_TRUE(HasLine(log, " micros order dropped because RemoteIP=10.0.0.1"));
    // The block's separators are control bytes of the register's own: they show as "?".
    EXPECT_TRUE(HasLine(log, "Received DataBlock: ?ITEM?M?101?1?1.00? Fries ?0000000?"));
}

// Amounts are: two copies of the shown total, three zeros, then the calculated item sum
// 2.50+0.50=3.00. With UseMicrosTotal the shown total is the root Total (999 gives 9.99), or a
// Total Amount when there is one (1234 gives 12.34). Reason 1 raises TotalStart before
// OrderChange. Reason 2 raises TotalStop, SetOrderTotals and OrderEnd instead of OrderChange, with
// the initial and to-pay amounts taken from Amount 310.
TEST_F(AdapterMicrosTest, TotalsRaiseTheirEventsAndTheEndOfAnOrderItsFinalTotals) {
    const std::vector<TItem> items = {{.Code = 101, .Price = 250}, {.Code = 102, .Price = 50}};
    struct TCase {
        std::string Name;
        std::string Extra;
        std::int32_t Total;
        bool UseMicrosTotal;
        std::vector<std::string> Events;
        std::string Shown;
    };
    const TCase cases[] = {
        {"order", "", 999, false, {"OrderChange"}, "3.00"},
        {"register total", "", 999, true, {"OrderChange"}, "9.99"},
        {"amount replaces the root's",
         "<Total Amount=\"1234\"/>",
         999,
         true,
         {"OrderChange"},
         "12.34"},
        {"total start", "<Total Reason=\"1\"/>", 0, false, {"TotalStart", "OrderChange"}, "3.00"},
        {"total stop",
         "<Total Reason=\"2\" Amount=\"310\"/>",
         0,
         true,
         {"TotalStop", "SetOrderTotals", "OrderEnd"},
         R"({"Amount_Initial":"3.10","Amount_ToPay":"3.10","Amount_WithoutTax":"0","Amount_Tax":"0","Amount_Discount":"0","Amount_Calculated":"3.00"})"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FEvents.Clear();
        FTotals.clear();
        FAdapter.SetUseMicrosTotal(c.UseMicrosTotal);
        SendXml(Message(items, c.Extra, c.Total));
        EXPECT_EQ(FEvents.Names, c.Events);
        if (!FEvents.OrderChanges.empty())
            EXPECT_EQ(FEvents.OrderChanges[0].Amounts,
                      (std::array<std::string, 6>{c.Shown, c.Shown, "0", "0", "0", "3.00"}));
        else
            EXPECT_EQ(FTotals, std::vector<std::string>{c.Shown});
    }
}

// "TOTAL=1", or "total=2" after other text, in group3 ends the order with SetOrderTotals and
// OrderEnd and no OrderChange. The amount to pay is the last XML total: 0 before any XML message,
// 7.50 after a root Total of 750.
TEST_F(AdapterMicrosTest, BlocksEndAnOrderAtEitherTotalAndShowTheLastXmlTotal) {
    FAdapter.SetUseMicrosTotal(true);
    const std::string item = ItemRecord("M", "2.00");
    // No XML message yet: the register's total is 0.
    SendBlock(Block("", {item}, "TOTAL=1"));
    EXPECT_EQ(FEvents.Names, (std::vector<std::string>{"SetOrderTotals", "OrderEnd"}));
    ASSERT_EQ(FTotals.size(), 1u);
    EXPECT_NE(FTotals[0].find(R"("Amount_ToPay":"0.00")"), std::string::npos) << FTotals[0];
    SendXml(Message({}, "", 750));
    FEvents.Clear();
    FTotals.clear();
    SendBlock(Block("", {item}, "x total=2"));
    SendBlock(Block("", {item}, ""));
    EXPECT_EQ(FEvents.Names,
              (std::vector<std::string>{"SetOrderTotals", "OrderEnd", "OrderChange"}));
    EXPECT_EQ(FEvents.OrderChanges[0].Amounts[1], "7.50");
    // The calculated amount comes from the block's own item, 2.00, while the shown total is still
    // the XML 7.50.
    EXPECT_EQ(FEvents.OrderChanges[0].Amounts[5], "2.00");
    EXPECT_NE(FTotals[0].find(R"("Amount_ToPay":"7.50")"), std::string::npos);
}

// The T item is not shown, so its Reason 2 gives TotalStop and SetOrderTotals without OrderEnd,
// and the empty block gives only SetOrderTotals. The T item's price 500 becomes FPaidValue.
TEST_F(AdapterMicrosTest, AnOrderOfNothingGetsItsFinalTotalsButNoEnd) {
    SendXml(Message({{.Type = "T", .Code = 1, .Price = 500}}, "<Total Reason=\"2\"/>"));
    SendBlock(Block("", {}, "TOTAL=2"));
    EXPECT_EQ(FEvents.Names,
              (std::vector<std::string>{"TotalStop", "SetOrderTotals", "SetOrderTotals"}));
    EXPECT_EQ(FAdapter.FPaidValue, 500);
}

// Cumulation merges main items whose condiments and side items are equal, in any order: cheese
// then onion matches onion then cheese. Quantities and prices are added, 2 x 5.00 = 10.00.
// Condiments sit at level 1. Side items stay at level 0 and are marked side, and their condiments
// go to level 2 and are also marked side. A side item and its condiments come before the main
// item's own condiments. Condiments or sides with no main item before them are dropped, and so is
// an item with quantity 0.
TEST_F(AdapterMicrosTest, CumulationFoldsIdenticalItemsWithTheirCondimentsAndSideItems) {
    const TItem burger{.Code = 100, .Price = 500};
    const TItem cheese{.Code = 7, .Price = 50, .Grill = true};
    const TItem onion{.Code = 8, .Price = 30, .Grill = true};
    const TItem fries{.Code = 300, .Price = 200, .Side = true};
    const TItem salt{.Code = 9, .Price = 10, .Grill = true};
    const TItem cola{.Code = 400, .Price = 150};
    struct TCase {
        std::string Name;
        std::vector<TItem> Items;
        std::vector<std::string> Lines;
    };
    const TCase cases[] = {
        {"identical", {burger, burger}, {"100x2 10.00 L0"}},
        {"identical with condiments",
         {burger, cheese, onion, burger, onion, cheese},
         {"100x2 10.00 L0", "7x2 1.00 grill L1", "8x2 0.60 grill L1"}},
        {"different condiments",
         {burger, cheese, burger, onion},
         {"100x1 5.00 L0", "7x1 0.50 grill L1", "100x1 5.00 L0", "8x1 0.30 grill L1"}},
        {"side items with their condiments",
         {burger, cheese, fries, salt, burger, cheese, fries, salt, cola},
         {"100x2 10.00 L0", "300x2 4.00 L0 side", "9x2 0.20 grill L2 side", "7x2 1.00 grill L1",
          "400x1 1.50 L0"}},
        {"nothing to attach to", {cheese, fries, cola}, {"400x1 1.50 L0"}},
        // A and C pair their side items but differ in the side's condiment; B and C are equal.
        {"an earlier comparison leaves no marks",
         {burger, fries, burger, fries, salt, burger, fries, salt},
         {"100x1 5.00 L0", "300x1 2.00 L0 side", "100x2 10.00 L0", "300x2 4.00 L0 side",
          "9x2 0.20 grill L2 side"}},
        {"no quantity", {{.Code = 100, .Qty = 0, .Price = 0}, cola}, {"400x1 1.50 L0"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FEvents.Clear();
        SendXml(Message(c.Items));
        EXPECT_EQ(Lines(), c.Lines);
    }

    FAdapter.SetCumulateRequired(false);
    FEvents.Clear();
    // With cumulation off, nothing is merged or nested: every line is at level 0 with Parent and
    // Modifier 0, and the salt after the fries is not marked side.
    SendXml(Message({burger, fries, salt, burger, cheese}));
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{"100x1 5.00 L0", "300x1 2.00 L0 side", "9x1 0.10 grill L0",
                                        "100x1 5.00 L0", "7x1 0.50 grill L0"}));
    for (const TPelkItem& line : FEvents.OrderChanges[0].Lines) {
        EXPECT_EQ(line.Parent, 0);
        EXPECT_EQ(line.Modifier, 0);
    }
}

// Reading starts at the last child, so Onion comes first with nothing to attach to and is lost,
// and Cheese attaches to Wrap. The total 9.80 = 4.00+0.50+5.00+0.30 still includes the lost onion.
TEST_F(AdapterMicrosTest, ChildrenAreReadFromTheLastToTheFirst) {
    // Each condiment listed after its item: it lands on the next item, the last one is lost,
    // and the lines come out in reverse.
    SendXml(R"(<Order>
        <Item Type="M" Code="100" Qty="1" Name="Burger" Price="500"/>
        <Item Type="M" Code="7" Qty="1" Name="Cheese" Price="50" IsGrill="1"/>
        <Item Type="M" Code="200" Qty="1" Name="Wrap" Price="400"/>
        <Item Type="M" Code="8" Qty="1" Name="Onion" Price="30" IsGrill="1"/>
    </Order>)");
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{"200x1 4.00 L0", "7x1 0.50 grill L1", "100x1 5.00 L0"}));
    EXPECT_EQ(FEvents.OrderChanges[0].Lines[0].NameDT, "Wrap");
    EXPECT_EQ(FEvents.OrderChanges[0].Amounts[0], "9.80");
}

// Merging two quantities of 2,000,000,000 does not fit in 32 bits. The exception is logged in
// Errors_, and the message stops after TotalStop, so SetOrderTotals and OrderEnd are never raised.
TEST_F(AdapterMicrosTest, AMergeBeyondThirtyTwoBitsAbandonsTheMessage) {
    SendXml(Message({{.Code = 100, .Price = 500}}));
    ASSERT_EQ(FEvents.Names, std::vector<std::string>{"OrderChange"});
    const TItem large{.Code = 100, .Qty = 2'000'000'000, .Price = 1};
    SendXml(Message({large, large}, "<Total Reason=\"2\"/>"));
    EXPECT_EQ(FEvents.Names, (std::vector<std::string>{"OrderChange", "TotalStop"}));
    const std::string errors = LogOf("Errors_");
    EXPECT_TRUE(HasLine(errors, "Exception while CumulateMicrosList: [Quantity out of range]"))
        << errors;
}

TEST_F(AdapterMicrosTest, TheDebugCopyHoldsTheLastMessageAndAFailureOnlyLogs) {
    SendXml(Message({{.Code = 101, .Price = 250}}, "", 250));
    // The copy starts with an XML declaration, followed by the message as sent.
    const std::string copy = ProgramFileText("Debug/lastordermicros.xml");
    EXPECT_TRUE(
        copy.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Order Total=\"250\">"))
        << copy;

    std::filesystem::remove(FRoot.Path() / "Debug/lastordermicros.xml");
    // With a folder where the file should be, saving throws. The failure is logged as an ignored
    // exception and the order is still shown.
    std::filesystem::create_directories(FRoot.Path() / "Debug/lastordermicros.xml");
    FEvents.Clear();
    SendXml(Message({{.Code = 102, .Price = 250}}));
    EXPECT_EQ(Lines(), std::vector<std::string>{"102x1 2.50 L0"});
    const std::string log = LogOf("MicrosAdaptor_");
    EXPECT_NE(log.find("] Exception while DoOnNewXML.SaveXMLForDebug (to be ignored): ["),
              std::string::npos)
        << log;
}

}  // namespace

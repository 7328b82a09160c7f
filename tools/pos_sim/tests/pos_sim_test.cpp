#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "external_command.h"
#include "file_transfer.h"
#include "generic_message.h"
#include "micros_message.h"
#include "newpos3_message.h"
#include "newpos6_message.h"
#include "sim_order.h"
#include "soak_drive.h"
#include "xml_document.h"
#include "xml_dom_version.h"

namespace {

using nlohmann::json;

TXmlDocument Parse(const std::string& text) {
    TXmlDocument document = MyCoDOMDocument::Create();
    EXPECT_TRUE(document.LoadXml(text)) << text;
    return document;
}

std::string Attribute(const TXmlNode& node, std::string_view name) {
    const TXmlNode attribute = node.AttributeNode(name);
    return attribute ? attribute.Text() : "<absent>";
}

const json SampleOrder = json::parse(R"({
    "register": 4, "pod": 2, "state": 3, "orderNumber": 100, "multiOrder": 1,
    "total": "3.50", "tax": 0.5,
    "items": [
        {"code": 1001, "qty": 2, "qtyVoided": 1, "price": "1.50", "name": "Fish & \"Chips\"/Menu",
         "currentSelected": true,
         "grills": [{"code": 2001, "qty": 2, "name": "No salt", "level": 2, "modifier": 3}],
         "sides": [{"code": 3001, "lookupCode": "C7", "name": "Peas",
                    "sides": [{"code": 4001, "name": "Mint"}]}]}
    ],
    "choices": ["C7"], "grillInfo": ["1001"]
})");

TEST(PosSimMessageTest, StandardMessageCarriesTheOrder) {
    const TXmlDocument document = Parse(BuildNewpos6Standard(ParseSimOrder(SampleOrder)));
    const TXmlNode header = document.DocumentElement().SelectSingleNode("Header");
    ASSERT_TRUE(header);
    EXPECT_EQ(Attribute(header, "OrderState"), "3");
    EXPECT_EQ(Attribute(header, "TotalPrice"), "3.50");
    EXPECT_EQ(Attribute(header, "OrderSeqNo"), "100");
    EXPECT_EQ(Attribute(header, "OrderRecallTime"), "000000");
    EXPECT_EQ(Attribute(header, "Workstation_Id"), "4");
    EXPECT_EQ(Attribute(header, "PODType"), "2");
    EXPECT_EQ(Attribute(header, "MultiOrder"), "1");
    EXPECT_EQ(Attribute(document.DocumentElement().SelectSingleNode("Order"), "OrderTotalTax"),
              "0.50");

    const TXmlNode item = document.DocumentElement().SelectSingleNode("Order/Item");
    EXPECT_EQ(Attribute(item, "Zuv"), "1001");
    EXPECT_EQ(Attribute(item, "Qty"), "2");
    EXPECT_EQ(Attribute(item, "QtyVoided"), "1");
    EXPECT_EQ(Attribute(item, "Name"), "Fish & \"Chips\"/Menu");
    EXPECT_EQ(Attribute(item, "Price"), "1.50");

    const TXmlNodeList lines = item.SelectNodes("Grill");
    ASSERT_EQ(lines.Length(), 2u);  // the nested side is not part of this format
    EXPECT_EQ(Attribute(lines.Item(0), "Type"), "Grill");
    EXPECT_EQ(Attribute(lines.Item(0), "Level"), "2");
    EXPECT_EQ(Attribute(lines.Item(0), "Modifier"), "3");
    EXPECT_EQ(Attribute(lines.Item(0), "ModifiedQty"), "<absent>");
    EXPECT_EQ(Attribute(lines.Item(1), "Type"), "Component");
    EXPECT_EQ(Attribute(lines.Item(1), "Zuv"), "3001");
    EXPECT_EQ(Attribute(lines.Item(1), "Qty"), "1");
}

TEST(PosSimMessageTest, Newpos3MessageCarriesTheOrder) {
    const TSimOrder order = ParseSimOrder(json::parse(R"({
        "orderNumber": 100, "event": 10, "date": "20260504",
        "total": "5.00", "discount": "0.50", "tax": "0.80",
        "items": [
            {"code": 1001, "qty": 2, "qtyPromo": 1, "price": "1.50", "name": "FISH/Fish menu",
             "grills": [{"code": 2001, "name": "ONION/No onion", "grillCode": "onion"},
                        {"code": 2002, "price": "0.20"}],
             "sides": [{"code": 3001, "name": "Peas"}]}
        ]
    })"));
    const std::string message = BuildNewpos3Message(order);
    EXPECT_EQ(message.rfind(R"(<?xml version="1.0" encoding="ISO-8859-1"?><Order>)", 0), 0u);

    const TXmlDocument document = Parse(message);
    const TXmlNode root = document.DocumentElement();
    const auto text = [&](std::string_view path) {
        const TXmlNode node = root.SelectSingleNode(path);
        return node ? node.Text() : "<absent>";
    };
    EXPECT_EQ(text("Header/Event"), "10");
    EXPECT_EQ(text("Header/Number"), "100");
    EXPECT_EQ(text("Header/Date"), "20260504");

    std::vector<std::string> names;
    for (const TXmlNode& child : root.SelectSingleNode("Items").ChildNodes())
        names.push_back(child.NodeName() + " " + child.SelectSingleNode("Plu").Text());
    EXPECT_EQ(names, (std::vector<std::string>{"Item 1001", "GRILL_onion 2001", "GRILL_2002 2002",
                                               "Item 3001"}));
    EXPECT_EQ(text("Items/Item/Qty"), "2");
    EXPECT_EQ(text("Items/Item/PromoQty"), "1");
    EXPECT_EQ(text("Items/Item/DTName"), "FISH");
    EXPECT_EQ(text("Items/Item/LongName"), "Fish menu");
    EXPECT_EQ(text("Items/Item/Desc"), "Fish menu");
    EXPECT_EQ(text("Items/Item/UnitPrice"), "150");
    EXPECT_EQ(text("Items/Item/TotalPrice"), "300");
    EXPECT_EQ(text("Items/GRILL_2002/TotalPrice"), "20");
    EXPECT_EQ(text("Items/Item[2]/DTName"), "Peas");
    EXPECT_EQ(text("Items/Item[2]/LongName"), "Peas");
    EXPECT_EQ(text("Sale/SaleTotal"), "500");
    EXPECT_EQ(text("Sale/TotalDiscounts"), "50");
    EXPECT_EQ(text("Sale/TotalTax"), "80");
    EXPECT_EQ(text("Sale/TotalDue"), "450");

    // Without a date the message is of today; without an event it is an update (1).
    const TXmlDocument plain = Parse(BuildNewpos3Message(ParseSimOrder(json::parse("{}"))));
    const std::string date = plain.DocumentElement().SelectSingleNode("Header/Date").Text();
    EXPECT_EQ(date.size(), 8u);
    EXPECT_EQ(plain.DocumentElement().SelectSingleNode("Header/Event").Text(), "1");
}

TEST(PosSimMessageTest, ExtendedMessageNestsTheLines) {
    const TXmlDocument document = Parse(BuildNewpos6Extended(ParseSimOrder(SampleOrder)));
    const TXmlNode order = document.DocumentElement().SelectSingleNode("Order");
    EXPECT_EQ(Attribute(order, "status"), "64");
    EXPECT_EQ(Attribute(order, "major"), "100");
    EXPECT_EQ(Attribute(order, "minor"), "1");
    EXPECT_EQ(Attribute(order, "totalAmount"), "3.50");
    EXPECT_EQ(Attribute(order, "totalTax"), "0.50");

    const TXmlNode item = order.SelectSingleNode("Item");
    EXPECT_EQ(Attribute(item, "currentSelected"), "true");
    EXPECT_EQ(Attribute(item, "customizable"), "false");
    const TXmlNode product = item.SelectSingleNode("Product");
    EXPECT_EQ(Attribute(product, "code"), "1001");
    EXPECT_EQ(Attribute(product, "QtyPromo"), "0");
    const TXmlNode grill = product.SelectSingleNode("Grill");
    EXPECT_EQ(Attribute(grill, "text"), "No salt");
    EXPECT_EQ(Attribute(grill, "Modifier"), "3");
    const TXmlNode side = product.SelectSingleNode("Product");
    EXPECT_EQ(Attribute(side, "code"), "C7");
    EXPECT_EQ(Attribute(side, "QtyPromo"), "<absent>");
    EXPECT_EQ(Attribute(side.SelectSingleNode("Product"), "Name"), "Mint");
    EXPECT_EQ(Attribute(order.SelectSingleNode("Choice"), "code"), "C7");
    EXPECT_EQ(Attribute(order.SelectSingleNode("GrillInfo/Component"), "code"), "1001");

    json withStatus = SampleOrder;
    withStatus["status"] = 3;
    EXPECT_EQ(Attribute(Parse(BuildNewpos6Extended(ParseSimOrder(withStatus)))
                            .DocumentElement()
                            .SelectSingleNode("Order"),
                        "status"),
              "3");
}

TEST(PosSimMessageTest, StatesMapToTheirStatusBits) {
    const struct {
        int state;
        int status;
    } cases[] = {{1, 1},   {2, 2},    {3, 64},   {4, 16},    {5, 128}, {6, 1024},
                 {7, 512}, {8, 2048}, {9, 4096}, {21, 8192}, {0, 0},   {10, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        EXPECT_EQ(ExtendedStatusOfState(c.state), c.status);
    }
}

TEST(PosSimMessageTest, FrameHeaderAndOptions) {
    const std::string payload = "<a>" + std::string(19, 'x') + "</a>";  // 26 bytes
    const std::uint8_t checksum = Newpos6Checksum(payload);
    std::uint8_t expected = 0;
    for (const char c : payload)
        expected ^= static_cast<std::uint8_t>(c);
    EXPECT_EQ(checksum, expected);

    const std::string frame = FrameNewpos6(payload);
    ASSERT_EQ(frame.size(), 18 + payload.size());
    EXPECT_EQ(frame.substr(0, 8), "POSSIM01");
    EXPECT_EQ(frame[8], '\x01');
    EXPECT_EQ(static_cast<std::uint8_t>(frame[9]), checksum);
    EXPECT_EQ(frame.substr(10, 8), "0000001A");
    EXPECT_EQ(frame.substr(18), payload);

    TNewpos6FrameOptions options;
    options.Signature = "AB";
    options.Version = 7;
    options.CorruptChecksum = true;
    options.LengthText = "0000001a";
    const std::string changed = FrameNewpos6(payload, options);
    EXPECT_EQ(changed.substr(0, 10), std::string("AB      \x07", 9) + char(checksum + 1));
    EXPECT_EQ(changed.substr(10, 8), "0000001a");
    EXPECT_EQ(FrameNewpos6("").substr(9, 9), std::string(1, '\0') + "00000000");
}

TEST(PosSimMessageTest, SplitAtCutsTheBytes) {
    EXPECT_EQ(SplitAt("abcdef", {}), std::vector<std::string>{"abcdef"});
    EXPECT_EQ(SplitAt("abcdef", {2, 4}), (std::vector<std::string>{"ab", "cd", "ef"}));
    EXPECT_EQ(SplitAt("abcdef", {0, 2, 2, 9}), (std::vector<std::string>{"ab", "cdef"}));
}

TEST(PosSimMessageTest, GenericMessageNestsSidesAndGrillsInMinorUnits) {
    json description = SampleOrder;
    description["discount"] = "1.05";
    description["recalled"] = true;
    description["items"][0]["shortName"] = "F&C";
    description["items"][0]["sides"][0]["qty"] = 3;
    description["items"][0]["sides"][0]["price"] = ".25";
    description["items"][0]["sides"][0]["grills"] = {{{"code", 5001}, {"name", "Hot"}}};
    const TXmlDocument document = Parse(BuildGenericMessage(ParseSimOrder(description)));
    const TXmlNode root = document.DocumentElement();

    const TXmlNode header = root.SelectSingleNode("Header");
    const struct {
        const char* name;
        const char* value;
    } headerCases[] = {
        {"OrderState", "3"},
        {"Price", "350"},
        {"Tax", "50"},
        {"PriceWithoutTax", "300"},
        {"TotalDiscount", "105"},
        {"ReceiptNumber", "100"},
        {"WorkstationID", "4"},
        {"OriginatorWorkstationID", "4"},
        {"PODType", "2"},
        {"OrderIsRecalled", "1"},
    };
    for (const auto& c : headerCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Attribute(header, c.name), c.value);
    }

    // Path, Code, LongName, ShortName, Qty, QtyVoided, Price (unit price times quantity).
    const struct {
        const char* path;
        const char* code;
        const char* longName;
        const char* shortName;
        const char* qty;
        const char* qtyVoided;
        const char* price;
    } lineCases[] = {
        {"Items/Item", "1001", "Fish & \"Chips\"/Menu", "F&C", "2", "1", "300"},
        {"Items/Item/Items/Item", "3001", "Peas", "", "3", "0", "75"},
        {"Items/Item/Items/Item/Modifier", "5001", "Hot", "", "1", "0", "0"},
        {"Items/Item/Modifier", "2001", "No salt", "", "2", "0", "0"},
    };
    for (const auto& c : lineCases) {
        SCOPED_TRACE(c.path);
        const TXmlNodeList nodes = root.SelectNodes(c.path);
        ASSERT_EQ(nodes.Length(), 1u);  // the side's own side is not part of this format
        const TXmlNode line = nodes.Item(0);
        EXPECT_EQ(Attribute(line, "Code"), c.code);
        EXPECT_EQ(Attribute(line, "LongName"), c.longName);
        EXPECT_EQ(Attribute(line, "ShortName"), c.shortName);
        EXPECT_EQ(Attribute(line, "Qty"), c.qty);
        EXPECT_EQ(Attribute(line, "QtyVoided"), c.qtyVoided);
        EXPECT_EQ(Attribute(line, "Price"), c.price);
    }
    // The sub-items come before the item's own modifiers.
    EXPECT_EQ(root.SelectSingleNode("Items/Item").FirstChild().NodeName(), "Items");

    // A description without the newer keys still builds.
    const TXmlNode plain = Parse(BuildGenericMessage(ParseSimOrder(
                                     json::parse(R"({"items": [{"code": 7, "name": "Tea"}]})"))))
                               .DocumentElement();
    EXPECT_EQ(Attribute(plain.SelectSingleNode("Header"), "TotalDiscount"), "0");
    EXPECT_EQ(Attribute(plain.SelectSingleNode("Header"), "OrderIsRecalled"), "0");
    EXPECT_EQ(Attribute(plain.SelectSingleNode("Items/Item"), "ShortName"), "");
}

TEST(PosSimMessageTest, MicrosLinesListTheItemsForTheDisplaysLastToFirstReading) {
    const TSimOrder order = ParseSimOrder(json::parse(R"({"state": 4, "total": "4.40", "items": [
        {"code": 1, "name": "Fish & Chips", "qty": 2, "price": "2.00",
         "grills": [{"code": 2, "name": "Salt"}],
         "sides": [{"code": 3, "name": "Peas", "price": "-0.05",
                    "grills": [{"code": 4, "name": "Mint"}]}]}]})"));
    EXPECT_EQ(BuildMicrosMessage(order, {}),
              "<Order Total=\"440\"><Total Reason=\"2\" Amount=\"440\"/>"
              "<Item Type=\"M\" Code=\"4\" Qty=\"1\" Name=\"Mint\" Price=\"0\" IsGrill=\"1\"/>"
              "<Item Type=\"M\" Code=\"3\" Qty=\"1\" Name=\"Peas\" Price=\"-5\" IsSideItem=\"1\"/>"
              "<Item Type=\"M\" Code=\"2\" Qty=\"1\" Name=\"Salt\" Price=\"0\" IsGrill=\"1\"/>"
              "<Item Type=\"M\" Code=\"1\" Qty=\"2\" Name=\"Fish &amp; Chips\" Price=\"400\"/>"
              "</Order>\r\n");
    EXPECT_EQ(BuildMicrosDataBlock(order, {.DocumentOrder = true}),
              "\x02IsRecalled=0\x1d"
              "ITEM\x1fM\x1f"
              "1\x1f"
              "2\x1f"
              "4.00\x1f"
              "Fish & Chips\x1f"
              "0000000\x1e"
              "ITEM\x1fM\x1f"
              "2\x1f"
              "1\x1f"
              "0.00\x1fSalt\x1f"
              "0000001\x1e"
              "ITEM\x1fM\x1f"
              "3\x1f"
              "1\x1f"
              "0.05-\x1fPeas\x1f"
              "0001000\x1e"
              "ITEM\x1fM\x1f"
              "4\x1f"
              "1\x1f"
              "0.00\x1fMint\x1f"
              "0000001"
              "\x1dTOTAL=2\x03"
              "0\r\n");

    const struct {
        std::int32_t state;
        bool cancel;
        const char* xml;
        const char* group3;
    } cases[] = {
        {1, false, "<Order Total=\"440\"><Item", "\x1d\x03"},
        {2, false, "<Order Total=\"440\"><Total Reason=\"1\"/><Item", "\x1d\x03"},
        {5, false, "<Order Total=\"440\"><Total Reason=\"2\" Amount=\"440\"/><Item",
         "\x1dTOTAL=2\x03"},
        {1, true, "<Order Total=\"440\"><Events Reason=\"10\"/></Order>\r\n",
         "\x1d"
         "EVENT=10\x03"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        TSimOrder stated = order;
        stated.State = c.state;
        EXPECT_TRUE(BuildMicrosMessage(stated, {.Cancel = c.cancel}).starts_with(c.xml));
        EXPECT_NE(BuildMicrosDataBlock(stated, {.Cancel = c.cancel}).find(c.group3),
                  std::string::npos);
    }
    TSimOrder recalled = order;
    recalled.Recalled = true;
    EXPECT_TRUE(BuildMicrosDataBlock(recalled, {}).starts_with("\x02IsRecalled=1\x1d"));
}

TEST(PosSimMessageTest, DecimalTextsInMinorUnits) {
    const struct {
        const char* text;
        std::int32_t minor;
    } cases[] = {{"3.50", 350},
                 {".5", 50},
                 {"-2", -200},
                 {"+1.005", 101},
                 {"0.994", 99},
                 {"7.", 700},
                 {"21474836.47", 2147483647}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MinorUnitsOfDecimalText(c.text), c.minor);
    }
    for (const char* text : {"", ".", "1,50", "abc", "1.5x"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(MinorUnitsOfDecimalText(text), std::invalid_argument);
    }
    EXPECT_THROW(MinorUnitsOfDecimalText("21474836.48"), std::out_of_range);
    EXPECT_THROW(MinorUnitsOfDecimalText("99999999999"), std::out_of_range);
}

TEST(PosSimMessageTest, DescriptionsItCannotRead) {
    for (const char* text : {R"([1])", R"({"items": [{"qty": 1}]})", R"({"items": {"code": 1}})",
                             R"({"total": true})", R"({"register": "four"})"}) {
        SCOPED_TRACE(text);
        EXPECT_ANY_THROW(ParseSimOrder(json::parse(text)));
    }
    EXPECT_THROW(LoadSimOrder("/nonexistent/order.json"), std::runtime_error);
}

TEST(PosSimFileTest, TheHeaderIsPaddedWithBlanksAndNeverLonger) {
    const std::string header = BuildFileHeader("lane1", "pack.zip", "42");
    EXPECT_EQ(header.size(), FileHeaderSize);
    EXPECT_EQ(header.substr(0, 18), "lane1|pack.zip|42 ");
    EXPECT_EQ(header.find_first_not_of(' ', 18), std::string::npos);

    // Separators and the blank after the size leave 497 bytes for the texts.
    EXPECT_EQ(BuildFileHeader("", std::string(497, 'n'), "").size(), FileHeaderSize);
    EXPECT_THROW(BuildFileHeader("", std::string(498, 'n'), ""), std::invalid_argument);
}

TEST(PosSimCommandTest, CommandsCarryTheActionAndTheLinkAsGiven) {
    EXPECT_EQ(BuildAddHiddenItemCommand(), R"(<ExternalCommand Action="ADD_HIDDEN_ITEM"/>)");

    const std::string link = "http://kiosk/th\u00e9?a=1&b=\"<x>\"";
    const TXmlDocument document = Parse(BuildLoadObjectCommand(link));
    const TXmlNode root = document.DocumentElement();
    EXPECT_EQ(root.NodeName(), "ExternalCommand");
    EXPECT_EQ(Attribute(root, "Action"), "LoadObjectFromExternalSource");
    const TXmlNodeList sources = root.SelectNodes("Source");
    ASSERT_EQ(sources.Length(), 1u);
    EXPECT_EQ(Attribute(sources.Item(0), "Link"), link);
}

TEST(PosSimSoakTest, OrdersGrowLineByLineToTheirTotalAndEndOrAreCancelled) {
    TSoakOrderCycle cycle(7, 3);
    EXPECT_TRUE(cycle.BetweenOrders());
    std::set<std::size_t> sizes;
    int ended = 0;
    int cancelled = 0;
    for (std::int32_t number = 1; number <= 200; ++number) {
        std::size_t lines = 0;
        TSoakMessage message = cycle.Next();
        while (message.Step == TSoakStep::Line) {
            ++lines;
            ASSERT_EQ(message.Order.Items.size(), lines);
            EXPECT_EQ(message.Order.OrderNumber, number);
            EXPECT_EQ(message.Order.Register, 3);
            EXPECT_FALSE(cycle.BetweenOrders());
            message = cycle.Next();
        }
        ASSERT_GE(lines, 1u);
        ASSERT_LE(lines, 8u);
        sizes.insert(lines);
        EXPECT_EQ(message.Order.Items.size(), lines) << "the total and the end repeat the lines";
        if (message.Step == TSoakStep::Cancel) {
            ++cancelled;
        } else {
            ASSERT_EQ(message.Step, TSoakStep::Total);
            EXPECT_FALSE(cycle.BetweenOrders());
            const std::string total = message.Order.Total;
            message = cycle.Next();
            ASSERT_EQ(message.Step, TSoakStep::End);
            EXPECT_EQ(message.Order.Total, total);
            ++ended;
        }
        EXPECT_TRUE(cycle.BetweenOrders());
    }
    EXPECT_EQ(sizes.size(), 8u) << "orders of every size";
    EXPECT_GT(cancelled, 10);
    EXPECT_GT(ended, cancelled);
}

TEST(PosSimSoakTest, TheTotalIsTheSumOfTheLinesAndReadsAsAnAmount) {
    TSoakOrderCycle cycle(11, 1);
    for (int i = 0; i < 100; ++i) {
        const TSoakMessage message = cycle.Next();
        std::int64_t cents = 0;
        for (const TSimLine& line : message.Order.Items)
            cents += static_cast<std::int64_t>(MinorUnitsOfDecimalText(line.Price)) * line.Qty;
        EXPECT_EQ(MinorUnitsOfDecimalText(message.Order.Total), cents) << message.Order.Total;
    }
}

TEST(PosSimSoakTest, LanesNameTheirKindAndPort) {
    const TSoakLane micros = ParseSoakLane("micros:2100");
    EXPECT_EQ(micros.Kind, TSoakKind::Micros);
    EXPECT_EQ(micros.Port, 2100);
    const TSoakLane newpos3 = ParseSoakLane("newpos3:LANE1:6");
    EXPECT_EQ(newpos3.Kind, TSoakKind::Newpos3);
    EXPECT_EQ(newpos3.Resource, "LANE1");
    EXPECT_EQ(newpos3.Command, 6);
    EXPECT_EQ(newpos3.Port, 6666);
    EXPECT_EQ(ParseSoakLane("newpos3:R:1:7000").Port, 7000);
    for (const char* kind : {"newpos6", "newpos6x", "generic", "command"})
        EXPECT_EQ(SoakKindName(ParseSoakLane(std::string(kind) + ":2200").Kind), kind);
    for (const char* wrong : {"", "newpos6", "newpos6:", "newpos6:0", "newpos6:65536",
                              "newpos6:22x", "newpos6:2200:1", "serial:2200", "newpos3:R",
                              "newpos3::6", "newpos3:R:6:1:2"})
        EXPECT_THROW(ParseSoakLane(wrong), std::invalid_argument) << wrong;
}

}  // namespace

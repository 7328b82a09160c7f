// The order ticket as the print worker receives it, the printer element that a skin load
// applies, and the controller's print worker.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "code_page.h"
#include "controller_fixture.h"
#include "hex_bytes.h"
#include "order_engine.h"
#include "order_test_items.h"
#include "print_recorder.h"
#include "print_worker.h"
#include "printer_device_language.h"
#include "process_state.h"
#include "register_filters.h"
#include "screen_controller.h"
#include "text_utils.h"

namespace {

using namespace std::chrono_literals;
using controller_test::ControllerTest;
using pelk_test::HexBytes;
using pelk_test::TPrintRecorder;
using Lines = std::vector<TPelkItem>;
using Texts = std::vector<std::string>;

// Item 102 carries a name under RO for the translation case; item 900 is absent, so it keeps its
// own name.
constexpr std::string_view Catalogue = R"(<ZUVItems>
  <Item ID="102" LName="Orange juice"><LName Def="Orange juice" RO="Suc de portocale"/></Item>
</ZUVItems>)";

// Turns small integers into a string, one char per value, so expected tickets can mix command
// bytes with text.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string text;
    for (const int b : bytes)
        text += static_cast<char>(b);
    return text;
}

// An order line from the shared helper with its long name replaced; that long name is the one the
// default order list prints.
TPelkItem Named(std::int32_t id, std::int32_t qty, std::string name) {
    TPelkItem line = order_test::Line(id, qty);
    line.NameLong = std::move(name);
    return line;
}

// A controller whose program load gives it a skin with the printer element and the order list;
// its tickets go to a recorder.
class TicketTest : public ControllerTest {
  protected:
    // The skin and catalogue are written before the controller exists because LoadProgram reads
    // them.
    TZQ_Container& CreateWithSkin(std::string_view printer,
                                  std::string_view orderList = "<OrderList/>") {
        WriteSkin(printer, orderList);
        FRoot.WriteFile("data/plqitems.xml", Catalogue);
        // One controller at a time: a controller going away empties the program-wide catalogue.
        FContainer.reset();
        TZQ_Container& container = Create();
        container.LoadProgram(FRoot / "data/program.xml");
        // Replacing the worker's send with the recorder's keeps tickets off any real printer and
        // lets tests hold or fail each send.
        container.TicketPrintWorker().SetSend(FRecorder.Send());
        return container;
    }

    // program.xml names only skin 100 as default, so this skin file is the one each LoadProgram
    // applies; an empty printer string means the skin has no PRINTER element.
    void WriteSkin(std::string_view printer, std::string_view orderList = "<OrderList/>") {
        FRoot.WriteFile("data/program.xml",
                        "<Group><Skins><Skin id=\"100\" isdefault=\"1\"/></Skins></Group>");
        FRoot.WriteFile("skins/skin_100/config.xml",
                        "<Skin>" + std::string(printer) + "<Display><Objects>" +
                            std::string(orderList) + "</Objects></Display></Skin>");
    }

    // The ticket of the order for order number 1234 with the total 12.50, as sent.
    TPrintJobRecord Ticket(const Lines& lines) {
        // The order and its total go straight into the engine, so no register traffic is needed.
        Engine().SetOrder(lines);
        Engine().OrderTotal_Initial = "12.50";
        // PrintTicket hands the ticket to the worker thread, so the record appears later; counting
        // from the current size lets one recorder serve several tickets in a test.
        const std::size_t before = FRecorder.Sent().size();
        Container().PrintTicket(nullptr, "1234");
        EXPECT_TRUE(FRecorder.WaitForSent(before + 1));
        return FRecorder.Sent().back().Record;
    }

    // The ticket lines of the error log.
    Texts PrintErrorLines() {
        Texts lines = LogLines("Errors_");
        // Drops every other error line so tests can compare the exact list of ticket failures.
        std::erase_if(lines, [](const std::string& line) {
            return !line.starts_with("Error printing ticket: ");
        });
        return lines;
    }

    // The recorder is given the fixture's clock, the one that FClock.Advance moves.
    TPrintRecorder FRecorder{&FClock};
};

// The ticket's text lines, each converted back from the printer's code page.
struct TTicketText {
    // lines[2], the rule after the two leading empty lines; its width follows MaxCharsPerRow, 42
    // when that is unset.
    std::string Rule;
    // lines[8], the quantity and product labels.
    std::string Titles;
    // Every line from lines[10] up to the three empty lines before the total.
    Texts Items;
    std::string Total;
    std::string ClosingRule;
};

// Reads a ticket body whose lines end in CR: 2 empty lines, the rule, the heading, the line of
// the commands after it, the date, 2 empty lines, the titles, 1 empty line, the items, 3 empty
// lines, the total, the rule and 25 empty lines.
TTicketText ReadTicket(const std::string& body) {
    // Splitting on CR leaves an empty piece after the final CR, and that piece is the last 1
    // counted after the items.
    Texts lines = SplitString(body, '\r');
    for (std::string& line : lines)
        line = ConvertToUtf8(line, "CP437");
    constexpr std::size_t FirstItem = 10;
    // Three empty lines, the total and the rule, 25 feed lines and the trailing empty piece.
    constexpr std::size_t AfterItems = 3 + 2 + 25 + 1;
    // A body too short for this layout gives an empty struct, so each check of the case fails
    // instead of reading out of range.
    if (lines.size() < FirstItem + AfterItems)
        return {};
    // The rule, 25 empty lines and the trailing piece follow the total, so it sits 28 from the
    // end. With two items there are 43 lines: the total is lines[15] and the items are lines[10]
    // and lines[11].
    const std::size_t total = lines.size() - 28;
    return {lines[2], lines[8], Texts(lines.begin() + FirstItem, lines.begin() + total - 3),
            lines[total], lines[total + 1]};
}

// Compares the complete body and the bytes sent for the default layout, and again for double size
// with CR LF line ends.
TEST_F(TicketTest, TheWholeTicket) {
    const std::string rule(42, '-');
    {
        SCOPED_TRACE("defaults");
        CreateWithSkin(R"(<PRINTER PrinterName="lane"/>)");
        const TPrintJobRecord ticket = Ticket({Named(900, 2, "Burger"), Named(901, 1, "Cola")});
        const std::string body = "\r\r" + rule + "\r" + Bytes({0x1B, 0x45, 1, 0x1B, 0x61, 1}) +
                                 "-1234-\r" + Bytes({0x1B, 0x61, 0, 0x1B, 0x45, 0}) +
                                 "\r09/03/26 10:00:30\r\r\rQty Product\r\r  2 Burger\r  1 Cola\r" +
                                 "\r\r\rTotal : 12.50 Eur\r" + rule + "\r" + std::string(25, '\r');
        EXPECT_EQ(HexBytes(ticket.Body), HexBytes(body));
        // Bytes wraps the body in a fixed command prefix and suffix, while Body holds only the
        // ticket itself.
        EXPECT_EQ(HexBytes(ticket.Bytes),
                  HexBytes(Bytes({0x1B, 0x40, 0x1D, 0x65, 5, 0x1B, 0x33, 0x18, 0x1B, 0x21, 0}) +
                           body + Bytes({0x1B, 0x69, 0x1D, 0x65, 5})));
        EXPECT_EQ(ticket.PrinterName, "lane");
        EXPECT_EQ(ticket.DocumentName, "Test Document");
    }
    {
        SCOPED_TRACE("double size, CR LF");
        // The controller's clock moves three seconds on, so the printed time changes from 10:00:30
        // to 10:00:33.
        FClock.Advance(3s);
        CreateWithSkin(R"(<PRINTER PrinterName="lane" DoubleSize="1" CR="1"/>)");
        const TPrintJobRecord ticket = Ticket({Named(900, 1, "Burger")});
        // DoubleSize adds a command to the heading and resets the size before the closing rule; CR
        // makes every line end in CR LF, the 25 feed lines too.
        const std::string body =
            "\r\n\r\n" + rule + "\r\n" + Bytes({0x1B, 0x45, 1, 0x1B, 0x61, 1, 0x1D, 0x21, 0x11}) +
            "-1234-\r\n" + Bytes({0x1B, 0x61, 0, 0x1B, 0x45, 0}) +
            "\r\n09/03/26 10:00:33\r\n\r\n\r\nQty Product\r\n\r\n  1 Burger\r\n" +
            "\r\n\r\n\r\nTotal : 12.50 Eur\r\n" + Bytes({0x1D, 0x21, 0}) + rule + "\r\n";
        std::string feed;
        for (int i = 0; i < 25; ++i)
            feed += "\r\n";
        EXPECT_EQ(HexBytes(ticket.Body), HexBytes(body + feed));
    }
}

// Checks each order-list and printer option through the item lines, titles, total and rules that
// ReadTicket picks out.
TEST_F(TicketTest, TicketLines) {
    TPelkItem grill = order_test::GrillOf(901, 900);
    grill.NameLong = "No onion";
    TPelkItem menu = Named(900, 1, "Menu");
    menu.PromoQty = 1;
    TPelkItem names = Named(900, 1, "long name");
    names.NameDesc = "desc name";
    names.NameDT = "dt name";
    Lines visibilities;
    // Items 910 to 913 get visibilities 0 to 3; only visibilities 0 and 2 are expected on the
    // ticket.
    for (int visibility = 0; visibility <= 3; ++visibility) {
        visibilities.push_back(Named(910 + visibility, 1, "v" + std::to_string(visibility)));
        visibilities.back().Visibility = visibility;
    }
    constexpr std::string_view Lane = R"(<PRINTER PrinterName="lane"/>)";
    struct TCase {
        std::string_view Name;
        std::string_view Printer;
        std::string_view OrderList;
        Lines Order;
        Texts Items;
        std::string Titles = "Qty Product";
        std::string Total = "Total : 12.50 Eur";
        std::size_t RuleWidth = 42;
    };
    // Cutting counts characters, not bytes. "  1 Café crème glacé" is 20 characters though longer
    // in UTF-8, so only the final e is lost and it survives the CP437 round trip. The rule shrinks
    // to 20 as well.
    const TCase cases[] = {
        {"cut to 20 characters",
         R"(<PRINTER PrinterName="lane" MaxCharsPerRow="20"/>)",
         "<OrderList/>",
         {Named(900, 2, "Chicken burger with extra cheese"),
          Named(901, 1, "Caf\xC3\xA9 cr\xC3\xA8me glac\xC3\xA9\x65")},
         {"  2 Chicken burger w", "  1 Caf\xC3\xA9 cr\xC3\xA8me glac\xC3\xA9"},
         "Qty Product",
         "Total : 12.50 Eur",
         20},
        {"showgrills 0",
         Lane,
         R"(<OrderList showgrills="0"/>)",
         {Named(900, 1, "Burger"), grill},
         {"  1 Burger"}},
        {"showgrills 1",
         Lane,
         R"(<OrderList showgrills="1"/>)",
         {Named(900, 1, "Burger"), grill},
         {"  1 Burger", "  1  > No onion"}},
        {"showgrills 2",
         Lane,
         R"(<OrderList showgrills="2"/>)",
         {Named(900, 1, "Burger"), grill},
         {"  1 Burger"}},
        {"visibility 0 to 3", Lane, "<OrderList/>", visibilities, {"  1 v0", "  1 v2"}},
        {"quantities",
         Lane,
         "<OrderList/>",
         {Named(900, 12, "Fries"), Named(901, 1234, "Nuggets")},
         {" 12 Fries", "1234 Nuggets"}},
        {"translation in RO",
         Lane,
         R"(<OrderList lang="RO"/>)",
         {Named(102, 1, "Orange juice"), Named(900, 1, "Burger")},
         {"  1 Suc de portocale", "  1 Burger"}},
        {"name field 1", Lane, R"(<OrderList NameField="1"/>)", {names}, {"  1 long name"}},
        {"name field 2", Lane, R"(<OrderList NameField="2"/>)", {names}, {"  1 desc name"}},
        {"name field 3", Lane, R"(<OrderList NameField="3"/>)", {names}, {"  1 dt name"}},
        {"promotion", Lane, "<OrderList/>", {menu}, {"  1 Menu 1P"}},
        {"a printer command in a name",
         Lane,
         "<OrderList/>",
         {Named(900, 1, "Drawer \x1bp")},
         {"  1 Drawer ?p"}},
        {"no printer element",
         "",
         "<OrderList/>",
         {Named(900, 1, "Burger")},
         {"  1 Burger"},
         " ",
         " : 12.50 "},
        {"no lines", Lane, "<OrderList/>", {}, {}},
    };
    // Quantities are right-aligned in three columns, so 12 gets one leading space and 1234 none.
    // Only showgrills 1 prints the grill line. A control character in a name prints as ?, PromoQty
    // 1 adds " 1P", and without a printer element the labels are empty.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new controller for each case, since the skin and catalogue are read only at program
        // load.
        CreateWithSkin(c.Printer, c.OrderList);
        const TTicketText ticket = ReadTicket(Ticket(c.Order).Body);
        EXPECT_EQ(ticket.Items, c.Items);
        EXPECT_EQ(ticket.Titles, c.Titles);
        EXPECT_EQ(ticket.Total, c.Total);
        EXPECT_EQ(ticket.Rule, std::string(c.RuleWidth, '-'));
        EXPECT_EQ(ticket.ClosingRule, std::string(c.RuleWidth, '-'));
    }
}

// Checks the printer settings and labels that a program load takes from the skin's PRINTER
// element, or from pnlref.xml at version 2.
TEST_F(TicketTest, ThePrinterElement) {
    constexpr std::string_view Pnlref = R"(<PnlRef Version="2">
  <ZUV ID="0" PrinterID="5"/>
  <Printer ID="5" PrinterName="pnlref printer" LabelQty="Buc"/>
</PnlRef>)";
    struct TCase {
        std::string_view Name;
        std::string_view Pnlref;
        std::string_view Skin;
        std::string PrinterName;
        TPrinterLanguage Language = plEpson;
        bool CRLF = false;
        int Density = 1;
        int PageWidth = 505;
        int MaxCharsPerRow = 0;
        bool DoubleSize = false;
        Texts Labels = {"Qty", "Product", "Total", "Eur"};
    };
    // Attribute names match in any case. Unparsable numbers, an unknown language and CR="yes" keep
    // the defaults, while DoubleSize reads " 01" as on and CR reads "01" as off. A version 2
    // PnlRef whose ZUV 0 points to printer 5 supplies that printer's name and LabelQty; version 1
    // is ignored.
    const TCase cases[] = {
        {"every attribute, names in other cases",
         "",
         R"(<printer printername="lane" PRINTERLANGUAGE="star" cr="1" DENSITY="3" pagewidth="600"
                     maxcharsperrow="30" doublesize="1" labelqty="Buc" LABELPRODUCT="Produs"
                     labeltotal="Total general" labelcurrency="lei"/>)",
         "lane",
         plStar,
         true,
         3,
         600,
         30,
         true,
         {"Buc", "Produs", "Total general", "lei"}},
        {"absent attributes", "", "<PRINTER/>", ""},
        {"not numbers", "",
         R"(<PRINTER PrinterName="x" PrinterLanguage="x" CR="yes" Density="x" PageWidth="x"
                     MaxCharsPerRow="x" DoubleSize="x"/>)",
         "x"},
        {"double size as a number", "", R"(<PRINTER DoubleSize=" 01" CR="01"/>)", "", plEpson,
         false, 1, 505, 0, true},
        {"the panel's printer first",
         Pnlref,
         R"(<PRINTER PrinterName="skin printer"/>)",
         "pnlref printer",
         plEpson,
         false,
         1,
         505,
         0,
         false,
         {"Buc", "Product", "Total", "Eur"}},
        {"the skin's printer below version 2",
         R"(<PnlRef Version="1"><ZUV ID="0" PrinterID="5"/><Printer ID="5" PrinterName="p"/></PnlRef>)",
         R"(<PRINTER PrinterName="skin printer"/>)", "skin printer"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // pnlref.xml lives in the shared root folder, so each case writes or removes it; otherwise
        // an earlier case's file would still apply.
        if (!c.Pnlref.empty())
            FRoot.WriteFile("pnlref.xml", c.Pnlref);
        else
            std::filesystem::remove(FRoot.Path() / "pnlref.xml");
        TZQ_Container& container = CreateWithSkin(c.Skin);
        const TPrinterHWParams& params = container.LocalPrinter->HWParams;
        EXPECT_EQ(params.sPrinterName, c.PrinterName);
        EXPECT_EQ(params.pLanguage, c.Language);
        EXPECT_EQ(params.bAppendCRLF, c.CRLF);
        EXPECT_EQ(params.nBCDensity, c.Density);
        EXPECT_EQ(params.nPixelsPaperWidth, c.PageWidth);
        EXPECT_EQ(container.ticket_MaxCharsPerRow, c.MaxCharsPerRow);
        EXPECT_EQ(container.ticket_IsDoubleSize, c.DoubleSize);
        EXPECT_EQ((Texts{container.ticket_LabelQty, container.ticket_LabelProduct,
                         container.ticket_LabelTotal, container.ticket_LabelCurrency}),
                  c.Labels);
    }
}

// With no PRINTER element at all the labels start empty and lines end in CR. An element without
// attributes instead gives the labels Qty, Product, Total and Eur.
TEST_F(TicketTest, ASkinWithoutPrinterElementKeepsTheEarlierSettings) {
    TZQ_Container& container = CreateWithSkin("");
    EXPECT_EQ(container.LocalPrinter->HWParams.sPrinterName, "");
    EXPECT_EQ(container.LocalPrinter->STR_NEW_LINE, "\r");
    EXPECT_EQ(container.ticket_LabelQty, "");

    WriteSkin(R"(<PRINTER PrinterName="lane" CR="1" MaxCharsPerRow="30" LabelQty="Buc"/>)");
    container.LoadProgram(FRoot / "data/program.xml");
    // The second load has no PRINTER element, so every value stays as the load before set it, CR
    // LF line ends included.
    WriteSkin("");
    container.LoadProgram(FRoot / "data/program.xml");
    EXPECT_EQ(container.LocalPrinter->HWParams.sPrinterName, "lane");
    EXPECT_EQ(container.LocalPrinter->STR_NEW_LINE, "\r\n");
    EXPECT_EQ(container.ticket_MaxCharsPerRow, 30);
    EXPECT_EQ(container.ticket_LabelQty, "Buc");
}

// PrintTicket returns while the worker's send is blocked, later tickets queue behind it in order,
// and each failure is logged once.
TEST_F(TicketTest, TheDisplayDoesNotWaitForThePrinter) {
    // The one result given for this document name comes back from each of the three sends, as the
    // three error lines show.
    FRecorder.Results = {{"Test Document", "ERROR : Couldn't open printer lane"}};
    FRecorder.SetGateOpen(false);
    TZQ_Container& container = CreateWithSkin(R"(<PRINTER PrinterName="lane"/>)");
    container.PrintTicket(nullptr, "1");
    // Waits until the worker is inside the blocked send of ticket 1.
    ASSERT_TRUE(FRecorder.WaitForBlockedSend());
    // The first ticket is still with the spooler: the next ones wait for the worker.
    container.PrintTicket(nullptr, "2");
    container.PrintTicket(nullptr, "3");
    EXPECT_EQ(FRecorder.Sent().size(), 1u);

    FRecorder.SetGateOpen(true);
    ASSERT_TRUE(FRecorder.WaitForSent(3));
    // The error reaches the printer's parameters only through the controller's events, so events
    // are processed until it appears.
    controller_test::ProcessEventsUntil(
        [&] { return !container.LocalPrinter->HWParams.sLastErrorMsg.empty(); });
    EXPECT_EQ(container.LocalPrinter->HWParams.sLastErrorMsg, "ERROR : Couldn't open printer lane");
    const auto sent = FRecorder.Sent();
    // Record i holds the heading "-(i+1)-", so the tickets were sent in the order they were
    // printed: -1-, -2-, -3-.
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const std::string heading = "-" + std::to_string(i + 1) + "-";
        EXPECT_NE(sent[i].Record.Body.find(heading), std::string::npos) << heading;
    }
    // The worker logs after the send returns: its end waits for that.
    FContainer.reset();
    EXPECT_EQ(PrintErrorLines(),
              Texts(3, "Error printing ticket: [ERROR : Couldn't open printer lane]"));
}

// Destroying the controller during a blocked send must end the worker thread quickly and log the
// ticket that was never sent.
TEST_F(TicketTest, DestroyingTheControllerDuringASendLeavesNoThreadBehind) {
    // An unwatched send of this document is set to take three seconds, longer than the one second
    // the reset is allowed.
    FRecorder.UnwatchedTimes = {{"Test Document", 3s}};
    FRecorder.SetGateOpen(false);
    // Counted before the controller exists, so an equal count after the reset means its worker
    // thread is gone.
    const std::size_t threadsBefore = pelk_test::ProcessThreadCount();
    TZQ_Container& container = CreateWithSkin(R"(<PRINTER PrinterName="lane"/>)");
    for (const char* number : {"1", "2", "3"})
        container.PrintTicket(nullptr, number);
    ASSERT_TRUE(FRecorder.WaitForBlockedSend());

    const auto before = std::chrono::steady_clock::now();
    FContainer.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_EQ(pelk_test::ProcessThreadCount(), threadsBefore);
    // The ticket in progress was stopped, the next handed over without its watch, which took
    // the whole time left; the last could not be sent.
    const auto sent = FRecorder.Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent[0].Watched);
    EXPECT_FALSE(sent[1].Watched);
    EXPECT_NE(sent[1].Record.Body.find("-2-"), std::string::npos);
    // Only the third, unsent ticket is logged, with the stopping message.
    EXPECT_EQ(PrintErrorLines(),
              Texts{"Error printing ticket: [ERROR : not printed, program stopping]"});
}

}  // namespace

/*
 * Tests the channel that takes XML documents from its TCP listener, keeps a copy of each
 * well-formed one and acts only on ExternalCommand roots. ADD_HIDDEN_ITEM raises an order change
 * with a hidden line appended, and LoadObjectFromExternalSource passes a link to the browser the
 * host offers for web pages. TRecordingHost supplies the state, lines and totals and records
 * timeout resets and browser calls; the OnOrderChange handler records each change and switches the
 * host to plq_Order. Commands reach the channel either directly through Handle or over a socket
 * opened by Open, sent by pos_sim or TSimConnection. TakeLog reads and deletes the log files of a
 * category, so each check sees only lines written since the previous one.
 */
#include "xml_communication_order.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "code_page.h"
#include "event_pump.h"
#include "external_command.h"
#include "log_file.h"
#include "log_lines.h"
#include "paths.h"
#include "sim_connection.h"
#include "temp_folder.h"
#include "text_utils.h"
#include "xml_dom_version.h"
#include "xml_tcp_listener.h"

namespace {

using pelk_test::PumpUntil;
using pelk_test::ReadFile;
using pelk_test::TTempFolder;
using pelk_test::WhilePumping;
using Texts = std::vector<std::string>;

constexpr const char* Loopback = "127.0.0.1";

// Records the browser calls in order, an address as "address <link>" followed by "navigate".
class TRecordingBrowser final : public TExternalPageBrowser {
  public:
    void SetExternalUrlReceived(const std::string& value) override {
        Calls.push_back("address " + value);
    }
    void NavigateToUrl() override { Calls.push_back("navigate"); }

    Texts Calls;
};

// The controller as the channel sees it, with the calls it receives recorded.
class TRecordingHost final : public TCommandChannelHost {
  public:
    TPELK_State GetState() const override { return State; }
    const std::vector<TPelkItem>& Order() const override { return Lines; }
    std::string OrderTotal_Initial() const override { return InitialTotal; }
    std::int32_t Current_GlobalDecimalCount() const override { return DecimalCount; }
    void ResetOrderTimeout() override { ++TimeoutResets; }
    TExternalPageBrowser* GetWebBrowserContainerByContent(std::string_view content) override {
        // A browser is returned only when the channel asks for exactly "WebPage" and the test has
        // enabled it; otherwise the result is null.
        return HasWebPageBrowser && content == "WebPage" ? &Browser : nullptr;
    }

    // The slide-show state by default, in which no order is in progress.
    TPELK_State State = plq_SSV;
    std::vector<TPelkItem> Lines;
    std::string InitialTotal;
    std::int32_t DecimalCount = 2;
    int TimeoutResets = 0;
    bool HasWebPageBrowser = false;
    TRecordingBrowser Browser;
};

// Amounts keep the handler's arguments in order: initial, to pay, without tax, tax, discount,
// calculated. Driver starts as dtNewpos6, so a check for dtCommunicator proves that the channel
// set it.
struct TOrderChange {
    void* Sender = nullptr;
    std::vector<TPelkItem> Lines;
    Texts Amounts;
    TDriverType Driver = dtNewpos6;
};

// Only id, name and a quantity of 1 are set; every other field keeps its default, which Fields
// compares too.
TPelkItem Line(std::int32_t id, std::string name) {
    TPelkItem line;
    line.PELKID = id;
    line.Qty = 1;
    line.NameLong = std::move(name);
    return line;
}

// Every field of a line, so that one comparison shows any that differs.
std::string Fields(const TPelkItem& line) {
    // A single string per line lets one EXPECT_EQ show every differing field at once; FamilyGroups
    // is compared only by its size.
    std::ostringstream text;
    text << "PELKID=" << line.PELKID << " Qty=" << line.Qty << " QtyVoided=" << line.QtyVoided
         << " PromoQty=" << line.PromoQty << " ArrangePosition=" << line.ArrangePosition
         << " Parent=" << line.Parent << " NameLong=" << line.NameLong
         << " NameDesc=" << line.NameDesc << " NameDT=" << line.NameDT << " Image=" << line.Image
         << " Family=" << line.Family << " PU=" << line.PU << " Price=" << line.Price
         << " Price_s=" << line.Price_s << " Visibility=" << line.Visibility
         << " is_grill=" << line.is_grill << " grill_level=" << int{line.grill_level}
         << " is_sideitem=" << line.is_sideitem << " Modifier=" << line.Modifier
         << " Flags=" << line.Flags << " FamilyGroups=" << line.FamilyGroups.size();
    return text.str();
}

// The expected Fields of the line that ADD_HIDDEN_ITEM appends: PELKID -1, quantity 0, all names
// ADD_HIDDEN_ITEM and Visibility 3.
const std::string HiddenLine =
    "PELKID=-1 Qty=0 QtyVoided=0 PromoQty=0 ArrangePosition=0 Parent=0 NameLong=ADD_HIDDEN_ITEM "
    "NameDesc=ADD_HIDDEN_ITEM NameDT=ADD_HIDDEN_ITEM Image= Family=0 PU=0 Price=0 Price_s=0 "
    "Visibility=3 is_grill=0 grill_level=0 is_sideitem=0 Modifier=0 Flags=0 FamilyGroups=0";

// The first log line of every LoadObjectFromExternalSource command, followed by the command's
// text.
const std::string Received = "LoadObjectFromExternalSource Command received: ";

class CommandChannelTest : public testing::Test {
  protected:
    CommandChannelTest() {
        SetProgramFolder(Root.Folder());
        Writer.emplace();
        // Because the handler switches the state to plq_Order, a later ADD_HIDDEN_ITEM in the same
        // test would be ignored; tests that handle several commands set the state again.
        Channel.OnOrderChange =
            [this](void* sender, std::span<const TPelkItem> list, const std::string& initial,
                   const std::string& toPay, const std::string& withoutTax, const std::string& tax,
                   const std::string& discount, const std::string& calculated, TDriverType driver) {
                Changes.push_back({sender,
                                   {list.begin(), list.end()},
                                   {initial, toPay, withoutTax, tax, discount, calculated},
                                   driver});
                // As the controller does: the order is shown from then on.
                Host.State = plq_Order;
            };
    }

    // The ASSERT leaves only this helper on a parse failure; DoOnNewXML then gets a null sender
    // and the loopback address as the sender's IP.
    void Handle(std::string_view xml) {
        TXmlDocument document = MyCoDOMDocument::Create();
        ASSERT_TRUE(document.LoadXml(xml)) << xml;
        Channel.DoOnNewXML(nullptr, document, Loopback);
    }

    std::uint16_t Open() {
        // Port 0 lets the system choose a free port; the port actually bound is returned for the
        // client.
        Channel.OpenCommunicator(0);
        EXPECT_TRUE(Channel.Listener().IsListening());
        return Channel.Listener().ListeningPort();
    }

    // The lines written under the category since the last look, without time and thread.
    Texts TakeLog(std::string_view category) {
        // The writer is stopped so that its files can be read and removed, then started again for
        // later lines.
        Writer.reset();
        Texts lines;
        // With nothing logged yet the folder may not exist, and the result is then empty.
        if (std::filesystem::exists(LogPath())) {
            for (const auto& entry : std::filesystem::directory_iterator(LogPath())) {
                if (!entry.path().filename().string().starts_with(category))
                    continue;
                const Texts file = pelk_test::LogLineTexts(entry.path());
                lines.insert(lines.end(), file.begin(), file.end());
                // Removing each file read makes the next call return only newer lines.
                std::filesystem::remove(entry.path());
            }
        }
        Writer.emplace();
        return lines;
    }

    // Runs pos_sim with the arguments against the channel; its report.
    std::string RunPosSim(const QStringList& arguments) {
        QProcess simulator;
        simulator.start(PELK_BINARY_DIR "/tools/pos_sim/pos_sim", arguments);
        // Pumping keeps the channel's listener, which runs on this thread, receiving while pos_sim
        // runs; stderr is shown if pos_sim exits with an error.
        EXPECT_TRUE(PumpUntil([&] { return simulator.state() == QProcess::NotRunning; }));
        EXPECT_EQ(simulator.exitCode(), 0) << simulator.readAllStandardError().toStdString();
        return simulator.readAllStandardOutput().toStdString();
    }

    TTempFolder Root;
    std::optional<TLogWriter> Writer;
    TRecordingHost Host;
    TXMLCommunicationOrder Channel{Host};
    std::vector<TOrderChange> Changes;
};

TEST_F(CommandChannelTest, AddHiddenItemRaisesTheEnginesLinesWithTheHiddenLine) {
    // With 3 decimals, an empty order's amount is "0", the system separator, then "000", e.g.
    // "0.000"; with 0 decimals it is "0", as the second case expects.
    const std::string zero3 = std::string("0") + SystemDecimalSeparator() + "000";
    const struct {
        const char* name;
        TPELK_State state;
        const char* command;
        std::vector<TPelkItem> lines;
        std::int32_t decimals;
        std::string amount;
    } cases[] = {
        {"slide show, no lines",
         plq_SSV,
         R"(<ExternalCommand Action="ADD_HIDDEN_ITEM"/>)",
         {},
         3,
         zero3},
        {"before any price definition",
         plq_SSV,
         R"(<ExternalCommand Action="ADD_HIDDEN_ITEM"/>)",
         {},
         0,
         "0"},
        {"lines still held after a cancel: the initial total",
         plq_SSV,
         R"(<ExternalCommand Action="ADD_HIDDEN_ITEM"/>)",
         {Line(10, "Cola"), Line(20, "Fries")},
         3,
         "12.50"},
        {"names and action in lower case",
         plq_Welcome,
         R"(<externalcommand action="add_hidden_item"/>)",
         {},
         3,
         zero3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Changes.clear();
        Host.State = c.state;
        Host.Lines = c.lines;
        Host.InitialTotal = "12.50";
        Host.DecimalCount = c.decimals;
        Host.TimeoutResets = 0;

        Handle(c.command);

        ASSERT_EQ(Changes.size(), 1u);
        const TOrderChange& change = Changes[0];
        EXPECT_EQ(change.Sender, &Channel);
        EXPECT_EQ(change.Driver, dtCommunicator);
        // The first two amounts are the initial total ("12.50" when lines are still held) and the
        // other four are "0".
        EXPECT_EQ(change.Amounts, (Texts{c.amount, c.amount, "0", "0", "0", "0"}));
        // The raised lines are the host's lines in order, followed by exactly one hidden line.
        ASSERT_EQ(change.Lines.size(), c.lines.size() + 1);
        for (std::size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(Fields(change.Lines[i]), Fields(c.lines[i]));
        EXPECT_EQ(Fields(change.Lines.back()), HiddenLine);
        // The channel's own OrderList must hold the same lines it raised.
        ASSERT_EQ(Channel.OrderList.size(), change.Lines.size());
        EXPECT_EQ(Fields(Channel.OrderList.back()), HiddenLine);
        EXPECT_EQ(Host.TimeoutResets, 1);
        EXPECT_EQ(TakeLog("externalcommand"),
                  (Texts{"ADD_HIDDEN_ITEM Command received and interpreted"}));
    }
}

TEST_F(CommandChannelTest, AddHiddenItemDuringAnOrderIsIgnored) {
    Host.State = plq_Order;
    Host.Lines = {Line(10, "Cola")};
    Handle(R"(<ExternalCommand Action="ADD_HIDDEN_ITEM"/>)");
    // During an order nothing is raised, stored or reset; only the refusal line is logged.
    EXPECT_TRUE(Changes.empty());
    EXPECT_TRUE(Channel.OrderList.empty());
    EXPECT_EQ(Host.TimeoutResets, 0);
    EXPECT_EQ(TakeLog("externalcommand"),
              (Texts{"ADD_HIDDEN_ITEM Command received while in Order mode => IGNORED"}));
}

TEST_F(CommandChannelTest, LoadObjectShowsTheFirstSourceOnTheWebPageBrowserDuringAnOrder) {
    // The command holds two Sources; the cases expect only the first link to reach the browser.
    const std::string command =
        R"(<ExternalCommand Action="LoadObjectFromExternalSource"><Source Link="http://kiosk/a"/>)"
        R"(<Source Link="http://kiosk/b"/></ExternalCommand>)";
    const struct {
        const char* name;
        TPELK_State state;
        std::string command;
        bool browser;
        Texts log;
        Texts calls;
    } cases[] = {
        {"no order in progress",
         plq_SSV,
         command,
         true,
         {Received + command,
          "LoadObjectFromExternalSource Command received while no order in progress => IGNORED"},
         {}},
        {"without a Source",
         plq_Order,
         R"(<ExternalCommand Action="LoadObjectFromExternalSource"/>)",
         true,
         {Received + R"(<ExternalCommand Action="LoadObjectFromExternalSource"/>)"},
         {}},
        {"no browser allows web pages", plq_Order, command, false, {Received + command}, {}},
        {"the first Source, loaded and navigated once more",
         plq_Order,
         command,
         true,
         {Received + command},
         {"address http://kiosk/a", "navigate"}},
        {"names and action in lower case, no Link: the empty address",
         plq_Order,
         R"(<externalcommand action="loadobjectfromexternalsource"><source/></externalcommand>)",
         true,
         {Received +
          R"(<externalcommand action="loadobjectfromexternalsource"><source/></externalcommand>)"},
         {"address ", "navigate"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Host.State = c.state;
        Host.HasWebPageBrowser = c.browser;
        Host.Browser.Calls.clear();
        Handle(c.command);
        EXPECT_EQ(TakeLog("externalcommand"), c.log);
        EXPECT_EQ(Host.Browser.Calls, c.calls);
        // Loading a page never changes the order and never resets its timeout, whatever the case.
        EXPECT_TRUE(Changes.empty());
        EXPECT_EQ(Host.TimeoutResets, 0);
    }
}

TEST_F(CommandChannelTest, LinksThatLoadASettingsFileAreRefused) {
    // As the table shows, a link is refused when it is a file: URL or has no scheme and its path
    // ends in .ini, ignoring case, a query or fragment, a %2E for the dot and tab or whitespace;
    // http and https links, and names like plq.ini.html, are passed on. In the refusal line,
    // control characters show as '?'.
    const struct {
        const char* link;
        bool refused;
        // How the refusal line shows the link, when not as it is.
        const char* shown = nullptr;
    } cases[] = {
        {"file:///site/plq.ini", true},
        {"FILE:///site/PLQ.INI?x=1", true},
        {"file:///site/plq%2Eini", true},
        {"file:///site/plq.ini#top", true},
        {"file:///site/plq.i\tni", true, "file:///site/plq.i?ni"},
        {" file:///site/plq.ini \n", true, " file:///site/plq.ini ?"},
        {"plq.ini", true},
        {"data\\x.Ini", true},
        {"plq.ini?page=1", true},
        {"file:///site/page.html", false},
        {"file:///site/plq.ini.html", false},
        {"http://host/a.ini", false},
        {"HTTPS://host/plq.ini", false},
        {"about:blank", false},
        {"pages/offer.html", false},
    };
    // An order in progress and an available browser mean that only the link decides the outcome.
    Host.State = plq_Order;
    Host.HasWebPageBrowser = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        Host.Browser.Calls.clear();
        const std::string command = BuildLoadObjectCommand(c.link);
        Handle(command);
        Texts log{Received + command};
        if (c.refused)
            log.push_back("LoadObjectFromExternalSource Command refused, settings file: " +
                          std::string(c.shown != nullptr ? c.shown : c.link));
        EXPECT_EQ(TakeLog("externalcommand"), log);
        const Texts handedOver{"address " + std::string(c.link), "navigate"};
        // A refused link reaches the browser not at all, not even as navigate.
        EXPECT_EQ(Host.Browser.Calls, c.refused ? Texts{} : handedOver);
    }
}

TEST_F(CommandChannelTest, EveryCommandIsKeptAsTheDebugCopyAndOnlyExternalCommandsAct) {
    const std::string copy = Root / "Debug/lastexternalcommand.xml";
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

    // The copy, like the document's XML in the log, ends with a line break.
    Handle(R"(<ExternalCommand Action="ADD_HIDDEN_ITEM" Note="Thé"/>)");
    EXPECT_EQ(ReadFile(copy),
              declaration + "<ExternalCommand Action=\"ADD_HIDDEN_ITEM\" Note=\"Thé\"/>\n");
    EXPECT_EQ(Changes.size(), 1u);
    TakeLog("externalcommand");

    // A root other than ExternalCommand is still copied but logs nothing and raises nothing: only
    // a root ExternalCommand acts.
    Handle(R"(<Foo><ExternalCommand Action="ADD_HIDDEN_ITEM"/></Foo>)");
    EXPECT_EQ(ReadFile(copy),
              declaration + "<Foo><ExternalCommand Action=\"ADD_HIDDEN_ITEM\"/></Foo>\n");
    EXPECT_TRUE(TakeLog("externalcommand").empty());

    Handle(R"(<ExternalCommand Action="Reboot"><Why>test</Why></ExternalCommand>)");
    Handle(R"(<ExternalCommand/>)");
    // Both lines end with '?', which is how the line break ending the document's XML is shown; an
    // unknown or missing Action raises no change.
    EXPECT_EQ(TakeLog("externalcommand"),
              (Texts{"Unknown XML received: <ExternalCommand "
                     "Action=\"Reboot\"><Why>test</Why></ExternalCommand>?",
                     "Unknown XML received: <ExternalCommand/>?"}));
    EXPECT_EQ(Changes.size(), 1u);
}

TEST_F(CommandChannelTest, ACopyThatCannotBeWrittenIsLoggedAndTheCommandStillActs) {
    // A folder at the copy's path makes the write fail.
    Root.MakeFolder("Debug/lastexternalcommand.xml");
    Handle(R"(<ExternalCommand Action="ADD_HIDDEN_ITEM"/>)");
    const Texts log = TakeLog("externalcommand");
    // The failure is logged first, then the command is carried out all the same.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[0].starts_with("Could not save lastexternalcommand to disk with message: "))
        << log[0];
    EXPECT_NE(log[0].find("lastexternalcommand.xml"), std::string::npos) << log[0];
    EXPECT_EQ(log[1], "ADD_HIDDEN_ITEM Command received and interpreted");
    EXPECT_EQ(Changes.size(), 1u);
}

TEST_F(CommandChannelTest, PosSimCommandsReachTheChannelAndGetNoAnswer) {
    const std::uint16_t port = Open();
    const std::string command = BuildAddHiddenItemCommand();
    const std::string report =
        RunPosSim({"--port", QString::number(port), "--command", "add-hidden", "--split", "10",
                   "--delay", "50", "--wait", "200"});
    EXPECT_EQ(report, "write 1: 10 bytes\n  no answer within 200 ms\nwrite 2: " +
                          std::to_string(command.size() - 10) +
                          " bytes\n  no answer within 200 ms\nthe display answered nothing\n");
    // The two parts must be joined into one command, not handled as two.
    ASSERT_EQ(Changes.size(), 1u) << "a command split over two writes is handled once";
    EXPECT_EQ(Fields(Changes[0].Lines.back()), HiddenLine);

    // In the order that pos_sim has started, the page; the link goes out in windows-1252.
    Host.HasWebPageBrowser = true;
    // --twice sends the load command twice, so four browser calls are expected; the é sent in
    // windows-1252 must arrive as "thé".
    RunPosSim({"--port", QString::number(port), "--command", "load", "--link",
               "http://kiosk/th\u00e9?a=1&b=2", "--twice", "--close", "--wait", "200"});
    ASSERT_TRUE(PumpUntil([&] { return Host.Browser.Calls.size() == 4; }));
    EXPECT_EQ(Host.Browser.Calls, (Texts{"address http://kiosk/thé?a=1&b=2", "navigate",
                                         "address http://kiosk/thé?a=1&b=2", "navigate"}));
}

TEST_F(CommandChannelTest, TwoCommandsInOneWriteAreHandledInTheirOrder) {
    const std::uint16_t port = Open();
    Host.HasWebPageBrowser = true;
    // The connection runs while events are pumped, so the channel's listener on this thread can
    // take the data; no answer is expected.
    WhilePumping([&] {
        TSimConnection connection(Loopback, port);
        // Both commands arrive in one write. The load is accepted only because ADD_HIDDEN_ITEM,
        // handled first, makes the handler switch to plq_Order.
        connection.Send(BuildAddHiddenItemCommand() + BuildLoadObjectCommand("http://kiosk/a"));
        return connection.WaitForAnswer(std::chrono::milliseconds(200));
    });
    ASSERT_TRUE(PumpUntil([&] { return !Host.Browser.Calls.empty(); }));
    EXPECT_EQ(Changes.size(), 1u);
    EXPECT_EQ(Host.Browser.Calls, (Texts{"address http://kiosk/a", "navigate"}));
}

TEST_F(CommandChannelTest, ControlBytesOfAnUnknownCommandShowAsQuestionMarks) {
    const std::uint16_t port = Open();
    const std::string sent =
        "<ExternalCommand Action=\"Reboot\"><Why>a\r\nb\rc</Why></ExternalCommand>";
    WhilePumping([&] {
        TSimConnection connection(Loopback, port);
        connection.Send(sent);
        return connection.WaitForAnswer(std::chrono::milliseconds(200));
    });
    // The listener's last message equals what was sent once it has been taken, so the log can be
    // read.
    ASSERT_TRUE(PumpUntil([&] { return Channel.Listener().XMLMessage() == sent; }));
    const Texts unknown = TakeLog("externalcommand");
    ASSERT_EQ(unknown.size(), 1u) << ::testing::PrintToString(unknown);
    // "a\r\nb" must appear as "a?b", the CR LF pair shown as one question mark; the next check
    // ensures no control character is left in any line.
    EXPECT_TRUE(
        unknown[0].starts_with("Unknown XML received: <ExternalCommand Action=\"Reboot\"><Why>a?b"))
        << unknown[0];
    EXPECT_EQ(pelk_test::LinesWithControlCharacters(unknown), Texts{});
}

TEST_F(CommandChannelTest, XmlThatIsNotWellFormedIsOnlyTheListenersTwoLines) {
    const std::uint16_t port = Open();
    // The bare '&' makes the XML not well formed.
    const std::string broken = R"(<ExternalCommand Action="A&B"/>)";
    WhilePumping([&] {
        TSimConnection connection(Loopback, port);
        connection.Send(broken);
        return connection.WaitForAnswer(std::chrono::milliseconds(200));
    });
    ASSERT_TRUE(PumpUntil([&] { return Channel.Listener().XMLMessage() == broken; }));
    // A document that cannot be parsed leaves only the listener's two lines; the channel logs
    // nothing, raises nothing and writes no copy.
    EXPECT_EQ(
        TakeLog("tcplistener"),
        (Texts{"ExternalCommand XMLTCPListener[0] XML Message had errors and was discarded"}));
    EXPECT_EQ(TakeLog("tcpxmlerrors"),
              (Texts{"ExternalCommand XMLTCPListener[0] DISCARDED XML DUE TO ERRORS: " + broken}));
    EXPECT_TRUE(TakeLog("externalcommand").empty());
    EXPECT_TRUE(Changes.empty());
    EXPECT_FALSE(std::filesystem::exists(Root / "Debug/lastexternalcommand.xml"));
}

TEST_F(CommandChannelTest, APortThatCannotBeOpenedLeavesTheChannelClosed) {
    TXMLTCPListener occupant;
    // The occupant binds a free port, so the channel's attempt to open that same port fails.
    occupant.OpenListener(0, ltGenericXML);
    ASSERT_TRUE(occupant.IsListening());
    Channel.OpenCommunicator(occupant.ListeningPort());
    EXPECT_FALSE(Channel.Listener().IsListening());
    const Texts log = TakeLog("tcplistener");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].starts_with("XMLTCPListener[0] Exception opening listener on port=" +
                                   std::to_string(occupant.ListeningPort())))
        << log[0];

    // After the failure the channel can still be opened on a free port and closed again.
    Channel.OpenCommunicator(0);
    EXPECT_TRUE(Channel.Listener().IsListening());
    Channel.CloseCommunicator();
    EXPECT_FALSE(Channel.Listener().IsListening());
}

}  // namespace

// One drive-through order end to end: the PELK program (offscreen) on a copy of the sample site,
// a register on loopback sending NewPOS 6 frames, and only what can be seen from outside the
// process checked: the register's answers, the adapter's copy of the last message and the
// screen-state changes in the display's log.

#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "date_time.h"
#include "log_files.h"
#include "log_lines.h"
#include "newpos6_message.h"
#include "pelk_process.h"
#include "private_network.h"
#include "sample_site.h"
#include "sim_connection.h"
#include "sim_order.h"
#include "temp_folder.h"
#include "xml_document.h"
#include "xml_dom_version.h"
#include "xml_helpers.h"

namespace {

using namespace std::chrono_literals;
using pelk_test::TTempFolder;

constexpr auto StartLimit = 20s;
constexpr auto StateLimit = 10s;
constexpr auto ExitLimit = 15s;
constexpr auto AnswerLimit = 5000ms;
constexpr const char* StateChangePrefix = "State changed on setState from ";

// The demo's order of a burger with two grills and a menu with three sides, in the state given.
std::string LaneFrame(std::int32_t state) {
    TSimOrder order = LoadSimOrder(PELK_DEMO_ORDERS_DIR "/2_burger_menu.json");
    order.State = state;
    return FrameNewpos6(BuildNewpos6Standard(order));
}

TXmlNode DocumentElementOf(const std::string& fileName) {
    TXmlDocument document = MyCoDOMDocument::Create();
    std::string error;
    if (LoadXMLDocument(fileName, document, error) != 0) {
        ADD_FAILURE() << fileName << ": " << error;
        return {};
    }
    return document.DocumentElement();
}

// Milliseconds since midnight of a log line's "hhnnsszzz" stamp.
std::int64_t StampOf(const std::string& line) {
    const auto number = [&](std::size_t at, std::size_t length) {
        return std::stoll(line.substr(at, length));
    };
    return ((number(0, 2) * 60 + number(2, 2)) * 60 + number(4, 2)) * 1000 + number(6, 3);
}

struct TStateChange {
    std::string Change;  // "plq_SSV to plq_Order"
    std::int64_t Stamp;
};

// The state changes in every file of the debug log, in order (a run across midnight
// writes two files).
std::vector<TStateChange> StateChanges(const TTempFolder& site) {
    std::vector<TStateChange> changes;
    for (const std::string& line :
         pelk_test::SplitLogLines(pelk_test::ReadLogCategory(site, "ZuvDebug_"))) {
        const std::size_t at = line.find(StateChangePrefix);
        if (at != std::string::npos) {
            const std::size_t change = at + std::string_view(StateChangePrefix).size();
            changes.push_back({line.substr(change), StampOf(line)});
        }
    }
    return changes;
}

bool WaitForStateChange(const TTempFolder& site, const std::string& change,
                        std::chrono::milliseconds limit = StateLimit) {
    return pelk_test::WaitForLogText(site.Folder(), "ZuvDebug_", StateChangePrefix + change, limit);
}

// The register's connection, once the display listens on the port.
std::unique_ptr<TSimConnection> ConnectWithin(std::uint16_t port, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        try {
            return std::make_unique<TSimConnection>("127.0.0.1", port);
        } catch (const std::system_error&) {
            if (std::chrono::steady_clock::now() >= deadline)
                return nullptr;
            std::this_thread::sleep_for(50ms);
        }
    }
}

// The sample site on the real clock with the blackout off, its register on a free port, state
// changes logged (Verbose 3), and a runtime folder of its own for the single-instance lock.
class PelkLaneTest : public testing::Test {
  protected:
    PelkLaneTest() : FPort(pelk_test::CopySampleSiteForLane(FSite, 3)) {
        std::filesystem::permissions(FRuntime.Path(), std::filesystem::perms::owner_all);
    }

    std::map<std::string, std::string> Environment() const {
        return {{"PELK_HOME", FSite.Folder()},
                {"XDG_RUNTIME_DIR", FRuntime.Path().string()},
                {"QT_QPA_PLATFORM", "offscreen"}};
    }

    // The end screen's time to live as the skin gives it.
    std::int32_t EndScreenTTL() const {
        const TXmlNode skin = DocumentElementOf(FSite / "skins/skin_100/config.xml");
        return GetAttributeInt(FindChildNode(skin, "EndScreen"), "TTL", 5);
    }

    TTempFolder FSite;
    TTempFolder FRuntime;
    const std::uint16_t FPort;
};

TEST_F(PelkLaneTest, AnOrderGoesFromTheSlideShowToTheOrderToTheEndScreenAndBack) {
    const std::int32_t ttl = EndScreenTTL();
    ASSERT_GT(ttl, 0);
    pelk_test::TPelkProcess pelk(PELK_PROGRAM, Environment());
    ASSERT_TRUE(WaitForStateChange(FSite, "plq_Blackout to plq_SSV"));

    // The order arrives in two segments: the first is acknowledged with 0x06, the one that
    // completes the frame closes the connection without an answer byte.
    {
        const std::unique_ptr<TSimConnection> connection = ConnectWithin(FPort, StartLimit);
        ASSERT_TRUE(connection) << "the display does not listen on port " << FPort;
        const std::string frame = LaneFrame(1);
        const std::vector<std::string> parts = SplitAt(frame, {frame.size() / 2});
        connection->Send(parts[0]);
        const TSimAnswer first = connection->WaitForAnswer(AnswerLimit);
        EXPECT_EQ(first.Bytes, "\x06");
        EXPECT_FALSE(first.Closed);
        connection->Send(parts[1]);
        const TSimAnswer last = connection->WaitForClose(AnswerLimit);
        EXPECT_TRUE(last.Closed);
        EXPECT_EQ(last.Bytes, "");
    }
    ASSERT_TRUE(WaitForStateChange(FSite, "plq_SSV to plq_Order"));
    const std::string debugCopy = FSite / "Debug/lastordernewpos6.xml";
    {
        const TXmlNode message = DocumentElementOf(debugCopy);
        const TXmlNode header = FindChildNode(message, "Header");
        EXPECT_EQ(GetAttributeInt(header, "OrderState", -1), 1);
        EXPECT_EQ(GetAttributeInt(header, "OrderSeqNo", -1), 51);
        EXPECT_EQ(GetElementsByTagNameSafe(message, "Item").Length(), 2u);
        EXPECT_EQ(GetElementsByTagNameSafe(message, "Grill").Length(), 5u);
    }

    // Paid: the whole frame in one write, the end screen, then the slide show once its time
    // to live has run out.
    {
        const std::unique_ptr<TSimConnection> connection = ConnectWithin(FPort, StateLimit);
        ASSERT_TRUE(connection);
        connection->Send(LaneFrame(3));
        const TSimAnswer answer = connection->WaitForClose(AnswerLimit);
        EXPECT_TRUE(answer.Closed);
        EXPECT_EQ(answer.Bytes, "");
    }
    ASSERT_TRUE(WaitForStateChange(FSite, "plq_Order to plq_EndScreen"));
    const TXmlNode paid = DocumentElementOf(debugCopy);
    EXPECT_EQ(GetAttributeInt(FindChildNode(paid, "Header"), "OrderState", -1), 3);
    ASSERT_TRUE(WaitForStateChange(FSite, "plq_EndScreen to plq_SSV",
                                   std::chrono::seconds(ttl) + StateLimit));

    pelk.Signal(SIGTERM);
    ASSERT_EQ(pelk.WaitForExit(ExitLimit), 0);

    const std::vector<TStateChange> changes = StateChanges(FSite);
    std::vector<std::string> names;
    for (const TStateChange& change : changes)
        names.push_back(change.Change);
    EXPECT_EQ(names,
              (std::vector<std::string>{"plq_Blackout to plq_SSV", "plq_SSV to plq_Order",
                                        "plq_Order to plq_EndScreen", "plq_EndScreen to plq_SSV"}));
    if (changes.size() == 4) {
        // The end screen stays for its time to live, counted by the once-a-second tick; a stamp
        // after midnight is a day later. A loaded machine may run the tick and the log writer
        // late, so the end may come a few seconds past it, never before.
        std::int64_t shown = changes[3].Stamp - changes[2].Stamp;
        if (shown < 0)
            shown += 24 * 3600 * 1000;
        EXPECT_GE(shown, (ttl - 1) * 1000);
        EXPECT_LE(shown, (ttl + 3) * 1000);
    }
    EXPECT_EQ(pelk_test::ReadLogCategory(FSite, "Errors_"), "");
}

// A pseudo-terminal, whose slave opens like a serial port without modem lines.
class TPseudoTerminal {
  public:
    TPseudoTerminal() {
        char name[256] = {};
        if (openpty(&FMaster, &FSlave, name, nullptr, nullptr) == 0)
            FName = name;
    }
    ~TPseudoTerminal() {
        if (!FName.empty()) {
            close(FSlave);
            close(FMaster);
        }
    }
    TPseudoTerminal(const TPseudoTerminal&) = delete;
    TPseudoTerminal& operator=(const TPseudoTerminal&) = delete;

    // The slave's path; empty when none could be made.
    const std::string& Name() const { return FName; }

  private:
    int FMaster = -1;
    int FSlave = -1;
    std::string FName;
};

TEST_F(PelkLaneTest, ACarDetectorOnAPortWithoutModemLinesIsLoggedAndTheDisplayRuns) {
    const TPseudoTerminal terminal;
    ASSERT_FALSE(terminal.Name().empty());
    pelk_test::ReplaceInFile(FSite / "plq.ini", "Active=false\nPort=\n",
                             "Active=true\nPort=" + terminal.Name() + "\n");
    pelk_test::TPelkProcess pelk(PELK_PROGRAM, Environment());
    ASSERT_TRUE(WaitForStateChange(FSite, "plq_Blackout to plq_SSV", StartLimit));
    EXPECT_TRUE(pelk_test::WaitForLogText(FSite.Folder(), "CarDetector_",
                                          "Port " + terminal.Name() + " does not exists!",
                                          StateLimit));
    EXPECT_TRUE(pelk_test::WaitForLogText(
        FSite.Folder(), "CarDetector_", "Port not connected. Error:Inappropriate ioctl for device",
        StateLimit));
    EXPECT_FALSE(pelk.WaitForExit(1s)) << "the display goes on without its detector";

    pelk.Signal(SIGTERM);
    ASSERT_EQ(pelk.WaitForExit(ExitLimit), 0);
}

// The two date-times of the watcher's line "bin 16 <first start> <last input>"; nothing for
// another line.
std::optional<std::pair<TDateTime, TDateTime>> HeartbeatDates(const std::string& line) {
    TDateTimeParts first, last;
    if (std::sscanf(line.c_str(), "bin 16 %d-%d-%d %d:%d:%d.%d %d-%d-%d %d:%d:%d.%d", &first.Year,
                    &first.Month, &first.Day, &first.Hour, &first.Minute, &first.Second,
                    &first.Millisecond, &last.Year, &last.Month, &last.Day, &last.Hour,
                    &last.Minute, &last.Second, &last.Millisecond) != 14)
        return std::nullopt;
    const std::optional<TDateTime> firstMoment = TryEncodeDateTime(first);
    const std::optional<TDateTime> lastMoment = TryEncodeDateTime(last);
    if (!firstMoment || !lastMoment)
        return std::nullopt;
    return std::pair{*firstMoment, *lastMoment};
}

TEST_F(PelkLaneTest, TheWatcherSeesTheHeartbeatAndTheLastOrder) {
    pelk_test::TPelkProcess pelk(PELK_PROGRAM, Environment());
    ASSERT_TRUE(WaitForStateChange(FSite, "plq_Blackout to plq_SSV"));

    // One record from a watcher run as the display's user, in the display's runtime folder.
    const auto watch = [&]() -> std::optional<std::pair<TDateTime, TDateTime>> {
        const std::string output = FSite / "watch.out";
        pelk_test::TPelkProcess watcher(ZUV_IPC_WATCH_PROGRAM,
                                        {{"XDG_RUNTIME_DIR", FRuntime.Path().string()}},
                                        {"--count", "1", "--timeout", "10"}, output);
        EXPECT_EQ(watcher.WaitForExit(15s), 0);
        const std::string line = pelk_test::ReadFile(output);
        const auto dates = HeartbeatDates(line);
        EXPECT_TRUE(dates) << line;
        return dates;
    };

    const auto started = watch();
    ASSERT_TRUE(started);
    EXPECT_EQ(started->first, started->second);
    const TDateTime now = LocalFromSystem(std::chrono::system_clock::now());
    EXPECT_LT(started->first, now);
    EXPECT_GT(started->first, now - std::chrono::minutes(1));

    {
        const std::unique_ptr<TSimConnection> connection = ConnectWithin(FPort, StartLimit);
        ASSERT_TRUE(connection) << "the display does not listen on port " << FPort;
        connection->Send(LaneFrame(1));
        EXPECT_TRUE(connection->WaitForClose(AnswerLimit).Closed);
    }
    ASSERT_TRUE(WaitForStateChange(FSite, "plq_SSV to plq_Order"));
    const auto afterOrder = watch();
    ASSERT_TRUE(afterOrder);
    EXPECT_EQ(afterOrder->first, started->first);
    EXPECT_GT(afterOrder->second, afterOrder->first);

    pelk.Signal(SIGTERM);
    ASSERT_EQ(pelk.WaitForExit(ExitLimit), 0);
}

// The number of times the change has been logged so far.
std::size_t StateChangeCount(const TTempFolder& site, const std::string& change) {
    const std::vector<TStateChange> changes = StateChanges(site);
    return static_cast<std::size_t>(std::count_if(
        changes.begin(), changes.end(), [&](const TStateChange& c) { return c.Change == change; }));
}

// The same lane with a NewPOS 3 register: the display binds the messaging library from its
// program folder and takes the register's requests from the multicast group, so it runs only in
// a private network (scripts/private_network).
class PelkNewpos3LaneTest : public PelkLaneTest {
  protected:
    static constexpr const char* Response =
        "response: <RESPONSE><PARAMETER name=\"command\" value=\"1\"/><PARAMETER name=\"type\" "
        "value=\"cash\"/><PARAMETER name=\"date\" value=\"20040526\"/><PARAMETER "
        "name=\"posId\" value=\"POS00000004\"/></RESPONSE>\n";

    void SetUp() override {
        if (!pelk_test::InPrivateNetwork())
            GTEST_SKIP() << "not in a private network";
        std::filesystem::copy_file(NPRE_LIBRARY, FSite / "libnpre.so");
        FSite.WriteFile("data/posadaptors.xml", R"(<?xml version="1.0" encoding="utf-8"?>
<POS ItemsHidingPolicy="1">
  <NewPOS CheckInterval="50">
    <Register Command="6" Resource="LANE1"/>
    <Price Divisor="100" Decimals="2"/>
  </NewPOS>
</POS>)");
    }

    // One request of the register (pos_sim --np3 with the source arguments); what pos_sim printed.
    std::string SendRequest(const std::vector<std::string>& source) {
        const std::string output = FSite / ("pos_sim_" + std::to_string(++FRequests) + ".out");
        std::vector<std::string> arguments{"--np3", "--resource", "LANE1", "--command",
                                           "6",     "--wait",     "5000"};
        arguments.insert(arguments.end(), source.begin(), source.end());
        pelk_test::TPelkProcess sim(POS_SIM, {}, arguments, output);
        EXPECT_EQ(sim.WaitForExit(10s), 0);
        return pelk_test::ReadFile(output);
    }

    // The demo's burger and menu order with the event given.
    std::string SendOrder(std::int32_t event) {
        return SendRequest({"--order", PELK_DEMO_ORDERS_DIR "/2_burger_menu.json", "--event",
                            std::to_string(event)});
    }

    int FRequests = 0;
};

TEST_F(PelkNewpos3LaneTest, AnOrderGoesToTheEndScreenAndBackAndAMalformedOneLosesNothing) {
    const std::int32_t ttl = EndScreenTTL();
    ASSERT_GT(ttl, 0);
    pelk_test::TPelkProcess pelk(PELK_PROGRAM, Environment());
    ASSERT_TRUE(WaitForStateChange(FSite, "plq_Blackout to plq_SSV", StartLimit));
    ASSERT_TRUE(pelk_test::WaitForLogText(
        FSite.Folder(), "ZuvDebug_",
        " Initializing first adapter on  231.0.0.233:6666  cmd :LANE1 - 6 ...", StartLimit));

    EXPECT_EQ(SendOrder(1), Response);
    ASSERT_TRUE(WaitForStateChange(FSite, "plq_SSV to plq_Order"));
    const std::string debugCopy = FSite / "Debug/lastordernewpos.xml";
    const auto event = [&] {
        const TXmlNode header = FindChildNode(DocumentElementOf(debugCopy), "Header");
        return GetElementText(FindChildNode(header, "Event"), "");
    };
    {
        const TXmlNode message = DocumentElementOf(debugCopy);
        const TXmlNode header = FindChildNode(message, "Header");
        EXPECT_EQ(GetElementText(FindChildNode(header, "Number"), ""), "51");
        EXPECT_EQ(GetElementsByTagNameSafe(message, "Item").Length(), 5u);
        EXPECT_EQ(GetElementsByTagNameSafe(message, "GRILL_8002").Length(), 1u);
        EXPECT_EQ(GetElementsByTagNameSafe(message, "GRILL_8003").Length(), 1u);
    }
    EXPECT_EQ(event(), "1");

    // The order's end: the end screen, then the slide show once its time to live has run out.
    EXPECT_EQ(SendOrder(6), Response);
    ASSERT_TRUE(WaitForStateChange(FSite, "plq_Order to plq_EndScreen"));
    EXPECT_EQ(event(), "6");
    ASSERT_TRUE(WaitForStateChange(FSite, "plq_EndScreen to plq_SSV",
                                   std::chrono::seconds(ttl) + StateLimit));

    // A payload that does not parse is answered, logged with the parser's reason, and changes
    // nothing; the next order shows.
    const std::string malformed =
        "<Order><Header><Event>1</Event><Number>52</Number></Header></Order><Second/>";
    EXPECT_EQ(SendRequest({"--raw", FSite.WriteFile("malformed.xml", malformed)}), Response);
    ASSERT_TRUE(pelk_test::WaitForLogText(FSite.Folder(), "XMLerrors", "UseUnicode is disabled",
                                          StateLimit));
    EXPECT_EQ(StateChangeCount(FSite, "plq_SSV to plq_Order"), 1u);
    EXPECT_EQ(event(), "6") << "the copy is written only once the message parses";
    EXPECT_EQ(SendOrder(1), Response);
    const auto deadline = std::chrono::steady_clock::now() + StateLimit;
    while (StateChangeCount(FSite, "plq_SSV to plq_Order") < 2 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(event(), "1");

    pelk.Signal(SIGTERM);
    ASSERT_EQ(pelk.WaitForExit(ExitLimit), 0);

    std::vector<std::string> names;
    for (const TStateChange& change : StateChanges(FSite))
        names.push_back(change.Change);
    EXPECT_EQ(names,
              (std::vector<std::string>{"plq_Blackout to plq_SSV", "plq_SSV to plq_Order",
                                        "plq_Order to plq_EndScreen", "plq_EndScreen to plq_SSV",
                                        "plq_SSV to plq_Order"}));
    // Each entry comes after a header line of its own, which has a time but no thread.
    const std::string xmlErrors = pelk_test::ReadLogCategory(FSite, "XMLerrors");
    std::vector<std::string> texts;
    for (const std::string& line : pelk_test::SplitLogLines(xmlErrors)) {
        const std::size_t thread = line.find("] ");
        texts.push_back(thread == std::string::npos ? line.substr(line.find(' ') + 1)
                                                    : line.substr(thread + 2));
    }
    ASSERT_EQ(texts.size(), 6u) << xmlErrors;
    for (std::size_t header = 0; header < texts.size(); header += 2)
        EXPECT_TRUE(texts[header].starts_with("Logfile created by PELK ver ")) << texts[header];
    EXPECT_NE(texts[1].find("Extra content at the end of the document"), std::string::npos)
        << texts[1];
    EXPECT_EQ(texts[3], malformed);
    EXPECT_EQ(texts[5], "UseUnicode is disabled");
    EXPECT_EQ(pelk_test::ReadLogCategory(FSite, "Errors_"), "");
}

}  // namespace

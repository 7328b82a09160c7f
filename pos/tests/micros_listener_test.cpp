// The MICROS line reader on its own, and the MICROS listener over loopback connections.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "adapter_micros.h"
#include "adapter_newpos6_fixture.h"
#include "code_page.h"
#include "event_pump.h"
#include "log_lines.h"
#include "micros_line_reader.h"
#include "micros_listener.h"
#include "micros_message.h"
#include "sim_connection.h"
#include "sim_order.h"

namespace {

using namespace std::chrono;
using pelk_test::PumpUntil;
using pelk_test::WhilePumping;

// STX and ETX frame a data block inside one line.
constexpr std::string_view STX = "\x02";
constexpr std::string_view ETX = "\x03";

// Feeds the bytes to the reader and drains every complete line Next yields. Bytes after the last
// line feed stay in the reader for the next call.
std::vector<TMicrosLineReader::TLine> ReadLines(TMicrosLineReader& reader, std::string_view bytes) {
    reader.Append(bytes);
    std::vector<TMicrosLineReader::TLine> lines;
    while (std::optional<TMicrosLineReader::TLine> line = reader.Next())
        lines.push_back(std::move(*line));
    return lines;
}

// A line the reader flagged as too long shows as a marker instead of its text.
std::vector<std::string> Texts(const std::vector<TMicrosLineReader::TLine>& lines) {
    std::vector<std::string> texts;
    for (const auto& line : lines)
        texts.push_back(line.TooLong ? "<too long>" : line.Text);
    return texts;
}

// Only a carriage return directly before the line feed is dropped, so a\rb\r\r\n keeps both inner
// ones. A byte above 0x7F is read in the ANSI code page and comes out as UTF-8. A trailing
// carriage return stays in Unfinished, because the next byte may not be a line feed.
TEST(MicrosLineReaderTest, LinesEndAtLineFeedsWithoutTheirCarriageReturnInTheAnsiCodePage) {
    struct TCase {
        std::string Bytes;
        std::vector<std::string> Lines;
        std::string Unfinished;
    };
    const TCase cases[] = {
        {"<a/>\r\n<b/>\n", {"<a/>", "<b/>"}, ""},
        {"\r\n\n", {"", ""}, ""},
        {"<a>\n</a>\n", {"<a>", "</a>"}, ""},
        {"a\rb\r\r\n", {"a\rb\r"}, ""},
        {"<x Name=\"Caf\xE9\"/>\n", {"<x Name=\"Caf\xC3\xA9\"/>"}, ""},
        {"<a/>\n<b", {"<a/>"}, "<b"},
        {"half\r", {}, "half\r"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Bytes);
        TMicrosLineReader whole;
        EXPECT_EQ(Texts(ReadLines(whole, c.Bytes)), c.Lines);
        EXPECT_EQ(whole.Unfinished(), c.Unfinished);
        // The same lines however the bytes are cut.
        TMicrosLineReader byByte;
        std::vector<std::string> lines;
        // Feeding one byte at a time separates a carriage return from its line feed, and the
        // carriage return must still be removed.
        for (const char byte : c.Bytes) {
            for (const std::string& text : Texts(ReadLines(byByte, std::string(1, byte))))
                lines.push_back(text);
        }
        EXPECT_EQ(lines, c.Lines);
        EXPECT_EQ(byByte.Unfinished(), c.Unfinished);
    }
}

// MaxLineLength counts the text without its carriage return, so limit characters plus CR plus LF
// are still one line. limit + 2 bytes with no line feed are reported once as too long and nothing
// is kept. Later bytes up to the next line feed are then dropped silently, so limit more c's and
// one more c before a line feed yield only the next line.
TEST(MicrosLineReaderTest, ALineLongerThanTheLimitIsDiscardedUpToItsLineFeed) {
    const std::size_t limit = TMicrosLineReader::MaxLineLength;
    TMicrosLineReader reader;
    // The largest line, even with its carriage return, is a line.
    EXPECT_EQ(ReadLines(reader, std::string(limit, 'a') + "\r").size(), 0u);
    EXPECT_EQ(Texts(ReadLines(reader, "\n")), std::vector<std::string>{std::string(limit, 'a')});

    // One byte more is reported once, when it can no longer be a line, and its rest is dropped.
    EXPECT_EQ(Texts(ReadLines(reader, std::string(limit + 2, 'b'))),
              std::vector<std::string>{"<too long>"});
    EXPECT_EQ(reader.Unfinished(), "");
    EXPECT_TRUE(ReadLines(reader, std::string(limit, 'c')).empty());
    EXPECT_EQ(Texts(ReadLines(reader, "c\n<next/>\n")), std::vector<std::string>{"<next/>"});

    // A line that is too long and complete in one piece.
    EXPECT_EQ(Texts(ReadLines(reader, std::string(limit + 1, 'd') + "\n<after/>\n")),
              (std::vector<std::string>{"<too long>", "<after/>"}));
}

// A block is STX, any text, ETX and exactly one character, which in UTF-8 may take two bytes. The
// content is what lies between STX and ETX. A line with no STX, with no character after ETX, or
// with two characters after it gives no block.
TEST(MicrosLineReaderTest, ADataBlockIsStxTextEtxAndOneMoreCharacter) {
    struct TCase {
        std::string Line;
        std::optional<std::string> Content;
    };
    const TCase cases[] = {
        {std::string(STX) +
             "a\x1d"
             "b" +
             std::string(ETX) + "x",
         "a\x1d"
         "b"},
        {std::string(STX) + std::string(ETX) + "x", ""},
        // The character after ETX may take several bytes.
        {std::string(STX) + "a" + std::string(ETX) + "\xC3\xA9", "a"},
        {std::string(STX) + "a" + std::string(ETX), std::nullopt},
        {std::string(STX) + "a" + std::string(ETX) + "xy", std::nullopt},
        {"a" + std::string(ETX) + "x", std::nullopt},
        {std::string(STX) + std::string(ETX), std::nullopt},
        {"", std::nullopt},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Line);
        EXPECT_EQ(MicrosDataBlockContent(c.Line), c.Content);
    }
}

// Records each raised document or block as a text that includes the sender's address. The listener
// opens on port 0, and the tests connect to whatever ListeningPort reports.
class MicrosListenerTest : public AdapterTestBase {
  protected:
    MicrosListenerTest() {
        FListener.OnNewXML = [this](void*, const TXmlDocument& document, const std::string& ip) {
            FRaised.push_back("XML " + document.DocumentElement().Xml() + " from " + ip);
        };
        FListener.OnNewDataBlock = [this](void*, const std::string& block, const std::string& ip) {
            FRaised.push_back("Block " + block + " from " + ip);
        };
        FListener.OpenMicrosListener(0);
    }

    std::uint16_t Port() const { return FListener.ListeningPort(); }

    // Waits (pumping) until the category's log of the day has the text.
    bool WaitForLog(std::string_view category, std::string_view text) {
        // Each poll rereads the whole file, so lines left from an earlier round also count. The
        // per-close test removes the file after each round so that its waits see only that round's
        // lines.
        const auto file = FRoot.Path() / "Debug" / (std::string(category) + "260504.log");
        return PumpUntil([&] {
            for (const std::string& line : pelk_test::LogLineTexts(file)) {
                if (line.find(text) != std::string::npos)
                    return true;
            }
            return false;
        });
    }

    // Resets FWriter before reading. Callers that go on logging afterwards re-create it with
    // FWriter.emplace, as the loops do after each case.
    std::vector<std::string> Lines(std::string_view category) {
        FWriter.reset();
        return pelk_test::LogLineTexts(FRoot.Path() / "Debug" /
                                       (std::string(category) + "260504.log"));
    }

    static bool Contains(const std::vector<std::string>& lines, std::string_view line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    TMicrosListener FListener;
    std::vector<std::string> FRaised;
};

// A block line raises OnNewDataBlock. The same block without its trailing character is tried as
// XML, fails, and is logged with its control bytes as question marks. An empty line raises and
// logs nothing, and a document split over two lines becomes two broken documents, because each
// line is parsed on its own.
TEST_F(MicrosListenerTest, EachLineIsABlockADocumentOrNothingAndIsLogged) {
    struct TCase {
        std::string Bytes;
        std::vector<std::string> Raised;
        // Expected under "MicrosListener" and "MicrosListenerErrors".
        std::vector<std::string> Logged;
        std::vector<std::string> Errors;
    };
    const std::string block = std::string(STX) + "G1\x1dR\x1dG3" + std::string(ETX);
    const TCase cases[] = {
        {block + "Z\r\n",
         {"Block G1\x1dR\x1dG3 from 127.0.0.1"},
         {"MicrosListener[0] DataBlockDetected"},
         {}},
        {block + "\r\n",
         {},
         {"MicrosListener[0] XML Message had errors and was discarded"},
         {"MicrosListener[0] DISCARDED XML DUE TO ERRORS: [?G1?R?G3?]"}},
        {"<Order Total=\"5\"/>\r\n", {"XML <Order Total=\"5\"/> from 127.0.0.1"}, {}, {}},
        {"\r\n", {}, {}, {}},
        {"<Order>\r\n<Item/></Order>\n",
         {},
         {"MicrosListener[0] XML Message had errors and was discarded"},
         {"MicrosListener[0] DISCARDED XML DUE TO ERRORS: [<Order>]",
          "MicrosListener[0] DISCARDED XML DUE TO ERRORS: [<Item/></Order>]"}},
        {"<Order Name=\"Caf\xE9\"/>\n",
         {"XML <Order Name=\"Caf\xC3\xA9\"/> from 127.0.0.1"},
         {},
         {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Bytes);
        FRaised.clear();
        // Each case ends with a line whose handling tells that the case's lines are done.
        WhilePumping([&] {
            TSimConnection connection("127.0.0.1", Port());
            connection.Send(c.Bytes + "<End/>\n");
        });
        ASSERT_TRUE(PumpUntil([&] {
            return !FRaised.empty() && FRaised.back().find("<End/>") != std::string::npos;
        }));
        // Drops the end marker's own entry, so only the case's events are compared.
        FRaised.pop_back();
        EXPECT_EQ(FRaised, c.Raised);
        const std::vector<std::string> logged = Lines("MicrosListener");
        for (const std::string& line : c.Logged)
            EXPECT_TRUE(Contains(logged, line)) << line;
        const std::vector<std::string> errors = Lines("MicrosListenerErrors");
        for (const std::string& line : c.Errors)
            EXPECT_TRUE(Contains(errors, line)) << line;
        // Every received line goes to the bulk log, prefixed with the sender's address.
        const std::vector<std::string> bulk = Lines("lastordermicros_bulk");
        EXPECT_TRUE(Contains(bulk, "127.0.0.1: <End/>"));
        // Lines ended the writer, and the next case needs it again.
        FWriter.emplace();
    }
    // The empty-line case leaves an entry with nothing after the address.
    EXPECT_TRUE(Contains(Lines("lastordermicros_bulk"), "127.0.0.1: "));
    EXPECT_TRUE(Lines("Errors_").empty());
}

// The carriage return inside the line and the NUL byte both become question marks in the bulk and
// error logs, so no raw control characters reach either log.
TEST_F(MicrosListenerTest, ControlBytesFromTheRegisterShowAsQuestionMarksInTheLogs) {
    WhilePumping([&] {
        TSimConnection connection("127.0.0.1", Port());
        connection.Send(std::string("<x>\r1") + '\0' + "2</x\n<End/>\n");
    });
    ASSERT_TRUE(PumpUntil(
        [&] { return !FRaised.empty() && FRaised.back().find("<End/>") != std::string::npos; }));
    const std::vector<std::string> bulk = Lines("lastordermicros_bulk");
    EXPECT_TRUE(Contains(bulk, "127.0.0.1: <x>?1?2</x")) << ::testing::PrintToString(bulk);
    EXPECT_EQ(pelk_test::LinesWithControlCharacters(bulk), std::vector<std::string>{});
    const std::vector<std::string> errors = Lines("MicrosListenerErrors");
    EXPECT_TRUE(Contains(errors, "MicrosListener[0] DISCARDED XML DUE TO ERRORS: [<x>?1?2</x]"))
        << ::testing::PrintToString(errors);
    EXPECT_EQ(pelk_test::LinesWithControlCharacters(errors), std::vector<std::string>{});
}

// The first connection sends half a line, and 50 ms later the second sends two whole lines. Both
// of the second's documents are raised before the first finishes its line. Each connection
// therefore buffers its own half line, and events follow the order in which lines are completed.
TEST_F(MicrosListenerTest, TwoConnectionsAreServedLineByLineInArrivalOrder) {
    std::optional<TSimConnection> holding;
    std::optional<TSimConnection> sending;
    WhilePumping([&] {
        holding.emplace("127.0.0.1", Port());
        holding->Send("<A/");
        std::this_thread::sleep_for(50ms);
        sending.emplace("127.0.0.1", Port());
        sending->Send("<B1/>\n<B2/>\n");
    });
    // The half line of the first connection holds nothing back.
    ASSERT_TRUE(PumpUntil([&] { return FRaised.size() == 2; }));
    WhilePumping([&] { holding->Send(">\n"); });
    ASSERT_TRUE(PumpUntil([&] { return FRaised.size() == 3; }));
    EXPECT_EQ(FRaised,
              (std::vector<std::string>{"XML <B1/> from 127.0.0.1", "XML <B2/> from 127.0.0.1",
                                        "XML <A/> from 127.0.0.1"}));
    const std::vector<std::string> logged = Lines("MicrosListener");
    // Each connection is logged with the client's own port, which tells the two apart.
    EXPECT_TRUE(
        Contains(logged, "New connection: 127.0.0.1:" + std::to_string(holding->LocalPort())));
    EXPECT_TRUE(
        Contains(logged, "New connection: 127.0.0.1:" + std::to_string(sending->LocalPort())));
}

// 2 MiB without a line feed exceeds the reader's limit. The error log names the limit of 1048576
// bytes, and the following line is still raised.
TEST_F(MicrosListenerTest, ALineBeyondTheLimitIsDiscardedAndTheNextOneHandled) {
    WhilePumping([&] {
        TSimConnection connection("127.0.0.1", Port());
        connection.Send(std::string(2 * 1024 * 1024, 'x') + "\n<Next/>\n");
    });
    ASSERT_TRUE(PumpUntil([&] { return !FRaised.empty(); }));
    EXPECT_EQ(FRaised, std::vector<std::string>{"XML <Next/> from 127.0.0.1"});
    EXPECT_EQ(
        Lines("MicrosListenerErrors"),
        std::vector<std::string>{"MicrosListener[0] Line longer than 1048576 bytes discarded"});
}

// The complete first line is handled, but the unfinished <Half is never parsed. The close is
// logged both as a disconnect with the client's port and as an exception that quotes the half
// line.
TEST_F(MicrosListenerTest, APeerThatClosesWithHalfALineIsReportedAndNothingHandled) {
    std::uint16_t peerPort = 0;
    WhilePumping([&] {
        TSimConnection connection("127.0.0.1", Port());
        peerPort = connection.LocalPort();
        connection.Send("<Order/>\n<Half");
    });
    const std::string disconnected = "Client disconnected: 127.0.0.1:" + std::to_string(peerPort);
    ASSERT_TRUE(WaitForLog("MicrosListener", disconnected));
    EXPECT_EQ(FRaised, std::vector<std::string>{"XML <Order/> from 127.0.0.1"});
    EXPECT_EQ(
        Lines("Exceptions"),
        std::vector<std::string>{
            "Exception on DoOnServerSocketExecute: The remote host closed the connection <Half"});
}

// The handler throws for <Fail/>. The exception is logged, the next line on the same connection is
// still handled, and no byte is ever sent back.
TEST_F(MicrosListenerTest, AReceiverThatFailsKeepsTheConnection) {
    FListener.OnNewXML = [this](void*, const TXmlDocument& document, const std::string&) {
        if (document.DocumentElement().NodeName() == "Fail")
            throw std::runtime_error("no room");
        FRaised.push_back(document.DocumentElement().NodeName());
    };
    WhilePumping([&] {
        TSimConnection connection("127.0.0.1", Port());
        connection.Send("<Fail/>\n");
        std::this_thread::sleep_for(50ms);
        connection.Send("<Next/>\n");
        // The listener never answers.
        EXPECT_EQ(connection.WaitForAnswer(300ms).Bytes, "");
    });
    ASSERT_TRUE(PumpUntil([&] { return !FRaised.empty(); }));
    EXPECT_EQ(FRaised, std::vector<std::string>{"Next"});
    EXPECT_TRUE(Contains(Lines("MicrosListener"), "Exception on SocketExecute: no room"));
}

// Closing the listener from inside OnNewXML stops it before <Second/> is handled, and the client
// sees its connection closed within 5 s.
TEST_F(MicrosListenerTest, AListenerClosedByItsReceiverHandlesNoFurtherLine) {
    FListener.OnNewXML = [this](void*, const TXmlDocument& document, const std::string&) {
        FRaised.push_back(document.DocumentElement().NodeName());
        FListener.CloseMicrosListener();
    };
    WhilePumping([&] {
        TSimConnection connection("127.0.0.1", Port());
        connection.Send("<First/>\n<Second/>\n");
        EXPECT_TRUE(connection.WaitForClose(5s).Closed);
    });
    EXPECT_EQ(FRaised, std::vector<std::string>{"First"});
    EXPECT_FALSE(FListener.IsListening());
    const std::vector<std::string> logged = Lines("MicrosListener");
    EXPECT_TRUE(Contains(logged, "MicrosListener[0] Status: Listening"));
    EXPECT_TRUE(Contains(logged, "MicrosListener[0] Status: Stopped"));
    EXPECT_TRUE(Contains(logged, "MicrosListener[0] Closing listener on request"));
}

// Closes a listener with two registers connected in three ways: CloseMicrosListener, opening it
// again on port 0, and destroying it. Each way logs both disconnects, the first register's before
// the second's. A close also logs Stopped before them and "Closing listener on request" after
// them. Opening again logs only Stopped first, and destruction logs only the disconnects.
TEST_F(MicrosListenerTest, EveryCloseByTheDisplayLogsTheDisconnectOfEachRegister) {
    enum class TClose { Close, OpenElsewhere, Destroy };
    for (const TClose close : {TClose::Close, TClose::OpenElsewhere, TClose::Destroy}) {
        SCOPED_TRACE(static_cast<int>(close));
        auto listener = std::make_unique<TMicrosListener>();
        listener->OpenMicrosListener(0);
        TSimConnection first("127.0.0.1", listener->ListeningPort());
        TSimConnection second("127.0.0.1", listener->ListeningPort());
        const std::string firstLine =
            "Client disconnected: 127.0.0.1:" + std::to_string(first.LocalPort());
        const std::string secondLine =
            "Client disconnected: 127.0.0.1:" + std::to_string(second.LocalPort());
        // Waiting for both connection lines makes sure the listener has accepted both before it
        // closes. The order of the waits does not matter, because each one reads the whole file.
        ASSERT_TRUE(WaitForLog("MicrosListener",
                               "New connection: 127.0.0.1:" + std::to_string(second.LocalPort())));
        ASSERT_TRUE(WaitForLog("MicrosListener",
                               "New connection: 127.0.0.1:" + std::to_string(first.LocalPort())));
        switch (close) {
            case TClose::Close:
                listener->CloseMicrosListener();
                break;
            case TClose::OpenElsewhere:
                listener->OpenMicrosListener(0);
                break;
            case TClose::Destroy:
                listener.reset();
                break;
        }
        std::vector<std::string> logged = Lines("MicrosListener");
        // Drops the connection and Listening lines, including those from the fixture's own
        // listener and from the reopening.
        std::erase_if(logged, [](const std::string& line) {
            return line.starts_with("New connection: ") || line.ends_with("Status: Listening");
        });
        std::vector<std::string> expected = {firstLine, secondLine};
        if (close == TClose::Close) {
            expected = {"MicrosListener[0] Status: Stopped", firstLine, secondLine,
                        "MicrosListener[0] Closing listener on request"};
        } else if (close == TClose::OpenElsewhere) {
            expected.insert(expected.begin(), "MicrosListener[0] Status: Stopped");
        }
        EXPECT_EQ(logged, expected);
        // Removing the log and re-creating the writer gives the next round an empty log.
        std::filesystem::remove(FRoot.Path() / "Debug" / "MicrosListener260504.log");
        FWriter.emplace();
    }
}

// Port() + 65536 lands on the port the fixture's listener already holds. Opening fails and the
// second listener stays closed, while the log keeps the full number given, followed by a non-empty
// message.
TEST_F(MicrosListenerTest, APortInUseLeavesTheSecondListenerClosedWithItsLine) {
    TMicrosListener second;
    // Only the low 16 bits of the port count.
    second.OpenMicrosListener(Port() + 65536);
    EXPECT_FALSE(second.IsListening());
    const std::string expected =
        "MicrosListener[0] Exception opening listener on port=" + std::to_string(Port() + 65536) +
        " Message:";
    const std::vector<std::string> logged = Lines("MicrosListener");
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [&](const std::string& line) {
        return line.starts_with(expected) && line.size() > expected.size();
    }));
}

}  // namespace

namespace {

// A burger with a condiment and a side item that has its own condiment, then two colas.
TSimOrder SampleOrder(std::int32_t state) {
    TSimLine cheese{.Code = 7, .Price = "0.50", .Name = "Cheese"};
    TSimLine salt{.Code = 9, .Name = "Salt"};
    TSimLine fries{.Code = 300, .Price = "1.50", .Name = "Fries"};
    fries.Grills = {salt};
    TSimLine burger{.Code = 100, .Price = "5.00", .Name = "Burger"};
    burger.Grills = {cheese};
    burger.Sides = {fries};
    TSimOrder order;
    order.State = state;
    order.Total = "6.90";
    // The cola has quantity 2 at -0.05, which the described lines show as -0.10.
    order.Items = {burger, TSimLine{.Code = 400, .Qty = 2, .Price = "-0.05", .Name = "Cola"}};
    return order;
}

// Wires FAdapter to FListener and records every adapter event by name, SetOrderTotals included, so
// tests can check both the event sequence and the last order change.
class AdapterMicrosOverTcpTest : public AdapterTestBase {
  protected:
    AdapterMicrosOverTcpTest() {
        FAdapter.SetListener(&FListener);
        FEvents.Bind(FAdapter);
        FAdapter.SetOrderTotals = [this](void*, const nlohmann::ordered_json&) {
            FEvents.Names.push_back("SetOrderTotals");
        };
        FAdapter.Open(0);
    }

    // Converts the line to windows-1252, sends it, and waits until the count of events since the
    // last Clear reaches events. With 0 it returns at once.
    void Send(const std::string& line, std::size_t events) {
        WhilePumping([&] {
            TSimConnection connection("127.0.0.1", FListener.ListeningPort());
            connection.Send(ConvertFromUtf8(line, "windows-1252"));
        });
        EXPECT_TRUE(PumpUntil([&] { return FEvents.Names.size() >= events; }));
    }

    // Shows each line of the last order change as code x quantity, price text, grill level and
    // kind, for example 9x1 0.00 L2 grill side.
    std::vector<std::string> LastLines() const {
        std::vector<std::string> texts;
        for (const TPelkItem& line : FEvents.OrderChanges.back().Lines)
            texts.push_back(std::to_string(line.PELKID) + "x" + std::to_string(line.Qty) + " " +
                            line.Price_s + " L" + std::to_string(line.grill_level) +
                            (line.is_grill ? " grill" : "") + (line.is_sideitem ? " side" : ""));
        return texts;
    }

    TMicrosListener FListener;
    TAdapterMicros FAdapter;
};

// The message and the data block of the same order give the same lines. The order is the item, its
// side item, the side item's condiment at level 2 marked both grill and side, the item's own
// condiment at level 1, and then the cola. Amounts[5] carries the total.
TEST_F(AdapterMicrosOverTcpTest, TheSimulatorsLinesGiveTheOrderAsDescribed) {
    const std::vector<std::string> described = {"100x1 5.00 L0", "300x1 1.50 L0 side",
                                                "9x1 0.00 L2 grill side", "7x1 0.50 L1 grill",
                                                "400x2 -0.10 L0"};
    Send(BuildMicrosMessage(SampleOrder(1), {}), 1);
    EXPECT_EQ(LastLines(), described);
    EXPECT_EQ(FEvents.OrderChanges.back().Amounts[5], "6.90");
    Send(BuildMicrosDataBlock(SampleOrder(1), {}), 2);
    EXPECT_EQ(LastLines(), described);

    // Written in the description's order, the items are read the other way round.
    Send(BuildMicrosMessage(SampleOrder(1), {.DocumentOrder = true}), 3);
    EXPECT_EQ(LastLines(), (std::vector<std::string>{"400x2 -0.10 L0", "300x1 1.50 L0 side",
                                                     "7x1 0.50 L2 grill side", "9x1 0.00 L1 grill",
                                                     "100x1 5.00 L0"}));

    // State 2 raises TotalStart and OrderChange. State 4 raises TotalStop, SetOrderTotals and
    // OrderEnd, and a state 5 block raises SetOrderTotals and OrderEnd. The counts 2, 5 and 7 are
    // therefore running totals.
    FEvents.Clear();
    Send(BuildMicrosMessage(SampleOrder(2), {}), 2);
    Send(BuildMicrosMessage(SampleOrder(4), {}), 5);
    Send(BuildMicrosDataBlock(SampleOrder(5), {}), 7);
    EXPECT_EQ(FEvents.Names,
              (std::vector<std::string>{"TotalStart", "OrderChange", "TotalStop", "SetOrderTotals",
                                        "OrderEnd", "SetOrderTotals", "OrderEnd"}));

    // A recalled order raises nothing. A cancel raises OrderCanceled whether it is sent as a block
    // or as a message.
    FEvents.Clear();
    TSimOrder recalled = SampleOrder(1);
    recalled.Recalled = true;
    Send(BuildMicrosDataBlock(recalled, {}), 0);
    Send(BuildMicrosDataBlock(SampleOrder(1), {.Cancel = true}), 1);
    Send(BuildMicrosMessage(SampleOrder(1), {.Cancel = true}), 2);
    EXPECT_EQ(FEvents.Names, (std::vector<std::string>{"OrderCanceled", "OrderCanceled"}));
}

// The copy drops the declaration and the comment before the root, writes a UTF-8 declaration and
// the name in UTF-8, and keeps the comment inside the root.
TEST_F(AdapterMicrosOverTcpTest, TheDebugCopyIsTheRootElementInUtf8WhateverCameBeforeIt) {
    // Send converts to the ANSI code page, as the register writes.
    Send(
        "<?xml version=\"1.0\" encoding=\"windows-1252\"?><!-- register 4 --><Order "
        "Total=\"250\"><Item Type=\"M\" Code=\"101\" Qty=\"1\" Name=\"Caf\xC3\xA9\" "
        "Price=\"250\"/><!-- end --></Order>\n",
        1);
    EXPECT_EQ(ProgramFileText("Debug/lastordermicros.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Order Total=\"250\"><Item Type=\"M\" "
              "Code=\"101\" Qty=\"1\" Name=\"Caf\xC3\xA9\" Price=\"250\"/><!-- end --></Order>\n");
}

// The line goes straight to HandleLine, with no socket involved. Records are separated by 0x1e and
// fields by 0x1f. The first record's price becomes 0.00 instead of failing the block, and the
// records come out in reverse, Fries before Cola.
TEST_F(AdapterMicrosOverTcpTest, ABlockPriceBeyondThirtyTwoBitsIsZeroAndKeepsTheBlock) {
    FAdapter.SetCumulateRequired(false);
    const std::string block = std::string(STX) +
                              "\x1dITEM\x1fM\x1f"
                              "7\x1f"
                              "1\x1f-2147483648-\x1f"
                              "Cola\x1f"
                              "0000000\x1eITEM\x1fM\x1f"
                              "5\x1f"
                              "1\x1f"
                              "2.50\x1f"
                              "Fries\x1f"
                              "0000000\x1d" +
                              std::string(ETX) + "x";
    FListener.HandleLine(block, "127.0.0.1");
    ASSERT_EQ(FEvents.Names, std::vector<std::string>{"OrderChange"});
    EXPECT_EQ(LastLines(), (std::vector<std::string>{"5x1 2.50 L0", "7x1 0.00 L0"}));
    // Neither an exception line nor an error log appears, so the unusable price is handled within
    // parsing.
    EXPECT_EQ(LogOf("MicrosListener").find("Exception on SocketExecute"), std::string::npos);
    EXPECT_EQ(LogOf("Errors_"), "");
}

}  // namespace

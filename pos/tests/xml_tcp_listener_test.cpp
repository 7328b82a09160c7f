/*
 * Drives TXMLTCPListener over loopback TCP with simulated registers, in one group of tests per
 * framing. NewPOS 6 frames have an 18-byte header, are acknowledged per read and are closed on
 * delivery. Extended NewPOS 6 messages last the whole connection. Single-read framings are cut by
 * the XML root scanner. The ListenerTest fixture points the program folder at a temporary root,
 * opens the log writer and collects each document raised through OnNewXML. Step and FinishExtended
 * send while pumping events. Logs are read back per category after the writer stops. Some tests
 * call Receive and ReceiveEnd directly to measure page faults, heap peaks and scanned bytes.
 */
#include "xml_tcp_listener.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <QHostAddress>
#include <QProcess>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "clock.h"
#include "code_page.h"
#include "date_time.h"
#include "debug_class.h"
#include "event_pump.h"
#include "generic_message.h"
#include "heap_retention.h"
#include "log_file.h"
#include "log_lines.h"
#include "main_heap.h"
#include "newpos6_message.h"
#include "oversized_message.h"
#include "page_faults.h"
#include "paths.h"
#include "sim_connection.h"
#include "sim_order.h"
#include "temp_folder.h"
#include "xml_document.h"

namespace {

using namespace std::chrono;
using pelk_test::MainHeapPeakBytes;
using pelk_test::MinorFaultsOfThisThread;
using pelk_test::PumpUntil;
using pelk_test::ReadFile;
using pelk_test::TTempFolder;
using pelk_test::WhilePumping;

// How long a wait for an answer, a close or a process may last before the test gives up on it.
constexpr milliseconds Patience{10000};
constexpr const char* Loopback = "127.0.0.1";
// The single byte 0x06 with which the listener answers a NewPOS 6 read that delivered no message,
// whether the frame is still partial or was dropped.
const std::string Ack(1, '\x06');

// A payload of exactly this many bytes (at least 7): one well-formed element. Large ones are
// many small elements, which the parser reads in linear time.
std::string PayloadOfSize(std::size_t size) {
    // Worked example for 26 bytes: "<a>" grows by four "<b/>" to 19 bytes, since a fifth would
    // pass 26 - 8. Three 'x' bring it to 22 and "</a>" to 26, which Newpos6LengthField writes as
    // the length 0x1a.
    std::string payload = "<a>";
    payload.reserve(size);
    while (payload.size() + 4 + 4 <= size)
        payload += "<b/>";
    // The loop stops fewer than 4 bytes short of size - 4, so at most 3 'x' are added.
    payload.append(size - 4 - payload.size(), 'x');
    return payload + "</a>";
}

TSimOrder SampleOrder() {
    // One order of two lines, the first with a grill note and the name with a slash that the first
    // test looks for.
    return ParseSimOrder(nlohmann::json::parse(R"({
        "register": 4, "state": 1, "orderNumber": 17, "total": "4.50",
        "items": [{"code": 1001, "qty": 2, "price": "1.50", "name": "BB/Big burger",
                   "grills": [{"code": 2001, "qty": 2, "name": "No onion"}]},
                  {"code": 1002, "price": "1.50", "name": "Fries"}]
    })"));
}

// A generic register's message of count lines, as large orders come.
std::string GenericOrderOfItems(std::size_t count) {
    TSimOrder order;
    order.Total = "1.00";
    order.Items.resize(count);
    // Codes cycle through 101 to 150, so 5000 items repeat each code 100 times.
    for (std::size_t i = 0; i < order.Items.size(); ++i)
        order.Items[i].Code = 101 + static_cast<std::int32_t>(i % 50);
    return BuildGenericMessage(order);
}

std::string StandardFrame(const TNewpos6FrameOptions& options = {}) {
    // The order is built in UTF-8 and converted to the register's ANSI code page before framing,
    // which is how the listener is expected to read a NewPOS 6 payload.
    return FrameNewpos6(Utf8ToAnsi(BuildNewpos6Standard(SampleOrder())), options);
}

// What one OnNewXML call hands over: the document as raised and the peer's address text.
struct TReceived {
    TXmlDocument Document;
    std::string Ip;

    // The root element's XML, without any declaration that the message carried.
    std::string Xml() const { return Document.DocumentElement().Xml(); }
};

class ListenerTest : public testing::Test {
  protected:
    ListenerTest() {
        // The log writer starts only once the program folder points at the temporary root; LogOf
        // stops it, and the debug-mode test starts it afresh.
        SetProgramFolder(Root.Folder());
        Writer.emplace();
    }

    void Open(EnumListenerType type) {
        // Assigning replaces any earlier handler, so Open may be called again with another framing
        // on the same listener; each document raised is copied into Received with its peer.
        Listener.OnNewXML = [this](void* sender, const TXmlDocument& document,
                                   const std::string& ip) {
            // The listener passes itself as the sender.
            EXPECT_EQ(sender, &Listener);
            Received.push_back({document, ip});
        };
        // Port 0 lets the system choose a free port, which Connect reads back through
        // ListeningPort.
        Listener.OpenListener(0, type);
        ASSERT_TRUE(Listener.IsListening());
    }

    std::unique_ptr<TSimConnection> Connect() {
        return std::make_unique<TSimConnection>(Loopback, Listener.ListeningPort());
    }

    // Sends the bytes in one write and waits for the display's answer or close.
    TSimAnswer Step(TSimConnection& connection, const std::string& bytes) {
        // Events are pumped while the connection sends and waits, so that the listener can read
        // and answer in the meantime.
        return WhilePumping([&] {
            connection.Send(bytes);
            return connection.WaitForAnswer(Patience);
        });
    }

    TSimAnswer FinishExtended(TSimConnection& connection, const std::string& bytes = "") {
        return WhilePumping([&] {
            connection.Send(bytes);
            // Shutting down the write side is what ends an extended message; the listener answers
            // by closing.
            connection.ShutdownWrite();
            return connection.WaitForClose(Patience);
        });
    }

    std::size_t Buffered(const TSimConnection& connection) const {
        // Connections are found by peer address and port; once one is released its buffer counts
        // as empty.
        const auto entry = Listener.FindConnection(Loopback, connection.LocalPort());
        return entry ? entry->MemBuff.size() : 0;
    }

    // Sends bytes that get no answer and waits until the listener holds them.
    void SendAndWaitUntilBuffered(TSimConnection& connection, const std::string& bytes) {
        const std::size_t before = Buffered(connection);
        connection.Send(bytes);
        // Waits for the exact growth, so it only suits bytes that complete no message: a completed
        // one would empty the buffer and never match.
        ASSERT_TRUE(PumpUntil([&] { return Buffered(connection) == before + bytes.size(); }));
    }

    // The log lines of one category written so far; stops the writer.
    std::string LogOf(std::string_view category) {
        // Resetting the writer first lets its files be read whole.
        Writer.reset();
        std::string text;
        if (!std::filesystem::exists(LogPath()))
            return text;
        for (const auto& entry : std::filesystem::directory_iterator(LogPath())) {
            // Files are matched by their name prefix, so one category may span several files.
            if (entry.path().filename().string().starts_with(category))
                text += ReadFile(entry.path());
        }
        return text;
    }

    static bool Contains(const std::string& log, std::string_view line) {
        return log.find(line) != std::string::npos;
    }

    TTempFolder Root;
    std::optional<TLogWriter> Writer;
    // Declared before Listener, which holds its address, so Debug is built before the listener and
    // destroyed after it.
    TDebugClass Debug{3, "ZuvDebug_"};
    TXMLTCPListener Listener{&Debug};
    std::vector<TReceived> Received;
};

// ---- NewPOS 6

TEST_F(ListenerTest, Newpos6FrameInOneOrMoreSegments) {
    Open(ltNewpos6);
    const std::string frame = StandardFrame();
    const struct {
        const char* name;
        std::vector<std::size_t> splits;
    } cases[] = {{"one segment", {}},
                 {"split in the payload", {40}},
                 {"split in the header", {10}},
                 {"header, then payload in two", {10, 18, 60}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case, so each case must deliver exactly one document of its own.
        Received.clear();
        const auto connection = Connect();
        // Each split position starts another write; "header, then payload in two" gives writes of
        // 10, 8 and 42 bytes and then the rest of the frame.
        const std::vector<std::string> writes = SplitAt(frame, c.splits);
        for (std::size_t i = 0; i < writes.size(); ++i) {
            const TSimAnswer answer = Step(*connection, writes[i]);
            const bool last = i + 1 == writes.size();
            // Every write but the last gets one Ack and leaves the connection open; the last
            // completes the frame, and the listener closes without sending a byte.
            EXPECT_EQ(answer.Bytes, last ? "" : Ack) << "write " << i;
            EXPECT_EQ(answer.Closed, last) << "write " << i;
        }
        ASSERT_EQ(Received.size(), 1u);
        EXPECT_EQ(Received[0].Ip, "127.0.0.1");
        EXPECT_NE(Received[0].Xml().find("Name=\"BB/Big burger\""), std::string::npos);
        // The frame carried ANSI bytes, yet XMLMessage is the UTF-8 text that was framed.
        EXPECT_EQ(Listener.XMLMessage(), BuildNewpos6Standard(SampleOrder()));
    }
    const std::string events = LogOf("tcplistener");
    EXPECT_TRUE(Contains(events, "Connection released\r\n"));
    EXPECT_TRUE(Contains(events, "Newpos6 XMLTCPListener[0] not entire package received yet"));
    // The split at byte 10 leaves less than the 18-byte header in the buffer, and the read is
    // ignored until more arrives.
    EXPECT_TRUE(Contains(events, "Header smaller then 18 characters: 10. IGNORED !!!"));
    EXPECT_TRUE(Contains(events, "XMLTCPListener[0] Client connected. Remote host=127.0.0.1"));
}

TEST_F(ListenerTest, Newpos6PartialFrameExpiresAfterSilence) {
    // A manual clock replaces the listener's time, so the silence between reads is set exactly
    // rather than waited for.
    TManualClock clock(*TryEncodeDateTime({2026, 3, 2, 10, 0, 0, 0}));
    TScopedClock scoped(clock);
    Open(ltNewpos6);
    const std::string frame = StandardFrame();
    const auto connection = Connect();

    EXPECT_EQ(Step(*connection, frame.substr(0, 40)).Bytes, Ack);
    // 2500 ms of silence expires the kept 40 bytes while 2000 ms below does not, so the expiry
    // lies between the two.
    clock.Advance(2500ms);
    // The rest now starts a frame of its own, whose length field is no number.
    const TSimAnswer rest = Step(*connection, frame.substr(40));
    EXPECT_EQ(rest.Bytes, Ack);
    EXPECT_FALSE(rest.Closed);
    EXPECT_TRUE(Received.empty());

    // Within the limit the parts still join.
    EXPECT_EQ(Step(*connection, frame.substr(0, 40)).Bytes, Ack);
    // The same two parts as above, this time 2000 ms apart, join into one delivered frame.
    clock.Advance(2000ms);
    EXPECT_TRUE(Step(*connection, frame.substr(40)).Closed);
    EXPECT_EQ(Received.size(), 1u);
    // The expiry is logged as the buffer being cleared.
    EXPECT_TRUE(Contains(LogOf("tcpxmlerrors"), " > Buffer cleared."));
}

TEST_F(ListenerTest, Newpos6ChecksumErrorThenOversize) {
    Open(ltNewpos6);
    const auto connection = Connect();
    TNewpos6FrameOptions corrupt;
    corrupt.CorruptChecksum = true;
    EXPECT_EQ(Step(*connection, StandardFrame(corrupt)).Bytes, Ack);
    // The frame with the bad checksum is kept whole, as the log line treats it as possibly
    // incomplete.
    EXPECT_EQ(Buffered(*connection), StandardFrame().size());
    // The next segment makes the kept frame oversized: both are dropped.
    EXPECT_EQ(Step(*connection, StandardFrame()).Bytes, Ack);
    // The kept frame plus the new one exceed the length that the kept header announced, so the
    // buffer is emptied.
    EXPECT_EQ(Buffered(*connection), 0u);
    EXPECT_TRUE(Received.empty());
    // A clean frame on the same connection is still delivered.
    EXPECT_TRUE(Step(*connection, StandardFrame()).Closed);
    EXPECT_EQ(Received.size(), 1u);

    const std::string errors = LogOf("tcpxmlerrors");
    EXPECT_TRUE(Contains(errors,
                         "Newpos6 XMLTCPListener[0] Checksum is different than the calculated "
                         "one. Possible not entire package"));
    EXPECT_TRUE(Contains(errors,
                         "Newpos6 XMLTCPListener[0] CRITICAL - buffer bigger than expected xml. "
                         "Force buffer cleaning"));
}

TEST_F(ListenerTest, Newpos6LengthField) {
    Open(ltNewpos6);
    // 26 bytes, so the valid length texts spell 0x1a in either letter case.
    const std::string payload = PayloadOfSize(26);
    // Hex digits in either case deliver. A non-hex digit, a leading space or a 0x prefix make the
    // parse throw. Lengths past MaxMessageSize, such as 0x00400001 = 4194305, are refused with
    // only "<a>" sent. A zero length with no payload is discarded as empty XML.
    const struct {
        const char* lengthText;
        std::string payload;
        bool delivered;
        const char* errorLine;
    } cases[] = {
        {"0000001a", payload, true, nullptr},
        {"0000001A", payload, true, nullptr},
        {"00000G00", payload, false, "EXCEPTION on ProcessSafeBigBufferNewpos6 Message:"},
        {" 000001A", payload, false, "EXCEPTION on ProcessSafeBigBufferNewpos6 Message:"},
        {"0x00001A", payload, false, "EXCEPTION on ProcessSafeBigBufferNewpos6 Message:"},
        {"FFFFFFFF", payload, false, "CRITICAL - buffer bigger than expected xml"},
        {"80000000", payload, false, "CRITICAL - buffer bigger than expected xml"},
        {"00000000", "", false, "DISCARDED XML DUE TO ERRORS: []"},
        {"00400001", "<a>", false, "CRITICAL - buffer bigger than expected xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lengthText);
        Received.clear();
        const auto connection = Connect();
        TNewpos6FrameOptions options;
        options.LengthText = c.lengthText;
        const TSimAnswer answer = Step(*connection, FrameNewpos6(c.payload, options));
        // A delivered frame is answered by the close alone, a refused one by an Ack on an open
        // connection.
        EXPECT_EQ(answer.Closed, c.delivered);
        EXPECT_EQ(answer.Bytes, c.delivered ? "" : Ack);
        EXPECT_EQ(Received.size(), c.delivered ? 1u : 0u);
        // Whatever happened, the peer starts afresh.
        EXPECT_EQ(Buffered(*connection), 0u);
    }
    const std::string errors = LogOf("tcpxmlerrors");
    for (const auto& c : cases) {
        if (c.errorLine) {
            EXPECT_TRUE(Contains(errors, c.errorLine)) << c.errorLine;
        }
    }
    // The parse failure quotes the bad field and ends with the buffer being cleared.
    EXPECT_TRUE(Contains(errors, "'00000G00' is not a valid integer value > Buffer cleared."));
}

TEST_F(ListenerTest, Newpos6TwoFramesInOneSegmentAreBothDropped) {
    Open(ltNewpos6);
    const auto connection = Connect();
    // Two frames in one write are dropped together, answered with one Ack and no close.
    const TSimAnswer answer = Step(*connection, StandardFrame() + StandardFrame());
    EXPECT_EQ(answer.Bytes, Ack);
    EXPECT_FALSE(answer.Closed);
    EXPECT_TRUE(Received.empty());
}

TEST_F(ListenerTest, Newpos6BadXmlIsAnsweredAndTheConnectionStaysOpen) {
    Open(ltNewpos6);
    const auto connection = Connect();
    // Each bad payload is acknowledged like an incomplete read; "<a/><b/>" counts as bad since it
    // holds two roots, and "plain text" has no root at all.
    for (const std::string payload : {"<a>A&B</a>", "<a><b></a>", "<a/><b/>", "plain text"}) {
        SCOPED_TRACE(payload);
        const TSimAnswer answer = Step(*connection, FrameNewpos6(payload));
        EXPECT_EQ(answer.Bytes, Ack);
        EXPECT_FALSE(answer.Closed);
    }
    EXPECT_TRUE(Received.empty());
    // The same connection still takes a message.
    EXPECT_TRUE(Step(*connection, StandardFrame()).Closed);
    // The good frame is delivered and closes the connection, so the bad ones before it left
    // nothing behind.
    EXPECT_EQ(Received.size(), 1u);

    EXPECT_TRUE(Contains(LogOf("tcpxmlerrors"),
                         "Newpos6 XMLTCPListener[0] DISCARDED XML DUE TO ERRORS: [<a>A&B</a>]"));
    EXPECT_TRUE(Contains(LogOf("tcplistener"),
                         "Newpos6 XMLTCPListener[0] XML Message had errors and was discarded"));
}

TEST_F(ListenerTest, Newpos6MessageSizeBound) {
    // A loaded machine may pause between the reads of the 4 MiB frame for longer than the
    // partial frame's expiry: the listener's time stands still here.
    TManualClock clock(*TryEncodeDateTime({2026, 3, 2, 10, 0, 0, 0}));
    // TScopedClock puts the manual clock in place for the listener until the end of the test.
    TScopedClock scoped(clock);
    Open(ltNewpos6);
    // Payload of exactly MaxMessageSize bytes: 4194304, going by the 4194323 = 4194305 + 18 logged
    // below for one byte more.
    const std::string largest = PayloadOfSize(TXMLTCPListener::MaxMessageSize);
    const auto connection = Connect();
    const TSimAnswer answer = WhilePumping([&] {
        connection->Send(FrameNewpos6(largest));
        return connection->WaitForClose(Patience);
    });
    EXPECT_TRUE(answer.Closed);
    // The answer may hold Acks for reads that did not complete the frame, and nothing else.
    EXPECT_EQ(answer.Bytes.find_first_not_of('\x06'), std::string::npos);
    ASSERT_EQ(Received.size(), 1u);
    EXPECT_EQ(Listener.XMLMessage(), largest);

    // One byte more is refused as soon as the header is in.
    const auto refused = Connect();
    // Only the 18-byte header is sent; its length field alone is enough to refuse the frame.
    const std::string header = FrameNewpos6(largest + "x").substr(0, 18);
    EXPECT_EQ(Step(*refused, header).Bytes, Ack);
    EXPECT_EQ(Buffered(*refused), 0u);
    EXPECT_TRUE(Contains(LogOf("tcplistener"), "Buffer: 18 XML+18: 4194323"));
}

TEST_F(ListenerTest, Newpos6PayloadIsReadInTheAnsiCodePage) {
    Open(ltNewpos6);
    const std::string name = "Crème brûlée/Café";
    // The declaration is not believed: the register sends its "ANSI" code page.
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Order Name=\"" + name + "\"/>";
    // "Crème brûlée/Café" has four characters that take two bytes in UTF-8 and one in
    // windows-1252, hence the 4.
    const std::string payload = ConvertFromUtf8(xml, "windows-1252");
    ASSERT_EQ(payload.size() + 4, xml.size());
    const auto connection = Connect();
    EXPECT_TRUE(Step(*connection, FrameNewpos6(payload)).Closed);
    ASSERT_EQ(Received.size(), 1u);
    // The name comes back in UTF-8, and the declaration is not part of the root element's XML.
    EXPECT_EQ(Received[0].Xml(), "<Order Name=\"" + name + "\"/>");
}

TEST_F(ListenerTest, Newpos6SubscriberFailureStillClosesTheConnection) {
    Open(ltNewpos6);
    // Replaces the fixture's collecting handler with one that throws.
    Listener.OnNewXML = [](void*, const TXmlDocument&, const std::string&) {
        throw std::runtime_error("boom");
    };
    const auto connection = Connect();
    const TSimAnswer answer = Step(*connection, StandardFrame());
    EXPECT_TRUE(answer.Closed);
    // The exception is logged and the buffer cleared, but the answer is still the plain close of a
    // delivered frame.
    EXPECT_EQ(answer.Bytes, "");
    EXPECT_TRUE(Contains(LogOf("tcpxmlerrors"),
                         "Newpos6 XMLTCPListener[0] EXCEPTION on ProcessSafeBigBufferNewpos6 "
                         "Message:boom > Buffer cleared."));
}

TEST_F(ListenerTest, PartialFrameIsFreedWhenItsConnectionCloses) {
    Open(ltNewpos6);
    auto connection = Connect();
    EXPECT_EQ(Step(*connection, StandardFrame().substr(0, 30)).Bytes, Ack);
    // Read before the reset below, which ends the connection and its local port.
    const std::uint16_t port = connection->LocalPort();
    ASSERT_NE(Listener.FindConnection(Loopback, port), nullptr);
    connection.reset();
    // The entry goes away when the peer closes, not only when a message is delivered.
    EXPECT_TRUE(PumpUntil([&] { return Listener.FindConnection(Loopback, port) == nullptr; }));
    const std::string events = LogOf("tcplistener");
    EXPECT_TRUE(Contains(events,
                         "XMLTCPListener[0] Client disconnected. Remote host=127.0.0.1 "
                         "port=" +
                             std::to_string(port)));
    // No message was delivered, and no release line is logged for this close.
    EXPECT_FALSE(Contains(events, "Connection released"));
}

TEST_F(ListenerTest, GatesFollowTheDebugMode) {
    // Each debug mode adds lines. Mode 2 adds the connect and listening lines, 3 adds the packet
    // and exit lines, and 7 adds a bulk file with the raw frame. Without a logger none of these
    // are written, though the release line always is.
    const struct {
        std::optional<int> mode;  // empty: no debug logger
        bool connectLine;
        bool packetLine;
        bool bulkFile;
    } cases[] = {{std::nullopt, false, false, false},
                 {2, true, false, false},
                 {3, true, true, false},
                 {7, true, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode.value_or(-1));
        // Each case starts from an empty log folder and a new writer, since LogOf stopped the
        // previous one.
        std::filesystem::remove_all(LogPath());
        Writer.emplace();
        Debug.SetMode(c.mode.value_or(0));
        // The listener may run with no debug logger at all.
        Listener.MyDebug = c.mode ? &Debug : nullptr;
        Open(ltNewpos6);
        const auto connection = Connect();
        EXPECT_TRUE(Step(*connection, StandardFrame()).Closed);

        const std::string events = LogOf("tcplistener");
        EXPECT_TRUE(Contains(events, "Connection released"));
        EXPECT_EQ(Contains(events, "Client connected"), c.connectLine);
        EXPECT_EQ(Contains(events, "Listening for XML messages on port:" +
                                       std::to_string(Listener.ListeningPort())),
                  c.connectLine);
        EXPECT_EQ(Contains(events, "Packet received. Length="), c.packetLine);
        EXPECT_EQ(Contains(events, "XMLTCPListener[0] EXIT. Remote host="), c.packetLine);
        bool bulk = false;
        for (const auto& entry : std::filesystem::directory_iterator(LogPath())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("bulkdata_")) {
                bulk = true;
                // The name holds a two-digit date and time stamp, checked by its length only.
                EXPECT_EQ(name.size(), std::string("bulkdata_yymmdd.hhnnss.txt").size());
                // The bulk file holds the frame exactly as received, header included.
                EXPECT_EQ(ReadFile(entry.path()), StandardFrame());
            }
        }
        EXPECT_EQ(bulk, c.bulkFile);
    }
}

// ---- extended NewPOS 6

TEST_F(ListenerTest, ExtendedMessageIsTheWholeConnection) {
    Open(ltNewpos6Extended);
    // Non-ASCII text passes through unchanged: extended messages are read as UTF-8, not in the
    // ANSI code page.
    const std::string message =
        "<Order Name=\"Crème brûlée\"><Item code=\"" + std::string(500, '1') + "\"/></Order>";
    const auto connection = Connect();
    SendAndWaitUntilBuffered(*connection, message.substr(0, 10));
    SendAndWaitUntilBuffered(*connection, message.substr(10, 100));
    // Reads so far are only buffered; nothing is delivered before the write side closes.
    EXPECT_TRUE(Received.empty());
    EXPECT_TRUE(FinishExtended(*connection, message.substr(110)).Closed);
    ASSERT_EQ(Received.size(), 1u);
    EXPECT_EQ(Received[0].Xml(), message);
    EXPECT_EQ(Received[0].Ip, "127.0.0.1");
    EXPECT_EQ(Listener.XMLMessage(), message);

    // Nothing sent, nothing raised; bad text is discarded.
    EXPECT_TRUE(FinishExtended(*Connect()).Closed);
    EXPECT_TRUE(FinishExtended(*Connect(), "<a>A&B</a>").Closed);
    EXPECT_EQ(Received.size(), 1u);
    EXPECT_TRUE(Contains(LogOf("tcpxmlerrors"),
                         "Newpos6Ext XMLTCPListener[0] DISCARDED XML DUE TO ERRORS: [<a>A&B</a>]"));
}

// The socket hands a large message over in several reads; the tail that is still unread when the
// peer closes is read before the close is handled.
TEST_F(ListenerTest, ALargeExtendedMessageIsTakenWholeAcrossItsReads) {
    Open(ltNewpos6Extended);
    // Three reads' worth of bytes, so the socket needs several reads and the last may still be
    // unread when the close arrives.
    const std::string message = PayloadOfSize(3 * TXMLTCPListener::ReadChunkSize);
    const auto connection = Connect();
    EXPECT_TRUE(FinishExtended(*connection, message).Closed);
    ASSERT_EQ(Received.size(), 1u);
    EXPECT_EQ(Listener.XMLMessage(), message);
}

TEST_F(ListenerTest, ExtendedBytesThatAreNoUtf8AreReplacedAndTheOrderShown) {
    Open(ltNewpos6Extended);
    EXPECT_TRUE(FinishExtended(*Connect(), "<Order Name=\"Caf\xE9 au lait\"/>").Closed);
    ASSERT_EQ(Received.size(), 1u);
    // The byte 0xE9 alone is no valid UTF-8 and becomes U+FFFD, in the document as in XMLMessage.
    EXPECT_EQ(Received[0].Xml(), "<Order Name=\"Caf\uFFFD au lait\"/>");
    EXPECT_EQ(Listener.XMLMessage(), "<Order Name=\"Caf\uFFFD au lait\"/>");

    // The discard line holds UTF-8 only.
    EXPECT_TRUE(FinishExtended(*Connect(), "<a>\xE9&</a>").Closed);
    EXPECT_TRUE(Contains(LogOf("tcpxmlerrors"),
                         "Newpos6Ext XMLTCPListener[0] DISCARDED XML DUE TO ERRORS: "
                         "[<a>\uFFFD&</a>]\r\n"));
}

TEST_F(ListenerTest, OverlappingExtendedConnectionsAreKeptApart) {
    Open(ltNewpos6Extended);
    const std::string first = "<Order register=\"1\"><Item code=\"11\"/></Order>";
    const std::string second = "<Order register=\"2\"><Item code=\"22\"/></Order>";
    const auto a = Connect();
    const auto b = Connect();
    // The two connections' pieces interleave; each is buffered under its own peer and delivered in
    // the order the connections finish.
    SendAndWaitUntilBuffered(*a, first.substr(0, 15));
    SendAndWaitUntilBuffered(*b, second.substr(0, 20));
    SendAndWaitUntilBuffered(*a, first.substr(15, 10));
    EXPECT_TRUE(FinishExtended(*a, first.substr(25)).Closed);
    EXPECT_TRUE(FinishExtended(*b, second.substr(20)).Closed);
    ASSERT_EQ(Received.size(), 2u);
    EXPECT_EQ(Received[0].Xml(), first);
    EXPECT_EQ(Received[1].Xml(), second);
}

TEST_F(ListenerTest, ExtendedConnectionPastTheBoundIsDropped) {
    Open(ltNewpos6Extended);
    const auto connection = Connect();
    const TSimAnswer answer = WhilePumping([&] {
        // One byte past MaxMessageSize: the connection is closed and the text is only logged.
        connection->Send(PayloadOfSize(TXMLTCPListener::MaxMessageSize + 1));
        return connection->WaitForClose(Patience);
    });
    EXPECT_TRUE(answer.Closed);
    EXPECT_TRUE(Received.empty());
    EXPECT_TRUE(Contains(LogOf("tcplistener"),
                         "Newpos6Ext XMLTCPListener[0] XML Message had errors and was discarded"));
    const std::string message = PayloadOfSize(TXMLTCPListener::MaxMessageSize + 1);
    // The discard line shows the first DiscardedLogLimit bytes, an ellipsis and the full size of
    // 4194305 bytes.
    EXPECT_TRUE(Contains(LogOf("tcpxmlerrors"),
                         "Newpos6Ext XMLTCPListener[0] DISCARDED XML DUE TO ERRORS: [" +
                             message.substr(0, TXMLTCPListener::DiscardedLogLimit) +
                             "\u2026 (4194305 bytes)]\r\n"));
}

// Blocks this large have pages of their own, which the kernel clears as each is first written.
// A refused message at the size limit used to take them for about three times its size on the
// GUI thread: its buffer copied on at each doubling, then its text copied out of the buffer.
// Now the buffer takes room for the limit at once and the text is the buffer itself.
TEST_F(ListenerTest, AMessageAtTheLimitFaultsInFreshPagesForItselfOnce) {
    LimitHeapRetention();
    // The NewPOS 6 frame must not expire between its reads on a loaded machine.
    TManualClock clock(*TryEncodeDateTime({2026, 3, 2, 10, 0, 0, 0}));
    TScopedClock scoped(clock);
    constexpr std::size_t limit = TXMLTCPListener::MaxMessageSize;
    // Each message is cut short inside an attribute or its root, so none completes and each is
    // refused whole at its size. The NewPOS 6 payload and the generic text sit at the limit, and
    // the extended text one byte past it.
    const struct {
        EnumListenerType framing;
        std::string bytes;
        std::size_t messageSize;
    } cases[] = {
        {ltNewpos6, FrameNewpos6(UnclosedAttributeMessage(limit)), limit},
        {ltGenericXML, UnclosedRootMessage(limit), limit},
        {ltNewpos6Extended, UnclosedAttributeMessage(limit + 1), limit + 1},
    };
    constexpr std::size_t chunk = TXMLTCPListener::ReadChunkSize;
    // No socket here: a fresh listener per case is fed a made-up peer's bytes in ReadChunkSize
    // pieces, then the end of its stream.
    const TXMLTCPListener::TPeer peer{Loopback, 40000};
    for (const auto& c : cases) {
        TXMLTCPListener listener(&Debug);
        listener.OpenListener(0, c.framing);
        // Minor faults count the pages that this thread touches for the first time.
        const long before = MinorFaultsOfThisThread();
        for (std::size_t at = 0; at < c.bytes.size(); at += chunk)
            listener.Receive(peer, std::string_view(c.bytes).substr(at, chunk));
        listener.ReceiveEnd(peer);
        const long faults = MinorFaultsOfThisThread() - before;
        EXPECT_EQ(listener.XMLMessage().size(), c.messageSize) << c.framing;
        const long messagePages = static_cast<long>(c.messageSize / sysconf(_SC_PAGESIZE));
        // With 4096-byte pages, 4194304 bytes are 1024 pages, so fewer than 1536 faults may occur,
        // well under three copies of the message.
        EXPECT_LT(faults, messagePages * 3 / 2) << c.framing;
    }
}

// After hours of orders the GUI thread's heap has free blocks between blocks still in use. A
// large message must fit its reads and its buffer into those: a block that none of them can
// serve grows the heap, which keeps what it took. Reads of a mebibyte, or a buffer doubled up to
// one, need free blocks that large.
TEST_F(ListenerTest, ALargeMessageTakesNoBlockOfTheHeapLargerThanItsFreeOnes) {
    LimitHeapRetention();
    Open(ltNewpos6Extended);
    const std::string message = PayloadOfSize(TXMLTCPListener::MaxMessageSize + 1);
    // Every other block freed: each free one stays apart from the next.
    constexpr std::size_t freeBlockSize = 256 * 1024;
    // 64 blocks of 256 KiB with the even ones freed leave 32 holes of 256 KiB, each between two
    // blocks still held.
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i < 64; ++i)
        blocks.push_back(std::make_unique_for_overwrite<char[]>(freeBlockSize));
    for (std::size_t i = 0; i < blocks.size(); i += 2)
        blocks[i].reset();
    const std::size_t before = MainHeapPeakBytes();
    const auto connection = Connect();
    EXPECT_TRUE(FinishExtended(*connection, message).Closed);
    EXPECT_EQ(Listener.XMLMessage().size(), message.size());
    // The heap's peak must grow by less than one hole, so the message's reads and buffer have to
    // fit into the freed blocks.
    EXPECT_LT(MainHeapPeakBytes() - before, freeBlockSize);
}

// The heaps give their free pages back every few seconds. A large order's tree, tens of
// thousands of small blocks, must not fault its megabytes in again on the GUI thread each time:
// after a return the message faults in about as many pages as its text takes, a few times over.
TEST_F(ListenerTest, ALargeGenericMessageAfterAHeapReturnFaultsNoTreeInAgain) {
    LimitHeapRetention();
    constexpr std::size_t items = 5000;
    const std::string message = GenericOrderOfItems(items);
    TXMLTCPListener listener(&Debug);
    listener.OpenListener(0, ltGenericXML);
    std::size_t lines = 0;
    listener.OnNewXML = [&](void*, const TXmlDocument& document, const std::string&) {
        // Counts the order's lines in the tree that was raised, so every one of the 5000 must have
        // been built.
        lines = document.DocumentElement().SelectNodes("//Item").Length();
    };
    const TXMLTCPListener::TPeer peer{Loopback, 40000};
    const auto receive = [&] {
        lines = 0;
        constexpr std::size_t chunk = TXMLTCPListener::ReadChunkSize;
        for (std::size_t at = 0; at < message.size(); at += chunk)
            listener.Receive(peer, std::string_view(message).substr(at, chunk));
        listener.ReceiveEnd(peer);
    };
    // The first receive warms everything up. Only the second, after malloc_trim has given free
    // heap memory back to the system, is measured.
    receive();
    ASSERT_EQ(lines, items);
    malloc_trim(0);
    const long before = MinorFaultsOfThisThread();
    receive();
    const long faults = MinorFaultsOfThisThread() - before;
    EXPECT_EQ(lines, items);
    const long messagePages = static_cast<long>(message.size() / sysconf(_SC_PAGESIZE));
    // The allowed faults scale with the text's pages, five times over, not with the tree's
    // thousands of blocks.
    EXPECT_LT(faults, messagePages * 5) << messagePages << " pages of text";
}

// ---- single-read framings

TEST_F(ListenerTest, GenericMessageSplitAcrossReadsIsJoined) {
    Open(ltGenericXML);
    // The '>' inside the attribute value must not end the message; it comes back escaped as &gt;.
    const std::string message = "<?xml version=\"1.0\"?><Order><Item a=\"x>y\"/></Order>";
    const auto connection = Connect();
    SendAndWaitUntilBuffered(*connection, message.substr(0, 30));
    EXPECT_TRUE(Received.empty());
    // The trailing CR LF after the root is taken with the message, which leaves the buffer empty.
    connection->Send(message.substr(30) + "\r\n");
    ASSERT_TRUE(PumpUntil([&] { return Received.size() == 1; }));
    EXPECT_EQ(Received[0].Xml(), "<Order><Item a=\"x&gt;y\"/></Order>");
    EXPECT_EQ(Buffered(*connection), 0u);
}

// A large order arrives in many reads: scanning the whole buffer again at each would look at
// its bytes about half as many times as it has reads, megabytes on the GUI thread at the last.
TEST_F(ListenerTest, ALargeGenericMessageIsScannedOnceAcrossItsReads) {
    const std::string message = GenericOrderOfItems(45000);
    // Between three quarters of MaxMessageSize and the limit itself, so it takes many reads but is
    // not refused.
    ASSERT_GT(message.size(), TXMLTCPListener::MaxMessageSize * 3 / 4);
    ASSERT_LE(message.size(), TXMLTCPListener::MaxMessageSize);
    const TXmlScan whole = ScanXmlDocument(message);
    ASSERT_EQ(whole.State, TXmlScanState::Complete);

    Open(ltGenericXML);
    const TXMLTCPListener::TPeer peer{Loopback, 40000};
    constexpr std::size_t chunk = TXMLTCPListener::ReadChunkSize;
    // ReceiveEnd waits until the checks, so the connection entry and its scan count are still
    // there.
    for (std::size_t at = 0; at < message.size(); at += chunk)
        Listener.Receive(peer, std::string_view(message).substr(at, chunk));
    ASSERT_EQ(Received.size(), 1u);
    EXPECT_EQ(Listener.XMLMessage().size(), whole.Length);
    const auto connection = Listener.FindConnection(peer.Ip, peer.Port);
    ASSERT_NE(connection, nullptr);
    // One chunk of slack: each byte is scanned about once, and the buffer is not scanned again
    // from its start at each read.
    EXPECT_LE(connection->ScannedBytes(), message.size() + chunk);
    Listener.ReceiveEnd(peer);
}

TEST_F(ListenerTest, TwoGenericMessagesInOneReadAreHandledInOrder) {
    Open(ltGenericXML);
    const auto connection = Connect();
    // The NUL, the comment and the line end after the first root are taken with it; the
    // declaration starts the second message.
    connection->Send("<One/>" + std::string(1, '\0') +
                     "<!-- end -->\n<?xml version=\"1.0\"?><Two/>");
    ASSERT_TRUE(PumpUntil([&] { return Received.size() == 2; }));
    EXPECT_EQ(Received[0].Xml(), "<One/>");
    EXPECT_EQ(Received[1].Xml(), "<Two/>");
}

TEST_F(ListenerTest, SingleReadMessagesAreReadInTheAnsiCodePage) {
    Open(ltExternalCommand);
    const auto connection = Connect();
    // The é arrives as one windows-1252 byte and is raised in UTF-8.
    connection->Send(ConvertFromUtf8("<Command Text=\"Café\"/>", "windows-1252"));
    ASSERT_TRUE(PumpUntil([&] { return Received.size() == 1; }));
    EXPECT_EQ(Received[0].Xml(), "<Command Text=\"Café\"/>");
}

TEST_F(ListenerTest, MalformedSingleReadIsDiscardedAtOnce) {
    // The external-command discard line shows the text without brackets and ends the line right
    // after it, unlike the other framings.
    const struct {
        EnumListenerType type;
        const char* message;
        const char* discarded;
    } cases[] = {
        {ltGenericXML, "<a>A&B</a>",
         "Generic XMLTCPListener[0] DISCARDED XML DUE TO ERRORS: [<a>A&B</a>]"},
        {ltMicros, "<b>A&B</b>",
         "Micros XMLTCPListener[0] DISCARDED XML DUE TO ERRORS: [<b>A&B</b>]"},
        {ltExternalCommand, "<c>A&B</c>",
         "ExternalCommand XMLTCPListener[0] DISCARDED XML DUE TO ERRORS: <c>A&B</c>\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // The same listener is reopened with each framing in turn.
        Open(c.type);
        const auto connection = Connect();
        connection->Send(c.message);
        // Malformed at once: nothing stays behind to wait for the silence timer.
        ASSERT_TRUE(PumpUntil([&] { return Listener.XMLMessage() == c.message; }));
        // Discarded text is still stored as XMLMessage, which the wait above looks for; the buffer
        // empties without waiting for silence.
        EXPECT_EQ(Buffered(*connection), 0u);
    }
    EXPECT_TRUE(Received.empty());
    const std::string errors = LogOf("tcpxmlerrors");
    for (const auto& c : cases)
        EXPECT_TRUE(Contains(errors, c.discarded)) << c.discarded;
}

TEST_F(ListenerTest, ControlBytesOfADiscardedMessageShowAsQuestionMarks) {
    Open(ltGenericXML);
    const auto connection = Connect();
    // CR, LF and NUL between "<a>" and the text each show as one '?' in the log line.
    connection->Send(std::string("<a>\r\n") + '\0' + "A&B</a>");
    ASSERT_TRUE(PumpUntil([&] { return Listener.XMLMessage().find("A&B") != std::string::npos; }));
    const std::string errors = LogOf("tcpxmlerrors");
    EXPECT_TRUE(
        Contains(errors, "Generic XMLTCPListener[0] DISCARDED XML DUE TO ERRORS: [<a>???A&B</a>]"))
        << errors;
    // No log line may be split or carry raw control bytes.
    EXPECT_EQ(pelk_test::LinesWithControlCharacters(pelk_test::SplitLogLines(errors)),
              std::vector<std::string>{});
}

TEST_F(ListenerTest, GenericLeftoverIsHandledAtDisconnectAndAfterSilence) {
    Open(ltGenericXML);
    const auto closing = Connect();
    SendAndWaitUntilBuffered(*closing, "<Order><Item/>");
    // Closing the write side ends the connection: its leftover is discarded and the entry removed.
    EXPECT_TRUE(FinishExtended(*closing).Closed);
    EXPECT_EQ(Listener.FindConnection(Loopback, closing->LocalPort()), nullptr);

    // The only test that waits in real time: the silence timer of the connection.
    const auto silent = Connect();
    const auto start = steady_clock::now();
    SendAndWaitUntilBuffered(*silent, "<Order><Item/>  ");
    ASSERT_TRUE(PumpUntil([&] { return Buffered(*silent) == 0; }));
    // The leftover is discarded only once SilenceLimit has passed since it was sent.
    EXPECT_GE(steady_clock::now() - start, TXMLTCPListener::SilenceLimit);
    EXPECT_TRUE(Received.empty());

    const std::string errors = LogOf("tcpxmlerrors");
    const std::string discarded =
        "Generic XMLTCPListener[0] DISCARDED XML DUE TO ERRORS: [<Order><Item/>";
    const auto first = errors.find(discarded);
    ASSERT_NE(first, std::string::npos);
    // Both leftovers are discarded with lines that start alike, hence the second search.
    EXPECT_NE(errors.find(discarded, first + 1), std::string::npos);
    EXPECT_TRUE(Contains(LogOf("tcplistener"),
                         "Generic XMLTCPListener[0] XML Message had errors and was discarded"));
}

TEST_F(ListenerTest, GenericLeftoverPastTheBoundIsHandledAtOnce) {
    Open(ltGenericXML);
    const auto connection = Connect();
    // One byte past the bound, so that only the last read can cross it.
    const std::string unfinished =
        "<Order>" + std::string(TXMLTCPListener::MaxMessageSize - 6, 'x');
    // "<Order>" plus MaxMessageSize - 6 'x' makes MaxMessageSize + 1 bytes, discarded as soon as
    // they cross the bound rather than at silence or close.
    WhilePumping([&] { connection->Send(unfinished); });
    ASSERT_TRUE(PumpUntil([&] { return Listener.XMLMessage() == unfinished; }));
    EXPECT_EQ(Buffered(*connection), 0u);
    // The connection goes on with the next message.
    connection->Send("<Next/>");
    ASSERT_TRUE(PumpUntil([&] { return Received.size() == 1; }));
    EXPECT_EQ(Received[0].Xml(), "<Next/>");
    EXPECT_TRUE(Contains(LogOf("tcpxmlerrors"),
                         "Generic XMLTCPListener[0] DISCARDED XML DUE TO ERRORS: [<Order>xxx"));
}

TEST(DiscardedMessageTextTest, LongTextsAreCutAtACharacterAndGiveTheirLength) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"<a>", "<a>"},
        {"abcd", "abcd"},
        {"abcde", "abcd\u2026 (5 bytes)"},
        // "é" takes the bytes 3 and 4: it is left out whole.
        {"abc\u00E9", "abc\u2026 (5 bytes)"},
        {"ab\u00E9x", "ab\u00E9\u2026 (5 bytes)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DiscardedMessageText(c.text, 4), c.shown) << c.text;
}

// ---- the server

TEST_F(ListenerTest, CloseListenerClosesTheConnections) {
    Open(ltNewpos6);
    const std::uint16_t port = Listener.ListeningPort();
    const auto connection = Connect();
    EXPECT_EQ(Step(*connection, StandardFrame().substr(0, 30)).Bytes, Ack);
    // Closing the listener also drops its connections and their buffers.
    Listener.CloseListener();
    EXPECT_FALSE(Listener.IsListening());
    EXPECT_EQ(Listener.FindConnection(Loopback, connection->LocalPort()), nullptr);
    EXPECT_TRUE(WhilePumping([&] { return connection->WaitForClose(Patience); }).Closed);
    // New connections to the old port now fail within one second.
    EXPECT_THROW(TSimConnection(Loopback, port, 1000ms), std::system_error);
    EXPECT_TRUE(
        Contains(LogOf("tcplistener"), "XMLTCPListener[0] Closing listener on request\r\n"));

    // Opening again listens again.
    Open(ltNewpos6);
    EXPECT_TRUE(Step(*Connect(), StandardFrame()).Closed);
}

TEST_F(ListenerTest, AResetIsAClientErrorAndACloseIsNot) {
    Open(ltGenericXML);
    const auto closed = Connect();
    // An orderly close of the write side, to compare with the reset below.
    EXPECT_TRUE(FinishExtended(*closed).Closed);
    const auto resetting = Connect();
    const std::uint16_t resetPort = resetting->LocalPort();
    SendAndWaitUntilBuffered(*resetting, "<Order>");
    // A reset is logged as "Client error: Type=4", the kind SocketErrorKind gives
    // RemoteHostClosedError, together with that error's number.
    resetting->Reset();
    ASSERT_TRUE(PumpUntil([&] { return Listener.FindConnection(Loopback, resetPort) == nullptr; }));

    Open(ltNewpos6Extended);
    const auto extended = Connect();
    const std::uint16_t extendedPort = extended->LocalPort();
    // An extended connection that is reset still gives its buffered text as the message.
    SendAndWaitUntilBuffered(*extended, "<Order/");
    extended->Reset();
    ASSERT_TRUE(PumpUntil([&] { return Listener.XMLMessage() == "<Order/"; }));
    EXPECT_EQ(Listener.FindConnection(Loopback, extendedPort), nullptr);

    const std::string log = LogOf("tcplistener");
    EXPECT_TRUE(Contains(log, "XMLTCPListener[0] Client error: Type=4 Remote host=127.0.0.1 port=" +
                                  std::to_string(resetPort) + "\r\n"))
        << log;
    // The orderly close logs no client error.
    EXPECT_EQ(log.find("Client error: Type=4 Remote host=127.0.0.1 port=" +
                       std::to_string(closed->LocalPort())),
              std::string::npos);
    EXPECT_TRUE(Contains(
        log, "] Error :" + std::to_string(QAbstractSocket::RemoteHostClosedError) + "\r\n"))
        << log;
}

TEST_F(ListenerTest, ConnectionsBeyondTheLimitAreClosedAtOnce) {
    Open(ltGenericXML);
    std::vector<std::unique_ptr<TSimConnection>> connections;
    // The server takes connections while the events are pumped.
    for (std::size_t i = 0; i < TXMLTCPListener::MaxConnections; ++i)
        connections.push_back(WhilePumping([&] { return Connect(); }));
    // Connections are accepted only while events are pumped, so each connect pumps. One past
    // MaxConnections is closed by the listener at once.
    const auto refused = WhilePumping([&] { return Connect(); });
    EXPECT_TRUE(WhilePumping([&] { return refused->WaitForClose(Patience); }).Closed);

    // The others, silent until now, are still served.
    for (std::size_t i = 0; i < connections.size(); ++i)
        connections[i]->Send("<Order n=\"" + std::to_string(i) + "\"/>");
    ASSERT_TRUE(PumpUntil([&] { return Received.size() == connections.size(); }));

    // Once some have gone, new ones are taken again.
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_TRUE(FinishExtended(*connections[i]).Closed);
    // Two connections ended by closing their write sides, and the freed places take a new one.
    connections.erase(connections.begin(), connections.begin() + 2);
    const auto later = WhilePumping([&] { return Connect(); });
    later->Send("<Later/>");
    ASSERT_TRUE(PumpUntil([&] { return Received.size() == TXMLTCPListener::MaxConnections + 1; }));
    EXPECT_EQ(Received.back().Xml(), "<Later/>");

    const std::string log = LogOf("tcplistener");
    const std::string line = "] Connection refused: too many connections from 127.0.0.1\r\n";
    const auto first = log.find(line);
    EXPECT_NE(first, std::string::npos) << log;
    // The refusal line is written once, for the one refused connection.
    EXPECT_EQ(log.find(line, first + 1), std::string::npos);
}

TEST_F(ListenerTest, OpeningOnAPortInUseIsLogged) {
    Open(ltNewpos6);
    // A second listener with no debug logger and the ID 7, which the log shows in its brackets.
    TXMLTCPListener second(nullptr);
    second.SetListenerID(7);
    second.OpenListener(Listener.ListeningPort(), ltNewpos6);
    EXPECT_FALSE(second.IsListening());
    EXPECT_TRUE(Contains(LogOf("tcplistener"),
                         "XMLTCPListener[7] Exception opening listener on port=" +
                             std::to_string(Listener.ListeningPort()) + " with message: "));
}

TEST_F(ListenerTest, PosSimulatorDrivesTheListener) {
    Open(ltNewpos6);
    const std::string order = R"({"register": 4, "items": [{"code": 1001, "name": "Thé"}]})";
    // Framed the same way as the simulator is expected to frame this order, so that the size of
    // its second write can be checked.
    const std::size_t frameSize =
        FrameNewpos6(Utf8ToAnsi(BuildNewpos6Standard(ParseSimOrder(nlohmann::json::parse(order)))))
            .size();
    QProcess simulator;
    // "--split 20" makes the simulator write the first 20 bytes and then the rest, as its output
    // below reports.
    simulator.start(PELK_BINARY_DIR "/tools/pos_sim/pos_sim",
                    {"--port", QString::number(Listener.ListeningPort()), "--order",
                     QString::fromStdString(Root.WriteFile("order.json", order)), "--split", "20",
                     "--wait", "10000"});
    ASSERT_TRUE(PumpUntil([&] { return simulator.state() == QProcess::NotRunning; }));
    EXPECT_EQ(simulator.exitCode(), 0) << simulator.readAllStandardError().toStdString();
    EXPECT_EQ(simulator.readAllStandardOutput().toStdString(),
              "write 1: 20 bytes\n  answer: 06\nwrite 2: " + std::to_string(frameSize - 20) +
                  " bytes\n  closed by the display\n");
    ASSERT_EQ(Received.size(), 1u);
    EXPECT_NE(Received[0].Xml().find("Name=\"Thé\""), std::string::npos);
}

TEST(ListenerAddressTest, PeerAddressesInDottedDecimal) {
    // An IPv4-mapped IPv6 address is shown in dotted IPv4 form; other IPv6 addresses and an empty
    // address pass through as they are.
    const struct {
        const char* address;
        const char* text;
    } cases[] = {{"::ffff:10.0.0.7", "10.0.0.7"},
                 {"10.0.0.7", "10.0.0.7"},
                 {"::1", "::1"},
                 {"fe80::1", "fe80::1"},
                 {"", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(PeerAddressText(QHostAddress(QString(c.address))), c.text);
    }
}

TEST(ListenerAddressTest, SocketErrorKinds) {
    // Several Qt errors share one kind, such as a network error and a timeout both being 2; a
    // remote close is 4, the type that the reset test finds in the log.
    const struct {
        QAbstractSocket::SocketError error;
        int kind;
    } cases[] = {
        {QAbstractSocket::UnknownSocketError, 0},    {QAbstractSocket::SocketResourceError, 0},
        {QAbstractSocket::DatagramTooLargeError, 1}, {QAbstractSocket::NetworkError, 2},
        {QAbstractSocket::SocketTimeoutError, 2},    {QAbstractSocket::ConnectionRefusedError, 3},
        {QAbstractSocket::RemoteHostClosedError, 4}, {QAbstractSocket::HostNotFoundError, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(SocketErrorKind(c.error), c.kind);
    }
}

}  // namespace

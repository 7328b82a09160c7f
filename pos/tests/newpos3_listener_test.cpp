/*
 * Exercises a listener that hosts a resource and a command and is reached through the global
 * NpreMsgHandler, using either the real messaging library or deliberately broken bindings. The
 * handler finds the first matching listener, answers with a fixed response record and queues the
 * payload. Queued payloads are handed on later by Drain or by the listener's timer. The fixture
 * roots the program folder in a temporary directory, collects each forwarded payload with its
 * listener's index, and reads the callback log back from the Debug folder. FailAllocation reaches
 * into the already loaded library to make a chosen allocation fail, and the fixture's destructor
 * switches that off again.
 */
#include "newpos3_listener.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "debug_class.h"
#include "event_pump.h"
#include "log_file.h"
#include "log_lines.h"
#include "newpos3_test_support.h"
#include "paths.h"
#include "temp_folder.h"

namespace {

using namespace std::chrono;
using pelk_test::RealNpreBinding;
using pelk_test::TNpreTestMessage;
using pelk_test::TTempFolder;

// The response test compares this text plus a zero byte with the 182 payload bytes of the answer,
// whose length field reads 181.
constexpr const char* ExpectedResponse =
    "<RESPONSE><PARAMETER name=\"command\" value=\"1\"/><PARAMETER name=\"type\" "
    "value=\"cash\"/><PARAMETER name=\"date\" value=\"20040526\"/><PARAMETER name=\"posId\" "
    "value=\"POS00000004\"/></RESPONSE>";

// One logger for the whole program: the callback logger is program-wide and outlives tests.
TDebugClass& CallbackLogger() {
    // A function-local static is built on first use and lives until program exit, so listeners
    // from any test can keep its address.
    static TDebugClass logger(2, "npre3");
    return logger;
}

// The layer's switch for a failing allocation.
void FailAllocation(std::int32_t nth) {
    // RTLD_NOLOAD only returns a handle if the library is already loaded, so a listener on the
    // real binding must have loaded it first; the dlclose below undoes the reference this call
    // adds.
    void* library = dlopen(NPRE_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    const auto fail =
        reinterpret_cast<void (*)(std::int32_t)>(dlsym(library, "npreMemoryFailAllocation"));
    ASSERT_NE(fail, nullptr);
    // In these tests 1 fails the record block and 2 the text block, while 0 turns the failures
    // off.
    fail(nth);
    dlclose(library);
}

class NewPos3ListenerTest : public testing::Test {
  protected:
    // The program folder is set before the writer is created, so the Debug folder that LogLines
    // reads lies under the temporary root.
    NewPos3ListenerTest() {
        SetProgramFolder(Root.Folder());
        Writer.emplace();
    }
    // Resets the failure switch so that a test which armed it leaves later tests allocating
    // normally.
    ~NewPos3ListenerTest() override { FailAllocation(0); }

    // A listener on the real layer with a resource and a command, its payloads collected.
    TListener& AddListener(const std::string& resource, std::int32_t command) {
        // unique_ptr keeps each listener at a fixed address while the vector grows.
        auto& listener = *Listeners.emplace_back(std::make_unique<TListener>(RealNpreBinding()));
        listener.SetResourceHosted(resource);
        listener.SetCommand(command);
        listener.SetMyDebugClass(&CallbackLogger());
        // The index is captured by value, so each Received entry names its listener by position,
        // for example 1 for the second one added.
        const std::size_t index = Listeners.size() - 1;
        listener.SetOnForwardNewData([this, index](void*, const std::string& payload) {
            Received.emplace_back(index, payload);
        });
        return listener;
    }

    void DrainAll() {
        for (const auto& listener : Listeners)
            listener->Drain();
    }

    // The callback logger's lines so far; the log writer starts anew.
    std::vector<std::string> LogLines() {
        // The writer is dropped before the files are read and created again afterwards.
        Writer.reset();
        std::vector<std::string> lines;
        const std::filesystem::path folder = Root.Path() / "Debug";
        if (std::filesystem::exists(folder)) {
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                const auto texts = pelk_test::LogLineTexts(entry.path());
                lines.insert(lines.end(), texts.begin(), texts.end());
            }
            // Removing the folder makes the next call return only lines written after this one.
            std::filesystem::remove_all(folder);
        }
        Writer.emplace();
        return lines;
    }

    static bool Contains(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    TTempFolder Root;
    std::optional<TLogWriter> Writer;
    std::vector<std::unique_ptr<TListener>> Listeners;
    std::vector<std::pair<std::size_t, std::string>> Received;
};

TEST_F(NewPos3ListenerTest, OpenReportsEachStepsFailure) {
    TNpreBinding missing(Root / "libnpre.so");
    TNpreBinding incomplete(NPRE_INCOMPLETE_LIBRARY);
    // A bare file name fails the same way as a missing file.
    TNpreBinding relative("libnpre.so");
    struct TCase {
        const char* Name;
        TNpreBinding* Binding;
        std::int32_t Command;
        const char* Resource;
        const char* Group;
        std::int32_t Port;
        std::int32_t Code;
        const char* Message;
    };
    const TCase cases[] = {
        {"command -1", &RealNpreBinding(), -1, "POS1", "231.0.0.233", 6666, 1, "Invalid command"},
        {"empty resource", &RealNpreBinding(), 6, "", "231.0.0.233", 6666, 2,
         "Resource name is empty"},
        {"no library", &missing, 6, "POS1", "231.0.0.233", 6666, 3, "DLL library not loaded"},
        {"a bare library name", &relative, 6, "POS1", "231.0.0.233", 6666, 3,
         "DLL library not loaded"},
        {"incomplete library", &incomplete, 6, "POS1", "231.0.0.233", 6666, 3,
         "DLL library not loaded"},
        {"no multicast group", &RealNpreBinding(), 6, "POS1", "10.0.0.1", 6666, EINVAL,
         "Failed to open multicast mesagging"},
        {"a port out of range", &RealNpreBinding(), 6, "POS1", "231.0.0.233", 65536, EINVAL,
         "Failed to open multicast mesagging"},
    };
    // A fresh listener for each case keeps one failure from affecting the next.
    for (const TCase& c : cases) {
        TListener listener(*c.Binding);
        listener.SetCommand(c.Command);
        listener.SetResourceHosted(c.Resource);
        listener.SetMultiCastAddr(c.Group);
        listener.SetMultiCastPort(c.Port);
        listener.SetEnabled(true);
        // SetEnabled(true) is the step that opens; each failure leaves Enabled() false with its
        // code and message set.
        EXPECT_FALSE(listener.Enabled()) << c.Name;
        EXPECT_EQ(listener.LastErrorCode, c.Code) << c.Name;
        EXPECT_EQ(listener.LastErrorMessage, c.Message) << c.Name;
    }
    // The incomplete library binds the memory functions but not the messaging ones, and the
    // missing one binds neither.
    EXPECT_TRUE(RealNpreBinding().MemoryBound());
    EXPECT_TRUE(RealNpreBinding().MessagingBound());
    EXPECT_TRUE(incomplete.MemoryBound());
    EXPECT_FALSE(incomplete.MessagingBound());
    EXPECT_FALSE(missing.MemoryBound() || missing.MessagingBound());
}

TEST_F(NewPos3ListenerTest, TheFirstListenerWithTheMessagesResourceAndCommandIsTheTarget) {
    struct TCase {
        const char* Name;
        std::vector<std::pair<std::string, std::int32_t>> Listeners;
        std::u16string Resource;
        std::uint16_t Command;
        int Target;  // -1: none
    };
    // The name field holds eight UTF-16 units (16 bytes), so a nine-letter name can never be
    // matched. 65542 is 6 modulo 65536, so its case shows that the command is not truncated to 16
    // bits.
    const TCase cases[] = {
        {"a resource of eight characters", {{"ABCDEFGH", 6}}, u"ABCDEFGH", 6, 0},
        {"a resource of nine characters never matches", {{"ABCDEFGHI", 6}}, u"ABCDEFGH", 6, -1},
        {"the first of two with one resource and command",
         {{"POS1", 6}, {"POS1", 6}},
         u"POS1",
         6,
         0},
        {"the command decides", {{"POS1", 5}, {"POS1", 6}}, u"POS1", 6, 1},
        {"a command above 65535 never matches", {{"POS1", 65542}}, u"POS1", 6, -1},
        {"names compare with their letter case", {{"pos1", 6}}, u"POS1", 6, -1},
        {"a longer listener name", {{"POS12", 6}}, u"POS1", 6, -1},
    };
    for (const TCase& c : cases) {
        Listeners.clear();
        Received.clear();
        for (const auto& [resource, command] : c.Listeners)
            AddListener(resource, command);
        TNpreTestMessage message(c.Resource, c.Command, "order");
        // A response comes back only when some listener matched, and it is the first listener
        // added that receives the payload.
        const NpreMsgRecord* response = NpreMsgHandler(&message.Record, nullptr);
        DrainAll();
        EXPECT_EQ(response != nullptr, c.Target >= 0) << c.Name;
        if (c.Target < 0) {
            EXPECT_TRUE(Received.empty()) << c.Name;
        } else {
            ASSERT_EQ(Received.size(), 1u) << c.Name;
            EXPECT_EQ(Received[0].first, static_cast<std::size_t>(c.Target)) << c.Name;
        }
    }
}

TEST_F(NewPos3ListenerTest, ThePayloadEndsAtItsFirstZeroByteOrItsLength) {
    AddListener("POS1", 6);
    // "abc\0def" stops at the zero, giving "abc"; a length of 3 on "abcdef" also gives "abc"; a
    // length of 100 on "xyz" stops at the text's own terminator, giving "xyz".
    TNpreTestMessage zeroInside(u"POS1", 6, std::string("abc\0def", 7));
    TNpreTestMessage shortLength(u"POS1", 6, "abcdef");
    shortLength.Record.Msg_PayloadLength = 3;
    TNpreTestMessage lengthBeyondTheText(u"POS1", 6, "xyz");
    lengthBeyondTheText.Record.Msg_PayloadLength = 100;
    for (TNpreTestMessage* message : {&zeroInside, &shortLength, &lengthBeyondTheText})
        EXPECT_NE(NpreMsgHandler(&message->Record, nullptr), nullptr);
    DrainAll();
    ASSERT_EQ(Received.size(), 3u);
    EXPECT_EQ(Received[0].second, "abc");
    EXPECT_EQ(Received[1].second, "abc");
    EXPECT_EQ(Received[2].second, "xyz");
}

TEST_F(NewPos3ListenerTest, TheResponseIsTheFixedRecordAndText) {
    AddListener("POS1", 6);
    TNpreTestMessage message(u"POS1", 6, "order", 1);
    // Bytes behind the name's zero unit are copied as they are.
    message.Record.Msg_Resource[6] = u'x';
    message.Record.Msg_Reserved = 9;
    const NpreMsgRecord* response = NpreMsgHandler(&message.Record, nullptr);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(std::memcmp(response->Msg_Resource, message.Record.Msg_Resource, 16), 0);
    EXPECT_EQ(response->Msg_Command, 6);
    EXPECT_EQ(response->Msg_Kind, 0);
    EXPECT_EQ(response->Msg_Parameters, 0);
    // Reserved comes back as 0 even though the request carried 9.
    EXPECT_EQ(response->Msg_Reserved, 0);
    EXPECT_EQ(response->Msg_PayloadLength, 181u);
    ASSERT_NE(response->Msg_pPayload, nullptr);
    EXPECT_EQ(std::string(response->Msg_pPayload, 182), std::string(ExpectedResponse) + '\0');
    // The handler's inside-callback flag must be clear again once it returns.
    EXPECT_FALSE(InsideCallback());

    const auto lines = LogLines();
    // The response line starts with a space and the log ends with an empty line; both are part of
    // the expected output.
    const std::vector<std::string> expected = {
        "========================",
        "START OF CALLBACK",
        "========================",
        "LISTENER - ARRIVED MESSAGE: order",
        "LISTENER - We have parameters",
        std::string(" LISTENER - RESPONSE CREATED: ") + ExpectedResponse,
        "========================",
        "",
    };
    EXPECT_EQ(lines, expected);
}

// The empty payload is still answered, but only "next" reaches the receiver.
TEST_F(NewPos3ListenerTest, AnEmptyPayloadIsAnsweredButNotHandedOn) {
    AddListener("POS1", 6);
    TNpreTestMessage empty(u"POS1", 6, "");
    TNpreTestMessage next(u"POS1", 6, "next");
    EXPECT_NE(NpreMsgHandler(&empty.Record, nullptr), nullptr);
    EXPECT_NE(NpreMsgHandler(&next.Record, nullptr), nullptr);
    DrainAll();
    ASSERT_EQ(Received.size(), 1u);
    EXPECT_EQ(Received[0].second, "next");
}

TEST_F(NewPos3ListenerTest, AfterAFailureTheFlagIsClearAndTheNextMessageDrains) {
    AddListener("POS1", 6);
    struct TCase {
        const char* Name;
        std::function<NpreMsgRecord*()> Call;
        std::string Line;
        bool Queued;
    };
    TNpreTestMessage nullPayload(u"POS1", 6, "lost");
    nullPayload.Record.Msg_pPayload = nullptr;
    TNpreTestMessage noRecordBlock(u"POS1", 6, "kept 1");
    TNpreTestMessage noTextBlock(u"POS1", 6, "kept 2");
    // The Queued cases fail after their payload was queued, so the later drain yields that payload
    // before "next"; the first two cases queue nothing.
    const TCase cases[] = {
        {"no message", [] { return NpreMsgHandler(nullptr, nullptr); },
         "LISTENER - Nil message arrived !", false},
        {"no payload address with a length",
         [&] { return NpreMsgHandler(&nullPayload.Record, nullptr); },
         "LISTENER - !!! - EXCEPTION READING Message.Msg_pPayload", false},
        {"no block for the record",
         [&] {
             // Failing the first allocation leaves the handler without a block for the response
             // record.
             FailAllocation(1);
             return NpreMsgHandler(&noRecordBlock.Record, nullptr);
         },
         "LISTENER - Memory allocation failure by npreAllocateMemory !", true},
        {"no block for the text",
         [&] {
             // The first allocation succeeds and the second, for the response text, fails.
             FailAllocation(2);
             return NpreMsgHandler(&noTextBlock.Record, nullptr);
         },
         "LISTENER - !!! - EXCEPTION \"A\" OCCURED", true},
    };
    for (const TCase& c : cases) {
        Received.clear();
        // Every failure returns null, clears the flag and logs one line, and the next message must
        // still be answered.
        EXPECT_EQ(c.Call(), nullptr) << c.Name;
        EXPECT_FALSE(InsideCallback()) << c.Name;
        EXPECT_TRUE(Contains(LogLines(), c.Line)) << c.Name;
        TNpreTestMessage next(u"POS1", 6, "next");
        EXPECT_NE(NpreMsgHandler(&next.Record, nullptr), nullptr) << c.Name;
        DrainAll();
        ASSERT_FALSE(Received.empty()) << c.Name;
        EXPECT_EQ(Received.size(), c.Queued ? 2u : 1u) << c.Name;
        EXPECT_EQ(Received.back().second, "next") << c.Name;
    }
}

TEST_F(NewPos3ListenerTest, AFullQueueDropsTheMessageUnanswered) {
    AddListener("POS1", 6);
    // Filling exactly MaxQueuedPayloads is still accepted; the next message is the one refused.
    for (std::size_t i = 0; i < TListener::MaxQueuedPayloads; ++i) {
        TNpreTestMessage message(u"POS1", 6, std::to_string(i));
        ASSERT_NE(NpreMsgHandler(&message.Record, nullptr), nullptr) << i;
    }
    TNpreTestMessage dropped(u"POS1", 6, "dropped");
    EXPECT_EQ(NpreMsgHandler(&dropped.Record, nullptr), nullptr);
    EXPECT_FALSE(InsideCallback());
    EXPECT_TRUE(Contains(LogLines(), "LISTENER - queue full, message dropped"));
    DrainAll();
    ASSERT_EQ(Received.size(), TListener::MaxQueuedPayloads);
    EXPECT_EQ(Received.front().second, "0");
    // The queue drains oldest first, and the refused "dropped" payload never appears.
    EXPECT_EQ(Received.back().second, std::to_string(TListener::MaxQueuedPayloads - 1));
}

TEST_F(NewPos3ListenerTest, TheTimerHandsPayloadsOnInArrivalOrderWhileClosed) {
    TListener& listener = AddListener("POS1", 6);
    // With a 20 ms interval the timer drains the queue even though the listener was never opened.
    listener.SetCheckInterval(20);
    std::vector<std::string> calls;
    // Replaces the fixture's collector, so only this vector records the deliveries.
    listener.SetOnForwardNewData(
        [&](void*, const std::string& payload) { calls.push_back("forward " + payload); });
    listener.SetOnNewData(
        [&](void*, const std::string& payload) { calls.push_back("new " + payload); });
    for (const char* payload : {"first", "second"}) {
        TNpreTestMessage message(u"POS1", 6, payload);
        NpreMsgHandler(&message.Record, nullptr);
    }
    ASSERT_FALSE(listener.Enabled());
    EXPECT_TRUE(pelk_test::PumpUntil([&] { return calls.size() == 4; }));
    // For each payload the forward callback runs before the new-data callback, and ReceivedChunk
    // is left holding the last payload.
    EXPECT_EQ(calls, (std::vector<std::string>{"forward first", "new first", "forward second",
                                               "new second"}));
    EXPECT_EQ(listener.ReceivedChunk, "second");
}

TEST_F(NewPos3ListenerTest, AFailingReceiverEndsTheTickAndTheRestComesNext) {
    TListener& listener = AddListener("POS1", 6);
    std::vector<std::string> handed;
    listener.SetOnForwardNewData([&](void*, const std::string& payload) {
        handed.push_back(payload);
        if (payload == "bad")
            throw std::runtime_error("receiver failed");
    });
    for (const char* payload : {"bad", "good"}) {
        TNpreTestMessage message(u"POS1", 6, payload);
        NpreMsgHandler(&message.Record, nullptr);
    }
    // The throw ends this drain; "bad" is not retried, and "good" stays queued for the next call.
    listener.Drain();
    EXPECT_EQ(handed, std::vector<std::string>{"bad"});
    listener.Drain();
    EXPECT_EQ(handed, (std::vector<std::string>{"bad", "good"}));
}

TEST_F(NewPos3ListenerTest, DestroyingListenersWhileTheHandlerIsCalledReachesNoDestroyedOne) {
    std::atomic<bool> stop = false;
    std::atomic<int> answered = 0;
    // Calls the handler continuously while listeners are created and destroyed on the main thread.
    std::jthread caller([&] {
        while (!stop) {
            TNpreTestMessage message(u"POS1", 6, "order");
            if (NpreMsgHandler(&message.Record, nullptr) != nullptr)
                ++answered;
        }
    });
    for (int round = 0; round < 200; ++round) {
        TListener target(RealNpreBinding());
        target.SetResourceHosted("POS1");
        target.SetCommand(6);
        // A second listener with no resource and no command adds churn without ever matching.
        TListener registeredNothing(RealNpreBinding());
        // The pause gives the caller thread time to reach the target while it exists.
        std::this_thread::sleep_for(microseconds(100));
    }
    stop = true;
    caller.join();
    EXPECT_GT(answered.load(), 0);
    TNpreTestMessage afterwards(u"POS1", 6, "order");
    // Once every listener is destroyed nothing matches, so the handler answers with null.
    EXPECT_EQ(NpreMsgHandler(&afterwards.Record, nullptr), nullptr);
    EXPECT_FALSE(InsideCallback());
}

}  // namespace

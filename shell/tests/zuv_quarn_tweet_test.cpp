#include "zuv_quarn_tweet.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "clock.h"
#include "gui_thread.h"
#include "log_file.h"
#include "log_files.h"
#include "paths.h"
#include "peer_display.h"
#include "process_state.h"
#include "settings_loader.h"
#include "standin_control.h"
#include "temp_folder.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using nlohmann::ordered_json;
using pelk_test::TDisplay;

using pelk_test::Patience;

// Polls every 5 ms until done holds or the deadline passes, then asks done once more, so a
// condition that turns true right at the deadline still counts.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds patience = Patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    return done();
}

// ordered_json keeps the keys in the order written, so the dump can be compared as a string with
// the message a display received, as the first test does.
std::string Tweet(const std::string& ip, int id, bool master, TTweetEvents event,
                  const std::string& appIdentifier = QuarnDisplayAppIdentifier) {
    return ordered_json{{"ip", ip},         {"id", id},      {"appIdentifier", appIdentifier},
                        {"master", master}, {"message", ""}, {"event", event},
                        {"myMaster", ""}}
        .dump();
}

// The last line of a log, without its time stamp.
std::string LastLine(const std::string& log) {
    // Trailing CR and LF are skipped first. For "a\nb\r\n", end is 2 and start is 1, so the result
    // is "b". With no newline at all, start is npos and start + 1 wraps to zero, so the whole text
    // up to end is returned.
    const std::size_t end = log.find_last_not_of("\r\n");
    if (end == std::string::npos)
        return "";
    const std::size_t start = log.find_last_of('\n', end);
    return log.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start + 1));
}

// The bus address of one application: its ip, its application identifier and the sharing context,
// in the form the hosts record as a message's Source.
json Entity(const std::string& ip, const std::string& appIdentifier = QuarnDisplayAppIdentifier) {
    return {{"EntityIp", ip}, {"AppIdentifier", appIdentifier}, {"Context", QuarnSharingContext}};
}

// The members are built in declaration order, so the clock and the dispatcher exist before the
// scopes that install them, and they are destroyed in reverse order. The destructor's ClearBus
// runs before the members are destroyed, so members a test added never reach the next test.
class ZuvQuarnTweetTest : public testing::Test {
  protected:
    // Points the program folder at the temporary folder, so logs and settings of the displays land
    // there.
    ZuvQuarnTweetTest() { SetProgramFolder(FFolder.Folder()); }
    ~ZuvQuarnTweetTest() override { FBusControl.ClearBus(); }

    std::unique_ptr<TDisplay> Display(const std::string& ip, int id) {
        return std::make_unique<TDisplay>(FFolder, ip, id);
    }

    // Resets the log writer before the files of the ZuvQuarn_ category are read. FLog stays empty
    // afterwards, so this call belongs at the end of a test.
    std::string PeerLog() {
        FLog.reset();
        return pelk_test::ReadLogCategory(FFolder, "ZuvQuarn_");
    }

    pelk_test::TTempFolder FFolder;
    std::unique_ptr<TLogWriter> FLog = std::make_unique<TLogWriter>();
    TManualClock FClock{TDateTime{std::chrono::sys_days{2024y / 5 / 6}.time_since_epoch()}};
    TScopedClock FScope{FClock};
    TPumpedGuiDispatcher FDispatcher;
    TScopedGuiDispatcher FDispatcherScope{FDispatcher};
    const TStandInControl FBusControl{QUARN_STANDIN_LIBRARY};
};

// The first display, started alone, becomes master. The second display receives the first one's
// reply as master and steps down.
TEST_F(ZuvQuarnTweetTest, TheSecondDisplayStepsDownForTheFirstAndTakesOverWhenItShutsDown) {
    auto first = Display("10.0.0.1", 1);
    auto second = Display("10.0.0.2", 2);
    EXPECT_FALSE(first->Master());  // not before the communication starts
    first->Start();
    EXPECT_TRUE(first->Master());
    second->Start();
    EXPECT_FALSE(second->Master());
    // The start-up tweet as the first display received it, and the list the second keeps.
    EXPECT_EQ(first->Host.LastCall("NewMessage").at("Message"),
              Tweet("10.0.0.2", 2, true, teStartup));
    EXPECT_EQ(first->Host.LastCall("NewMessage").at("Source"), Entity("10.0.0.2"));
    // The second display's entry for the first one carries isMaster true and, as myMaster, the
    // second display's own address.
    EXPECT_EQ(second->Peers->LocalZUVInstances().dump(),
              R"([{"ip":"10.0.0.1","id":1,"isMaster":true,"lastState":4,"lastMessage":"",)"
              R"("myMaster":"10.0.0.2"}])");
    EXPECT_TRUE(first->Lists("10.0.0.2", true));

    // After the first display's shutdown tweet has been sent, the second display has no master
    // left, so it takes over and lists no one.
    first->Peers->QueueTweet(teShutdown);
    ASSERT_TRUE(first->Peers->WaitUntilSent(Patience));
    EXPECT_TRUE(second->Master());
    EXPECT_EQ(second->Listed(), json::array());
}

// The second display checks its master on the manual clock. Only the fifth second's ping, which
// fails against the unreachable member, removes the master.
TEST_F(ZuvQuarnTweetTest, AMasterThatVanishedIsRemovedByTheFailedPingAfterFiveSeconds) {
    auto first = Display("10.0.0.1", 1);
    auto second = Display("10.0.0.2", 2);
    first->Start();
    second->Start();
    ASSERT_FALSE(second->Master());
    // The first display goes, but the host still lists it.
    ASSERT_TRUE(first->Host.LeaveBus("10.0.0.1", QuarnDisplayAppIdentifier));
    // Adding the first address back as Unreachable keeps it in the bus, but sends to it fail.
    ASSERT_TRUE(FBusControl.AddBusMember({{"EntityIp", "10.0.0.1"},
                                          {"AppIdentifier", QuarnDisplayAppIdentifier},
                                          {"Context", QuarnSharingContext},
                                          {"Unreachable", true}}));
    const int sends = second->Host.Count("SendTweet");
    // At 4900 ms nothing is due yet. The real 300 ms sleep gives the worker time to act, so the
    // unchanged send count is meaningful.
    FClock.Advance(4900ms);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(second->Host.Count("SendTweet"), sends);
    EXPECT_FALSE(second->Master());
    FClock.Advance(100ms);
    ASSERT_TRUE(WaitFor([&] { return second->Master(); }));
    EXPECT_EQ(second->Listed(), json::array());
    // The ping is the second send recorded by the second display's host, after its start-up tweet.
    EXPECT_EQ(
        json::parse(
            second->Host.Calls().at("SendTweet").at("Calls")[1].at("Message").get<std::string>())
            .at("event"),
        tePingMaster);
}

TEST_F(ZuvQuarnTweetTest, ThreeDisplaysElectOneMasterAndEachListsTheOthers) {
    auto a = Display("10.0.0.1", 1);
    auto b = Display("10.0.0.2", 2);
    auto c = Display("10.0.0.3", 3);
    a->Start();
    b->Start();
    c->Start();
    // Only the display started first becomes master. Each display lists the two others and never
    // itself.
    EXPECT_TRUE(a->Master());
    EXPECT_FALSE(b->Master());
    EXPECT_FALSE(c->Master());
    for (const TDisplay* display : {a.get(), b.get(), c.get()}) {
        SCOPED_TRACE(display->Ip);
        const json listed = display->Listed();
        EXPECT_EQ(listed.size(), 2u);
        for (const std::string ip : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) {
            const bool isListed = std::any_of(listed.begin(), listed.end(),
                                              [&](const json& p) { return p.at("ip") == ip; });
            EXPECT_EQ(isListed, ip != display->Ip) << ip;
        }
    }
    EXPECT_TRUE(b->Lists("10.0.0.1", true));
    EXPECT_TRUE(c->Lists("10.0.0.1", true));
}

// A peer that forges the master's address in its bodies changes only its own entry.
TEST_F(ZuvQuarnTweetTest, ForgedAddressesChangeOnlyTheForgersOwnEntry) {
    auto master = Display("10.0.0.1", 1);
    auto display = Display("10.0.0.2", 2);
    master->Start();
    display->Start();
    const json forger = Entity("10.0.0.7");
    const json target = Entity("10.0.0.2");
    const json masterEntry = display->Listed().at(0);

    display->Host.BusDeliver(forger, target, Tweet("10.0.0.1", 7, false, teStartup));
    EXPECT_EQ(display->Listed().size(), 2u);
    EXPECT_EQ(display->Listed().at(0), masterEntry);
    EXPECT_TRUE(display->Lists("10.0.0.7", false));

    // The forged shutdown removes only the forger's own entry, so the display keeps its master and
    // does not take over.
    display->Host.BusDeliver(forger, target, Tweet("10.0.0.1", 7, false, teShutdown));
    EXPECT_EQ(display->Listed(), json::array({masterEntry}));
    EXPECT_FALSE(display->Master());

    // A body without an event, which still names the master's address, leaves the list unchanged;
    // the address mismatch is logged.
    display->Host.BusDeliver(forger, target, R"({"result":-1,"ip":"10.0.0.1"})");
    EXPECT_EQ(display->Listed(), json::array({masterEntry}));
    EXPECT_NE(PeerLog().find("Tweet ip differs from sender: 10.0.0.1 / 10.0.0.7"),
              std::string::npos);
}

// One scenario of the five-second master check. A null entry in MasterAnswers appears only in the
// cases that end with the display as master.
struct TCheckCase {
    const char* Name;
    json Script;  // the second display's host after it stepped down
    // What the scripted master at 10.0.0.1 answers, in turn: the start-up tweet, the ping and,
    // when the display took over, its new start-up tweet.
    json MasterAnswers;
    bool Companion;  // the companion application runs on the master's address
    bool MasterAfterCheck;
};

// A display stepped down for a scripted master; its check five seconds later decides.
TEST_F(ZuvQuarnTweetTest, TheMasterCheckDecidesByTheLookupAndTheLastAnswer) {
    const std::string reply = Tweet("10.0.0.1", 1, true, teReply);
    const TCheckCase cases[] = {
        {"a ping answered by a non-master",
         json::object(),
         {reply, Tweet("10.0.0.1", 1, false, tePingReply), nullptr},
         false,
         true},
        {"a ping answered by the master",
         json::object(),
         {reply, Tweet("10.0.0.1", 1, true, tePingReply)},
         false,
         false},
        {"an empty instance list", {{"LookupFriendApps", json::array()}}, {reply}, false, true},
        {"no instance list", {{"LookupFriendApps", nullptr}}, {reply}, false, false},
        {"the silent companion listed after the master",
         json::object(),
         {reply, reply, nullptr},
         true,
         true},
        {"the silent companion listed before the master",
         {{"LookupFriendApps",
           {Entity("10.0.0.1", QuarnScannerAppIdentifier), Entity("10.0.0.1")}}},
         {reply},
         true,
         false},
    };
    int display = 10;
    for (const TCheckCase& check : cases) {
        SCOPED_TRACE(check.Name);
        FBusControl.ClearBus();
        ASSERT_TRUE(FBusControl.AddBusMember({{"EntityIp", "10.0.0.1"},
                                              {"AppIdentifier", QuarnDisplayAppIdentifier},
                                              {"Context", QuarnSharingContext},
                                              {"Answers", check.MasterAnswers}}));
        if (check.Companion) {
            ASSERT_TRUE(FBusControl.AddBusMember({{"EntityIp", "10.0.0.1"},
                                                  {"AppIdentifier", QuarnScannerAppIdentifier},
                                                  {"Context", QuarnSharingContext},
                                                  {"Answers", nullptr}}));
        }
        const std::string ip = "10.0.0." + std::to_string(++display);
        auto checking = Display(ip, 2);
        checking->Start();
        ASSERT_FALSE(checking->Master());
        // The script is given this display's address, so SetScript changes the answers of its own
        // host, such as the LookupFriendApps result.
        if (!check.Script.empty()) {
            json script = check.Script;
            script["EntityIp"] = ip;
            ASSERT_TRUE(checking->Host.SetScript(script));
        }
        // A rising lookup count shows that the check has run. WaitUntilSent then covers the ping
        // or the new start-up tweet, and the 100 ms sleep lets the answer be handled before the
        // master flag is read.
        const int lookups = checking->Host.Count("LookupFriendApps");
        FClock.Advance(5s);
        ASSERT_TRUE(WaitFor([&] { return checking->Host.Count("LookupFriendApps") > lookups; }));
        ASSERT_TRUE(checking->Peers->WaitUntilSent(Patience));
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(checking->Master(), check.MasterAfterCheck);
    }
}

TEST_F(ZuvQuarnTweetTest, AForeignApplicationIsAnsweredButNotListed) {
    auto display = Display("10.0.0.2", 2);
    display->Start();
    // BusDeliver returns what the display answered, here a reply tweet as a string, although the
    // sender uses another application identifier.
    const json answer =
        display->Host.BusDeliver(Entity("10.0.0.5", "net.other.app"), Entity("10.0.0.2"),
                                 Tweet("10.0.0.5", 5, false, teStartup, "net.other.app"));
    ASSERT_TRUE(answer.is_string());
    EXPECT_EQ(json::parse(answer.get<std::string>()).at("event"), teReply);
    EXPECT_EQ(display->Listed(), json::array());
}

TEST_F(ZuvQuarnTweetTest, StatusChangesReachTheDispatcherOncePerChange) {
    auto first = Display("10.0.0.1", 1);
    auto second = Display("10.0.0.2", 2);
    int changes = 0;
    // The event must arrive on the GUI thread through the dispatcher, so it is counted only when
    // the test pumps.
    second->Peers->StatusChangedEvent = [&](void* sender) {
        EXPECT_EQ(sender, second->Peers.get());
        EXPECT_TRUE(FDispatcher.IsGuiThread());
        ++changes;
    };
    first->Start();
    // Starting gives two changes: first master, then not master once the first display answers.
    // The first display's shutdown gives a third change when the second display takes over.
    second->Start();  // master, then not
    FDispatcher.Pump();
    EXPECT_EQ(changes, 2);
    first->Peers->QueueTweet(teShutdown);
    ASSERT_TRUE(first->Peers->WaitUntilSent(Patience));
    FDispatcher.Pump();
    EXPECT_EQ(changes, 3);
}

TEST_F(ZuvQuarnTweetTest, ASendFindingSixteenWaitingBehindASlowPeerIsDropped) {
    // The member delays each answer by 1500 ms and gives no answer, so the start-up tweet keeps
    // the sender busy while the queue fills.
    ASSERT_TRUE(FBusControl.AddBusMember({{"EntityIp", "10.0.0.9"},
                                          {"AppIdentifier", QuarnDisplayAppIdentifier},
                                          {"Context", QuarnSharingContext},
                                          {"Answers", nullptr},
                                          {"DelayMs", 1500}}));
    auto display = Display("10.0.0.2", 2);
    // StartCommunication rather than Start, so only the start-up send is in flight when the queue
    // is filled.
    display->Peers->StartCommunication();
    ASSERT_TRUE(WaitFor([&] { return display->Host.Count("SendTweet") == 1; }));
    // Exactly SendQueueLimit tweets are accepted; the next one is refused and a line is logged.
    for (std::size_t i = 0; i < TZuvQuarnTweet::SendQueueLimit; ++i)
        EXPECT_TRUE(display->Peers->QueueTweet("DID_APPEAR"));
    EXPECT_FALSE(display->Peers->QueueTweet("DID_DISAPPEAR"));
    // The display is destroyed before the log is read, so its lines are complete.
    display.reset();
    EXPECT_NE(PeerLog().find("Tweet dropped, send queue full"), std::string::npos);
}

// Two displays lose their master at once, take over at the same moment and announce
// themselves to each other while each is answering the other: both sends complete.
TEST_F(ZuvQuarnTweetTest, CrossingStartUpTweetsCompleteWithoutDeadlock) {
    auto master = Display("10.0.0.1", 1);
    auto b = Display("10.0.0.2", 2);
    auto c = Display("10.0.0.3", 3);
    master->Start();
    b->Start();
    c->Start();
    // With the master gone from the bus, the five-second checks of b and c both fail at the same
    // moment. Each then takes over and sends its start-up tweet to the other, while the other's
    // tweet is still being answered.
    ASSERT_TRUE(master->Host.LeaveBus("10.0.0.1", QuarnDisplayAppIdentifier));
    const int bReceived = b->Host.Count("NewMessage");
    const int cReceived = c->Host.Count("NewMessage");
    FClock.Advance(5s);
    ASSERT_TRUE(WaitFor([&] {
        return b->Host.Count("NewMessage") > bReceived && c->Host.Count("NewMessage") > cReceived;
    }));
    EXPECT_TRUE(b->Peers->WaitUntilSent(Patience));
    EXPECT_TRUE(c->Peers->WaitUntilSent(Patience));
    // The last message each display received is the other display's start-up tweet, and both
    // WaitUntilSent calls returned true.
    for (const TDisplay* display : {b.get(), c.get()}) {
        const json received =
            json::parse(display->Host.LastCall("NewMessage").at("Message").get<std::string>());
        EXPECT_EQ(received.at("event"), teStartup) << display->Ip;
    }
}

// A peer that never answers holds the sender inside its send. The stop, through Stop or the
// destructor, returns at its limit and leaves the thread behind with a line; when the answer
// comes at last the thread ends without touching anything (so no answer is processed and no
// line written).
class ZuvQuarnTweetStop : public ZuvQuarnTweetTest, public testing::WithParamInterface<bool> {};

TEST_P(ZuvQuarnTweetStop, LeavesASenderThatAPeerHoldsBehind) {
    const bool byDestructor = GetParam();
    // The member holds its answer until ReleaseHeldAnswers, so the first send blocks inside the
    // host.
    ASSERT_TRUE(FBusControl.AddBusMember({{"EntityIp", "10.0.0.9"},
                                          {"AppIdentifier", QuarnDisplayAppIdentifier},
                                          {"Context", QuarnSharingContext},
                                          {"Answers", Tweet("10.0.0.9", 9, true, teReply)},
                                          {"Held", true}}));
    auto display = Display("10.0.0.2", 2);
    const std::size_t threads = pelk_test::ProcessThreadCount();
    display->Peers->StartCommunication();
    ASSERT_TRUE(WaitFor([&] { return display->Host.Count("SendTweet") == 1; }));

    const auto start = std::chrono::steady_clock::now();
    if (byDestructor)
        display->Peers.reset();
    else
        display->Peers->Stop();
    // The stop must wait at least SenderStopWaitLimit and return within two seconds after it.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, TZuvQuarnTweet::SenderStopWaitLimit);
    EXPECT_LT(elapsed, TZuvQuarnTweet::SenderStopWaitLimit + 2s);

    // The sender, and the host's thread that carried its send, end.
    FBusControl.ReleaseHeldAnswers();
    EXPECT_TRUE(WaitFor([&] { return pelk_test::ProcessThreadCount() < threads; }))
        << pelk_test::ProcessThreadCount() << " threads, " << threads << " with the sender";
    display.reset();
    const std::string log = PeerLog();
    EXPECT_NE(log.find("Tweet to " + std::string(QuarnDisplayAppIdentifier) + " / 10.0.0.9"),
              std::string::npos)
        << log;
    // The left-behind line must be the last one, even after the held answer was released, which
    // shows that the late answer wrote nothing.
    EXPECT_TRUE(LastLine(log).ends_with(" Tweet sender left behind: a peer does not answer"))
        << log;
}

// Runs the stop test once through Stop and once through the destructor, naming each run after the
// parameter.
INSTANTIATE_TEST_SUITE_P(Stop, ZuvQuarnTweetStop, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "ByTheDestructor" : "ByStop";
                         });

}  // namespace

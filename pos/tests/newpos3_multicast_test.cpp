// The listener and the real messaging layer over multicast, driven by pos_sim. Runs only in a
// private network namespace (scripts/private_network), never on a real interface.
#include "newpos3_listener.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QThread>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "event_pump.h"
#include "newpos3_test_support.h"
#include "private_network.h"
#include "temp_folder.h"

namespace {

using namespace std::chrono;
using pelk_test::InPrivateNetwork;
using pelk_test::PumpUntil;
using pelk_test::RealNpreBinding;
using pelk_test::TTempFolder;

// Check interval in milliseconds given to every listener; NextArrival waits this plus 300 ms (500
// ms in all), so a payload counts only if it is handed on within about one interval.
constexpr std::int32_t CheckInterval = 200;
// The whole report pos_sim prints when the display answers, trailing line break included; every
// successful send is compared against it exactly.
const std::string ExpectedAnswer =
    "response: <RESPONSE><PARAMETER name=\"command\" value=\"1\"/><PARAMETER name=\"type\" "
    "value=\"cash\"/><PARAMETER name=\"date\" value=\"20040526\"/><PARAMETER name=\"posId\" "
    "value=\"POS00000004\"/></RESPONSE>\n";
// The report when nothing answers within the 500 ms that RunPosSim always passes with --wait; the
// tests pair it with exit code 3.
const std::string NoAnswer = "no response within 500 ms\n";

// Outcome of one pos_sim run; ExitCode stays -1 when the process did not exit normally, so a crash
// never matches the expected 0 or 3.
struct TSimRun {
    int ExitCode = -1;
    std::string Output;
};

// One payload as the callback saw it, prefixed with the listener's resource, plus whether the
// callback ran on the application's main thread.
struct TArrival {
    std::string Payload;
    bool OnGuiThread = false;
};

class NewPos3MulticastTest : public testing::Test {
  protected:
    void SetUp() override {
        // Skipping here, before any listener exists, keeps multicast traffic off real interfaces.
        if (!InPrivateNetwork())
            GTEST_SKIP() << "not in a private network";
    }

    // An open listener on the real layer; its payloads are collected.
    TListener& OpenListener(const std::string& resource, std::int32_t command, std::int32_t port) {
        // Each listener is held through a unique_ptr, so the returned reference survives later
        // emplace_back calls, and a test can destroy one listener by resetting its pointer.
        auto& listener = *Listeners.emplace_back(std::make_unique<TListener>(RealNpreBinding()));
        // All settings are made before SetEnabled(true) below, which opens the listener with them.
        listener.SetResourceHosted(resource);
        listener.SetCommand(command);
        listener.SetMultiCastAddr("231.0.0.233");
        listener.SetMultiCastPort(port);
        listener.SetCheckInterval(CheckInterval);
        // The resource is captured by value so that, with several listeners on one port and
        // command, the prefix tells which one got it, e.g. "POS2:b".
        listener.SetOnForwardNewData([this, resource](void*, const std::string& payload) {
            Arrivals.push_back(
                {resource + ":" + payload,
                 QThread::currentThread() == QCoreApplication::instance()->thread()});
        });
        listener.SetEnabled(true);
        EXPECT_EQ(listener.LastErrorMessage, "Listener succesfuly opened");
        EXPECT_TRUE(listener.Enabled());
        return listener;
    }

    // pos_sim --np3 with the arguments, while this thread pumps its events.
    TSimRun RunPosSim(const QStringList& arguments) {
        QProcess process;
        process.start(POS_SIM, QStringList{"--np3", "--wait", "500"} + arguments);
        // The listeners run on this thread's event loop, so it keeps pumping until pos_sim exits
        // rather than blocking on the process.
        EXPECT_TRUE(PumpUntil([&] { return process.state() == QProcess::NotRunning; }));
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput().toStdString()};
    }

    TSimRun SendOrder(const std::string& resource, std::int32_t port, const std::string& payload) {
        // Files are numbered payload_1, payload_2, … so an earlier payload is never overwritten;
        // command 6 matches the listeners the tests open.
        const std::string file = Root.WriteFile("payload_" + std::to_string(++Files), payload);
        return RunPosSim({"--resource", QString::fromStdString(resource), "--command", "6",
                          "--port", QString::number(port), "--raw", QString::fromStdString(file)});
    }

    // Waits for the next payload handed on, for at most one check interval and a margin.
    std::string NextArrival() {
        // Handed counts the arrivals already returned, so before is the index of the next unseen
        // one in Arrivals.
        const std::size_t before = Handed;
        PumpUntil([&] { return Arrivals.size() > before; }, milliseconds(CheckInterval + 300));
        // Handed is left unchanged here, so an arrival that comes late is returned by the next
        // call.
        if (Arrivals.size() <= before)
            return "nothing";
        ++Handed;
        return Arrivals[before].Payload;
    }

    TTempFolder Root;
    std::vector<std::unique_ptr<TListener>> Listeners;
    std::vector<TArrival> Arrivals;
    std::size_t Handed = 0;
    int Files = 0;
};

TEST_F(NewPos3MulticastTest, PosSimGetsTheAnswerAndThePayloadReachesTheGuiThread) {
    // Port 6666 is relied on as pos_sim's default, since the run below passes no --port.
    OpenListener("POS1", 6, 6666);
    const std::string file = Root.WriteFile("order.xml", "<Order number=\"17\"/>");
    // The group and port are pos_sim's defaults.
    const TSimRun run =
        RunPosSim({"--resource", "POS1", "--command", "6", "--raw", QString::fromStdString(file)});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Output, ExpectedAnswer);
    EXPECT_EQ(NextArrival(), "POS1:<Order number=\"17\"/>");
    ASSERT_EQ(Arrivals.size(), 1u);
    EXPECT_TRUE(Arrivals[0].OnGuiThread);

    // No listener hosts POS2, so the same port and command get no answer.
    const TSimRun other = SendOrder("POS2", 6666, "<Order/>");
    EXPECT_EQ(other.ExitCode, 3);
    EXPECT_EQ(other.Output, NoAnswer);
}

TEST_F(NewPos3MulticastTest, ListenersSharingACommandEachGetTheirOwnResourceUntilClosed) {
    TListener& first = OpenListener("POS1", 6, 6667);
    OpenListener("POS2", 6, 6667);
    EXPECT_EQ(SendOrder("POS1", 6667, "a").Output, ExpectedAnswer);
    EXPECT_EQ(NextArrival(), "POS1:a");
    EXPECT_EQ(SendOrder("POS2", 6667, "b").Output, ExpectedAnswer);
    EXPECT_EQ(NextArrival(), "POS2:b");

    // Disabling the first listener must leave the second, on the same port and command, answering
    // for POS2.
    first.SetEnabled(false);
    EXPECT_EQ(SendOrder("POS2", 6667, "c").Output, ExpectedAnswer);
    EXPECT_EQ(NextArrival(), "POS2:c");
    // Gone, it gets nothing, though the other one still registers the command.
    Listeners.front().reset();
    EXPECT_EQ(SendOrder("POS1", 6667, "d").ExitCode, 3);
    EXPECT_EQ(NextArrival(), "nothing");
}

TEST_F(NewPos3MulticastTest, AMalformedDatagramIsIgnoredAndTheNextHandled) {
    OpenListener("POS1", 6, 6668);
    // Forty 'x' bytes are sent as a raw datagram that is not a message; the listener must stay
    // usable afterwards.
    const std::string bad = Root.WriteFile("bad.bin", std::string(40, 'x'));
    const TSimRun ignored =
        RunPosSim({"--port", "6668", "--datagram", QString::fromStdString(bad)});
    EXPECT_EQ(ignored.ExitCode, 3);
    EXPECT_EQ(ignored.Output, NoAnswer);
    EXPECT_EQ(SendOrder("POS1", 6668, "after").Output, ExpectedAnswer);
    EXPECT_EQ(NextArrival(), "POS1:after");
}

TEST_F(NewPos3MulticastTest, NothingAnswersOnceEveryListenerIsDestroyed) {
    OpenListener("POS1", 6, 6669);
    EXPECT_EQ(SendOrder("POS1", 6669, "before").ExitCode, 0);
    // Clearing the vector destroys every listener, closing them without SetEnabled(false).
    Listeners.clear();
    const TSimRun run = SendOrder("POS1", 6669, "after");
    EXPECT_EQ(run.ExitCode, 3);
    EXPECT_EQ(run.Output, NoAnswer);
}

}  // namespace

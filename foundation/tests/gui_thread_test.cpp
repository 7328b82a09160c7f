/*
 * Tests dispatch of calls to the GUI thread. PostToGuiThread queues a call without waiting, and
 * RunOnGuiThread waits for it and returns whether it ran, bringing the call's exception back to
 * the caller. The first test serves calls through the Qt event loop of the test thread. The others
 * install a TPumpedGuiDispatcher via TScopedGuiDispatcher, whose queued calls run only when the
 * test calls Pump, so a test can see a call waiting (WaitForTasks) and abandon it first.
 * BeginShutdown makes later calls fail and drops queued ones.
 */
#include "gui_thread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "log_file.h"
#include "paths.h"
#include "temp_folder.h"

using namespace std::chrono;

namespace {

// Upper bound on every wait, so a broken dispatch fails a test rather than hanging it.
constexpr milliseconds Patience{5000};

// Processes Qt events on this thread until done() holds or patience runs out.
template <typename Done>
bool ProcessEventsUntil(Done done) {
    const auto deadline = steady_clock::now() + Patience;
    while (!done() && steady_clock::now() < deadline) {
        // Each round waits at most 10 ms for events before done() is checked again.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

TEST(GuiThreadTest, CallsFromAnotherThreadRunOnTheGuiThreadInOrder) {
    const std::thread::id guiThread = std::this_thread::get_id();
    std::vector<int> order;
    std::atomic<bool> offGuiThread{false};
    std::atomic<bool> finished{false};
    bool lastCallRan = false;
    // The fifty posts come before the blocking call, and the expected order 0 to 50 shows that the
    // posted calls ran first and in the order posted. order and lastCallRan are plain variables,
    // read only after join.
    std::jthread caller([&] {
        for (int i = 0; i < 50; ++i) {
            PostToGuiThread([&, i] {
                offGuiThread = offGuiThread || std::this_thread::get_id() != guiThread;
                order.push_back(i);
            });
        }
        lastCallRan = RunOnGuiThread([&] { order.push_back(50); });
        finished = true;
    });
    // The caller's RunOnGuiThread can return only while this thread processes Qt events.
    ASSERT_TRUE(ProcessEventsUntil([&] { return finished.load(); }));
    caller.join();
    EXPECT_TRUE(lastCallRan);
    EXPECT_FALSE(offGuiThread);
    ASSERT_EQ(order.size(), 51u);
    for (int i = 0; i <= 50; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(GuiThreadTest, OnTheGuiThreadTheCallRunsAtOnce) {
    bool ran = false;
    // On the GUI thread the call runs inline, so its exception reaches the caller directly.
    EXPECT_TRUE(RunOnGuiThread([&] { ran = true; }));
    EXPECT_TRUE(ran);
    EXPECT_THROW(RunOnGuiThread([] { throw std::invalid_argument("bad"); }), std::invalid_argument);
}

class PumpedGuiThreadTest : public testing::Test {
  protected:
    TPumpedGuiDispatcher Dispatcher;
    // Declared after Dispatcher, the scope is built after it and destroyed before it.
    TScopedGuiDispatcher Scope{Dispatcher};
};

TEST_F(PumpedGuiThreadTest, TheCallersExceptionComesBackToIt) {
    std::string caught;
    std::jthread caller([&] {
        try {
            RunOnGuiThread([] { throw std::out_of_range("no such item"); });
        } catch (const std::out_of_range& e) {
            caught = e.what();
        }
    });
    // Waiting until the call is queued ensures Pump runs it. Its exception then travels back to
    // the caller's thread.
    ASSERT_TRUE(Dispatcher.WaitForTasks(1, Patience));
    Dispatcher.Pump();
    caller.join();
    EXPECT_EQ(caught, "no such item");
}

// A caller that stops waiting before the GUI thread took its call returns false, and the call
// never runs later, since it may use the caller's variables that are gone by then.
TEST_F(PumpedGuiThreadTest, ACallAbandonedBeforeItStartsNeverRuns) {
    enum class TAbandon { TimeLimit, StopRequest, Shutdown };
    const struct {
        const char* name;
        TAbandon how;
    } cases[] = {
        {"time limit", TAbandon::TimeLimit},
        {"stop request", TAbandon::StopRequest},
        {"shutdown", TAbandon::Shutdown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TPumpedGuiDispatcher dispatcher;
        TScopedGuiDispatcher scope(dispatcher);
        std::atomic<bool> ran{false};
        std::optional<bool> result;
        std::stop_source stop;
        std::jthread caller([&] {
            const auto limit =
                c.how == TAbandon::TimeLimit ? std::optional(milliseconds(30)) : std::nullopt;
            result = RunOnGuiThread([&] { ran = true; }, limit, stop.get_token());
        });
        ASSERT_TRUE(dispatcher.WaitForTasks(1, Patience));
        if (c.how == TAbandon::StopRequest)
            stop.request_stop();
        if (c.how == TAbandon::Shutdown)
            BeginShutdown();
        caller.join();
        EXPECT_EQ(result, false);
        // Pump still takes the abandoned task from the queue and counts it, but the call does not
        // run.
        EXPECT_EQ(dispatcher.Pump(), 1u);
        EXPECT_FALSE(ran);
    }
}

TEST_F(PumpedGuiThreadTest, ATimeLimitDoesNotCutShortACallThatHasStarted) {
    std::atomic<bool> finished{false};
    std::optional<bool> result;
    bool finishedWhenReturned = false;
    std::jthread caller([&] {
        result = RunOnGuiThread(
            [&] {
                std::this_thread::sleep_for(milliseconds(400));
                finished = true;
            },
            milliseconds(200));
        finishedWhenReturned = finished;
    });
    ASSERT_TRUE(Dispatcher.WaitForTasks(1, Patience));
    Dispatcher.Pump();
    caller.join();
    EXPECT_EQ(result, true);
    EXPECT_TRUE(finishedWhenReturned);
}

TEST_F(PumpedGuiThreadTest, AfterShutdownBegunNothingReachesTheGuiThread) {
    int ran = 0;
    PostToGuiThread([&] { ++ran; });
    BeginShutdown();
    EXPECT_TRUE(ShutdownBegun());
    EXPECT_FALSE(RunOnGuiThread([&] { ++ran; }));
    std::optional<bool> fromOtherThread;
    // After shutdown RunOnGuiThread fails at once, from the GUI thread as well as from another
    // thread.
    std::jthread([&] { fromOtherThread = RunOnGuiThread([&] { ++ran; }); }).join();
    EXPECT_EQ(fromOtherThread, false);
    // A post made after shutdown is not queued at all, which is why Pump counts only one task.
    PostToGuiThread([&] { ++ran; });
    EXPECT_EQ(Dispatcher.Pump(), 1u);  // the post made before shutdown, now dropped
    EXPECT_EQ(ran, 0);
}

TEST_F(PumpedGuiThreadTest, AnExceptionOutOfAPostedCallIsLoggedAndGoesNoFurther) {
    const pelk_test::TTempFolder root;
    SetProgramFolder(root.Folder());
    std::vector<int> ran;
    {
        // The writer exists only while the calls are pumped, so the log is read after it is gone.
        const TLogWriter writer;
        PostToGuiThread([&] {
            ran.push_back(1);
            throw std::runtime_error("posted call failed");
        });
        PostToGuiThread([&] { ran.push_back(2); });
        // Pump catches the first call's exception and logs it, and the second call still runs.
        EXPECT_NO_THROW(Dispatcher.Pump());
    }
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    const auto logs = std::filesystem::directory_iterator(root / "Debug");
    ASSERT_NE(logs, std::filesystem::directory_iterator());
    EXPECT_NE(pelk_test::ReadFile(logs->path())
                  .find("Exception in a call posted to the GUI thread: posted call failed"),
              std::string::npos);
}

}  // namespace

/*
 * Drives TZuvThread with a manual clock and a GUI dispatcher that the test pumps itself. The
 * worker polls in the background and queues its handler to the dispatcher once the interval has
 * passed; queued handlers run only when Pump is called. The fixture's scope members install the
 * clock and dispatcher for each test, so TickCount64 follows the manual clock. The tests cover
 * pausing with interval zero, timing from the end of the last run, logging of handler exceptions,
 * and destroying the worker while a run is queued.
 */
#include "zuv_thread.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "clock.h"
#include "date_time.h"
#include "gui_thread.h"
#include "log_file.h"
#include "paths.h"
#include "temp_folder.h"

using namespace std::chrono;

namespace {

// Patience bounds waits that should succeed. SeveralPolls is the wait used when no run must
// appear.
constexpr milliseconds Patience{5000};
// Long enough for the worker to poll a few times.
constexpr milliseconds SeveralPolls{350};

class ZuvThreadTest : public testing::Test {
  protected:
    // The starting date here sets the name of the error log file read in the exception test.
    TManualClock ManualClock{*TryEncodeDateTime({2026, 3, 2, 11, 0, 0, 0})};
    // Each scope member is declared after what it refers to, so it is destroyed first.
    TScopedClock ClockScope{ManualClock};
    TPumpedGuiDispatcher Dispatcher;
    TScopedGuiDispatcher DispatcherScope{Dispatcher};

    // Moves the clock on by step until the worker hands a run to the GUI thread.
    bool AdvanceUntilARunIsQueued(milliseconds step) {
        // At most 20 steps, each followed by a 250 ms wait for a queued run.
        for (int i = 0; i < 20; ++i) {
            ManualClock.Advance(step);
            if (Dispatcher.WaitForTasks(1, milliseconds(250)))
                return true;
        }
        return false;
    }
};

TEST_F(ZuvThreadTest, IntervalZeroPausesWithoutStopping) {
    int runs = 0;
    // With interval zero there is no run even after an hour of clock time.
    TZuvThread worker([&](TZuvThread&) { ++runs; }, 0);
    ManualClock.Advance(hours(1));
    EXPECT_FALSE(Dispatcher.WaitForTasks(1, SeveralPolls));

    // Interval is read by the running worker, so setting it resumes runs without a new thread.
    worker.Interval = 1000;
    ASSERT_TRUE(Dispatcher.WaitForTasks(1, Patience));
    Dispatcher.Pump();
    EXPECT_EQ(runs, 1);
}

// The period is the interval plus the handler's own time: the next interval counts from the
// end of the previous run.
TEST_F(ZuvThreadTest, RunsOnTheGuiThreadOnceTheIntervalHasPassedSinceTheLastRunEnded) {
    const std::thread::id guiThread = std::this_thread::get_id();
    std::vector<std::uint64_t> starts;
    bool onGuiThread = true;
    TZuvThread worker(
        [&](TZuvThread& sender) {
            onGuiThread = onGuiThread && std::this_thread::get_id() == guiThread;
            EXPECT_EQ(&sender, &worker);
            starts.push_back(TickCount64());
            ManualClock.Advance(milliseconds(300));  // the handler's own time
        },
        1000);
    const std::uint64_t created = TickCount64();

    // Each round first waits so the worker can note the previous end. It then moves exactly 1000
    // ms, which must not fire, and then 1 ms more, which must.
    for (int run = 0; run < 2; ++run) {
        // Also gives the worker time to note the end of the previous run.
        EXPECT_FALSE(Dispatcher.WaitForTasks(1, SeveralPolls));
        ManualClock.Advance(milliseconds(1000));
        EXPECT_FALSE(Dispatcher.WaitForTasks(1, SeveralPolls))
            << "the interval is exceeded strictly";
        ManualClock.Advance(milliseconds(1));
        ASSERT_TRUE(Dispatcher.WaitForTasks(1, Patience));
        Dispatcher.Pump();
    }
    ASSERT_EQ(starts.size(), 2u);
    // The first run starts 1001 ms after creation. The second starts 300 (handler) + 1000 + 1 =
    // 1301 ms after the first.
    EXPECT_EQ(starts[0] - created, 1001u);
    EXPECT_EQ(starts[1] - starts[0], 1301u);
    EXPECT_TRUE(onGuiThread);
}

TEST_F(ZuvThreadTest, AHandlerThatThrowsIsLoggedAndTheTicksGoOn) {
    const pelk_test::TTempFolder root;
    // Logs go under the program folder, here a temporary folder.
    SetProgramFolder(root.Folder());
    int runs = 0;
    {
        // The block ends the worker and then the writer before the log file is read.
        const TLogWriter writer;
        TZuvThread worker(
            [&](TZuvThread&) {
                ++runs;
                throw std::runtime_error("tick failed");
            },
            5000);
        for (int run = 1; run <= 3; ++run) {
            // Each step is 5001 ms, just past the 5000 ms interval.
            ASSERT_TRUE(AdvanceUntilARunIsQueued(milliseconds(5001))) << "run " << run;
            Dispatcher.Pump();
            EXPECT_EQ(runs, run);
        }
    }
    const std::string log = pelk_test::ReadFile(root / "Debug/Errors_260302.log");
    const std::string line = "] Exception in TZuvThread.OnExecute: tick failed\r\n";
    std::size_t logged = 0;
    // Counting every match checks for exactly one log line per thrown run.
    for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
        ++logged;
    EXPECT_EQ(logged, 3u) << log;
}

TEST_F(ZuvThreadTest, DestroyingTheWorkerWithARunPendingReturnsAtOnceAndDropsTheRun) {
    int runs = 0;
    auto worker = std::make_unique<TZuvThread>([&](TZuvThread&) { ++runs; }, 1000);
    // Moving the clock past the interval queues a run, but nothing pumps it yet.
    ManualClock.Advance(milliseconds(1001));
    ASSERT_TRUE(Dispatcher.WaitForTasks(1, Patience));

    const auto before = steady_clock::now();
    worker.reset();
    // Destruction must return within 500 ms even with a run queued, and pumping afterwards runs
    // nothing.
    EXPECT_LT(steady_clock::now() - before, milliseconds(500));
    Dispatcher.Pump();
    EXPECT_EQ(runs, 0);
}

}  // namespace

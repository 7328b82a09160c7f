/*
 * Tests the freezing watchdog, which calls its report callback once the GUI thread has not called
 * Tick within the time-out, and pauses between its checks through a pause function that can be
 * passed in. TWatchdogRun drives it on a manual clock. Each pause moves the clock on by one poll
 * period, and once the block is over the GUI thread ticks on whole seconds, so a 60 s run takes
 * only moments of real time. The tests check four things: a single report between the time-out and
 * the next check, no report for a shorter block, the logging of a report that throws, and a quick
 * stop when the watchdog is freed.
 */
#include "freezing_watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "clock.h"
#include "log_file.h"
#include "log_files.h"
#include "paths.h"
#include "temp_folder.h"

namespace {

using namespace std::chrono_literals;

constexpr auto WaitLimit = 10s;

// Plays the GUI thread and the passing of time for a watchdog with the defaults (20 s, checks
// every 2 s): every pause of the watchdog moves the clock on by its poll period. The GUI thread
// ticks at start, is blocked for blockedFor and then ticks once a second until runFor.
class TWatchdogRun {
  public:
    // FScope makes this manual clock the program's clock, so the watchdog reads the time that
    // Pause moves on.
    TWatchdogRun(std::chrono::milliseconds blockedFor, std::chrono::milliseconds runFor)
        : FClock(TDateTime{std::chrono::sys_days{2024y / 5 / 6}.time_since_epoch()}),
          FScope(FClock),
          FStart(FClock.Monotonic()),
          FBlockedFor(blockedFor),
          FRunFor(runFor) {
        // A 20 s time-out and a 2 s check. The report records the moment it was called and ends
        // the wait.
        FWatchdog = std::make_unique<TFreezingWatchdog>(
            20, 2,
            [this] {
                {
                    std::lock_guard lock(FLock);
                    FReports.push_back(Elapsed());
                }
                Finish();
            },
            [this](std::stop_token stop) { Pause(std::move(stop)); });
        // Pause spins until this is set, because the watchdog's thread can call Pause before
        // FWatchdog is assigned, and Pause uses FWatchdog.
        FWatchdogReady = true;
    }
    ~TWatchdogRun() { FWatchdog.reset(); }

    // Until the watchdog has reported or the run is over.
    void Wait() {
        // Bounded by 10 s of real time, so a run that never finishes fails instead of hanging.
        ASSERT_EQ(FFinished.get_future().wait_for(WaitLimit), std::future_status::ready);
    }
    // Ends the watchdog's thread and gives the moments of its reports.
    std::vector<std::chrono::milliseconds> Reports() {
        // Freeing the watchdog ends its thread first, so no report can be added after the copy.
        FWatchdog.reset();
        std::lock_guard lock(FLock);
        return FReports;
    }

  private:
    std::chrono::milliseconds Elapsed() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(FClock.Monotonic() - FStart);
    }

    void Pause(std::stop_token stop) {
        while (!FWatchdogReady)
            std::this_thread::sleep_for(1ms);
        const auto elapsed = Elapsed();
        // Once the run is over, Pause ends the wait and then blocks until a stop is requested. The
        // clock stops moving, and the watchdog's destructor releases the wait.
        if (elapsed >= FRunFor) {
            Finish();
            std::mutex idle;
            std::unique_lock lock(idle);
            std::condition_variable_any().wait(lock, stop, [] { return false; });
            return;
        }
        // One poll period per pause; the clock moves only here.
        FClock.Advance(std::chrono::milliseconds(TFreezingWatchdog::PollPeriodMs));
        const auto now = Elapsed();
        // Ticks resume only after the block, and only on whole seconds. For a 25 s block the first
        // tick comes at 26 s, too late to stop a report at the 20 s time-out.
        if (now > FBlockedFor && now % 1000ms == 0ms)
            FWatchdog->Tick();
    }

    void Finish() {
        // The exchange lets the promise be set only once, although both the report and the end of
        // the run call Finish.
        if (!FFinishedSet.exchange(true))
            FFinished.set_value();
    }

    TManualClock FClock;
    TScopedClock FScope;
    const std::chrono::steady_clock::time_point FStart;
    const std::chrono::milliseconds FBlockedFor;
    const std::chrono::milliseconds FRunFor;
    std::mutex FLock;
    std::vector<std::chrono::milliseconds> FReports;
    std::promise<void> FFinished;
    std::atomic<bool> FFinishedSet{false};
    std::atomic<bool> FWatchdogReady{false};
    std::unique_ptr<TFreezingWatchdog> FWatchdog;
};

class FreezingWatchdogTest : public testing::Test {
  protected:
    // Logs are written to the temporary folder.
    FreezingWatchdogTest() { SetProgramFolder(FFolder.Folder()); }

    std::string ErrorsLog() {
        // The log writer is freed before the Errors log is read.
        FLog.reset();
        return pelk_test::ReadLogCategory(FFolder, "Errors_");
    }

    pelk_test::TTempFolder FFolder;
    std::unique_ptr<TLogWriter> FLog = std::make_unique<TLogWriter>();
};

TEST_F(FreezingWatchdogTest, ReportsAHangOnceWithinTheCheckAfterTheTimeOut) {
    TWatchdogRun run(25s, 60s);
    run.Wait();
    const std::vector<std::chrono::milliseconds> reports = run.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_GT(reports[0], 20s);
    // The report comes after the 20 s time-out and within about one 2 s check of it.
    EXPECT_LE(reports[0], 22100ms);

    const std::string errors = ErrorsLog();
    EXPECT_NE(errors.find("Hang Main thread"), std::string::npos);
    // The first and last places match, so the hang is logged once.
    EXPECT_EQ(errors.find("Hang Main thread"), errors.rfind("Hang Main thread"));
}

TEST_F(FreezingWatchdogTest, ABlockShorterThanTheTimeOutIsNotReported) {
    // Ticks resume at 16 s, before the 20 s time-out.
    TWatchdogRun run(15s, 60s);
    run.Wait();
    EXPECT_TRUE(run.Reports().empty());
    EXPECT_EQ(ErrorsLog().find("Hang Main thread"), std::string::npos);
}

TEST_F(FreezingWatchdogTest, AnExceptionOfTheReportIsLoggedAndTheWatchdogStillEnds) {
    std::promise<void> reported;
    {
        TManualClock clock(TDateTime{});
        TScopedClock scope(clock);
        // A 1 s time-out with 1 s checks. Each pause moves the clock on 100 ms, so the report
        // comes after about ten pauses and then throws.
        TFreezingWatchdog watchdog(
            1, 1,
            [&] {
                reported.set_value();
                throw std::runtime_error("host gone");
            },
            [&](std::stop_token) { clock.Advance(100ms); });
        ASSERT_EQ(reported.get_future().wait_for(WaitLimit), std::future_status::ready);
    }
    const std::string errors = ErrorsLog();
    EXPECT_NE(errors.find("Exception om ReportHang: host gone"), std::string::npos);
    EXPECT_NE(errors.find("Hang Main thread"), std::string::npos);
}

TEST_F(FreezingWatchdogTest, StopsPromptlyWhenFreedWhileTheGuiThreadTicks) {
    const auto start = std::chrono::steady_clock::now();
    {
        // Here the default pause and the real clock are used; freeing the watchdog must not wait
        // out a 2 s check.
        TFreezingWatchdog watchdog(20, 2, [] { FAIL() << "no hang to report"; });
        watchdog.Tick();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

}  // namespace

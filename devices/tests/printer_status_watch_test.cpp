#include "printer_status_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "clock.h"
#include "date_time.h"
#include "printer_device_language.h"

namespace {

using namespace std::chrono_literals;

TDateTime Moment(int year, int month, int day, int hour, int minute, int second) {
    return *TryEncodeDateTime({year, month, day, hour, minute, second, 0});
}

// Plays its reads in order and repeats the last one.
class TScriptedStatus final : public TPrinterStatusSource {
  public:
    explicit TScriptedStatus(std::vector<TPrinterStatus> reads) : FReads(std::move(reads)) {}
    TPrinterStatus Read() override {
        const TPrinterStatus status = FReads[std::min(Reads, FReads.size() - 1)];
        ++Reads;
        if (Reads == StopAtRead)
            Stop.request_stop();
        return status;
    }

    std::size_t Reads = 0;
    std::size_t StopAtRead = 0;
    std::stop_source Stop;

  private:
    std::vector<TPrinterStatus> FReads;
};

// Moves the manual clock by each pause instead of sleeping.
class TManualWaiter final : public TWatchWaiter {
  public:
    explicit TManualWaiter(TManualClock& clock) : FClock(clock) {}
    bool Wait(std::chrono::milliseconds pause, std::stop_token stop) override {
        if (stop.stop_requested())
            return false;
        FClock.Advance(pause);
        return true;
    }

  private:
    TManualClock& FClock;
};

TPrinterStatus Status(int printerState, std::vector<int> activeJobs, int ownJob,
                      std::vector<std::string> reasons = {}) {
    TPrinterStatus status;
    status.PrinterState = printerState;
    status.PrinterReasons = std::move(reasons);
    status.ActiveJobStates = std::move(activeJobs);
    status.OwnJobState = ownJob;
    return status;
}

TPrinterStatus Printing(std::vector<std::string> reasons = {}) {
    return Status(4, {jsProcessing}, jsProcessing, std::move(reasons));
}

TPrinterStatus Unreachable() {
    TPrinterStatus status = Printing({"none"});
    status.DeviceUnreachable = true;
    return status;
}

TPrinterStatus Idle(std::vector<int> activeJobs = {}, int ownJob = 9) {
    return Status(3, std::move(activeJobs), ownJob);
}

TPrinterStatus FailedRead(int code) {
    TPrinterStatus status;
    status.Status = code;
    return status;
}

struct TWatchCase {
    const char* Name;
    std::vector<TPrinterStatus> Reads;
    std::string ErrorText;
    int Win32Code;
    int PrinterCode;
    int JobCode;
    std::chrono::milliseconds Elapsed;
};

const TWatchCase WatchCases[] = {
    {"busy for every read", {Printing()}, "", 0, 4, -1, 5250ms},
    {"busy with a warning", {Printing({"media-low-warning"})}, "", 0, 4, -1, 5250ms},
    {"out of paper at the third read",
     {Printing(), Printing(), Printing({"media-empty-error"})},
     "ERROR no: 0",
     0,
     4,
     -1,
     750ms},
    {"a reason in error", {Printing({"none", "other-error"})}, "ERROR no: 0", 0, 4, 0, 250ms},
    {"a reason without its suffix", {Printing({"door-open"})}, "ERROR no: 0", 0, 4, 0, 250ms},
    {"offline report", {Printing({"offline-report"})}, "ERROR no: 0", 0, 4, 0, 250ms},
    {"paused queue", {Status(5, {jsPending}, jsPending)}, "ERROR no: 0", 0, 5, 0, 250ms},
    {"failing read", {Printing(), FailedRead(1030)}, "ERROR no: 1030", 1030, 4, -1, 500ms},
    {"another job stopped",
     {Status(4, {jsProcessing, jsProcessingStopped}, jsProcessing)},
     "ERROR no: 0",
     0,
     4,
     6,
     250ms},
    {"own job aborted", {Printing(), Idle({}, jsAborted)}, "ERROR no: 0", 0, 3, 8, 500ms},
    {"own job canceled", {Idle({}, jsCanceled)}, "ERROR no: 0", 0, 3, 7, 250ms},
    {"printed at the second read", {Printing(), Idle()}, "", 0, 3, 0, 500ms},
    {"still waiting at the first read", {Idle({jsPending}, jsPending)}, "", 0, 3, 0, 250ms},
    {"held at the first read", {Idle({jsHeld}, jsHeld)}, "", 0, 3, 0, 250ms},
    {"device silent until the last read", {Unreachable()}, "ERROR no: 0", 0, 4, -1, 5250ms},
    {"device silent, then printed", {Unreachable(), Idle()}, "", 0, 3, 0, 500ms},
};

TEST(PrinterStatusWatch, Outcomes) {
    for (const TWatchCase& c : WatchCases) {
        TManualClock clock(Moment(2024, 3, 5, 14, 7, 9));
        const auto start = clock.Monotonic();
        TScriptedStatus source(c.Reads);
        TManualWaiter waiter(clock);
        const TRawJobResult result = WatchJobStatus(source, waiter, {});
        EXPECT_EQ(result.ErrorText, c.ErrorText) << c.Name;
        EXPECT_EQ(result.Win32Code, c.Win32Code) << c.Name;
        EXPECT_EQ(result.PrinterCode, c.PrinterCode) << c.Name;
        EXPECT_EQ(result.JobCode, c.JobCode) << c.Name;
        EXPECT_EQ(clock.Monotonic() - start, c.Elapsed) << c.Name;
        EXPECT_EQ(source.Reads, static_cast<std::size_t>(c.Elapsed / WatchReadInterval)) << c.Name;
    }
}

TEST(PrinterStatusWatch, StopEndsTheWatchAtOnce) {
    TManualClock clock(Moment(2024, 3, 5, 14, 7, 9));
    const auto start = clock.Monotonic();
    TScriptedStatus source({Printing()});
    source.StopAtRead = 3;
    TManualWaiter waiter(clock);
    const TRawJobResult result = WatchJobStatus(source, waiter, source.Stop.get_token());
    EXPECT_EQ(result.ErrorText, "");
    EXPECT_EQ(source.Reads, 3u);
    EXPECT_EQ(clock.Monotonic() - start, 750ms);

    // The waiter of the real watch wakes on a stop.
    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(50ms);
        stop.request_stop();
    });
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(TStopWaiter().Wait(10s, stop.get_token()));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    EXPECT_TRUE(TStopWaiter().Wait(1ms, {}));
}

// The driver's test job, sent through a watch of scripted reads.
class UnPrintableTestJob : public testing::Test {
  protected:
    bool Run(std::vector<TPrinterStatus> reads, std::string& errorText) {
        TScopedClock scoped(Clock);
        TPrinterDeviceLanguage printer("receipt", "",
                                       [&](std::string_view printerName, std::string_view document,
                                           std::string_view job, std::stop_token stop) {
                                           SentTo = printerName;
                                           Document = document;
                                           Job = job;
                                           TScriptedStatus source(reads);
                                           TManualWaiter waiter(Clock);
                                           return WatchJobStatus(source, waiter, stop);
                                       });
        return printer.UnPrintableTest(errorText);
    }

    TManualClock Clock{Moment(2024, 3, 5, 14, 7, 9)};
    std::string SentTo, Document, Job;
};

TEST_F(UnPrintableTestJob, ErrorTextHoldsTheCodes) {
    const struct {
        const char* Name;
        std::vector<TPrinterStatus> Reads;
        bool Printable;
        std::string ErrorText;
    } cases[] = {
        {"printed", {Printing(), Idle()}, true, "unchanged"},
        {"failing read",
         {FailedRead(1030)},
         false,
         " Win32Code = 1030 , PrinterCode = 0 , JobCode = 0"},
        {"another job stopped",
         {Status(4, {jsProcessingStopped}, jsPending)},
         false,
         " Win32Code = 0 , PrinterCode = 4 , JobCode = 6"},
        {"paused",
         {Status(5, {}, jsPending)},
         false,
         " Win32Code = 0 , PrinterCode = 5 , JobCode = 0"},
    };
    for (const auto& c : cases) {
        std::string errorText = "unchanged";
        EXPECT_EQ(Run(c.Reads, errorText), c.Printable) << c.Name;
        EXPECT_EQ(errorText, c.ErrorText) << c.Name;
        EXPECT_EQ(SentTo, "receipt");
        EXPECT_EQ(Job, "\x1b@");
    }
}

TEST_F(UnPrintableTestJob, DocumentNameHoldsTheLocalesShortDateAndTime) {
    const char* previous = std::getenv("LC_ALL");
    const std::string saved = previous ? previous : "";
    setenv("LC_ALL", "C", 1);
    std::string errorText;
    Run({Idle()}, errorText);
    if (previous)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");
    EXPECT_EQ(Document, "JOV Test 03/05/24 14:07:09");
}

}  // namespace

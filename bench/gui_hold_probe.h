#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench_support.h"

namespace pelk_bench {

// Each fire of a 1 ms timer on the GUI thread notes how late it came (the hold as the screen
// sees it) and the processor time the thread spent since the last fire (the work that held it).
// On a machine whose processors are shared a thread also waits for one, which the work leaves
// out.
class THoldProbe {
  public:
    THoldProbe() {
        FTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            const auto now = std::chrono::steady_clock::now();
            const double cpu = ThreadCpuMicroseconds();
            FLate.push_back(std::max(
                0.0, std::chrono::duration<double, std::micro>(now - FLast - Interval).count()));
            FWork.push_back(cpu - FLastCpu);
            FLast = now;
            FLastCpu = cpu;
        });
    }
    void Start() {
        FLast = std::chrono::steady_clock::now();
        FLastCpu = ThreadCpuMicroseconds();
        FTimer.start(Interval);
    }
    void Stop() { FTimer.stop(); }

    // The holds and work since the first start, with the budget of the longest hold.
    void Report(benchmark::State& state, double budgetMaxHoldMicroseconds) const {
        if (FLate.empty())
            return;
        const double longest = *std::max_element(FLate.begin(), FLate.end());
        state.counters["gui_hold_median_us"] = Percentile(FLate, 0.5);
        state.counters["gui_hold_p99_us"] = Percentile(FLate, 0.99);
        state.counters["gui_hold_max_us"] = longest;
        state.counters["gui_work_p99_us"] = Percentile(FWork, 0.99);
        state.counters["gui_work_max_us"] = *std::max_element(FWork.begin(), FWork.end());
        state.counters["gui_hold_max_budget_us"] = budgetMaxHoldMicroseconds;
        state.counters["within_budget"] = longest <= budgetMaxHoldMicroseconds ? 1 : 0;
    }

  private:
    static constexpr std::chrono::milliseconds Interval{1};

    // The processor time of the calling thread, in microseconds.
    static double ThreadCpuMicroseconds() {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
    }

    QTimer FTimer;
    std::chrono::steady_clock::time_point FLast;
    double FLastCpu = 0;
    std::vector<double> FLate;
    std::vector<double> FWork;
};

}  // namespace pelk_bench

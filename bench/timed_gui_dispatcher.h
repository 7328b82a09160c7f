#pragma once

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "gui_thread.h"
#include "qt_test_dispatcher.h"

namespace pelk_bench {

// The program's hand-over to the GUI thread (queued to the Qt application, as the program's
// dispatcher does), timing each task as it runs there: how long the GUI thread is held.
class TTimedGuiDispatcher final : public TGuiDispatcher {
  public:
    bool IsGuiThread() const override { return FQueued.IsGuiThread(); }
    bool Post(std::function<void()> task) override {
        return FQueued.Post([this, task = std::move(task)] {
            const auto start = std::chrono::steady_clock::now();
            task();
            FHolds.push_back(MicrosecondsSince(start));
        });
    }

    // The holds in microseconds of the tasks run since the last time; GUI thread only.
    std::vector<double> TakeHolds() { return std::exchange(FHolds, {}); }

  private:
    pelk_test::TQtTestDispatcher FQueued;
    std::vector<double> FHolds;
};

}  // namespace pelk_bench

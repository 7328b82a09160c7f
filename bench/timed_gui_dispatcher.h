#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "gui_thread.h"

namespace pelk_bench {

// The program's hand-over to the GUI thread (queued to the Qt application, as the program's
// dispatcher does), timing each task as it runs there: how long the GUI thread is held.
class TTimedGuiDispatcher final : public TGuiDispatcher {
  public:
    bool IsGuiThread() const override {
        return QThread::currentThread() == QCoreApplication::instance()->thread();
    }
    bool Post(std::function<void()> task) override {
        return QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, task = std::move(task)] {
                const auto start = std::chrono::steady_clock::now();
                task();
                FHolds.push_back(MicrosecondsSince(start));
            },
            Qt::QueuedConnection);
    }

    // The holds in microseconds of the tasks run since the last time; GUI thread only.
    std::vector<double> TakeHolds() { return std::exchange(FHolds, {}); }

  private:
    std::vector<double> FHolds;
};

}  // namespace pelk_bench

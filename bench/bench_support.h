#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace pelk_bench {

// Runs the event loop as the GUI thread does (asleep until something happens) until done()
// holds or patience runs out.
template <typename Done>
bool RunEventsUntil(Done done, std::chrono::milliseconds patience) {
    QTimer wake;  // so that a lost event cannot make the wait endless
    wake.start(100);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return done();
}

inline double Percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[index];
}

}  // namespace pelk_bench

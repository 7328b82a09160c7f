#pragma once

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <functional>

#include "quarn_sdk_binding.h"

namespace pelk_test {

// Runs the event loop until done() holds, for at most limit; returns done().
inline bool ProcessEventsUntil(const std::function<bool()>& done,
                               std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// Runs the event loop for a while, to show that something does not happen.
inline void ProcessEventsFor(std::chrono::milliseconds period) {
    ProcessEventsUntil([] { return false; }, period);
}

// Keeps the visibility that the host reports through DidAppear and DidDisappear.
class TVisibilityHandler : public TQuarnCallbacksHandler {
  public:
    std::atomic<bool> Visible{true};

    void WillAppear(const TQuarnEnvironmentCapabilities&) override {}
    void DidAppear() override { Visible = true; }
    void WillTerminate() override {}
    void DidDisappear() override { Visible = false; }
};

}  // namespace pelk_test

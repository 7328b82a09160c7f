#pragma once

#include <atomic>
#include <chrono>

#include "event_pump.h"
#include "quarn_sdk_binding.h"

namespace pelk_test {

// Processes Qt events for a while, to show that something does not happen.
inline void PumpFor(std::chrono::milliseconds period) {
    PumpUntil([] { return false; }, period);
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

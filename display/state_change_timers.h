#pragma once

#include <QTimer>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "pelk_types.h"

// The timed state requests of the screen definitions' Timer elements: each asks, once its time
// to live has passed, for a state together with the screen controller's state-change number of
// the moment it started. They wait on one single-shot GUI timer, so the request is made on the
// GUI thread; time is read from the program's clock. Cancelled or destroyed, pending requests
// never call back.
class TStateChangeTimers {
  public:
    // Requests beyond this many pending ones are not started: a screen drawn over and over with
    // a long time to live must not pile them up.
    static constexpr std::size_t MaxPending = 64;

    explicit TStateChangeTimers(TExternalChangeState onDue);
    ~TStateChangeTimers();
    TStateChangeTimers(const TStateChangeTimers&) = delete;
    TStateChangeTimers& operator=(const TStateChangeTimers&) = delete;

    // A time to live of 0 or less asks at the next turn of the event loop. False when the
    // request was not started because MaxPending are waiting.
    bool Start(TPELK_State state, std::chrono::milliseconds timeToLive, std::uint64_t stateChange);
    void CancelAll();
    std::size_t Pending() const { return FRequests.size(); }

    // Makes every request whose time has come, in the order of their times (equal times in
    // the order they started). The GUI timer calls it; tests that move the clock call it too.
    void ProcessDue();

  private:
    struct TRequest {
        std::chrono::steady_clock::time_point Due;
        TPELK_State State;
        std::uint64_t StateChange;
    };

    // Sets the GUI timer for the earliest request, or stops it when none waits.
    void Arm();

    TExternalChangeState FOnDue;
    // Ordered by Due.
    std::vector<TRequest> FRequests;
    std::unique_ptr<QTimer> FTimer;
    // Tells ProcessDue that the object went away inside one of its calls.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
    bool FProcessing = false;
};

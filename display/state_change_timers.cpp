/*
 * Keeps the timed state requests in one vector sorted by due time and drives them with a
 * single-shot precise QTimer. Start and CancelAll change the list and then re-arm the timer for
 * the earliest request, and the timer's timeout runs ProcessDue. ProcessDue removes each due
 * request, re-arms, and only then hands the request to the callback. The shared FAlive flag and
 * FProcessing let a callback destroy the object in the middle of that loop: the loop notices
 * through its weak copy, and the destructor defers the timer's deletion.
 */
#include "state_change_timers.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <string>
#include <utility>

#include "clock.h"
#include "log_file.h"

TStateChangeTimers::TStateChangeTimers(TExternalChangeState onDue)
    : FOnDue(std::move(onDue)), FTimer(std::make_unique<QTimer>()) {
    FTimer->setSingleShot(true);
    FTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(FTimer.get(), &QTimer::timeout, [this] { ProcessDue(); });
}

TStateChangeTimers::~TStateChangeTimers() {
    FTimer->stop();
    // Destroyed by a callback while the timer's own signal runs: the timer goes once that is
    // over.
    if (FProcessing)
        FTimer.release()->deleteLater();
}

bool TStateChangeTimers::Start(TPELK_State state, std::chrono::milliseconds timeToLive,
                               std::uint64_t stateChange) {
    if (FRequests.size() >= MaxPending)
        return false;
    // A negative time to live is clamped to zero, so a request is never due before the moment it
    // started.
    const auto due = Clock().Monotonic() + std::max(timeToLive, std::chrono::milliseconds(0));
    // upper_bound with "time < Due" puts the new request after every request with the same Due, so
    // equal times are made in the order they started.
    const auto position = std::upper_bound(
        FRequests.begin(), FRequests.end(), due,
        [](const auto& time, const TRequest& request) { return time < request.Due; });
    FRequests.insert(position, TRequest{due, state, stateChange});
    Arm();
    return true;
}

void TStateChangeTimers::CancelAll() {
    FRequests.clear();
    Arm();
}

void TStateChangeTimers::ProcessDue() {
    const std::weak_ptr<bool> alive = FAlive;
    FProcessing = true;
    // The clock is read again on every pass, so a request that comes due while callbacks run is
    // served in the same loop.
    while (!FRequests.empty() && FRequests.front().Due <= Clock().Monotonic()) {
        const TRequest request = FRequests.front();
        // The request is removed and the timer re-armed before the callback, so a callback that
        // starts or cancels requests sees the list without it and leaves the timer matching the
        // list.
        FRequests.erase(FRequests.begin());
        Arm();
        // A copy: the call may destroy this object and its members with it.
        const TExternalChangeState onDue = FOnDue;
        try {
            if (onDue)
                onDue(request.State, request.StateChange);
        } catch (const std::exception& e) {
            V_LogFile("Errors_", std::string("Exception on Timer state request: ") + e.what());
        }
        // FAlive's bool dies with the object, so an expired weak pointer means a callback
        // destroyed it; the loop returns without touching any member.
        if (alive.expired())
            return;
    }
    FProcessing = false;
    Arm();
}

void TStateChangeTimers::Arm() {
    if (FRequests.empty()) {
        FTimer->stop();
        return;
    }
    // Rounding up keeps the timer from firing before Due: 1.2 ms remaining waits 2 ms. A request
    // already past gives a negative count, which the clamp turns into 0.
    const auto remaining =
        std::chrono::ceil<std::chrono::milliseconds>(FRequests.front().Due - Clock().Monotonic());
    // A wait longer than the timer takes is cut; the request is looked at again then.
    const auto interval = std::clamp<std::chrono::milliseconds::rep>(
        remaining.count(), 0, std::numeric_limits<int>::max());
    FTimer->start(static_cast<int>(interval));
}

/*
 * Drives one show-or-hide request at a time on a QTimer. ChangeVisibility handles the quick exits
 * and stores the request in FPending. Poll runs on each tick, and once just after the start: it
 * first asks the host, pausing RetryPause after each refusal, then waits for the reported
 * visibility to match or for ConfirmationLimit to pass. Finish clears the request and calls its
 * completion. FPending is the only state shared by these steps, and its presence is what makes the
 * requester busy.
 */
#include "visibility_requester.h"

#include <cstdio>
#include <string>
#include <utility>

#include "clock.h"
#include "log_file.h"
#include "quarn_sdk_binding.h"

namespace {

const char* BoolText(bool value) {
    return value ? "True" : "False";
}

template <class... TArgs>
void LogDebug(const char* format, TArgs... args) {
    // snprintf cuts any line past 159 characters and always ends the buffer with a null.
    char line[160];
    std::snprintf(line, sizeof line, format, args...);
    V_LogFile("ZuvDebug_", line);
}

}  // namespace

TVisibilityRequester::TVisibilityRequester(TQuarnSDK* sdk, bool willHide,
                                           TQuarnVisible quarnVisible,
                                           std::chrono::milliseconds pollInterval)
    : FSDK(sdk), FWillHide(willHide), FQuarnVisible(std::move(quarnVisible)) {
    FTimer.setInterval(pollInterval);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
}

TVisibilityRequester::~TVisibilityRequester() {
    FTimer.stop();
    if (FPending) {
        // The completion is moved out and FPending cleared before it runs, so the callback already
        // sees no pending request.
        const TCompletion done = std::move(FPending->Done);
        FPending.reset();
        if (done)
            done(false);
    }
}

bool TVisibilityRequester::ChangeVisibility(bool aValue, int aRetry, TCompletion done) {
    // The refused caller's done is dropped uncalled, so it must not wait on it.
    if (FPending)
        return false;
    const bool visible = QuarnVisible();
    // Without a host the result is whether the visibility already matches: hide asked while shown
    // with FSDK null gives done(false).
    if (aValue == visible || FSDK == nullptr) {
        if (done)
            done(aValue == visible);
        return true;
    }
    LogDebug("Change visibility:%s, WillHide:%s, willrun:%s", BoolText(aValue), BoolText(FWillHide),
             BoolText(true));
    // With WillHide off the host is never asked and the change is reported as succeeded, though
    // the visibility stays as it was.
    if (!FWillHide) {
        V_LogFile("ZuvDebug_", "No quarnsupport exit succes");
        if (done)
            done(true);
        return true;
    }
    TRequest request;
    request.Value = aValue;
    request.Retry = aRetry;
    request.Done = std::move(done);
    // NextRequest set to now lets the first Poll ask at once.
    request.NextRequest = Clock().Monotonic();
    FPending = std::move(request);
    FTimer.start();
    // The first request goes out at the next turn of the event loop, outside whatever lock the
    // caller holds.
    QTimer::singleShot(0, &FTimer, [this] { Poll(); });
    return true;
}

void TVisibilityRequester::Poll() {
    if (!FPending) {
        FTimer.stop();
        return;
    }
    TRequest& request = *FPending;
    const auto now = Clock().Monotonic();
    // With aRetry 3 and a host that always refuses, the asks go out at about 0, 1, 2 and 3 s;
    // after the fourth, Requests 4 exceeds Retry 3, so Accepted stays false and Finish reports
    // false.
    if (!request.Accepted) {
        if (now < request.NextRequest)
            return;
        request.Accepted = FSDK->RequestVisibility(request.Value);
        ++request.Requests;
        if (!request.Accepted && request.Requests <= request.Retry) {
            request.NextRequest = now + RetryPause;
            return;
        }
        LogDebug("Changed visibility:%s, after %d retries", BoolText(request.Accepted),
                 request.Requests - 1);
        // WaitStart is also set on a final refusal, so that exit logs a wait of 0 ms.
        request.WaitStart = now;
        if (!request.Accepted) {
            Finish(now);
            return;
        }
    }
    // A timeout still goes through Finish, which rereads the visibility, so a change that lands
    // just at the limit still counts.
    if (QuarnVisible() == request.Value || now - request.WaitStart >= ConfirmationLimit)
        Finish(now);
}

void TVisibilityRequester::Finish(std::chrono::steady_clock::time_point now) {
    // The timer stops before done runs, so a callback that starts a new request restarts the timer
    // cleanly.
    TRequest request = std::move(*FPending);
    FPending.reset();
    FTimer.stop();
    const bool visible = QuarnVisible();
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - request.WaitStart).count();
    LogDebug("Exit. Visibility=%s, after %d ms", BoolText(visible), static_cast<int>(waited));
    if (request.Done)
        request.Done(request.Accepted && visible == request.Value);
}

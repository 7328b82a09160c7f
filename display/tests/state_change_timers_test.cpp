/*
 * Tests TStateChangeTimers, which holds state requests, each with a delay and a change number, and
 * hands each one to a TExternalChangeState callback once it is due. When a test calls ProcessDue,
 * the fixture's manual clock FClock decides what is due. One test instead lets the Qt event loop
 * fire the timers' own GUI timer. The tests cover the order of due requests, cancelling, the
 * MaxPending cap, a callback that cancels or destroys the timers during ProcessDue, and a callback
 * that throws, whose error goes to the Errors_ log.
 */
#include "state_change_timers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "drawing_test_support.h"

namespace {

using namespace std::chrono_literals;

// One callback call as recorded; the defaulted == lets EXPECT_EQ compare whole vectors of calls.
struct TStateRequest {
    TPELK_State State;
    std::uint64_t StateChange;
    bool operator==(const TStateRequest&) const = default;
};

// Googletest finds this through argument-dependent lookup, so a failed comparison prints the state
// and change number instead of raw bytes.
void PrintTo(const TStateRequest& request, std::ostream* out) {
    *out << "{state " << request.State << ", change " << request.StateChange << "}";
}

// The requests run on a manual clock: a test moves it and asks for what is due.
class StateChangeTimersTest : public drawing_test::TDrawingTest {
  protected:
    // The returned callback captures this, so every TStateChangeTimers built with it must be gone
    // before the fixture is.
    TExternalChangeState Recorder() {
        return [this](TPELK_State state, std::uint64_t stateChange) {
            FRequests.push_back({state, stateChange});
        };
    }

    // The requests in the order the callback received them.
    std::vector<TStateRequest> FRequests;
};

TEST_F(StateChangeTimersTest, RequestsAreMadeWhenTheirTimeHasComeInTheOrderOfTheirTimes) {
    TStateChangeTimers timers(Recorder());
    ASSERT_TRUE(timers.Start(plq_SSV, 5s, 1));
    ASSERT_TRUE(timers.Start(plq_Welcome, 2s, 2));
    ASSERT_TRUE(timers.Start(plq_Order, 2s, 3));
    // A negative delay is already due, so the first ProcessDue makes it without the clock moving.
    ASSERT_TRUE(timers.Start(plq_EndScreen, -1s, 4));

    timers.ProcessDue();
    EXPECT_EQ(FRequests, (std::vector<TStateRequest>{{plq_EndScreen, 4}}));
    // One millisecond short of both 2 s requests, so nothing new is made. The next millisecond
    // makes both in one ProcessDue, Welcome before Order, in the order they were started.
    FClock.Advance(1999ms);
    timers.ProcessDue();
    EXPECT_EQ(FRequests.size(), 1u);
    FClock.Advance(1ms);
    timers.ProcessDue();
    EXPECT_EQ(FRequests,
              (std::vector<TStateRequest>{{plq_EndScreen, 4}, {plq_Welcome, 2}, {plq_Order, 3}}));
    // Only the 5 s request is left.
    EXPECT_EQ(timers.Pending(), 1u);
    FClock.Advance(10s);
    timers.ProcessDue();
    EXPECT_EQ(FRequests.back(), (TStateRequest{plq_SSV, 1}));
    EXPECT_EQ(timers.Pending(), 0u);
}

// ProcessDue is not called here, so the two zero-delay requests can only come from the GUI timer
// firing inside processEvents.
TEST_F(StateChangeTimersTest, TheGuiTimerMakesTheRequestsThatAreDue) {
    TStateChangeTimers timers(Recorder());
    timers.Start(plq_Welcome, 0s, 7);
    timers.Start(plq_Order, 0s, 8);
    timers.Start(plq_SSV, 1s, 9);
    QElapsedTimer elapsed;
    elapsed.start();
    // Wall time is capped at 500 ms, so a timer that never fires fails the test instead of hanging
    // it.
    while (FRequests.size() < 2 && elapsed.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(FRequests, (std::vector<TStateRequest>{{plq_Welcome, 7}, {plq_Order, 8}}));
    EXPECT_EQ(timers.Pending(), 1u);
}

TEST_F(StateChangeTimersTest, CancelledRequestsAreNeverMade) {
    TStateChangeTimers timers(Recorder());
    timers.Start(plq_Welcome, 0s, 1);
    timers.Start(plq_Order, 3s, 1);
    // Cancelled before anything ran; both the manual ProcessDue and the event loop afterwards must
    // stay silent.
    timers.CancelAll();
    EXPECT_EQ(timers.Pending(), 0u);
    FClock.Advance(5s);
    timers.ProcessDue();
    QCoreApplication::processEvents();
    EXPECT_TRUE(FRequests.empty());
}

TEST_F(StateChangeTimersTest, NoMoreThanMaxPendingWait) {
    TStateChangeTimers timers(Recorder());
    for (std::size_t i = 0; i < TStateChangeTimers::MaxPending; ++i)
        ASSERT_TRUE(timers.Start(plq_Order, 60s, i));
    // With MaxPending requests waiting, Start refuses even a request that is due at once, and the
    // count stays at MaxPending.
    EXPECT_FALSE(timers.Start(plq_Order, 0s, 99));
    EXPECT_EQ(timers.Pending(), TStateChangeTimers::MaxPending);
    FClock.Advance(60s);
    timers.ProcessDue();
    EXPECT_EQ(FRequests.size(), TStateChangeTimers::MaxPending);
    // Once the due requests are made, their slots are free again.
    EXPECT_TRUE(timers.Start(plq_Order, 0s, 99));
}

TEST_F(StateChangeTimersTest, ARequestMayCancelTheOthers) {
    std::unique_ptr<TStateChangeTimers> timers;
    // The callback cancels the remaining requests from inside ProcessDue, so the second request,
    // already due, must be skipped.
    timers = std::make_unique<TStateChangeTimers>([&](TPELK_State state, std::uint64_t change) {
        FRequests.push_back({state, change});
        timers->CancelAll();
    });
    timers->Start(plq_Order, 0s, 1);
    timers->Start(plq_SSV, 0s, 2);
    timers->ProcessDue();
    EXPECT_EQ(FRequests, (std::vector<TStateRequest>{{plq_Order, 1}}));
    EXPECT_EQ(timers->Pending(), 0u);
}

TEST_F(StateChangeTimersTest, ARequestMayEndTheTimers) {
    std::unique_ptr<TStateChangeTimers> timers;
    // The callback destroys the timers in the middle of ProcessDue. The test passes only if
    // ProcessDue makes no further request and touches nothing of the object after that call.
    timers = std::make_unique<TStateChangeTimers>([&](TPELK_State state, std::uint64_t change) {
        FRequests.push_back({state, change});
        timers.reset();
    });
    timers->Start(plq_Order, 0s, 1);
    timers->Start(plq_SSV, 0s, 2);
    timers->ProcessDue();
    EXPECT_EQ(timers, nullptr);
    EXPECT_EQ(FRequests, (std::vector<TStateRequest>{{plq_Order, 1}}));
    // Runs any deleteLater deletions posted while the timers were destroyed, so they finish inside
    // this test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(StateChangeTimersTest, AFailedRequestIsLoggedAndTheNextOneIsMade) {
    // The callback throws for Order. ProcessDue must catch it, log the message and still go on to
    // the SSV request.
    TStateChangeTimers timers([this](TPELK_State state, std::uint64_t change) {
        if (state == plq_Order)
            throw std::runtime_error("state refused");
        FRequests.push_back({state, change});
    });
    timers.Start(plq_Order, 0s, 1);
    timers.Start(plq_SSV, 0s, 2);
    timers.ProcessDue();
    EXPECT_EQ(FRequests, (std::vector<TStateRequest>{{plq_SSV, 2}}));
    EXPECT_EQ(LogLines("Errors_"),
              std::vector<std::string>{"Exception on Timer state request: state refused"});
}

}  // namespace

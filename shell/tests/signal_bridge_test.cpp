/*
 * Checks that a TSignalBridge turns SIGTERM and SIGINT sent to the process into handler calls made
 * from the event loop, that it changes the SIGTERM disposition only while it lives, and that only
 * one bridge may exist at a time. Each test raises signals with kill on its own pid and then pumps
 * events until the handler's vector reaches the expected count.
 */
#include "signal_bridge.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

#include "event_pump.h"

namespace {

// Processes events until the handler has seen count signals.
bool PumpUntilSeen(const std::vector<int>& seen, std::size_t count) {
    // The handler's lambda appends to the vector this reference points at, so the condition sees
    // each call as soon as the pump delivers it.
    return pelk_test::PumpUntil([&] { return seen.size() >= count; });
}

TEST(SignalBridgeTest, TermAndIntReachTheHandlerFromTheEventLoop) {
    std::vector<int> seen;
    TSignalBridge bridge([&](int signal) { seen.push_back(signal); });

    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    // The handler only writes to the pipe: nothing runs before the event loop does.
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(PumpUntilSeen(seen, 1));
    ASSERT_EQ(kill(getpid(), SIGINT), 0);
    // SIGINT is sent only after SIGTERM was seen, so the order checked next cannot depend on
    // delivery timing.
    EXPECT_TRUE(PumpUntilSeen(seen, 2));
    EXPECT_EQ(seen, (std::vector<int>{SIGTERM, SIGINT}));
}

TEST(SignalBridgeTest, RestoresThePreviousHandlingAndAllowsOneBridgeAtATime) {
    struct sigaction before {};
    sigaction(SIGTERM, nullptr, &before);
    {
        TSignalBridge bridge([](int) {});
        // Built as a temporary while the first bridge is alive; the std::logic_error is the only
        // accepted outcome.
        EXPECT_THROW(TSignalBridge([](int) {}), std::logic_error);
        struct sigaction during {};
        sigaction(SIGTERM, nullptr, &during);
        EXPECT_NE(during.sa_handler, before.sa_handler);
    }
    struct sigaction after {};
    sigaction(SIGTERM, nullptr, &after);
    // Leaving the inner scope destroyed the bridge, which must restore the exact disposition read
    // before it.
    EXPECT_EQ(after.sa_handler, before.sa_handler);

    std::vector<int> seen;
    // A bridge built after the first is gone must be accepted and must deliver signals again.
    TSignalBridge next([&](int signal) { seen.push_back(signal); });
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    EXPECT_TRUE(PumpUntilSeen(seen, 1));
    EXPECT_EQ(seen, std::vector<int>{SIGTERM});
}

}  // namespace

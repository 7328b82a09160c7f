#pragma once

// Tests whose code under test lives on the Qt thread of the test (POS listeners) while the
// peer's side blocks: the peer runs on a thread of its own and this thread processes Qt events.

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <utility>

namespace pelk_test {

inline constexpr std::chrono::milliseconds PumpPatience{10000};

// Processes Qt events on this thread until done() holds or patience runs out; done()'s last
// value.
template <typename Done>
bool PumpUntil(Done done, std::chrono::milliseconds patience = PumpPatience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Runs work on a thread of its own while this thread pumps, and gives its result (or throws
// its exception). A work that outlasts the patience fails the test; it is still waited for.
template <typename Work>
auto WhilePumping(Work work) -> decltype(work()) {
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto result = task.get_future();
    std::jthread worker(std::move(task));
    EXPECT_TRUE(PumpUntil([&] {
        return result.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
    }));
    return result.get();
}

}  // namespace pelk_test

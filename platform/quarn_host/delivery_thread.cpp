/*
 * Runs posted tasks one at a time on a single thread that starts lazily, in order of due time.
 * Post files each task in a multimap keyed by due time and starts the jthread on the first post.
 * Run sleeps until the earliest task falls due, then runs it outside the lock with FRunning set.
 * After each task it notifies FChanged, so WaitIdle can see an empty queue with nothing running.
 * CancelPending empties the queue without touching a task that is already running, and the
 * jthread's stop token ends Run on destruction.
 */
#include "delivery_thread.h"

#include <cstdio>
#include <exception>
#include <utility>

bool TDeliveryThread::Post(std::chrono::milliseconds delay, TTask task) {
    std::lock_guard lock(FLock);
    // At the bound the task is not queued and the caller gets false.
    if (FPending.size() >= MaxPending)
        return false;
    FPending.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
    if (!FThread.joinable()) {
        // Started only once; after the first post the thread stays joinable until the object is
        // destroyed.
        FThread = std::jthread([this](std::stop_token stop) { Run(stop); });
    }
    FChanged.notify_all();
    return true;
}

void TDeliveryThread::CancelPending() {
    std::lock_guard lock(FLock);
    FPending.clear();
    FChanged.notify_all();
}

bool TDeliveryThread::WaitIdle(std::chrono::milliseconds limit) {
    std::unique_lock lock(FLock);
    return FChanged.wait_for(lock, limit, [this] { return FPending.empty() && !FRunning; });
}

void TDeliveryThread::Run(std::stop_token stop) {
    std::unique_lock lock(FLock);
    while (!stop.stop_requested()) {
        if (FPending.empty()) {
            // The stop-aware wait also returns when a stop is requested, and the loop condition
            // then ends Run.
            FChanged.wait(lock, stop, [this] { return !FPending.empty(); });
            continue;
        }
        const TTime due = FPending.begin()->first;
        if (std::chrono::steady_clock::now() < due) {
            // Wakes early when the queue is cleared or a task due sooner is posted, then starts
            // over from the top of the loop.
            FChanged.wait_until(lock, stop, due, [this, due] {
                return FPending.empty() || FPending.begin()->first < due;
            });
            continue;
        }
        // The task is taken out of the queue before it runs, so CancelPending cannot drop it, and
        // FRunning keeps WaitIdle waiting until it ends.
        TTask task = std::move(FPending.begin()->second);
        FPending.erase(FPending.begin());
        FRunning = true;
        // The lock is released so that the task itself, and other threads, can Post, cancel or
        // wait meanwhile.
        lock.unlock();
        try {
            task();
        } catch (const std::exception& e) {
            // A std::exception from a task is printed, and the loop goes on with the next task.
            std::fprintf(stderr, "quarn stand-in: delivery failed: %s\n", e.what());
        }
        lock.lock();
        FRunning = false;
        // Wakes WaitIdle callers and the loop's own waits once the task has ended.
        FChanged.notify_all();
    }
}

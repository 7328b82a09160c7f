#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

// One thread of the stand-in host that runs tasks when they fall due, one at a time, as a
// host's own thread calls an app back. Started with the first task; joined when destroyed.
class TDeliveryThread {
  public:
    using TTask = std::function<void()>;
    static constexpr std::size_t MaxPending = 256;

    TDeliveryThread() = default;
    TDeliveryThread(const TDeliveryThread&) = delete;
    TDeliveryThread& operator=(const TDeliveryThread&) = delete;

    // False when MaxPending tasks are already waiting.
    bool Post(std::chrono::milliseconds delay, TTask task);
    // Drops the tasks that have not started; a running one goes on.
    void CancelPending();
    // True when nothing was pending or running before the limit passed.
    bool WaitIdle(std::chrono::milliseconds limit);

  private:
    using TTime = std::chrono::steady_clock::time_point;

    void Run(std::stop_token stop);

    std::mutex FLock;
    std::condition_variable_any FChanged;
    std::multimap<TTime, TTask> FPending;
    bool FRunning = false;
    std::jthread FThread;  // last, so that it is joined before the rest goes away
};

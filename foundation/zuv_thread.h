#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// A thread that runs a handler on the GUI thread at a fixed interval: the display's tick. It
// starts when it is constructed and stops when it is destroyed. The period is Interval plus
// the handler's own time plus up to 100 ms of polling. The handler must not destroy its own
// worker.
class TZuvThread {
  public:
    using TNotifyEvent = std::function<void(TZuvThread& sender)>;

    explicit TZuvThread(TNotifyEvent onExecute, std::uint32_t interval = 5000);
    TZuvThread(const TZuvThread&) = delete;
    TZuvThread& operator=(const TZuvThread&) = delete;

    // Milliseconds between runs; 0 pauses the runs without stopping the thread.
    std::atomic<std::uint32_t> Interval;

  private:
    void Execute(std::stop_token stop);
    void RunHandler(std::stop_token stop);

    const TNotifyEvent FToDo;
    std::uint64_t FLastRun;
    std::mutex FSleepLock;
    std::condition_variable_any FWakeUp;
    // Last, so that it stops and joins before the members it uses go away.
    std::jthread FThread;
};

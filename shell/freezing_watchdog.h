#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

// Watches the GUI thread under the host platform: when the tick has not fed it for the time-out,
// it reports the hang to the host once and ends. Checks run every check interval, so a hang is
// reported between the time-out and the time-out plus one interval (and a poll) after the last
// tick.
class TFreezingWatchdog {
  public:
    using TReportHang = std::function<void()>;
    // Pauses between two looks at the clock; returns early once stop is requested.
    using TSleep = std::function<void(std::stop_token stop)>;

    static constexpr std::uint32_t PollPeriodMs = 100;

    // aTimeOut and aCheckInterval in seconds. The thread starts at once; without a sleep it
    // pauses PollPeriodMs between looks.
    TFreezingWatchdog(std::uint32_t aTimeOut, std::uint32_t aCheckInterval, TReportHang reportHang,
                      TSleep sleep = {});
    // Stops the thread and waits for it.
    ~TFreezingWatchdog();
    TFreezingWatchdog(const TFreezingWatchdog&) = delete;
    TFreezingWatchdog& operator=(const TFreezingWatchdog&) = delete;

    // The GUI thread is alive; called from the tick.
    void Tick();

  private:
    void Execute(std::stop_token stop);
    void Pause(std::stop_token stop);
    void Report();

    std::atomic<std::uint64_t> FLastTick;
    const std::uint64_t fTimeOut;
    const std::uint64_t fCheckInterval;
    const TReportHang FReportHang;
    const TSleep FSleep;
    std::mutex FSleepLock;
    std::condition_variable_any FWakeUp;
    // Last, so that it stops and joins before the members it uses go away.
    std::jthread FThread;
};

#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "camera_settings.h"

// Asks a camera's status address whether the camera has a picture: an HTTP GET (http or https
// only, no redirects, 3 s to connect and to finish), true when a reply from 200 to 299 came
// whole (at most 1 MiB) and its body does not contain "no video" (as written: "NO VIDEO"
// counts as a picture). Any failure is false and logged under "MediaPlayer_Debug" with the
// address's password masked; a stop ends the transfer at once, and is not logged.
bool GetVideoStatus(const std::string& address, std::stop_token stop = {});

// Checks the status address on a thread of its own, once every interval: it looks every 100 ms
// (on the program's Clock) whether more than the interval has passed since its start or its
// last check. VideoStatus is false until the first check.
class TVideoStatusThread {
  public:
    TVideoStatusThread(std::string statusURL, std::uint32_t statusCheckIntervalSeconds,
                       TCheckStatusType checkStatusType);
    // Stops the thread, a check under way included, and joins it (FThread's own destructor).
    ~TVideoStatusThread() = default;
    TVideoStatusThread(const TVideoStatusThread&) = delete;
    TVideoStatusThread& operator=(const TVideoStatusThread&) = delete;

    bool VideoStatus() const { return FVideoStatus.load(); }
    TCheckStatusType CheckStatusType() const { return FCheckStatusType; }

  private:
    void Execute(std::stop_token stop);

    const std::string FStatusURL;
    const std::uint32_t FStatusCheckInterval;
    // Both kinds ask by HTTP; kept for what the settings said.
    const TCheckStatusType FCheckStatusType;
    // The first interval counts from the construction, however soon the thread runs.
    const std::chrono::steady_clock::time_point FStarted;
    std::atomic<bool> FVideoStatus{false};
    std::mutex FSleepLock;
    std::condition_variable_any FWakeUp;
    // Last, so that it stops and joins before the members it uses go away.
    std::jthread FThread;
};

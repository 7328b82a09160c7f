#include "freezing_watchdog.h"

#include <chrono>
#include <exception>
#include <string>
#include <utility>

#include "clock.h"
#include "log_file.h"

TFreezingWatchdog::TFreezingWatchdog(std::uint32_t aTimeOut, std::uint32_t aCheckInterval,
                                     TReportHang reportHang, TSleep sleep)
    : FLastTick(TickCount64()),
      fTimeOut(std::uint64_t{aTimeOut} * 1000),
      fCheckInterval(std::uint64_t{aCheckInterval} * 1000),
      FReportHang(std::move(reportHang)),
      FSleep(std::move(sleep)),
      FThread([this](std::stop_token stop) { Execute(std::move(stop)); }) {}

TFreezingWatchdog::~TFreezingWatchdog() = default;

void TFreezingWatchdog::Tick() {
    FLastTick = TickCount64();
}

void TFreezingWatchdog::Execute(std::stop_token stop) {
    std::uint64_t lastCheck = TickCount64();
    while (!stop.stop_requested()) {
        // The last tick is read before the clock, so that a tick that lands in between never
        // lies in the future of now.
        const std::uint64_t lastTick = FLastTick.load();
        const std::uint64_t now = TickCount64();
        if (now - lastCheck > fCheckInterval) {
            if (now - lastTick > fTimeOut) {
                Report();
                return;
            }
            lastCheck = now;
        }
        Pause(stop);
    }
}

void TFreezingWatchdog::Pause(std::stop_token stop) {
    if (FSleep) {
        FSleep(std::move(stop));
        return;
    }
    std::unique_lock lock(FSleepLock);
    FWakeUp.wait_for(lock, stop, std::chrono::milliseconds(PollPeriodMs), [] { return false; });
}

// The hang is reported once; the watchdog then ends, as it would have by raising the error.
void TFreezingWatchdog::Report() {
    try {
        if (FReportHang)
            FReportHang();
    } catch (const std::exception& e) {
        V_LogFile("Errors_", std::string("Exception om ReportHang: ") + e.what());
    } catch (...) {
        V_LogFile("Errors_", "Unknown exception om ReportHang");
    }
    V_LogFile("Errors_", "Hang Main thread");
}

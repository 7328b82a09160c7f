/*
 * Runs the handler on the GUI thread each time more than Interval milliseconds have passed since
 * the last run ended, checking on each 100 ms wake-up. The jthread's stop token ends the loop and
 * is passed on to RunOnGuiThread.
 */
#include "zuv_thread.h"

#include <chrono>
#include <exception>
#include <string>
#include <utility>

#include "clock.h"
#include "gui_thread.h"
#include "log_file.h"

namespace {

constexpr std::chrono::milliseconds PollPeriod{100};

}  // namespace

TZuvThread::TZuvThread(TNotifyEvent onExecute, std::uint32_t interval)
    : Interval(interval),
      FToDo(std::move(onExecute)),
      FLastRun(TickCount64()),
      FThread([this](std::stop_token stop) { Execute(std::move(stop)); }) {}

void TZuvThread::Execute(std::stop_token stop) {
    while (!stop.stop_requested()) {
        const std::uint32_t interval = Interval.load();
        // FLastRun is set after the handler returns, so the handler's time adds to the period:
        // with Interval 5000 and a 300 ms handler, runs start at least 5.3 s apart.
        if (interval > 0 && TickCount64() - FLastRun > interval) {
            RunHandler(stop);
            FLastRun = TickCount64();
        }
        std::unique_lock lock(FSleepLock);
        // The predicate never holds, so only the timeout or a stop request ends the wait.
        FWakeUp.wait_for(lock, stop, PollPeriod, [] { return false; });
    }
}

void TZuvThread::RunHandler(std::stop_token stop) {
    if (!FToDo)
        return;
    // Logged, not rethrown, so one failing run leaves the loop going.
    try {
        RunOnGuiThread([this] { FToDo(*this); }, std::nullopt, std::move(stop));
    } catch (const std::exception& e) {
        V_LogFile("Errors_", std::string("Exception in TZuvThread.OnExecute: ") + e.what());
    } catch (...) {
        V_LogFile("Errors_", "Unknown exception in TZuvThread.OnExecute");
    }
}

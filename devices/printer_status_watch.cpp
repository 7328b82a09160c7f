/*
 * Turns repeated reads of a print queue into one job result. WatchJobStatus pauses through a
 * TWatchWaiter, reads a TPrinterStatus, and ends at the first failed read, stopped printer, error
 * reason, stopped or cancelled job, or when nothing is processing. Failed keeps the codes gathered
 * so far and adds the error text from SpoolerErrorText.
 */
#include "printer_status_watch.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>

namespace {

// Reasons that stop the printer from printing: jams, empty supplies, a device that is off or
// open.
constexpr std::array<std::string_view, 11> PrinterErrorReasons = {
    "media-jam",       "media-empty",      "media-needed", "offline",
    "shutdown",        "output-area-full", "toner-empty",  "marker-supply-empty",
    "spool-area-full", "door-open",        "cover-open",
};

// The first suffix that matches is the only one removed, so "x-warning-error" becomes "x-warning".
constexpr std::array<std::string_view, 3> SeveritySuffixes = {"-error", "-warning", "-report"};

bool PrinterInError(const TPrinterStatus& status) {
    if (status.PrinterState == PrinterStateStopped)
        return true;
    return std::any_of(
        status.PrinterReasons.begin(), status.PrinterReasons.end(), [](const std::string& reason) {
            // Any reason ending in "-error" counts, and a listed reason counts at any severity:
            // "media-empty-warning" strips to "media-empty".
            return reason.ends_with("-error") ||
                   std::find(PrinterErrorReasons.begin(), PrinterErrorReasons.end(),
                             ReasonWithoutSeverity(reason)) != PrinterErrorReasons.end();
        });
}

// A code of 0 marks an error found in a state rather than a failed call, and its text reads "ERROR
// no: 0".
TRawJobResult Failed(TRawJobResult result, int win32Code) {
    result.ErrorText = SpoolerErrorText(win32Code);
    result.Win32Code = win32Code;
    return result;
}

}  // namespace

// The predicate never holds, so the wait ends only when the pause runs out or a stop comes,
// including a stop requested before the call.
bool TStopWaiter::Wait(std::chrono::milliseconds pause, std::stop_token stop) {
    std::mutex lock;
    std::condition_variable_any wake;
    std::unique_lock guard(lock);
    wake.wait_for(guard, stop, pause, [] { return false; });
    return !stop.stop_requested();
}

std::string_view ReasonWithoutSeverity(std::string_view reason) {
    for (const std::string_view suffix : SeveritySuffixes) {
        if (reason.ends_with(suffix))
            return reason.substr(0, reason.size() - suffix.size());
    }
    return reason;
}

std::string SpoolerErrorText(int win32Code) {
    return "ERROR no: " + std::to_string(win32Code);
}

TRawJobResult WatchJobStatus(TPrinterStatusSource& source, TWatchWaiter& waiter,
                             std::stop_token stop) {
    TRawJobResult result;
    for (int read = 1; read <= WatchReadCount; ++read) {
        if (!waiter.Wait(WatchReadInterval, stop))
            return result;
        const TPrinterStatus status = source.Read();
        if (status.Status != 0)
            return Failed(result, status.Status);
        result.PrinterCode = status.PrinterState;
        if (PrinterInError(status))
            return Failed(result, 0);

        // JobCode is reset on each read, so -1 means that a job is processing in this read.
        result.JobCode = 0;
        bool printing = false;
        for (const int state : status.ActiveJobStates) {
            if (state == jsProcessingStopped) {
                result.JobCode = state;
                return Failed(result, 0);
            }
            if (state == jsProcessing) {
                result.JobCode = -1;
                printing = true;
            }
        }
        // The queue is scanned first, so a processing-stopped job anywhere in it wins over this
        // job's own cancel or abort.
        if (status.OwnJobState == jsCanceled || status.OwnJobState == jsAborted) {
            result.JobCode = status.OwnJobState;
            return Failed(result, 0);
        }
        // Pending or held jobs alone also end the watch here as a success.
        if (!printing)
            return result;
        // A device that never answers keeps its job "printing" for good: by the last read
        // that is an offline printer, not a printed ticket.
        if (read == WatchReadCount && status.DeviceUnreachable)
            return Failed(result, 0);
    }
    // After 21 reads, about 5.25 s, a job still printing on a reachable device ends without error
    // and with JobCode -1.
    return result;
}

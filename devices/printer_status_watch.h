#pragma once

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// Watching a queue after a job was handed to it, until the job is through or the printer
// reports a problem.

// What a job's sending and watching found. ErrorText is empty on success. Win32Code is the
// IPP status of a failing call (0 when the error came from a state), PrinterCode the queue's
// printer-state, JobCode the state of a job in error, -1 while one is printing, 0 otherwise.
struct TRawJobResult {
    std::string ErrorText;
    int Win32Code = 0;
    int PrinterCode = 0;
    int JobCode = 0;
    // A stop came before the document's last byte was written: the spooler never had the whole
    // job, so it may be sent again.
    bool StoppedBeforeSpooled = false;
    // With StoppedBeforeSpooled, the job that the spooler created without its whole document
    // (0 for none): it waits in the queue for good unless it is cancelled.
    int UnspooledJobId = 0;
};

// IPP job and printer states that the watch tells apart.
enum TIppJobState {
    jsPending = 3,
    jsHeld = 4,
    jsProcessing = 5,
    jsProcessingStopped = 6,
    jsCanceled = 7,
    jsAborted = 8,
};
constexpr int PrinterStateStopped = 5;

// One read of the queue. Status is 0 when every part of the read succeeded, else the IPP status
// of the part that failed.
struct TPrinterStatus {
    int Status = 0;
    int PrinterState = 0;
    std::vector<std::string> PrinterReasons;
    std::vector<int> ActiveJobStates;  // the queue's unfinished jobs, in the queue's order
    int OwnJobState = 0;
    // The spooler keeps trying to reach the device without an answer.
    bool DeviceUnreachable = false;
};

class TPrinterStatusSource {
  public:
    virtual ~TPrinterStatusSource() = default;
    virtual TPrinterStatus Read() = 0;
};

// The pause between two reads. False when the stop token ended it.
class TWatchWaiter {
  public:
    virtual ~TWatchWaiter() = default;
    virtual bool Wait(std::chrono::milliseconds pause, std::stop_token stop) = 0;
};

// Waits on the steady clock; a stop wakes it at once.
class TStopWaiter final : public TWatchWaiter {
  public:
    bool Wait(std::chrono::milliseconds pause, std::stop_token stop) override;
};

constexpr int WatchReadCount = 21;
constexpr std::chrono::milliseconds WatchReadInterval{250};

// A reason without its severity suffix ("media-empty-error" is "media-empty").
std::string_view ReasonWithoutSeverity(std::string_view reason);

// Reads the queue up to WatchReadCount times, WatchReadInterval apart, the first after one
// interval, and ends at the first error, when no job is printing any more, or after the last
// read. A stop ends the watch at once with what was found so far, without an error of its own.
TRawJobResult WatchJobStatus(TPrinterStatusSource& source, TWatchWaiter& waiter,
                             std::stop_token stop);

// The result text of a spooler error: "ERROR no: " and the code.
std::string SpoolerErrorText(int win32Code);

#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

// Sends finished print jobs one after another on a thread of its own, so that whoever prints
// never waits for the spooler or the printer. It sees only job records, never the driver that
// built them.
//
//   TPrintWorker worker(DefaultPrintSend(), [](const std::string& result) { ... });
//   worker.Queue({job.Body, job.Bytes, printerName, "Test Document"});   // GUI thread
//
// Each record in turn: the body goes to the buffer dump, the job to the send function; a
// result that is not blank is logged under "Errors_" as "Error printing ticket: [result]", and
// every result is handed to onResult on the GUI thread. The destructor stops the job in
// progress at once, still hands the records that wait to the spooler without their watch, for
// at most DrainTimeLimit in all, and logs a line for each one that could not be sent. A job in
// progress that the stop kept from reaching the spooler whole goes to it first, in the same way;
// the stopped attempt itself is neither logged nor reported.

// One job as it goes to the spooler.
struct TPrintJobRecord {
    std::string Body;
    std::string Bytes;
    std::string PrinterName;
    std::string DocumentName;
};

// How a record is to be sent: normally watched until through, the stop token ending the watch
// at once and a request soon after. With a deadline (on the program's monotonic clock) the job
// is only handed to the spooler, without its watch, before that moment.
struct TPrintSendTerms {
    std::stop_token Stop;
    std::optional<std::chrono::steady_clock::time_point> Deadline;
    // A job that an earlier, stopped send of the record left in the spooler without its whole
    // document (0 for none): cancelled first.
    int UnspooledJobId = 0;
};

// What a send found: ErrorText is empty on success. A stop that came before the document's
// last byte was written sets StoppedBeforeSpooled, with the job the spooler had created for it.
struct TPrintSendResult {
    std::string ErrorText;
    bool StoppedBeforeSpooled = false;
    int UnspooledJobId = 0;
};

using TPrintSend = std::function<TPrintSendResult(const TPrintJobRecord&, const TPrintSendTerms&)>;

// Through CUPS, to the system's server.
TPrintSend DefaultPrintSend();

class TPrintWorker {
  public:
    // Records that may wait at once; a record that comes while this many wait is not printed.
    static constexpr std::size_t MaxWaitingRecords = 32;
    // How long the destructor may spend handing the waiting records to the spooler.
    static constexpr std::chrono::seconds DrainTimeLimit{2};

    // onResult runs on the GUI thread, and only while this worker exists.
    TPrintWorker(TPrintSend send, std::function<void(const std::string&)> onResult);
    ~TPrintWorker();
    TPrintWorker(const TPrintWorker&) = delete;
    TPrintWorker& operator=(const TPrintWorker&) = delete;

    // Puts the record behind those waiting. With MaxWaitingRecords waiting it logs
    // "Error printing ticket: [ERROR : print queue full]" under "Errors_" and returns false.
    bool Queue(TPrintJobRecord record);
    // The send function for the records taken from now on.
    void SetSend(TPrintSend send);

  private:
    // A record whose send the stop ended before the spooler had it whole.
    struct TUnspooledRecord {
        TPrintJobRecord Record;
        int JobId = 0;
    };

    void Run(std::stop_token stop);
    void SendWaitingUnwatched(std::optional<TUnspooledRecord> stopped);
    // Dumps the body and sends; a send that throws fails with its message.
    static TPrintSendResult Send(const TPrintJobRecord& record, const TPrintSend& send,
                                 const TPrintSendTerms& terms);
    // Logs a failure and hands the result to the GUI thread.
    void Finish(const std::string& result);
    TPrintSend CurrentSend();

    const std::function<void(const std::string&)> FOnResult;
    // Posted results run only while FAlive lives; it is touched on the GUI thread alone, the
    // worker thread reads FAliveWatch.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
    const std::weak_ptr<bool> FAliveWatch = FAlive;
    std::mutex FLock;
    std::condition_variable_any FQueued;
    std::deque<TPrintJobRecord> FWaiting;
    TPrintSend FSend;
    std::jthread FThread;
};

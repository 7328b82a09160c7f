/*
 * Runs one background thread that takes queued print records in order and passes each to a
 * replaceable send function, reporting every result to the GUI thread. Queue and SetSend share
 * FLock with the thread, and a condition variable tied to the thread's stop token wakes it for a
 * new record or for the stop. On stop the thread leaves its watched loop and hands the unfinished
 * and waiting records to the spooler unwatched, under one shared deadline.
 */
#include "print_worker.h"

#include <exception>
#include <utility>
#include <vector>

#include "clock.h"
#include "cups_raw_job.h"
#include "gui_thread.h"
#include "log_file.h"
#include "printer_device_language.h"
#include "text_utils.h"

namespace {

// What stands for a record that the end of the program left unsent.
constexpr std::string_view NotPrintedAtStop = "ERROR : not printed, program stopping";

void LogPrintError(std::string_view result) {
    V_LogFile("Errors_", "Error printing ticket: [" + std::string(result) + "]");
}

}  // namespace

// Without a deadline the job is sent watched and the stop token may end it; with one, a job that
// an earlier stopped send left half spooled is cancelled first, then the record is handed over
// without a watch.
TPrintSend DefaultPrintSend() {
    return [](const TPrintJobRecord& record, const TPrintSendTerms& terms) {
        const TCupsServer server = DefaultCupsServer();
        const TRawJobResult result = [&] {
            if (!terms.Deadline)
                return SendRawJob(record.PrinterName, record.DocumentName, record.Bytes, terms.Stop,
                                  server);
            if (terms.UnspooledJobId != 0)
                CancelRawJob(record.PrinterName, terms.UnspooledJobId, *terms.Deadline, server);
            return SendRawJobUnwatched(record.PrinterName, record.DocumentName, record.Bytes,
                                       *terms.Deadline, server);
        }();
        return TPrintSendResult{result.ErrorText, result.StoppedBeforeSpooled,
                                result.UnspooledJobId};
    };
}

TPrintWorker::TPrintWorker(TPrintSend send, std::function<void(const std::string&)> onResult)
    : FOnResult(std::move(onResult)), FSend(std::move(send)) {
    // Started last, after FOnResult and FSend are set, so the thread never sees them unset.
    FThread = std::jthread([this](std::stop_token stop) { Run(stop); });
}

TPrintWorker::~TPrintWorker() {
    // Cleared before the thread is stopped, so results that the drain posts find the watch expired
    // and never call onResult.
    FAlive.reset();
    FThread.request_stop();
    FThread.join();
}

bool TPrintWorker::Queue(TPrintJobRecord record) {
    {
        std::lock_guard lock(FLock);
        if (FWaiting.size() >= MaxWaitingRecords) {
            LogPrintError("ERROR : print queue full");
            return false;
        }
        FWaiting.push_back(std::move(record));
    }
    FQueued.notify_one();
    return true;
}

void TPrintWorker::SetSend(TPrintSend send) {
    std::lock_guard lock(FLock);
    FSend = std::move(send);
}

TPrintSend TPrintWorker::CurrentSend() {
    std::lock_guard lock(FLock);
    return FSend;
}

void TPrintWorker::Run(std::stop_token stop) {
    std::optional<TUnspooledRecord> stopped;
    while (!stopped) {
        TPrintJobRecord record;
        TPrintSend send;
        {
            std::unique_lock lock(FLock);
            // Wakes for a record or for the stop; records still waiting when the stop comes are
            // not sent here but in the unwatched drain.
            FQueued.wait(lock, stop, [this] { return !FWaiting.empty(); });
            if (stop.stop_requested())
                break;
            record = std::move(FWaiting.front());
            FWaiting.pop_front();
            send = FSend;
        }
        const TPrintSendResult result = Send(record, send, {stop, std::nullopt});
        // A send that the stop cut short ends the loop and carries its record and spooler job to
        // the drain; a stop that came after the job was spooled loops once more and breaks at the
        // wait.
        if (result.StoppedBeforeSpooled)
            stopped = TUnspooledRecord{std::move(record), result.UnspooledJobId};
        else
            Finish(result.ErrorText);
    }
    SendWaitingUnwatched(std::move(stopped));
}

// The customer's ticket should still come out while the program ends, but a spooler that does
// not answer must not hold the end.
void TPrintWorker::SendWaitingUnwatched(std::optional<TUnspooledRecord> stopped) {
    std::deque<TUnspooledRecord> waiting;
    if (stopped)
        waiting.push_back(std::move(*stopped));
    {
        std::lock_guard lock(FLock);
        for (TPrintJobRecord& record : FWaiting)
            waiting.push_back({std::move(record)});
        FWaiting.clear();
    }
    const TPrintSend send = CurrentSend();
    // One deadline for all records: once it has passed, each remaining record gets
    // NotPrintedAtStop without an attempt, and a failed send that ran past it reports the same
    // text.
    const auto deadline = Clock().Monotonic() + DrainTimeLimit;
    for (const TUnspooledRecord& entry : waiting) {
        if (Clock().Monotonic() >= deadline) {
            Finish(std::string(NotPrintedAtStop));
            continue;
        }
        std::string result = Send(entry.Record, send, {{}, deadline, entry.JobId}).ErrorText;
        if (!Trim(result).empty() && Clock().Monotonic() >= deadline)
            result = NotPrintedAtStop;
        Finish(result);
    }
}

TPrintSendResult TPrintWorker::Send(const TPrintJobRecord& record, const TPrintSend& send,
                                    const TPrintSendTerms& terms) {
    try {
        TPrinterDeviceLanguage::WriteBufferDump(record.Body);
        return send(record, terms);
    } catch (const std::exception& e) {
        return {e.what()};
    }
}

void TPrintWorker::Finish(const std::string& result) {
    if (!Trim(result).empty())
        LogPrintError(result);
    PostToGuiThread([alive = FAliveWatch, onResult = FOnResult, result] {
        if (alive.lock() && onResult)
            onResult(result);
    });
}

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

TPrintSend DefaultPrintSend() {
    return [](const TPrintJobRecord& record, const TPrintSendTerms& terms) {
        if (terms.Deadline) {
            return SendRawJobUnwatched(record.PrinterName, record.DocumentName, record.Bytes,
                                       *terms.Deadline, DefaultCupsServer())
                .ErrorText;
        }
        return SendRawJob(record.PrinterName, record.DocumentName, record.Bytes, terms.Stop,
                          DefaultCupsServer())
            .ErrorText;
    };
}

TPrintWorker::TPrintWorker(TPrintSend send, std::function<void(const std::string&)> onResult)
    : FOnResult(std::move(onResult)), FSend(std::move(send)) {
    FThread = std::jthread([this](std::stop_token stop) { Run(stop); });
}

TPrintWorker::~TPrintWorker() {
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
    for (;;) {
        TPrintJobRecord record;
        TPrintSend send;
        {
            std::unique_lock lock(FLock);
            FQueued.wait(lock, stop, [this] { return !FWaiting.empty(); });
            if (stop.stop_requested())
                break;
            record = std::move(FWaiting.front());
            FWaiting.pop_front();
            send = FSend;
        }
        Finish(Send(record, send, {stop, std::nullopt}));
    }
    SendWaitingUnwatched();
}

// The customer's ticket should still come out while the program ends, but a spooler that does
// not answer must not hold the end.
void TPrintWorker::SendWaitingUnwatched() {
    std::deque<TPrintJobRecord> waiting;
    {
        std::lock_guard lock(FLock);
        waiting.swap(FWaiting);
    }
    const TPrintSend send = CurrentSend();
    const auto deadline = Clock().Monotonic() + DrainTimeLimit;
    for (const TPrintJobRecord& record : waiting) {
        if (Clock().Monotonic() >= deadline) {
            Finish(std::string(NotPrintedAtStop));
            continue;
        }
        std::string result = Send(record, send, {{}, deadline});
        if (!Trim(result).empty() && Clock().Monotonic() >= deadline)
            result = NotPrintedAtStop;
        Finish(result);
    }
}

std::string TPrintWorker::Send(const TPrintJobRecord& record, const TPrintSend& send,
                               const TPrintSendTerms& terms) {
    try {
        TPrinterDeviceLanguage::WriteBufferDump(record.Body);
        return send(record, terms);
    } catch (const std::exception& e) {
        return e.what();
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

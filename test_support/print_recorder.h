#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "clock.h"
#include "print_worker.h"

namespace pelk_test {

// What a print worker handed to its send function.
struct TSentPrintRecord {
    TPrintJobRecord Record;
    bool Watched = false;
    std::optional<std::chrono::steady_clock::time_point> Deadline;
    int UnspooledJobId = 0;
    std::thread::id Thread;
};

// A send function for a print worker that keeps what it is given. Each document's result comes
// from Results (empty by default). While the gate is closed a watched send blocks until it is
// opened or the stop token ends it; the gate starts open. An unwatched send first advances the
// manual clock, when one is given, by its document's time, as a slow spooler would. A watched
// send of a document in StoppedBeforeSpooled that the stop ends says that it stopped before
// its document was spooled, leaving the job given there.
class TPrintRecorder {
  public:
    explicit TPrintRecorder(TManualClock* clock = nullptr) : FClock(clock) {}

    TPrintSend Send() {
        return [this](const TPrintJobRecord& record, const TPrintSendTerms& terms) {
            std::unique_lock lock(FLock);
            FSent.push_back({record, !terms.Deadline, terms.Deadline, terms.UnspooledJobId,
                             std::this_thread::get_id()});
            FChanged.notify_all();
            if (terms.Deadline) {
                const auto time = UnwatchedTimes.find(record.DocumentName);
                if (FClock != nullptr && time != UnwatchedTimes.end())
                    FClock->Advance(time->second);
            } else {
                ++FBlocked;
                FChanged.notify_all();
                FChanged.wait(lock, terms.Stop, [this] { return FOpen; });
                --FBlocked;
                const auto stopped = StoppedBeforeSpooled.find(record.DocumentName);
                if (!FOpen && stopped != StoppedBeforeSpooled.end())
                    return TPrintSendResult{"", true, stopped->second};
            }
            const auto result = Results.find(record.DocumentName);
            return TPrintSendResult{result != Results.end() ? result->second : std::string()};
        };
    }

    void SetGateOpen(bool open) {
        std::lock_guard lock(FLock);
        FOpen = open;
        FChanged.notify_all();
    }

    // Waits until a watched send blocks at the closed gate.
    bool WaitForBlockedSend(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock lock(FLock);
        return FChanged.wait_for(lock, limit, [this] { return FBlocked > 0; });
    }

    bool WaitForSent(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock lock(FLock);
        return FChanged.wait_for(lock, limit, [&] { return FSent.size() >= count; });
    }

    std::vector<TSentPrintRecord> Sent() {
        std::lock_guard lock(FLock);
        return FSent;
    }

    std::vector<std::string> SentNames() {
        std::vector<std::string> names;
        for (const TSentPrintRecord& sent : Sent())
            names.push_back(sent.Record.DocumentName);
        return names;
    }

    // Set before the worker sends; read only while it does.
    std::map<std::string, std::string> Results;
    std::map<std::string, std::chrono::milliseconds> UnwatchedTimes;
    // The document's name and the job that the spooler created for it (0 for none).
    std::map<std::string, int> StoppedBeforeSpooled;

  private:
    TManualClock* FClock;
    std::mutex FLock;
    std::condition_variable_any FChanged;
    std::vector<TSentPrintRecord> FSent;
    bool FOpen = true;
    int FBlocked = 0;
};

}  // namespace pelk_test

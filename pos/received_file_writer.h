#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class TIncompleteFile;

// The disk side of the NewPOS 6 file receiver, on a thread of its own, so that no create,
// write, flush or rename of a received file holds the GUI thread. Each transfer has a
// temporary file "incomplete_data…" in the program folder's "temp" that takes the file's name
// only when it is stored. The calls queue the steps in order and return at once; every
// transfer ends with exactly one result, which TakeResults hands over.
class TReceivedFileWriter {
  public:
    enum class TOutcome {
        // The file took its name in "temp".
        Stored,
        // Creating, writing or storing failed (Error says why); nothing is left.
        NotStored,
        // A file of that name and size is in "temp" already: the transfer stores nothing.
        AlreadyThere,
        // Dropped as asked; nothing is left.
        Dropped,
    };
    struct TResult {
        std::uint64_t Transfer = 0;
        TOutcome Outcome = TOutcome::Dropped;
        std::string Error;
    };

    // onNews runs on the worker whenever a result is ready or the queued bytes fell below
    // queuedBytesBound from at or above it. gate, when given, runs on the worker before
    // each step: a test holds the worker there.
    TReceivedFileWriter(std::size_t queuedBytesBound, std::function<void()> onNews,
                        std::function<void()> gate = {});
    // Closes as Close does.
    ~TReceivedFileWriter();
    TReceivedFileWriter(const TReceivedFileWriter&) = delete;
    TReceivedFileWriter& operator=(const TReceivedFileWriter&) = delete;

    // Starts a transfer of a file to be named name (one component) in "temp", of the given size.
    std::uint64_t Create(std::string name, std::int64_t size);
    void Write(std::uint64_t transfer, std::string_view bytes);
    // Flushes the file and renames it to its name, replacing a file there.
    void Store(std::uint64_t transfer);
    void Drop(std::uint64_t transfer);

    // Carries out every step queued so far, then ends the worker; later steps are not carried
    // out.
    void Close();

    // Bytes handed to Write and not written yet.
    std::size_t QueuedBytes() const;
    std::deque<TResult> TakeResults();
    // A wait for tests: until every queued step is carried out; false when limit passed first.
    bool WaitUntilIdle(std::chrono::milliseconds limit);

  private:
    enum class TStepKind { Create, Write, Store, Drop };
    struct TStep {
        TStepKind Kind;
        std::uint64_t Transfer;
        std::string Bytes;
        std::int64_t Size = 0;
    };

    void Queue(TStep step);
    void Run(std::stop_token stop);
    void Carry(const TStep& step);
    void CarryCreate(std::uint64_t transfer, const std::string& name, std::int64_t size);
    void CarryWrite(std::uint64_t transfer, std::string_view bytes);
    void CarryStore(std::uint64_t transfer);
    void Finish(std::uint64_t transfer, TOutcome outcome, std::string error = {});

    const std::size_t FQueuedBytesBound;
    const std::function<void()> FOnNews;
    const std::function<void()> FGate;

    // Only the worker touches the files.
    struct TFile;
    std::map<std::uint64_t, std::unique_ptr<TFile>> FFiles;

    mutable std::mutex FLock;
    std::condition_variable_any FWake;
    std::condition_variable FIdle;
    std::deque<TStep> FSteps;
    std::vector<std::string> FSpareBuffers;
    std::deque<TResult> FResults;
    std::size_t FQueuedBytes = 0;
    bool FBusy = false;
    std::uint64_t FLastTransfer = 0;
    // Last, so that it stops and joins before the members it uses go away.
    std::jthread FThread;
};

#include "received_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "file_utils.h"
#include "heap_retention.h"
#include "log_file.h"
#include "paths.h"

namespace {

constexpr std::string_view IncompleteDataPrefix = "incomplete_data";
// Reads of one transfer in a row are written in one step up to this size. A step's buffer is
// taken whole at this size, so that it has pages of its own: the steps queued behind a slow disk
// then go back to the system once written, instead of growing the GUI thread's heap, which keeps
// what it took, by up to the queue's bound.
constexpr std::size_t MaxWriteStep = OwnPagesFrom;
// Buffers of written steps kept for the next ones while a transfer is open: allocating and
// returning large blocks for every read costs the GUI thread page faults, on a loaded machine far
// more than the copy. Between transfers they go back: a kept buffer stays resident as far as its
// fullest step so far filled it, which grows by the disk's lag from one transfer to the next.
constexpr std::size_t MaxSpareBuffers = 4;

// The program folder's "temp", found without regard to case, with a trailing "/".
std::string TempFolder() {
    return ResolvePath(ProgramFolder(), "temp") + "/";
}

bool IsFileOfSize(const std::string& path, std::int64_t size) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) &&
           static_cast<std::int64_t>(std::filesystem::file_size(path, error)) == size && !error;
}

}  // namespace

// The temporary file of one transfer, a fresh "incomplete_data…" in "temp". Removed when it
// goes away unless it was stored under its target name.
class TIncompleteFile {
  public:
    // Throws std::system_error when the file cannot be created.
    explicit TIncompleteFile(const std::string& folder) {
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100; ++attempt) {
            FName = folder + std::string(IncompleteDataPrefix) + "." + std::to_string(::getpid()) +
                    "." + std::to_string(counter++);
            FFd = ::open(FName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (FFd >= 0 || errno != EEXIST)
                break;
        }
        if (FFd < 0)
            throw std::system_error(errno, std::generic_category());
        struct stat info {};
        if (::fstat(FFd, &info) == 0)
            FIdentity = {info.st_dev, info.st_ino};
    }
    ~TIncompleteFile() {
        if (FFd >= 0)
            ::close(FFd);
        if (!FStored && HasItsName())
            ::unlink(FName.c_str());
    }
    TIncompleteFile(const TIncompleteFile&) = delete;
    TIncompleteFile& operator=(const TIncompleteFile&) = delete;

    // Throws std::system_error.
    void Write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t written = ::write(FFd, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                throw std::system_error(written < 0 ? errno : EIO, std::generic_category());
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    // Flushes the file to disk and renames it to the target, replacing a file there. The error
    // code of a failure; the file is then still removed when this object goes.
    std::error_code StoreAs(const std::string& target) {
        if (!HasItsName())
            return std::make_error_code(std::errc::no_such_file_or_directory);
        if (::fdatasync(FFd) != 0)
            return {errno, std::generic_category()};
        const int closed = ::close(FFd);
        FFd = -1;
        if (closed != 0)
            return {errno, std::generic_category()};
        if (::rename(FName.c_str(), target.c_str()) != 0)
            return {errno, std::generic_category()};
        FStored = true;
        return {};
    }

  private:
    // The name still leads to this file: neither removed nor replaced meanwhile (another
    // transfer may have announced the same name and been stored under it).
    bool HasItsName() const {
        struct stat info {};
        return ::stat(FName.c_str(), &info) == 0 &&
               std::pair(info.st_dev, info.st_ino) == FIdentity;
    }

    std::string FName;
    int FFd = -1;
    std::pair<dev_t, ino_t> FIdentity{};
    bool FStored = false;
};

struct TReceivedFileWriter::TFile {
    TFile(std::string name, const std::string& folder) : Name(std::move(name)), Data(folder) {}
    std::string Name;
    TIncompleteFile Data;
};

TReceivedFileWriter::TReceivedFileWriter(std::size_t queuedBytesBound, std::function<void()> onNews,
                                         std::function<void()> gate)
    : FQueuedBytesBound(queuedBytesBound),
      FOnNews(std::move(onNews)),
      FGate(std::move(gate)),
      FThread([this](std::stop_token stop) { Run(stop); }) {}

TReceivedFileWriter::~TReceivedFileWriter() {
    Close();
}

void TReceivedFileWriter::Close() {
    FThread.request_stop();
    FWake.notify_all();
    if (FThread.joinable())
        FThread.join();
}

std::uint64_t TReceivedFileWriter::Create(std::string name, std::int64_t size) {
    std::uint64_t transfer = 0;
    {
        std::lock_guard lock(FLock);
        transfer = ++FLastTransfer;
    }
    Queue({TStepKind::Create, transfer, std::move(name), size});
    return transfer;
}

void TReceivedFileWriter::Write(std::uint64_t transfer, std::string_view bytes) {
    if (bytes.empty())
        return;
    {
        std::lock_guard lock(FLock);
        FQueuedBytes += bytes.size();
        // Reads of one transfer in a row go to the disk as one write.
        if (!FSteps.empty() && FSteps.back().Kind == TStepKind::Write &&
            FSteps.back().Transfer == transfer &&
            FSteps.back().Bytes.size() + bytes.size() <= MaxWriteStep) {
            FSteps.back().Bytes.append(bytes);
            return;
        }
        TStep step{TStepKind::Write, transfer, {}};
        // A buffer of an earlier write, so that a long transfer does not allocate anew for each.
        if (!FSpareBuffers.empty()) {
            step.Bytes = std::move(FSpareBuffers.back());
            FSpareBuffers.pop_back();
        } else {
            step.Bytes.reserve(MaxWriteStep);
        }
        step.Bytes.assign(bytes);
        FSteps.push_back(std::move(step));
    }
    FWake.notify_one();
}

void TReceivedFileWriter::Store(std::uint64_t transfer) {
    Queue({TStepKind::Store, transfer, {}});
}

void TReceivedFileWriter::Drop(std::uint64_t transfer) {
    Queue({TStepKind::Drop, transfer, {}});
}

std::size_t TReceivedFileWriter::QueuedBytes() const {
    std::lock_guard lock(FLock);
    return FQueuedBytes;
}

std::deque<TReceivedFileWriter::TResult> TReceivedFileWriter::TakeResults() {
    std::lock_guard lock(FLock);
    return std::exchange(FResults, {});
}

bool TReceivedFileWriter::WaitUntilIdle(std::chrono::milliseconds limit) {
    std::unique_lock lock(FLock);
    return FIdle.wait_for(lock, limit, [&] { return FSteps.empty() && !FBusy; });
}

void TReceivedFileWriter::Queue(TStep step) {
    {
        std::lock_guard lock(FLock);
        FSteps.push_back(std::move(step));
    }
    FWake.notify_one();
}

void TReceivedFileWriter::Run(std::stop_token stop) {
    std::unique_lock lock(FLock);
    while (true) {
        FWake.wait(lock, stop, [&] { return !FSteps.empty(); });
        // At the stop every queued step is still carried out.
        if (FSteps.empty())
            break;
        TStep step = std::move(FSteps.front());
        FSteps.pop_front();
        FBusy = true;
        lock.unlock();
        try {
            Carry(step);
        } catch (const std::exception& e) {
            V_LogFile("Errors_", std::string("Exception on storing a received file: ") + e.what());
            // The transfer still ends with a result, so that its size is no longer counted.
            if (FFiles.erase(step.Transfer) != 0 || step.Kind == TStepKind::Create)
                Finish(step.Transfer, TOutcome::NotStored, e.what());
        }
        lock.lock();
        FBusy = false;
        bool room = false;
        if (step.Kind == TStepKind::Write) {
            room = FQueuedBytes >= FQueuedBytesBound &&
                   FQueuedBytes - step.Bytes.size() < FQueuedBytesBound;
            FQueuedBytes -= step.Bytes.size();
            if (FSpareBuffers.size() < MaxSpareBuffers) {
                step.Bytes.clear();
                FSpareBuffers.push_back(std::move(step.Bytes));
            }
        }
        if (FFiles.empty())
            FSpareBuffers.clear();
        if (FSteps.empty())
            FIdle.notify_all();
        if (room) {
            lock.unlock();
            FOnNews();
            lock.lock();
        }
    }
    // The files of transfers that were never stored or dropped go with the worker.
    FFiles.clear();
}

void TReceivedFileWriter::Carry(const TStep& step) {
    if (FGate)
        FGate();
    switch (step.Kind) {
        case TStepKind::Create:
            CarryCreate(step.Transfer, step.Bytes, step.Size);
            break;
        case TStepKind::Write:
            CarryWrite(step.Transfer, step.Bytes);
            break;
        case TStepKind::Store:
            CarryStore(step.Transfer);
            break;
        case TStepKind::Drop:
            if (FFiles.erase(step.Transfer) != 0)
                Finish(step.Transfer, TOutcome::Dropped);
            break;
    }
}

void TReceivedFileWriter::CarryCreate(std::uint64_t transfer, const std::string& name,
                                      std::int64_t size) {
    if (IsFileOfSize(ResolvePath(ProgramFolder(), "temp/" + name), size)) {
        Finish(transfer, TOutcome::AlreadyThere);
        return;
    }
    try {
        // "temp" may have been removed since the last transfer; "Temp" is the same folder.
        PrepareFile(ProgramFolder() + "temp/" + std::string(IncompleteDataPrefix));
        FFiles.emplace(transfer, std::make_unique<TFile>(name, TempFolder()));
    } catch (const std::system_error& e) {
        Finish(transfer, TOutcome::NotStored, e.code().message());
    }
}

void TReceivedFileWriter::CarryWrite(std::uint64_t transfer, std::string_view bytes) {
    const auto file = FFiles.find(transfer);
    if (file == FFiles.end())
        return;
    try {
        file->second->Data.Write(bytes);
    } catch (const std::system_error& e) {
        FFiles.erase(file);
        Finish(transfer, TOutcome::NotStored, e.code().message());
    }
}

void TReceivedFileWriter::CarryStore(std::uint64_t transfer) {
    const auto found = FFiles.find(transfer);
    if (found == FFiles.end())
        return;
    const std::unique_ptr<TFile> file = std::move(found->second);
    FFiles.erase(found);
    std::error_code error;
    try {
        const std::string target = ProgramFolder() + "temp/" + file->Name;
        PrepareFile(target);
        error = file->Data.StoreAs(ResolvePath(target));
    } catch (const std::system_error& e) {
        error = e.code();
    }
    if (error)
        Finish(transfer, TOutcome::NotStored, error.message());
    else
        Finish(transfer, TOutcome::Stored);
}

void TReceivedFileWriter::Finish(std::uint64_t transfer, TOutcome outcome, std::string error) {
    {
        std::lock_guard lock(FLock);
        FResults.push_back({transfer, outcome, std::move(error)});
    }
    FOnNews();
}

/*
 * Receives zip archives over TCP and extracts them in the background. TDax2Server listens on the
 * port and starts one thread per accepted connection, plus a watcher that reaps finished
 * connections and shuts down idle ones. Each connection reads framed packets, stores the payload
 * under a unique time-stamped name in the receive folder and hands that name to TProcessZipThread.
 * The worker keeps its queue of names on disk, extracts queued archives in order at most once per
 * interval, and raises the server's new-package event for each success. The destructor stops the
 * accept thread, the watcher, the connections and finally the worker, in that order.
 */
#include "dax2_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <limits>
#include <list>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "atomic_file.h"
#include "clock.h"
#include "code_page.h"
#include "date_time.h"
#include "date_utils.h"
#include "log_file.h"
#include "paths.h"
#include "pending_archives.h"
#include "text_utils.h"
#include "zip_extractor.h"

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr const char* LogCategory = "Dax2Communication_";
constexpr std::chrono::milliseconds WorkerPollPeriod{100};
constexpr std::chrono::milliseconds AcceptRetryPause{100};
// How often the idle connections are looked for.
constexpr std::chrono::milliseconds IdlePollPeriod{100};
// IdleSince of a connection that does not wait for its peer.
constexpr std::uint64_t NotWaiting = std::numeric_limits<std::uint64_t>::max();
// The payload is moved through a buffer of at most 64 KiB, so a large packet never needs memory of
// its full size.
constexpr std::size_t PayloadChunk = 64 * 1024;
// Names per second before the receive folder counts as full.
constexpr int MaxArchiveCounter = 10000;

// Must run inside a catch handler: it rethrows the exception being handled to read its message,
// and anything not derived from std::exception gets a fixed text.
std::string CurrentExceptionMessage() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

// The resolved path gets a trailing delimiter unless blank, so file names can be appended
// directly.
std::string FolderOf(const std::string& path) {
    return IncludeTrailingDelimiterIfNotBlank(ResolvePath(path));
}

// "yymmdd-hhnnss" of the program clock's local time.
std::string ArchiveTimeStamp() {
    const TDateTime now = Clock().Now();
    const TDateTimeParts parts = DecodeDateTime(now);
    char time[8];
    // The eight-byte buffer holds six digits and the terminator: 14:05:09 gives "140509", which
    // follows the date text and a dash.
    std::snprintf(time, sizeof time, "%02d%02d%02d", parts.Hour, parts.Minute, parts.Second);
    return DateToYYMMDD(now) + "-" + time;
}

std::string CounterText(int counter) {
    char text[16];
    // At least two digits: 1 gives "01" and 123 gives "123"; counters stay at or below
    // MaxArchiveCounter, so 16 bytes suffice.
    std::snprintf(text, sizeof text, "%02d", counter);
    return text;
}

std::string PeerAddress(const tcp::socket& socket) {
    boost::system::error_code error;
    const tcp::endpoint peer = socket.remote_endpoint(error);
    // The error_code overload turns a failed endpoint lookup, for example after the peer already
    // left, into the placeholder text instead of an exception.
    return error ? "unknown address" : peer.address().to_string();
}

// Whether a staging file of this name may be removed: its maker is neither this process nor
// any other running one.
bool IsLeftover(const std::string& fileName) {
    const std::optional<std::uint64_t> maker = StagingFileProcess(fileName);
    // Names that StagingFileProcess does not read as staging names yield no maker and are kept.
    if (!maker)
        return false;
    // A number beyond pid_t's range cannot belong to a running process, so such a file is removed.
    if (*maker > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max()))
        return true;
    const auto process = static_cast<pid_t>(*maker);
    // Signal 0 only probes: ESRCH means no such process; success or EPERM means the process
    // exists, so the file is kept.
    return process != ::getpid() && ::kill(process, 0) != 0 && errno == ESRCH;
}

// Stops early when the stop is requested; each removed file is handed to removed.
template <typename Iterator, typename Removed>
void RemoveLeftoversIn(Iterator entries, const std::stop_token& stop, Removed removed) {
    std::error_code error;
    // A failed increment sets error and the next pass returns; a caller's failed construction
    // gives the end iterator, so nothing is visited.
    for (; entries != Iterator() && !stop.stop_requested(); entries.increment(error)) {
        if (error)
            return;
        const std::filesystem::directory_entry& entry = *entries;
        // is_regular_file follows links, so is_symlink excludes links to regular files; the error
        // overloads keep an entry that vanished meanwhile from throwing.
        if (entry.is_regular_file(error) && !entry.is_symlink(error) &&
            IsLeftover(entry.path().filename().string()) &&
            std::filesystem::remove(entry.path(), error)) {
            removed(entry.path().string());
        }
    }
}

}  // namespace

// Thread is the last member, so on destruction it is joined before Socket closes; a thread still
// blocked in a read would hold that join up, which is why Shutdown comes first.
struct TDax2Server::TConnection {
    TConnection(tcp::socket socket, std::string address)
        : Socket(std::move(socket)), Address(std::move(address)) {}

    // Wakes a blocking read or write of the connection's thread; the socket itself is closed
    // only when the connection goes away, so the handle never names another socket meanwhile.
    void Shutdown() { ::shutdown(Socket.native_handle(), SHUT_RDWR); }

    // Reads until the buffer is full or the connection ends; the bytes read. Each byte
    // received starts the idle time anew.
    std::size_t Read(asio::mutable_buffer buffer, boost::system::error_code& error) {
        std::size_t count = 0;
        while (count < buffer.size()) {
            // read_some may return fewer bytes than asked; on error the count so far is returned,
            // so a short count tells the caller the peer closed or the socket was shut down.
            count += Socket.read_some(buffer + count, error);
            if (error)
                break;
            IdleSince = TickCount64();
        }
        return count;
    }

    tcp::socket Socket;
    // The peer's, taken at accept.
    const std::string Address;
    // The program clock's tick count when the peer last sent bytes or the server began to wait
    // for them; NotWaiting while the connection waits for the worker's queue.
    std::atomic<std::uint64_t> IdleSince{TickCount64()};
    // Set once by the idle watcher, so a connection is logged and shut down as idle only once.
    std::atomic<bool> ClosedAsIdle{false};
    // Set by the connection's thread after Serve returns; only connections with it set are reaped.
    std::atomic<bool> Finished{false};
    std::jthread Thread;
};

// ConnectionsLock guards Connections, which owns every TConnection; PauseLock and PauseWake only
// serve the interruptible pauses.
struct TDax2Server::TServer {
    asio::io_context Context;
    tcp::acceptor Acceptor{Context};
    std::mutex ConnectionsLock;
    std::list<std::unique_ptr<TConnection>> Connections;
    std::mutex PauseLock;
    std::condition_variable_any PauseWake;
    std::jthread AcceptThread;
    std::jthread IdleThread;

    // Waits for the period or the stop.
    void Pause(const std::stop_token& stop, std::chrono::milliseconds period) {
        std::unique_lock lock(PauseLock);
        // The predicate is never true, so the wait lasts the whole period unless the stop token is
        // signalled.
        PauseWake.wait_for(lock, stop, period, [] { return false; });
    }
};

// --- TProcessZipThread ---

TProcessZipThread::TProcessZipThread(TDax2Server& owner, int intervalSeconds)
    : FOwner(owner),
      FInterval(static_cast<std::uint64_t>(intervalSeconds) * 1000),
      ReceivedArchives(LoadPendingArchives(owner.ReceivePath)) {
    // Writes the loaded queue back at once, so the copy on disk matches ReceivedArchives before
    // any thread runs.
    SavePending();
    // The construction time serves as the last pass, so the first extraction waits a full
    // interval; FInterval is in milliseconds, e.g. 30 seconds gives 30000.
    FThread = std::jthread([this, started = TickCount64()](std::stop_token stop) {
        Execute(std::move(stop), started);
    });
}

TProcessZipThread::~TProcessZipThread() {
    Stop();
}

void TProcessZipThread::Stop() {
    // Only requests the stop; joining is left to the destruction of FThread.
    FThread.request_stop();
}

void TProcessZipThread::Add(const std::string& archive) {
    // Blocks while a pass runs, because RunPass holds FArchivesLock for the whole pass; the queue
    // is saved after each addition.
    std::lock_guard lock(FArchivesLock);
    ReceivedArchives.push_back(archive);
    SavePending();
}

void TProcessZipThread::RemoveLeftovers(const std::stop_token& stop) {
    namespace fs = std::filesystem;
    const auto removed = [this](const std::string& path) {
        Log(0, "Leftover removed: " + PrintableName(path));
    };
    std::error_code error;
    // Only the top level of the receive folder is scanned, while the extract folder is walked
    // recursively, skipping directories that cannot be read.
    RemoveLeftoversIn(fs::directory_iterator(FOwner.ReceivePath, error), stop, removed);
    RemoveLeftoversIn(fs::recursive_directory_iterator(
                          FOwner.ExtractPath, fs::directory_options::skip_permission_denied, error),
                      stop, removed);
}

void TProcessZipThread::Execute(std::stop_token stop, std::uint64_t lastPass) {
    try {
        // Leftovers are removed once, before any pass; an exception there is logged and the worker
        // goes on.
        RemoveLeftovers(stop);
    } catch (...) {
        V_LogFile("Errors_", "Exception on Dax2 leftover removal: " + CurrentExceptionMessage());
    }
    while (!stop.stop_requested()) {
        try {
            // Unsigned difference of tick counts: with lastPass at 0 and FInterval 30000, a pass
            // runs at the first poll after tick 30000.
            if (TickCount64() - lastPass > FInterval) {
                RunPass(stop);
                lastPass = TickCount64();
            }
        } catch (...) {
            V_LogFile("Errors_",
                      "Exception on Dax2 archive processing: " + CurrentExceptionMessage());
            // An exception also resets lastPass, so a failing pass is retried only after another
            // interval, not on every poll.
            lastPass = TickCount64();
        }
        std::unique_lock lock(FSleepLock);
        // Sleeps one poll period; a stop request wakes it early.
        FWakeUp.wait_for(lock, stop, WorkerPollPeriod, [] { return false; });
    }
}

void TProcessZipThread::RunPass(const std::stop_token& stop) {
    std::lock_guard lock(FArchivesLock);
    // Archives are processed strictly from the front; a failed extraction without a stop is still
    // popped and not retried, and SavePending after each pop keeps the disk copy in step.
    while (!ReceivedArchives.empty()) {
        const bool processed = ProcessArchive(ReceivedArchives.front(), stop);
        // An extraction that a stop cut short leaves the archive queued for the next start.
        if (!processed && stop.stop_requested())
            return;
        ReceivedArchives.pop_front();
        SavePending();
    }
}

bool TProcessZipThread::ProcessArchive(const std::string& name, const std::stop_token& stop) {
    std::error_code ignored;
    // Errors are ignored here; an unusable folder shows up as an extraction failure with its
    // reason.
    std::filesystem::create_directories(FOwner.ExtractPath, ignored);
    std::string failure;
    const bool extracted = ExtractZipArchive(name, FOwner.ExtractPath, failure, stop);
    if (extracted) {
        Log(5, "Archive " + name + " processed succesfully.");
        FOwner.RaiseNewPackage();
    } else if (!stop.stop_requested()) {
        Log(1, "Fail processing archive " + name);
        Log(1, "Fail reason: " + failure);
    }
    return extracted;
}

void TProcessZipThread::SavePending() {
    try {
        // Runs with FArchivesLock held by Add and RunPass, or from the constructor before the
        // thread starts; a write error is only logged, so queueing and processing go on in memory.
        SavePendingArchives(FOwner.ReceivePath, ReceivedArchives);
    } catch (const std::exception& e) {
        V_LogFile("Errors_", std::string("Exception on write Dax2 pending archives: ") + e.what());
    }
}

void TProcessZipThread::Log(int level, std::string_view text) const {
    if (level <= DebugVerbosity)
        V_LogFile(LogCategory, text);
}

// --- TDax2Server ---

TDax2Server::TDax2Server(int port, const std::string& extractPath, const std::string& receivePath,
                         TFreeSpaceQuery freeSpace)
    : ExtractPath(FolderOf(extractPath)),
      ReceivePath(FolderOf(receivePath)),
      FFreeSpace(std::move(freeSpace)),
      FServer(std::make_unique<TServer>()) {
    // Unlike the folder creation in ProcessArchive, a failure here throws out of the constructor.
    std::filesystem::create_directories(ExtractPath);
    std::filesystem::create_directories(ReceivePath);
    // The worker starts before the port is opened, so archives still queued on disk are processed
    // even if no connection ever arrives.
    FProcessThread = std::make_unique<TProcessZipThread>(*this, TProcessZipThread::DefaultInterval);

    tcp::acceptor& acceptor = FServer->Acceptor;
    try {
        const tcp::endpoint endpoint(tcp::v4(), static_cast<unsigned short>(port));
        acceptor.open(endpoint.protocol());
        acceptor.set_option(tcp::acceptor::reuse_address(true));
        acceptor.bind(endpoint);
        acceptor.listen();
        // The bound port is read back, so port 0 yields the port the system chose.
        FPort = acceptor.local_endpoint().port();
    } catch (const boost::system::system_error& e) {
        // Boost errors are rethrown as std::system_error with the same value, so callers need no
        // Boost types.
        throw std::system_error(e.code().value(), std::system_category(), e.what());
    }
    FServer->AcceptThread = std::jthread([this](std::stop_token stop) { Accept(stop); });
    FServer->IdleThread =
        std::jthread([this](std::stop_token stop) { WatchIdleConnections(stop); });
    Log(0, "Instance created and activated on port " + std::to_string(FPort));
}

TDax2Server::~TDax2Server() {
    Log(0, "Instance destroyed!");
    // Makes any StorePayload that completes meanwhile drop its payload instead of storing and
    // queueing it.
    FStopping = true;
    // A pass in progress stops between entries, so connections that wait for the queue go on.
    FProcessThread->Stop();
    FServer->AcceptThread.request_stop();
    ::shutdown(FServer->Acceptor.native_handle(), SHUT_RDWR);
    if (FServer->AcceptThread.joinable())
        FServer->AcceptThread.join();
    // Assigning an empty jthread requests the watcher's stop and joins it, so nothing reaps or
    // shuts down connections while the list is taken below.
    FServer->IdleThread = {};
    std::list<std::unique_ptr<TConnection>> connections;
    {
        std::lock_guard lock(FServer->ConnectionsLock);
        // The list is taken out under the lock and dismantled outside it, so joining threads never
        // happens with ConnectionsLock held.
        connections.swap(FServer->Connections);
    }
    for (const auto& connection : connections)
        connection->Shutdown();
    connections.clear();
    // Reset last, because connection threads may still call Add on the worker until they have been
    // joined.
    FProcessThread.reset();
}

void TDax2Server::SetDebugVerbosity(int verbosity) {
    FDebugVerbosity = verbosity;
    // The worker keeps its own copy of the level and filters its log lines by it.
    FProcessThread->DebugVerbosity = verbosity;
}

void TDax2Server::SetOnNewPackage(TNotifyEvent handler) {
    std::lock_guard lock(FEventLock);
    FOnNewPackage = std::move(handler);
}

void TDax2Server::RaiseNewPackage() {
    TNotifyEvent handler;
    {
        std::lock_guard lock(FEventLock);
        // The handler is copied under the lock and called outside it, so a handler may call
        // SetOnNewPackage without deadlock; its exceptions are logged and swallowed.
        handler = FOnNewPackage;
    }
    if (!handler)
        return;
    try {
        handler(*this);
    } catch (...) {
        V_LogFile("Errors_", "Exception on Dax2 OnNewPackage: " + CurrentExceptionMessage());
    }
}

void TDax2Server::Log(int level, std::string_view text) const {
    if (level <= FDebugVerbosity)
        V_LogFile(LogCategory, text);
}

void TDax2Server::Accept(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
        try {
            tcp::socket socket(FServer->Context);
            boost::system::error_code error;
            FServer->Acceptor.accept(socket, error);
            // Checked right after accept, because the destructor's shutdown makes accept return
            // with an error that must not be logged.
            if (stop.stop_requested())
                break;
            // Reaping comes before the error check, so ended connections are released even while
            // accepts keep failing.
            JoinFinishedConnections();
            if (error)
                throw boost::system::system_error(error);
            std::string address = PeerAddress(socket);
            // With MaxConnections already reached, the refused connection is destroyed at once,
            // closing its socket.
            if (!AddConnection(std::make_unique<TConnection>(std::move(socket), address)))
                Log(0, "Connection refused: too many connections from " + address);
        } catch (...) {
            V_LogFile("Errors_", "Exception on accept Dax2Server: " + CurrentExceptionMessage());
            // After an error the loop pauses briefly so a lasting failure does not spin.
            FServer->Pause(stop, AcceptRetryPause);
        }
    }
}

bool TDax2Server::AddConnection(std::unique_ptr<TConnection> connection) {
    // The reference stays valid after the pointer moves into the list, since the object itself
    // does not move.
    TConnection& added = *connection;
    std::lock_guard lock(FServer->ConnectionsLock);
    if (FServer->Connections.size() >= MaxConnections)
        return false;
    FServer->Connections.push_back(std::move(connection));
    // The thread is created and stored under ConnectionsLock, so JoinFinishedConnections, which
    // needs the same lock, never reaps a connection before its Thread is set.
    added.Thread = std::jthread([this, &added] {
        Serve(added);
        added.Finished = true;
    });
    return true;
}

void TDax2Server::WatchIdleConnections(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
        try {
            // Without this, connections that ended keep their sockets until the next accept.
            JoinFinishedConnections();
            CloseIdleConnections();
        } catch (...) {
            V_LogFile("Errors_",
                      "Exception on Dax2 idle connections: " + CurrentExceptionMessage());
        }
        FServer->Pause(stop, IdlePollPeriod);
    }
}

// Shutting the socket down ends the blocking read as a close by the peer would.
void TDax2Server::CloseIdleConnections() {
    const std::uint64_t now = TickCount64();
    const auto limit = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(IdleTimeout).count());
    std::lock_guard lock(FServer->ConnectionsLock);
    for (const auto& connection : FServer->Connections) {
        const std::uint64_t since = connection->IdleSince;
        // since > now covers an IdleSince stored after now was read; with limit 30000, since 1000
        // and now 31000 the difference is 30000, not below the limit, so the connection is shut
        // down.
        if (since == NotWaiting || since > now || now - since < limit ||
            connection->ClosedAsIdle.exchange(true)) {
            continue;
        }
        Log(0, "Connection closed: nothing received for " + std::to_string(IdleTimeout.count()) +
                   " s from " + connection->Address);
        connection->Shutdown();
    }
}

void TDax2Server::JoinFinishedConnections() {
    // Finished connections are moved here under the lock; when the list goes out of scope, each
    // thread, already past Serve, is joined and each socket closed outside the lock.
    std::list<std::unique_ptr<TConnection>> finished;
    {
        std::lock_guard lock(FServer->ConnectionsLock);
        for (auto it = FServer->Connections.begin(); it != FServer->Connections.end();) {
            if ((*it)->Finished)
                finished.splice(finished.end(), FServer->Connections, it++);
            else
                ++it;
        }
    }
}

void TDax2Server::Serve(TConnection& connection) {
    try {
        while (ReceivePackage(connection)) {
        }
    } catch (...) {
        V_LogFile("Errors_", "Exception on Dax2 connection: " + CurrentExceptionMessage());
    }
    // The shutdown lets the peer see the end at once, even though the socket object lives on until
    // it is reaped.
    connection.Shutdown();
}

// A frame is an 8-byte identifier, a 4-byte size and the payload; once the payload is stored a
// two-byte reply is sent, and true lets Serve read the next frame.
bool TDax2Server::ReceivePackage(TConnection& connection) {
    // The peer may close between frames or inside the header: the connection ends silently.
    std::array<char, 8> identifier;
    boost::system::error_code error;
    if (connection.Read(asio::buffer(identifier), error) != identifier.size())
        return false;
    Log(5, "IdString received: " +
               PrintableName(ReplaceInvalidUtf8(std::string_view(identifier.data(), 8))));
    std::array<unsigned char, 4> length;
    if (connection.Read(asio::buffer(length), error) != length.size())
        return false;
    // Big-endian: the bytes 00 00 01 00 give 256.
    const std::uint32_t size = (std::uint32_t{length[0]} << 24) | (std::uint32_t{length[1]} << 16) |
                               (std::uint32_t{length[2]} << 8) | std::uint32_t{length[3]};
    Log(5, "Size received: " + std::to_string(size));
    // A refused size ends the connection without reading any payload.
    if (size > MaxPacketSize) {
        Log(0, "Size too large, packet refused! Expected: " + std::to_string(size) + " ");
        return false;
    }

    const std::string archive = StorePayload(connection, size);
    if (archive.empty())
        return false;
    static constexpr std::array<char, 2> Reply = {'\x4F', '\x03'};
    // The archive is stored: it is queued even when the peer left before the reply.
    asio::write(connection.Socket, asio::buffer(Reply), error);
    Log(5, "Response OK sent!");
    Log(5, "Archive received: " + archive);
    // NotWaiting while Add may block behind a running pass, so the watcher does not shut down a
    // connection that only waits for the queue.
    connection.IdleSince = NotWaiting;
    FProcessThread->Add(archive);
    connection.IdleSince = TickCount64();
    // A failed reply ends the connection, but only after the archive has been queued.
    return !error;
}

// Returns the final archive path, or an empty string when the payload was not stored.
std::string TDax2Server::StorePayload(TConnection& connection, std::uint32_t size) {
    std::optional<TStagedFile> file;
    std::uint64_t received = 0;
    try {
        // Checked before any payload byte is read, against the free space above the reserve.
        if (size > SpaceAboveReserve(FFreeSpace(ReceivePath))) {
            Log(0, "Archive not stored, packet dropped! not enough free space");
            return {};
        }
        // The payload goes to a staging file first and gets its final name only when it is
        // complete.
        file.emplace(ReceivePath + "received.zip");
        // A size of 0 gives an empty buffer and no reads, so an empty archive is stored and
        // queued.
        std::vector<char> buffer(std::min<std::size_t>(PayloadChunk, size));
        while (received < size) {
            boost::system::error_code error;
            const std::size_t wanted = std::min<std::uint64_t>(buffer.size(), size - received);
            const std::size_t count = connection.Read(asio::buffer(buffer.data(), wanted), error);
            // Bytes read before an error are still written, so received includes them in the
            // mismatch log.
            file->Write({buffer.data(), count});
            received += count;
            if (error)
                break;
        }
        // A server shutting down during the transfer drops the payload without logging a mismatch.
        if (FStopping)
            return {};
        Log(5, "Data size received: " + std::to_string(received));
        if (received != size) {
            Log(0, "Size mismatch, packet dropped! Expected: " + std::to_string(size) +
                       ", received: " + std::to_string(received) + " ");
            return {};
        }
        file->Finish();
        const std::string base = ReceivePath + ArchiveTimeStamp();
        // At 14:05:09 the first try ends in "-14050901.zip"; when LinkAsNew fails, the counter
        // moves on to 02 and so on.
        for (int counter = 1; counter <= MaxArchiveCounter; ++counter) {
            const std::string name = base + CounterText(counter) + ".zip";
            if (file->LinkAsNew(name))
                return name;
        }
        // After MaxArchiveCounter failed names the payload is dropped with EEXIST, which the
        // handler below logs.
        throw std::system_error(EEXIST, std::generic_category(), base);
    } catch (const std::system_error& e) {
        // Only system_error is caught here; any other exception reaches Serve, which logs it and
        // ends the connection.
        Log(0, "Archive not stored, packet dropped! " + e.code().message());
    }
    return {};
}

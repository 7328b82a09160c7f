#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "free_space.h"

class TDax2Server;

// The connector's worker: every interval it extracts the received archives, in arrival order,
// into the extraction folder. The queue is written down in the receive folder whenever it
// changes, so an archive acknowledged before a stop is extracted after the next start.
class TProcessZipThread {
  public:
    static constexpr int DefaultInterval = 10;

    // Queues the archives still listed as pending and starts the thread; the start counts as
    // the last pass. Before its first pass the thread removes the staging files that an
    // abnormal end of an earlier run left in the receive folder and the extraction folder.
    TProcessZipThread(TDax2Server& owner, int intervalSeconds);
    // Stops and joins the thread (see Stop).
    ~TProcessZipThread();
    TProcessZipThread(const TProcessZipThread&) = delete;
    TProcessZipThread& operator=(const TProcessZipThread&) = delete;

    // Queues an archive; waits while a pass runs.
    void Add(const std::string& archive);
    // Asks the thread to end: a running pass stops between entries of its archive, which stays
    // queued.
    void Stop();

    std::atomic<int> DebugVerbosity{1};

  private:
    // lastPass: the tick count of the start.
    void Execute(std::stop_token stop, std::uint64_t lastPass);
    void RemoveLeftovers(const std::stop_token& stop);
    void RunPass(const std::stop_token& stop);
    bool ProcessArchive(const std::string& name, const std::stop_token& stop);
    // Writes the queue down; called with the queue locked.
    void SavePending();
    void Log(int level, std::string_view text) const;

    TDax2Server& FOwner;
    const std::uint64_t FInterval;
    std::mutex FArchivesLock;
    std::deque<std::string> ReceivedArchives;
    std::mutex FSleepLock;
    std::condition_variable_any FWakeUp;
    // Last, so that it stops and joins before the members it uses go away.
    std::jthread FThread;
};

// The zip-package connector: receives zip archives over TCP, each in a frame of an 8-byte
// identifier, a 32-bit big-endian length and the archive; stores each one in the receive folder
// before it answers 4F 03, and lets its worker extract them into the extraction folder. One
// thread accepts, one thread serves each connection, one closes the idle ones and releases the
// ended ones. Log category
// "Dax2Communication_": a line is written when its level is at most the verbosity.
class TDax2Server {
  public:
    // sender: the connector.
    using TNotifyEvent = std::function<void(TDax2Server& sender)>;

    // Frames announcing more are refused unread.
    static constexpr std::uint32_t MaxPacketSize = 256u * 1024 * 1024;
    // Connections served at once; one more is closed as soon as it is accepted.
    static constexpr std::size_t MaxConnections = 64;
    // A connection whose bytes the server waits for and that sends none for this long, on the
    // program clock, is closed; one waiting for the worker's queue is not idle.
    static constexpr std::chrono::seconds IdleTimeout{60};

    // Creates both folders when missing and listens on the port on every address (0: a port of
    // the system's choice). A frame is stored only when its length fits in the space that
    // freeSpace reports for the receive folder less FreeSpaceReserve. Throws std::system_error
    // (or std::filesystem::filesystem_error) when a folder cannot be made or the port cannot be
    // bound.
    TDax2Server(int port, const std::string& extractPath, const std::string& receivePath,
                TFreeSpaceQuery freeSpace = FreeSpaceAt);
    // Logs "Instance destroyed!", stops the worker, closes the port, shuts down the open
    // connections (their frames are dropped) and joins every thread.
    virtual ~TDax2Server();
    TDax2Server(const TDax2Server&) = delete;
    TDax2Server& operator=(const TDax2Server&) = delete;

    // The port listened on.
    int Port() const { return FPort; }
    // Sets the connector's and the worker's threshold.
    void SetDebugVerbosity(int verbosity);
    int DebugVerbosity() const { return FDebugVerbosity; }
    // Raised on the worker's thread after each archive that was extracted.
    void SetOnNewPackage(TNotifyEvent handler);

    // Both with a trailing "/".
    const std::string ExtractPath;
    const std::string ReceivePath;

  private:
    friend class TProcessZipThread;
    // The TCP server: the listening socket, the open connections and the accepting thread.
    struct TServer;
    struct TConnection;

    void Log(int level, std::string_view text) const;
    void Accept(const std::stop_token& stop);
    // False when the connection is refused because of the cap.
    bool AddConnection(std::unique_ptr<TConnection> connection);
    void WatchIdleConnections(const std::stop_token& stop);
    void CloseIdleConnections();
    void Serve(TConnection& connection);
    // One frame; false when the connection ends.
    bool ReceivePackage(TConnection& connection);
    // The payload stored under a new name in the receive folder; empty when it was dropped.
    std::string StorePayload(TConnection& connection, std::uint32_t size);
    void JoinFinishedConnections();
    void RaiseNewPackage();

    std::atomic<int> FDebugVerbosity{1};
    std::atomic<bool> FStopping{false};
    std::mutex FEventLock;
    TNotifyEvent FOnNewPackage;
    const TFreeSpaceQuery FFreeSpace;
    int FPort = 0;
    std::unique_ptr<TProcessZipThread> FProcessThread;
    std::unique_ptr<TServer> FServer;
};

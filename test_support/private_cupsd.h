#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace pelk_test {

// A stand-in for a network receipt printer: accepts connections on 127.0.0.1, reads each until
// the peer closes it, and keeps the bytes of every connection in arrival order.
class TCaptureListener {
  public:
    TCaptureListener();
    ~TCaptureListener();
    TCaptureListener(const TCaptureListener&) = delete;
    TCaptureListener& operator=(const TCaptureListener&) = delete;

    int Port() const { return FPort; }
    // The bytes of the connections closed so far.
    std::vector<std::string> Jobs() const;
    // Waits until count connections have closed; false when the limit passed first.
    bool WaitForJobs(std::size_t count, std::chrono::milliseconds limit) const;

  private:
    void Run(std::stop_token stop);

    int FSocket = -1;
    int FPort = 0;
    mutable std::mutex FLock;
    mutable std::condition_variable FChanged;
    std::vector<std::string> FJobs;
    std::jthread FThread;
};

// A CUPS daemon of the test's own: its folders under a fresh folder of the system's temporary
// folder, listening on a port of 127.0.0.1 that nobody else uses, no authentication. It never
// touches the system's CUPS.
class TPrivateCupsd {
  public:
    // Starts the daemon and waits until it accepts connections. Throws std::runtime_error,
    // with the daemon's error log, when it does not.
    TPrivateCupsd();
    // Stops the daemon and everything it started, and removes its folder.
    ~TPrivateCupsd();
    TPrivateCupsd(const TPrivateCupsd&) = delete;
    TPrivateCupsd& operator=(const TPrivateCupsd&) = delete;

    int Port() const { return FPort; }
    // "127.0.0.1:<port>", the form CUPS_SERVER takes.
    std::string Server() const;
    std::string ErrorLog() const;

    // A queue that is enabled, accepts jobs and sends them to the device URI.
    void AddQueue(std::string_view name, std::string_view deviceUri);
    void PausePrinter(std::string_view name);
    void ResumePrinter(std::string_view name);
    void RejectJobs(std::string_view name);
    void AcceptJobs(std::string_view name);

  private:
    bool Launch();
    void Stop();
    void StopDaemon();
    void Administer(int operation, std::string_view name, bool addDevice = false,
                    std::string_view deviceUri = {});

    std::string FFolder;
    int FPort = 0;
    pid_t FPid = -1;
};

// One daemon for the whole test program, started before any test and any thread, with
// CUPS_SERVER naming it (CUPS's client library keeps the server of each thread from its first
// call). When the daemon cannot start, every test is skipped with the reason, unless the tests
// run as root, where it must start and they fail.
class TPrivateCupsdEnvironment : public testing::Environment {
  public:
    void SetUp() override;
    void TearDown() override;
    // The daemon of the running test program; null before SetUp.
    static TPrivateCupsd* Daemon();

  private:
    static std::unique_ptr<TPrivateCupsd> FDaemon;
};

}  // namespace pelk_test

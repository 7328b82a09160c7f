#pragma once

#include <signal.h>

#include <functional>
#include <memory>

class QSocketNotifier;

// Hands SIGTERM and SIGINT to the GUI thread: the signal handler only writes the signal's
// number into a pipe, and a notifier on the pipe's reading end calls the handler from the event
// loop. One bridge at a time; it restores the previous signal handling when it goes away.
class TSignalBridge {
  public:
    using THandler = std::function<void(int signal)>;

    // Throws std::system_error when the pipe or the signal handling cannot be set up, and
    // std::logic_error when another bridge exists.
    explicit TSignalBridge(THandler handler);
    ~TSignalBridge();
    TSignalBridge(const TSignalBridge&) = delete;
    TSignalBridge& operator=(const TSignalBridge&) = delete;

  private:
    void ReadSignals();

    const THandler FHandler;
    int FRead = -1;
    int FWrite = -1;
    std::unique_ptr<QSocketNotifier> FNotifier;
    struct sigaction FPreviousTerm {};
    struct sigaction FPreviousInt {};
};

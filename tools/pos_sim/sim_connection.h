#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_descriptor.h"

// The register's side of a TCP connection to the display, with a time limit on every wait.
// Blocking calls: tests run them on a thread of their own while the display's thread pumps
// its events.

struct TSimAnswer {
    // What the display sent (0x06 answers).
    std::string Bytes;
    // The display closed the connection.
    bool Closed = false;
};

class TSimConnection {
  public:
    // Throws std::system_error when no connection is made within the limit. With a local
    // address (numeric) the connection comes from it, so that the display sees another peer.
    TSimConnection(const std::string& host, std::uint16_t port,
                   std::chrono::milliseconds limit = std::chrono::seconds(5),
                   const std::string& localAddress = {});

    // All bytes in one write call where the system takes them so; throws std::system_error.
    void Send(std::string_view bytes, std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Ends the sending side: the display sees the disconnect, the answers can still come.
    void ShutdownWrite();
    // Ends the connection with a reset instead of a close, as a register that fails does.
    void Reset();
    // Returns as soon as something arrived (with all that is there then), the display closed
    // the connection, or the limit passed.
    TSimAnswer WaitForAnswer(std::chrono::milliseconds limit);
    // Reads until the display closes the connection or the limit passes.
    TSimAnswer WaitForClose(std::chrono::milliseconds limit);
    // The local port: with the address it names this connection at the display.
    std::uint16_t LocalPort() const;

  private:
    // Reads what is there; false when the display closed the connection.
    bool ReadAvailable(std::string& bytes);
    int Fd() const { return FSocket->Get(); }

    std::optional<TFileDescriptor> FSocket;
};

// One exchange as the simulator runs it: each write, then the wait for its answer.
struct TSimPlan {
    std::vector<std::string> Writes;
    // Pause before each write after the first.
    std::chrono::milliseconds Delay{0};
    // How long to wait for the answer to a write (for the close, after the last one).
    std::chrono::milliseconds AnswerWait{1000};
    // Ends the sending side after the last write, as an extended register does.
    bool ShutdownAfterLast = false;
};

struct TSimStep {
    std::size_t Sent = 0;
    TSimAnswer Answer;
};

// Connects, writes and collects the answers; stops early when the display closes. Throws
// std::system_error when the connection or a write fails.
std::vector<TSimStep> RunSimSession(const std::string& host, std::uint16_t port,
                                    const TSimPlan& plan);

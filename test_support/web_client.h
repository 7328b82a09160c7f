#pragma once

// A small HTTP and websocket client for tests of the web control server, on 127.0.0.1. Every
// call is synchronous and waits at most its limit.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pelk_test {

inline constexpr std::chrono::milliseconds WebWaitLimit{5000};

struct THttpReply {
    int Status = 0;
    std::string Reason;
    std::string ContentType;
    std::optional<std::uint64_t> ContentLength;
    std::string Body;
};

// One request on a connection of its own. A POST sends body with contentType. Throws
// std::runtime_error when the connection fails or the limit passes.
THttpReply HttpRequest(std::uint16_t port, std::string_view method, std::string_view target,
                       std::string_view body = {}, std::string_view contentType = {},
                       std::chrono::milliseconds limit = WebWaitLimit);

// Sends bytes as they are and returns all that comes back until the server closes the
// connection; std::nullopt when it is still open at the limit.
std::optional<std::string> RawExchange(std::uint16_t port, std::string_view bytes,
                                       std::chrono::milliseconds limit = WebWaitLimit);

// A websocket client that reads only when asked.
class TWebSocketClient {
  public:
    enum class TStatus { Text, TimedOut, Closed };
    struct TFrame {
        TStatus Status = TStatus::Closed;
        std::string Text;
    };

    // Connects and upgrades at target; throws std::runtime_error when that fails. A receive
    // buffer size above 0 keeps the system from taking in much for a client that does not read.
    explicit TWebSocketClient(std::uint16_t port, std::string_view target = "/",
                              int receiveBufferBytes = 0,
                              std::chrono::milliseconds limit = WebWaitLimit);
    ~TWebSocketClient();
    TWebSocketClient(const TWebSocketClient&) = delete;
    TWebSocketClient& operator=(const TWebSocketClient&) = delete;

    // The next message. A time-out ends the connection, so it is the last read.
    TFrame Read(std::chrono::milliseconds limit = WebWaitLimit);

  private:
    struct TState;
    std::unique_ptr<TState> FState;
};

}  // namespace pelk_test

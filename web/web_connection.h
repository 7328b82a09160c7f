#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "web_answer.h"

// One accepted connection of the web server, on a thread and an io_context of its own: HTTP
// requests with keep-alive, until a websocket upgrade turns it into a websocket session that
// writes the broadcasts queued for it.
class TWebConnection {
  public:
    using TSocket = boost::asio::ip::tcp::socket;

    static constexpr std::chrono::seconds IdleTimeout{60};
    // For the first request's header (request line and fields): a peer that connects and says
    // nothing holds a slot only this long.
    static constexpr std::chrono::seconds FirstRequestTimeout{10};
    static constexpr std::size_t MaxHeaderBytes = 8 * 1024;
    static constexpr std::size_t MaxBodyBytes = 1024 * 1024;
    // Broadcasts waiting for one websocket client, the one being written included.
    static constexpr std::size_t MaxQueuedMessages = 64;

    // firstRequestTimeout bounds the wait for the first request's header.
    TWebConnection(TWebConnectionOwner& owner,
                   std::chrono::steady_clock::duration firstRequestTimeout = FirstRequestTimeout);
    // Waits for the thread.
    ~TWebConnection();
    TWebConnection(const TWebConnection&) = delete;
    TWebConnection& operator=(const TWebConnection&) = delete;

    // The context that the socket must belong to.
    boost::asio::io_context& Context() { return FContext; }
    // Starts the connection's thread on the accepted socket. When the thread cannot be started
    // it throws, and the socket is closed.
    void Start(TSocket socket);
    // From any thread: the connection closes as soon as its running handler returns.
    void Stop();
    // The thread has ended, or never started.
    bool Finished() const { return FFinished; }
    void Join();

    enum class TQueueResult { NoSession, Queued, Full };
    // From any thread: queues a text frame when this is an open websocket session. Full, once:
    // the queue held MaxQueuedMessages already, nothing more is queued and the caller stops the
    // connection.
    TQueueResult QueueMessage(const std::string& message);
    // From any thread: a websocket client is connected and the connection goes on.
    bool IsWebSocketSession();

  private:
    using TWebSocket = boost::beast::websocket::stream<boost::beast::tcp_stream>;
    using TRequest = boost::beast::http::request<boost::beast::http::string_body>;

    void Run(TSocket socket);
    // A new parser for the next request.
    void NewParser();
    void ReadRequest();
    // The first request: its header within the first-request limit, then the rest within
    // IdleTimeout.
    void ReadFirstRequest();
    void OnRequest(boost::beast::error_code error);
    void Answer(const TRequest& request);
    void SendAnswer(const TRequest& request, const std::string& path, const TWebAnswer& answer);
    void SendText(const TRequest& request, unsigned status, const std::string& body,
                  bool close = false);
    template <class TBody>
    void Send(const TRequest& request, boost::beast::http::response<TBody>&& response, bool close);
    void BadRequest(const std::string& reason);
    void AfterWrite(boost::beast::error_code error, bool close);
    void AcceptWebSocket();
    void ReadFrame();
    void WriteNext();
    // Stop was called: a handler that returns after it sends nothing.
    bool Stopping();
    // Closes the socket and stops the context, so that Run returns whatever operation or timer
    // (the websocket keep-alive's) is still pending.
    void CloseSocket();
    // After Run: the streams, their timers and the queued broadcasts go at once; the context's
    // own descriptors go with the object.
    void Release();

    TWebConnectionOwner& FOwner;
    const std::chrono::steady_clock::duration FFirstRequestTimeout;
    boost::asio::io_context FContext{1};
    std::optional<boost::beast::tcp_stream> FStream;
    boost::beast::flat_buffer FBuffer;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> FParser;
    TRequest FUpgrade;
    std::optional<TWebSocket> FWebSocket;
    // The websocket handshake is done.
    bool FOpen = false;
    bool FWriting = false;

    std::mutex FQueueLock;
    std::deque<std::string> FQueue;
    bool FSession = false;
    bool FStopped = false;

    std::atomic<bool> FFinished{true};
    std::jthread FThread;
};

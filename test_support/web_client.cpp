/*
 * Blocking Boost.Beast clients for tests that talk to a loopback server. HttpRequest sends one
 * request and parses the reply, RawExchange sends arbitrary bytes and collects everything until
 * the peer closes, and TWebSocketClient keeps a connection open for reading messages. Each
 * operation is started asynchronously and then driven by running its own io_context until it
 * completes. The tcp_stream's expiry turns a hang into a timeout error; it is re-armed before each
 * step, except that RawExchange's write and all its reads share one limit.
 */
#include "web_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <stdexcept>

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using net::ip::tcp;

namespace pelk_test {

namespace {

beast::string_view BeastText(std::string_view text) {
    return {text.data(), text.size()};
}

tcp::endpoint Loopback(std::uint16_t port) {
    return {net::ip::address_v4::loopback(), port};
}

// Runs the context until the operation started on it completes; the stream's expiry bounds it.
void RunToCompletion(net::io_context& context) {
    // run leaves the context stopped once it runs out of work; without restart, every later
    // operation on the same context would never run.
    context.restart();
    context.run();
}

void Check(beast::error_code error, const char* step) {
    if (error)
        throw std::runtime_error(std::string(step) + ": " + error.message());
}

void Connect(net::io_context& context, beast::tcp_stream& stream, std::uint16_t port,
             std::chrono::milliseconds limit) {
    beast::error_code error;
    stream.expires_after(limit);
    // The handler only stores the error; capturing it by reference is valid because
    // RunToCompletion returns only after the handler has run.
    stream.async_connect(Loopback(port), [&](beast::error_code e) { error = e; });
    RunToCompletion(context);
    Check(error, "connect");
}

}  // namespace

THttpReply HttpRequest(std::uint16_t port, std::string_view method, std::string_view target,
                       std::string_view body, std::string_view contentType,
                       std::chrono::milliseconds limit) {
    net::io_context context;
    beast::tcp_stream stream(context);
    Connect(context, stream, port, limit);

    http::request<http::string_body> request{http::string_to_verb(BeastText(method)),
                                             BeastText(target), 11};
    // string_to_verb gives unknown for any method it does not know; method_string then sends the
    // given text as it is, so custom methods still go out.
    if (request.method() == http::verb::unknown)
        request.method_string(BeastText(method));
    request.set(http::field::host, "127.0.0.1");
    if (!contentType.empty())
        request.set(http::field::content_type, BeastText(contentType));
    request.body() = std::string(body);
    // prepare_payload sets the body framing, such as Content-Length, from the body just assigned.
    request.prepare_payload();

    beast::error_code error;
    stream.expires_after(limit);
    http::async_write(stream, request, [&](beast::error_code e, std::size_t) { error = e; });
    RunToCompletion(context);
    Check(error, "write");

    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // The body limit is raised to 64 MiB, so large replies parse instead of failing at Beast's
    // smaller default.
    parser.body_limit(64 * 1024 * 1024);
    // A reply to HEAD carries no body even when it has a Content-Length, so the parser must not
    // wait for body bytes.
    parser.skip(request.method() == http::verb::head);
    http::async_read(stream, buffer, parser, [&](beast::error_code e, std::size_t) { error = e; });
    RunToCompletion(context);
    Check(error, "read");

    const auto& response = parser.get();
    THttpReply reply;
    reply.Status = response.result_int();
    reply.Reason = std::string(response.reason());
    reply.ContentType = std::string(response[http::field::content_type]);
    // Without a Content-Length header the reply's ContentLength keeps its default.
    if (response.has_content_length())
        reply.ContentLength = std::stoull(std::string(response[http::field::content_length]));
    reply.Body = response.body();
    beast::error_code ignored;
    // Shutdown errors are ignored, since the server may already have closed its side.
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    return reply;
}

std::optional<std::string> RawExchange(std::uint16_t port, std::string_view bytes,
                                       std::chrono::milliseconds limit) {
    net::io_context context;
    beast::tcp_stream stream(context);
    Connect(context, stream, port, limit);
    beast::error_code error;
    stream.expires_after(limit);
    net::async_write(stream, net::buffer(bytes.data(), bytes.size()),
                     [&](beast::error_code e, std::size_t) { error = e; });
    RunToCompletion(context);
    Check(error, "write");

    std::string received;
    char chunk[4096];
    // Reads until an error: end of stream or a reset returns everything received so far, while a
    // timeout returns nothing even if some bytes arrived. The expiry set before the write is not
    // re-armed, so the write and all reads share one limit.
    for (;;) {
        std::size_t count = 0;
        stream.async_read_some(net::buffer(chunk), [&](beast::error_code e, std::size_t n) {
            error = e;
            count = n;
        });
        RunToCompletion(context);
        // Bytes are appended before the error checks, so data from the final read is kept.
        received.append(chunk, count);
        if (error == beast::error::timeout)
            return std::nullopt;
        if (error)
            return received;
    }
}

struct TWebSocketClient::TState {
    net::io_context Context;
    websocket::stream<beast::tcp_stream> Stream{Context};
    beast::flat_buffer Buffer;
};

TWebSocketClient::TWebSocketClient(std::uint16_t port, std::string_view target,
                                   int receiveBufferBytes, std::chrono::milliseconds limit)
    : FState(std::make_unique<TState>()) {
    beast::tcp_stream& tcpStream = beast::get_lowest_layer(FState->Stream);
    // Setting the option needs an open socket, so the socket is opened before connecting;
    // async_connect then uses it. A value of zero or less keeps the system's size.
    if (receiveBufferBytes > 0) {
        tcpStream.socket().open(tcp::v4());
        tcpStream.socket().set_option(net::socket_base::receive_buffer_size(receiveBufferBytes));
    }
    Connect(FState->Context, tcpStream, port, limit);
    beast::error_code error;
    tcpStream.expires_after(limit);
    FState->Stream.async_handshake("127.0.0.1", BeastText(target),
                                   [&](beast::error_code e) { error = e; });
    RunToCompletion(FState->Context);
    Check(error, "websocket handshake");
}

TWebSocketClient::~TWebSocketClient() {
    beast::error_code ignored;
    // Only the TCP socket is closed, so no WebSocket close frame is sent and the server sees an
    // abrupt close.
    beast::get_lowest_layer(FState->Stream).socket().close(ignored);
}

TWebSocketClient::TFrame TWebSocketClient::Read(std::chrono::milliseconds limit) {
    beast::error_code error;
    // The buffer is cleared so that each result holds only the message just read.
    FState->Buffer.clear();
    beast::get_lowest_layer(FState->Stream).expires_after(limit);
    FState->Stream.async_read(FState->Buffer, [&](beast::error_code e, std::size_t) { error = e; });
    RunToCompletion(FState->Context);
    // Timeout is checked first; any other error, including a close frame from the server, reports
    // Closed, and binary messages are returned as Text.
    if (error == beast::error::timeout)
        return {TStatus::TimedOut, {}};
    if (error)
        return {TStatus::Closed, {}};
    return {TStatus::Text, beast::buffers_to_string(FState->Buffer.data())};
}

}  // namespace pelk_test

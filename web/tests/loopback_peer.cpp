/*
 * Implements the loopback test peer. Each call arms the stream's deadline and starts one
 * asynchronous Beast or Asio operation whose handler only records its error code. It then drives
 * the shared io_context until it runs out of work, and turns a failure into std::runtime_error
 * naming the step. The handlers capture locals by reference, so RunToCompletion must finish before
 * each function returns.
 */
#include "loopback_peer.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <stdexcept>

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using net::ip::tcp;

namespace pelk_test {

namespace {

// Prefixes the step's name, so a failed test shows which stage broke.
void Check(beast::error_code error, const char* step) {
    if (error)
        throw std::runtime_error(std::string(step) + ": " + error.message());
}

}  // namespace

std::string PeerAddress(std::size_t index) {
    return "127.0.0." + std::to_string(2 + index % 4);
}

TLoopbackPeer::TLoopbackPeer(net::io_context& context, const std::string& source,
                             std::uint16_t port, std::chrono::milliseconds limit)
    : FContext(context), FStream(context) {
    tcp::socket& socket = Tcp().socket();
    beast::error_code error;
    socket.open(tcp::v4(), error);
    Check(error, "open");
    // Port 0 lets the system choose the local port, while the server sees the chosen loopback
    // address as the peer.
    socket.bind({net::ip::make_address_v4(source), 0}, error);
    Check(error, "bind");
    Tcp().expires_after(limit);
    Tcp().async_connect({net::ip::address_v4::loopback(), port},
                        [&](beast::error_code e) { error = e; });
    RunToCompletion();
    Check(error, "connect");
}

void TLoopbackPeer::RunToCompletion() {
    // restart is needed because run leaves the context stopped after the previous call ran out of
    // work.
    FContext.restart();
    FContext.run();
}

void TLoopbackPeer::Upgrade(std::chrono::milliseconds limit) {
    beast::error_code error;
    Tcp().expires_after(limit);
    FStream.async_handshake("127.0.0.1", "/", [&](beast::error_code e) { error = e; });
    RunToCompletion();
    Check(error, "websocket handshake");
    // The deadline is cleared after the handshake, so idle time between later calls cannot time
    // the stream out.
    Tcp().expires_never();
}

void TLoopbackPeer::CloseWithFrame(std::chrono::milliseconds limit) {
    beast::error_code error;
    Tcp().expires_after(limit);
    FStream.async_close(websocket::close_code::normal, [&](beast::error_code e) { error = e; });
    RunToCompletion();
    Check(error, "websocket close");
}

void TLoopbackPeer::Drop(bool reset) {
    beast::error_code ignored;
    // Linger on with a zero timeout makes the close send a reset instead of an orderly shutdown.
    if (reset)
        Tcp().socket().set_option(net::socket_base::linger(true, 0), ignored);
    Tcp().socket().close(ignored);
}

bool TLoopbackPeer::ClosedByServer(std::chrono::milliseconds limit) {
    char byte = 0;
    beast::error_code error;
    std::size_t received = 0;
    Tcp().expires_after(limit);
    Tcp().async_read_some(net::buffer(&byte, 1), [&](beast::error_code e, std::size_t count) {
        error = e;
        received = count;
    });
    RunToCompletion();
    // True only for an end of stream or a reset with no byte read; a timeout or any received byte
    // gives false.
    return received == 0 && (error == net::error::eof || error == net::error::connection_reset);
}

}  // namespace pelk_test

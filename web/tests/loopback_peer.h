#pragma once

// A connection to the web server from a loopback address of the test's choosing (127.0.0.2,
// 127.0.0.3, ...), so that one test can stand for several peers. Every call waits at most its
// limit; the peers of a test share one io_context and are driven one call at a time.

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "web_client.h"

namespace pelk_test {

// The loopback addresses 127.0.0.2 to 127.0.0.5 in turn: the index-th peer's source address.
std::string PeerAddress(std::size_t index);

class TLoopbackPeer {
  public:
    // Connects from source, any port, to the server on 127.0.0.1; throws std::runtime_error
    // when that fails.
    TLoopbackPeer(boost::asio::io_context& context, const std::string& source, std::uint16_t port,
                  std::chrono::milliseconds limit = WebWaitLimit);

    // The websocket upgrade at "/"; throws std::runtime_error when it fails.
    void Upgrade(std::chrono::milliseconds limit = WebWaitLimit);
    // Ends the websocket session with a close frame and waits for the server's.
    void CloseWithFrame(std::chrono::milliseconds limit = WebWaitLimit);
    // Goes without a close frame: a plain close, or with reset a reset (RST).
    void Drop(bool reset);
    // Sends nothing and waits: the server closed the connection within the limit without
    // sending a byte.
    bool ClosedByServer(std::chrono::milliseconds limit = WebWaitLimit);

  private:
    boost::beast::tcp_stream& Tcp() { return boost::beast::get_lowest_layer(FStream); }
    void RunToCompletion();

    boost::asio::io_context& FContext;
    boost::beast::websocket::stream<boost::beast::tcp_stream> FStream;
};

}  // namespace pelk_test

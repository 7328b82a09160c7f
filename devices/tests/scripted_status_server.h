#pragma once

// A camera's status page for tests: an HTTP server on 127.0.0.1 (Boost.Beast, one request at
// a time on a thread of its own) that gives every request the answer the test set, after a
// hold when one is set.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>

#include "loopback_port.h"

namespace pelk_test {

class TScriptedStatusServer {
  public:
    struct TAnswer {
        int Status = 200;
        std::string Body = "video ok";
        // The answer waits this long after the request; the server's end cuts it short.
        std::chrono::milliseconds Hold{0};
    };

    TScriptedStatusServer() : FListener(BindLoopback(FPort)) {
        if (::listen(FListener, 8) != 0) {
            const int error = errno;
            ::close(FListener);
            throw std::system_error(error, std::generic_category(), "listen");
        }
        FThread = std::jthread([this](std::stop_token stop) { Serve(stop); });
    }
    ~TScriptedStatusServer() {
        FThread.request_stop();
        FHoldEnd.notify_all();
        if (FThread.joinable())
            FThread.join();
        ::close(FListener);
    }
    TScriptedStatusServer(const TScriptedStatusServer&) = delete;
    TScriptedStatusServer& operator=(const TScriptedStatusServer&) = delete;

    int Port() const { return FPort; }
    // "http://127.0.0.1:<port>" + path.
    std::string Address(const std::string& path = "/status") const {
        return "http://127.0.0.1:" + std::to_string(FPort) + path;
    }
    void SetAnswer(TAnswer answer) {
        std::lock_guard lock(FLock);
        FAnswer = std::move(answer);
    }
    int Requests() const { return FRequests.load(); }

  private:
    void Serve(std::stop_token stop) {
        while (!stop.stop_requested()) {
            pollfd waiting{FListener, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            const int connection = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0)
                Answer(connection, stop);
        }
    }

    void Answer(int connection, std::stop_token stop) {
        namespace http = boost::beast::http;
        boost::asio::io_context context;
        boost::asio::ip::tcp::socket socket(context);
        boost::system::error_code error;
        socket.assign(boost::asio::ip::tcp::v4(), connection, error);
        if (error) {
            ::close(connection);
            return;
        }
        boost::beast::flat_buffer buffer;
        http::request<http::string_body> request;
        http::read(socket, buffer, request, error);
        if (error)
            return;
        ++FRequests;
        TAnswer answer;
        {
            std::lock_guard lock(FLock);
            answer = FAnswer;
        }
        {
            std::unique_lock lock(FHoldLock);
            FHoldEnd.wait_for(lock, stop, answer.Hold, [] { return false; });
        }
        if (stop.stop_requested())
            return;
        http::response<http::string_body> response{static_cast<http::status>(answer.Status),
                                                   request.version()};
        response.set(http::field::content_type, "text/plain");
        response.body() = answer.Body;
        response.prepare_payload();
        http::write(socket, response, error);
        socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, error);
    }

    int FPort = 0;
    const int FListener;
    std::mutex FLock;
    std::mutex FHoldLock;
    std::condition_variable_any FHoldEnd;
    TAnswer FAnswer;
    std::atomic<int> FRequests{0};
    std::jthread FThread;
};

}  // namespace pelk_test

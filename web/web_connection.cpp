#include "web_connection.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/file_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "log_file.h"
#include "request_params.h"
#include "text_utils.h"

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;

namespace {

constexpr const char* ServerErrorBody = "Internal Server Error";
constexpr const char* NotFoundReason = "Document not found";
constexpr const char* NotFoundBody = "The document requested is not availabe.";

std::string_view StdText(beast::string_view text) {
    return {text.data(), text.size()};
}

bool IsHandledMethod(http::verb method) {
    return method == http::verb::get || method == http::verb::head || method == http::verb::post;
}

// A failure of the request's own bytes, as opposed to the peer going away or the time-out.
bool IsMalformedRequest(beast::error_code error) {
    return error.category() == http::make_error_code(http::error::bad_target).category() &&
           error != http::error::end_of_stream && error != http::error::partial_message;
}

}  // namespace

TWebConnection::TWebConnection(TWebConnectionOwner& owner,
                               std::chrono::steady_clock::duration firstRequestTimeout)
    : FOwner(owner), FFirstRequestTimeout(firstRequestTimeout) {}

TWebConnection::~TWebConnection() {
    Stop();
    Join();
}

void TWebConnection::Start(TSocket socket) {
    FFinished = false;
    FThread =
        std::jthread([this, socket = std::move(socket)]() mutable { Run(std::move(socket)); });
}

void TWebConnection::Run(TSocket socket) {
    try {
        FStream.emplace(std::move(socket));
        ReadFirstRequest();
        FContext.run();
    } catch (const std::exception& e) {
        V_LogFile("Errors_", std::string("Web connection failed: ") + e.what());
    } catch (...) {
        V_LogFile("Errors_", "Web connection failed");
    }
    CloseSocket();
    Release();
    FFinished = true;
    FOwner.ConnectionEnded();
}

void TWebConnection::Stop() {
    {
        const std::lock_guard lock(FQueueLock);
        FStopped = true;
    }
    FContext.stop();
}

void TWebConnection::Join() {
    if (FThread.joinable())
        FThread.join();
}

bool TWebConnection::IsWebSocketSession() {
    const std::lock_guard lock(FQueueLock);
    return FSession && !FStopped && !FFinished;
}

TWebConnection::TQueueResult TWebConnection::QueueMessage(const std::string& message) {
    {
        const std::lock_guard lock(FQueueLock);
        if (!FSession || FStopped)
            return TQueueResult::NoSession;
        if (FQueue.size() >= MaxQueuedMessages) {
            FStopped = true;
            return TQueueResult::Full;
        }
        FQueue.push_back(message);
    }
    net::post(FContext, [this] { WriteNext(); });
    return TQueueResult::Queued;
}

bool TWebConnection::Stopping() {
    const std::lock_guard lock(FQueueLock);
    return FStopped;
}

void TWebConnection::CloseSocket() {
    {
        const std::lock_guard lock(FQueueLock);
        FStopped = true;
    }
    beast::error_code ignored;
    if (FWebSocket)
        beast::get_lowest_layer(*FWebSocket).socket().close(ignored);
    else if (FStream)
        FStream->socket().close(ignored);
    FContext.stop();
}

void TWebConnection::Release() {
    FWebSocket.reset();
    FStream.reset();
    FParser.reset();
    FBuffer = beast::flat_buffer();
    FUpgrade = {};
    const std::lock_guard lock(FQueueLock);
    FQueue.clear();
}

void TWebConnection::ReadFirstRequest() {
    NewParser();
    FStream->expires_after(FFirstRequestTimeout);
    http::async_read_header(
        *FStream, FBuffer, *FParser, [this](beast::error_code error, std::size_t) {
            if (error) {
                OnRequest(error);
                return;
            }
            FStream->expires_after(IdleTimeout);
            http::async_read(*FStream, FBuffer, *FParser,
                             [this](beast::error_code error, std::size_t) { OnRequest(error); });
        });
}

void TWebConnection::NewParser() {
    FParser.emplace();
    FParser->header_limit(MaxHeaderBytes);
    FParser->body_limit(MaxBodyBytes);
}

void TWebConnection::ReadRequest() {
    NewParser();
    FStream->expires_after(IdleTimeout);
    http::async_read(*FStream, FBuffer, *FParser,
                     [this](beast::error_code error, std::size_t) { OnRequest(error); });
}

void TWebConnection::OnRequest(beast::error_code error) {
    if (error) {
        if (IsMalformedRequest(error))
            BadRequest(error.message());
        else
            CloseSocket();
        return;
    }
    if (websocket::is_upgrade(FParser->get())) {
        FUpgrade = FParser->release();
        AcceptWebSocket();
        return;
    }
    const TRequest request = FParser->release();
    Answer(request);
}

void TWebConnection::Answer(const TRequest& request) {
    if (!IsHandledMethod(request.method())) {
        SendText(request, 405, "Method Not Allowed");
        return;
    }
    std::string refusal;
    const std::optional<TRequestTarget> target =
        ReadRequestTarget(StdText(request.target()), request.method() == http::verb::post,
                          StdText(request[http::field::content_type]), request.body(), refusal);
    if (!target) {
        BadRequest(refusal);
        return;
    }

    TWebAnswer answer;
    try {
        answer = FOwner.DoCommandGet(target->Path, target->Params);
    } catch (const std::exception& e) {
        FOwner.RequestFailed(target->Path, e.what());
        SendText(request, 500, ServerErrorBody);
        return;
    }
    SendAnswer(request, target->Path, answer);
}

void TWebConnection::SendAnswer(const TRequest& request, const std::string& path,
                                const TWebAnswer& answer) {
    switch (answer.Kind) {
        case TWebAnswer::TKind::Processed:
            SendText(request, 200, "");
            return;
        case TWebAnswer::TKind::Result: {
            http::response<http::string_body> response{http::status::ok, request.version()};
            response.set(http::field::content_type, answer.ContentType);
            response.body() = answer.Body;
            Send(request, std::move(response), false);
            return;
        }
        case TWebAnswer::TKind::NotFound: {
            http::response<http::string_body> response{http::status::not_found, request.version()};
            response.reason(NotFoundReason);
            response.set(http::field::content_type, "text/html; charset=utf-8");
            response.body() = NotFoundBody;
            Send(request, std::move(response), false);
            return;
        }
        case TWebAnswer::TKind::File:
            break;
    }
    http::file_body::value_type file;
    beast::error_code error;
    file.open(answer.FilePath.c_str(), beast::file_mode::scan, error);
    if (error) {
        FOwner.RequestFailed(path, error.message());
        SendText(request, 500, ServerErrorBody);
        return;
    }
    http::response<http::file_body> response{http::status::ok, request.version(), std::move(file)};
    response.set(http::field::content_type, answer.ContentType);
    Send(request, std::move(response), false);
}

void TWebConnection::SendText(const TRequest& request, unsigned status, const std::string& body,
                              bool close) {
    http::response<http::string_body> response{static_cast<http::status>(status),
                                               request.version()};
    if (!body.empty())
        response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.body() = body;
    Send(request, std::move(response), close);
}

template <class TBody>
void TWebConnection::Send(const TRequest& request, http::response<TBody>&& response, bool close) {
    if (Stopping()) {
        CloseSocket();
        return;
    }
    response.keep_alive(!close && request.keep_alive());
    response.prepare_payload();
    if (request.method() == http::verb::head) {
        // The header as for GET, its content length included, and no body.
        auto head = std::make_shared<http::response<http::empty_body>>(std::move(response.base()));
        FStream->expires_after(IdleTimeout);
        http::async_write(*FStream, *head, [this, head](beast::error_code error, std::size_t) {
            AfterWrite(error, head->need_eof());
        });
        return;
    }
    auto message = std::make_shared<http::response<TBody>>(std::move(response));
    FStream->expires_after(IdleTimeout);
    http::async_write(*FStream, *message, [this, message](beast::error_code error, std::size_t) {
        AfterWrite(error, message->need_eof());
    });
}

void TWebConnection::BadRequest(const std::string& reason) {
    FOwner.Log(1, "Bad request: " + reason);
    if (Stopping()) {
        CloseSocket();
        return;
    }
    http::response<http::string_body> response{http::status::bad_request, 11};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.body() = "Bad Request";
    response.keep_alive(false);
    response.prepare_payload();
    auto message = std::make_shared<http::response<http::string_body>>(std::move(response));
    FStream->expires_after(IdleTimeout);
    http::async_write(*FStream, *message, [this, message](beast::error_code error, std::size_t) {
        AfterWrite(error, true);
    });
}

void TWebConnection::AfterWrite(beast::error_code error, bool close) {
    if (error || close) {
        beast::error_code ignored;
        FStream->socket().shutdown(TSocket::shutdown_send, ignored);
        CloseSocket();
        return;
    }
    ReadRequest();
}

void TWebConnection::AcceptWebSocket() {
    FStream->expires_never();
    FWebSocket.emplace(std::move(*FStream));
    // A control page only listens: the pings keep a live one connected past the idle timeout,
    // and a peer that answers none of them is still closed after it.
    auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeouts.keep_alive_pings = true;
    FWebSocket->set_option(timeouts);
    // Client frames are ignored; none may grow the buffer beyond a request's limit.
    FWebSocket->read_message_max(MaxBodyBytes);
    // Broadcasts from now on are kept for this client; they are written once it is open.
    {
        const std::lock_guard lock(FQueueLock);
        FSession = true;
    }
    FWebSocket->async_accept(FUpgrade, [this](beast::error_code error) {
        if (error) {
            CloseSocket();
            return;
        }
        FOwner.Log(2, "Websocket client connected: " + PrintableName(StdText(FUpgrade.target())));
        FOpen = true;
        ReadFrame();
        WriteNext();
    });
}

void TWebConnection::ReadFrame() {
    FBuffer.clear();
    FWebSocket->async_read(FBuffer, [this](beast::error_code error, std::size_t) {
        if (error) {
            CloseSocket();
            return;
        }
        ReadFrame();
    });
}

void TWebConnection::WriteNext() {
    if (FWriting || !FOpen)
        return;
    const std::string* next = nullptr;
    {
        const std::lock_guard lock(FQueueLock);
        if (FQueue.empty())
            return;
        // Appending leaves the front element where it is.
        next = &FQueue.front();
    }
    FWriting = true;
    FWebSocket->text(true);
    FWebSocket->async_write(net::buffer(*next), [this](beast::error_code error, std::size_t) {
        FWriting = false;
        if (error) {
            CloseSocket();
            return;
        }
        {
            const std::lock_guard lock(FQueueLock);
            FQueue.pop_front();
        }
        WriteNext();
    });
}

/*
 * Runs a blocking HTTP/1.1 responder on a background jthread. Run waits on the listening socket
 * and accepts one client at a time, and Serve reads and parses the request, records it and sends
 * the scripted answer; Run then closes the connection. FLock guards the recorded requests and the
 * answer, because the test thread reads and replaces them through Requests and SetAnswer while the
 * server thread uses them. Every wait polls in PollSlice steps, so a stop request from the
 * destructor ends a blocked read or a delay within about one slice.
 */
#include "test_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "loopback_port.h"
#include "str_to_int.h"
#include "text_case.h"

namespace pelk_test {

namespace {

// Bounds how long a stop request can go unnoticed inside poll or during an answer delay.
constexpr std::chrono::milliseconds PollSlice{20};

// Waits in short slices until the socket is readable; false when stopped first.
bool WaitReadable(int handle, const std::stop_token& stop) {
    pollfd entry{handle, POLLIN, 0};
    while (!stop.stop_requested()) {
        const int ready = ::poll(&entry, 1, static_cast<int>(PollSlice.count()));
        if (ready > 0)
            return true;
        // A poll interrupted by a signal (EINTR) simply retries; any other poll error gives up on
        // the socket.
        if (ready < 0 && errno != EINTR)
            return false;
    }
    return false;
}

// Appends what arrives until data holds at least size bytes, or until `marker` appears when
// given; false when the peer closes first or the server stops.
bool ReceiveUntil(int client, const std::stop_token& stop, std::string& data, std::size_t size,
                  std::string_view marker = {}) {
    char buffer[4096];
    // With a marker the size argument is ignored; ReadRequest passes 0 for it in its header pass.
    while (marker.empty() ? data.size() < size : data.find(marker) == std::string::npos) {
        if (!WaitReadable(client, stop))
            return false;
        const ssize_t received = ::recv(client, buffer, sizeof(buffer), 0);
        // Zero means the peer closed and a negative value means an error; either way the request
        // is abandoned.
        if (received <= 0)
            return false;
        data.append(buffer, static_cast<std::size_t>(received));
    }
    return true;
}

// Reads a whole request; nothing when the peer closes first or the server stops.
std::optional<TRecordedRequest> ReadRequest(int client, const std::stop_token& stop) {
    std::string data;
    if (!ReceiveUntil(client, stop, data, 0, "\r\n\r\n"))
        return std::nullopt;
    // The request line is taken as "METHOD TARGET VERSION": the target is the text between the
    // first and last spaces, so "GET /a b HTTP/1.1" gives "/a b".
    const std::size_t headerEnd = data.find("\r\n\r\n");
    TRecordedRequest request;
    // Header lines begin right after the request line's CRLF and end at headerEnd.
    std::size_t lineStart = data.find("\r\n") + 2;
    const std::string requestLine = data.substr(0, lineStart - 2);
    const std::size_t methodEnd = requestLine.find(' ');
    request.Method = requestLine.substr(0, methodEnd);
    request.Target = requestLine.substr(methodEnd + 1, requestLine.rfind(' ') - methodEnd - 1);
    while (lineStart < headerEnd) {
        const std::size_t lineEnd = data.find("\r\n", lineStart);
        const std::string line = data.substr(lineStart, lineEnd - lineStart);
        const std::size_t colon = line.find(':');
        // Only leading spaces are trimmed from the value; the name is kept exactly as sent.
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        request.Headers.emplace_back(line.substr(0, colon), value);
        lineStart = lineEnd + 2;
    }
    // A request without Content-Length counts as having no body. The header pass may already have
    // read past the blank line, so the second pass only waits for the rest: with the headers
    // ending at offset 100 and a length of 10, it waits until data holds 114 bytes and the body is
    // bytes 104 to 113.
    const auto contentLength =
        static_cast<std::size_t>(StrToIntDef(request.Header("Content-Length").value_or("0"), 0));
    if (!ReceiveUntil(client, stop, data, headerEnd + 4 + contentLength))
        return std::nullopt;
    request.Body = data.substr(headerEnd + 4, contentLength);
    return request;
}

void SendAll(int client, std::string_view data) {
    while (!data.empty()) {
        // MSG_NOSIGNAL stops a closed peer from raising SIGPIPE; a failed send drops the rest of
        // the answer without reporting it.
        const ssize_t sent = ::send(client, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
}

}  // namespace

std::optional<std::string> TRecordedRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : Headers) {
        if (SameText(key, name))
            return value;
    }
    return std::nullopt;
}

TTestHttpServer::TTestHttpServer() {
    FListener = BindLoopback(FPort);
    // The constructor throws here, so the destructor will not run; the listener must be closed on
    // this path.
    if (::listen(FListener, 8) != 0) {
        const int error = errno;
        ::close(FListener);
        throw std::system_error(error, std::generic_category(), "listen");
    }
    // The thread starts last, so Run only ever sees a listening socket.
    FThread = std::jthread([this](std::stop_token stop) { Run(stop); });
}

TTestHttpServer::~TTestHttpServer() {
    // Stop and join come before closing the listener, so the thread never polls a descriptor that
    // has already been closed.
    FThread.request_stop();
    FThread.join();
    ::close(FListener);
}

void TTestHttpServer::SetAnswer(TScriptedAnswer answer) {
    std::lock_guard lock(FLock);
    FAnswer = std::move(answer);
}

std::vector<TRecordedRequest> TTestHttpServer::Requests() const {
    std::lock_guard lock(FLock);
    // Returns a copy taken under the lock, so the caller can inspect it while the server keeps
    // appending.
    return FRequests;
}

void TTestHttpServer::Run(std::stop_token stop) {
    while (WaitReadable(FListener, stop)) {
        // A failed accept is skipped and the loop waits on the listener again.
        const int client = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // Clients are served on this same thread, so a second client waits in the backlog of 8
        // until this connection is closed.
        Serve(client, stop);
        ::close(client);
    }
}

void TTestHttpServer::Serve(int client, std::stop_token stop) {
    std::optional<TRecordedRequest> request = ReadRequest(client, stop);
    if (!request)
        return;
    TScriptedAnswer answer;
    {
        std::lock_guard lock(FLock);
        FRequests.push_back(std::move(*request));
        // The request is recorded before any answer, so Requests shows it even when the answer is
        // silent or a stop cuts the delay short. The answer is copied under the lock, so a
        // SetAnswer during the delay only affects later requests.
        answer = FAnswer;
    }
    if (answer.Silent) {
        // Until the client gives up and closes, or the server stops.
        char byte;
        // A silent answer drains and discards whatever the client sends.
        while (WaitReadable(client, stop) && ::recv(client, &byte, 1, 0) > 0) {
        }
        return;
    }
    // The delay sleeps in steps no longer than PollSlice so that a stop ends it early; the answer
    // is still sent after such a stop.
    const auto answerTime = std::chrono::steady_clock::now() + answer.Delay;
    while (!stop.stop_requested() && std::chrono::steady_clock::now() < answerTime)
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            PollSlice, answerTime - std::chrono::steady_clock::now()));
    std::string text = "HTTP/1.1 " + std::to_string(answer.Status) + " " + answer.Reason + "\r\n";
    for (const std::string& header : answer.Headers)
        text += header + "\r\n";
    // Content-Length and Connection: close are always appended after the scripted headers, so
    // scripting either one sends it twice.
    text += "Content-Length: " + std::to_string(answer.Body.size()) +
            "\r\nConnection: close\r\n\r\n" + answer.Body;
    SendAll(client, text);
}

}  // namespace pelk_test

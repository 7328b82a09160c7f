/*
 * Sends a NewPOS 3 request and waits for its response over one UDP socket. BuildNewpos3Datagram
 * fills a TNpreWireMessage of the request kind and encodes it. ExchangeNewpos3 sends the given
 * bytes to the group. It then receives on the same socket until a datagram decodes as a response
 * or the time limit passes.
 */
#include "newpos3_exchange.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <system_error>

#include "code_page.h"
#include "file_descriptor.h"
#include "npre_wire.h"

namespace {

using namespace std::chrono;

[[noreturn]] void ThrowSystemError(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

}  // namespace

std::string BuildNewpos3Datagram(const TNewpos3Request& request) {
    TNpreWireMessage message;
    message.Resource = NpreResourceField(Utf8ToUtf16(request.Resource));
    message.Command = request.Command;
    message.Kind = NPRE_KIND_REQUEST;
    message.Parameters = request.Parameters;
    message.Payload = request.Payload;
    return EncodeNpreDatagram(message);
}

std::optional<std::string> ExchangeNewpos3(const std::string& group, std::uint16_t port,
                                           std::string_view datagram, milliseconds limit) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    // inet_pton returns 1 only for a dotted IPv4 text; anything else is reported as EINVAL,
    // labelled with the group.
    if (inet_pton(AF_INET, group.c_str(), &target.sin_addr) != 1)
        ThrowSystemError(EINVAL, "group " + group);
    const TFileDescriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (socket.Get() < 0)
        ThrowSystemError(errno, "socket");
    if (sendto(socket.Get(), datagram.data(), datagram.size(), 0,
               reinterpret_cast<const sockaddr*>(&target), sizeof target) < 0)
        ThrowSystemError(errno, "send to " + group);

    const auto deadline = steady_clock::now() + limit;
    // One byte larger than NpreMaxDatagramSize, so an oversized datagram comes in longer than the
    // maximum instead of cut to exactly it.
    std::string buffer(NpreMaxDatagramSize + 1, '\0');
    for (;;) {
        // The time left is recomputed on each pass, so interrupted polls and rejected datagrams do
        // not stretch the total wait.
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0)
            return std::nullopt;
        pollfd entry{socket.Get(), POLLIN, 0};
        const int ready = poll(&entry, 1, static_cast<int>(left));
        // EINTR is retried; a return of 0 means the poll timed out, and the next pass then finds
        // no time left.
        if (ready < 0 && errno != EINTR)
            ThrowSystemError(errno, "poll");
        if (ready <= 0)
            continue;
        const ssize_t received = recv(socket.Get(), buffer.data(), buffer.size(), 0);
        // A failed receive is skipped and the wait goes on.
        if (received < 0)
            continue;
        std::string why;
        const auto response =
            DecodeNpreDatagram(std::string_view(buffer.data(), static_cast<std::size_t>(received)),
                               NPRE_KIND_RESPONSE, why);
        // A datagram that does not decode as a response is ignored, along with the reason in why,
        // and the loop keeps waiting.
        if (response)
            return response->Payload;
    }
}

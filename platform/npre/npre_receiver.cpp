/*
 * Receives requests on multicast UDP sockets through one thread, and answers each one from the
 * handler registered for its command. Open joins a group and starts the thread along with its
 * epoll set with the first socket. Run waits on the set, and ReceiveSome decodes the datagrams.
 * Deliver calls the handler inside a delivery scope and sends any response back to the sender from
 * the same socket. Close stops the thread through an eventfd, joins it, then drops the sockets.
 */
#include "npre_receiver.h"

#include <arpa/inet.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "npre_wire.h"

namespace {

// The group as dotted ASCII text; none when the text holds anything else.
std::optional<in_addr> MulticastGroup(const char16_t* text) {
    if (text == nullptr)
        return std::nullopt;
    std::string ascii;
    // Any code unit above 0x7F refuses the text, so only ASCII reaches inet_pton.
    for (; *text != 0; ++text) {
        if (*text > 0x7F)
            return std::nullopt;
        ascii += static_cast<char>(*text);
    }
    in_addr address{};
    if (inet_pton(AF_INET, ascii.c_str(), &address) != 1 || !IN_MULTICAST(ntohl(address.s_addr)))
        return std::nullopt;
    return address;
}

std::string AddressText(const sockaddr_in& address) {
    // "?" stays as the text when inet_ntop fails.
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

// The layer has no log of its own: its complaints go to standard error, at most one a second so
// that a flood of bad datagrams cannot flood the error output.
void Complain(const std::string& text) {
    using namespace std::chrono;
    static std::atomic<steady_clock::rep> last{0};
    const steady_clock::rep now = steady_clock::now().time_since_epoch().count();
    steady_clock::rep previous = last.load();
    const steady_clock::rep second = duration_cast<steady_clock::duration>(seconds(1)).count();
    // A previous value of 0 means nothing has been printed yet.
    if (previous != 0 && now - previous < second)
        return;
    // Of several threads complaining at once, only the one whose swap succeeds prints.
    if (!last.compare_exchange_strong(previous, now))
        return;
    std::fprintf(stderr, "npre: %s\n", text.c_str());
}

std::int32_t ErrnoOr(std::int32_t fallback) {
    // errno can be 0 when the failing call did not set it, and the fallback is returned then.
    return errno != 0 ? errno : fallback;
}

}  // namespace

TNpreReceiver::TNpreReceiver(TNpreHandlerRegistry& handlers, TNpreMemory& memory)
    : FHandlers(handlers), FMemory(memory) {}

TNpreReceiver::~TNpreReceiver() {
    Close();
}

std::int32_t TNpreReceiver::Open(const char16_t* group, std::int32_t port) {
    const std::optional<in_addr> address = MulticastGroup(group);
    if (!address || port < 1 || port > 65535)
        return EINVAL;
    std::lock_guard lock(FLock);
    // A group and port that are already open return 0 without a second socket.
    for (const auto& socket : FSockets) {
        if (socket->Group.s_addr == address->s_addr && socket->Port == port)
            return 0;
    }
    auto socket =
        std::make_unique<TSocket>(*address, static_cast<std::uint16_t>(port),
                                  ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const int fd = socket->Fd.Get();
    if (fd < 0)
        return ErrnoOr(EIO);
    const int on = 1;
    const int off = 0;
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_addr = *address;
    bound.sin_port = htons(static_cast<std::uint16_t>(port));
    // The routing picks the interface of the membership.
    ip_mreqn membership{};
    membership.imr_multiaddr = *address;
    // SO_REUSEADDR lets other sockets bind the same group and port. Binding to the group address
    // takes only datagrams sent to it, and turning off IP_MULTICAST_ALL keeps out the groups that
    // other sockets joined.
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(fd, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0)
        return ErrnoOr(EIO);
    // The socket joins the epoll set only after the thread runs, and it is kept only when every
    // step succeeds; on failure the unique_ptr takes it away.
    if (const std::int32_t started = StartThread(); started != 0)
        return started;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    if (epoll_ctl(FEpoll->Get(), EPOLL_CTL_ADD, fd, &event) != 0)
        return ErrnoOr(EIO);
    FSockets.push_back(std::move(socket));
    return 0;
}

std::int32_t TNpreReceiver::StartThread() {
    if (FThread.joinable())
        return 0;
    auto epoll = std::make_unique<TFileDescriptor>(epoll_create1(EPOLL_CLOEXEC));
    auto wake = std::make_unique<TFileDescriptor>(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (epoll->Get() < 0 || wake->Get() < 0)
        return ErrnoOr(EIO);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wake->Get();
    if (epoll_ctl(epoll->Get(), EPOLL_CTL_ADD, wake->Get(), &event) != 0)
        return ErrnoOr(EIO);
    // FEpoll and FWake are set before the thread starts, so Run finds them.
    FEpoll = std::move(epoll);
    FWake = std::move(wake);
    FThread = std::jthread([this](std::stop_token stop) { Run(stop); });
    return 0;
}

std::int32_t TNpreReceiver::Close() {
    std::lock_guard lock(FLock);
    if (FThread.joinable()) {
        // A Close from a handler on the receive thread would join itself.
        if (FThread.get_id() == std::this_thread::get_id())
            return EDEADLK;
        FThread.request_stop();
        const std::uint64_t one = 1;
        // The write makes epoll_wait return, so the thread sees the stop request.
        if (write(FWake->Get(), &one, sizeof one) < 0)
            Complain("cannot wake the receive thread");
        FThread.join();
    }
    // The sockets go only after the join, so Run no longer reads them.
    FSockets.clear();
    FWake.reset();
    FEpoll.reset();
    return 0;
}

void TNpreReceiver::Run(std::stop_token stop) {
    std::array<epoll_event, 16> events;
    while (!stop.stop_requested()) {
        // Close wakes the wait through the event descriptor.
        const int count = epoll_wait(FEpoll->Get(), events.data(), events.size(), -1);
        // On EINTR, count is -1, so the for loop does nothing and the wait starts again.
        if (count < 0 && errno != EINTR) {
            Complain(std::string("receive wait failed: ") + std::strerror(errno));
            return;
        }
        for (int i = 0; i < count && !stop.stop_requested(); ++i) {
            // The wake descriptor is never read; its event only lets the loop test the stop.
            if (events[i].data.fd != FWake->Get())
                ReceiveSome(events[i].data.fd);
        }
    }
}

void TNpreReceiver::ReceiveSome(int fd) {
    // With one byte past the limit and MSG_TRUNC, recvfrom reports the full length, and the view
    // is clamped to the buffer, so an oversized datagram is seen as longer than the limit rather
    // than cut to fit it.
    std::string buffer(NpreMaxDatagramSize + 1, '\0');
    // Reads until the nonblocking socket has nothing left or NpreMaxDatagramsPerTurn datagrams are
    // taken, so one busy socket cannot hold back the others; EINTR retries without counting.
    for (int count = 0; count < NpreMaxDatagramsPerTurn;) {
        sockaddr_in source{};
        socklen_t sourceSize = sizeof source;
        const ssize_t received = recvfrom(fd, buffer.data(), buffer.size(), MSG_TRUNC,
                                          reinterpret_cast<sockaddr*>(&source), &sourceSize);
        if (received < 0) {
            if (errno != EINTR)
                return;
            continue;
        }
        ++count;
        const std::string_view datagram(
            buffer.data(), std::min(static_cast<std::size_t>(received), buffer.size()));
        std::string why;
        // An exception from decoding or delivery costs only that datagram, and the thread goes on.
        try {
            const std::optional<TNpreWireMessage> request =
                DecodeNpreDatagram(datagram, NPRE_KIND_REQUEST, why);
            if (request)
                Deliver(fd, source, *request);
            else
                Complain("datagram from " + AddressText(source) + " dropped: " + why);
        } catch (const std::exception& e) {
            Complain("datagram from " + AddressText(source) + " not delivered: " + e.what());
        }
    }
}

void TNpreReceiver::Deliver(int fd, const sockaddr_in& source, const TNpreWireMessage& request) {
    // Without a registration, the datagram is dropped without a word; while call lives, a Remove
    // of this command on another thread waits.
    const std::optional<TNpreHandlerRegistry::TRunningCall> call = FHandlers.Begin(request.Command);
    if (!call)
        return;
    // The handler reads the payload as text: one zero byte follows it.
    const std::string payload = request.Payload + '\0';
    NpreMsgRecord record = NpreRequestRecord(request, payload);

    // Blocks that the handler allocates through the layer on this thread are freed when this scope
    // ends, which comes after the response is encoded and sent.
    const TNpreMemory::TDeliveryScope scope;
    const NpreMsgRecord* response = call->Handler()(&record, nullptr);
    if (response == nullptr)
        return;
    // The payload of a response may use the datagram size less the header; a longer one is dropped
    // with a complaint.
    if (response->Msg_PayloadLength > NpreMaxDatagramSize - NpreHeaderSize) {
        Complain("response of " + std::to_string(response->Msg_PayloadLength) + " bytes to " +
                 AddressText(source) + " is too long for a datagram");
        return;
    }
    const std::string datagram = EncodeNpreDatagram(NpreResponseFromRecord(*response));
    // MSG_NOSIGNAL keeps a failed send from raising SIGPIPE; the answer goes to the request's
    // source address.
    if (sendto(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(&source), sizeof source) < 0)
        Complain("response to " + AddressText(source) + " not sent: " + std::strerror(errno));
}

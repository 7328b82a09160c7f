/*
 * Opens the register's TCP connection to the display as a non-blocking socket, times every
 * connect, send and read against a deadline through poll, and runs a planned session on it.
 * RunSimSession connects, sends each write, optionally ends the sending side after the last one,
 * and waits after every write for an answer, after the last for the close. Reads drain everything
 * available until the socket would block; a zero-byte read or a read error counts as the display's
 * close.
 */
#include "sim_connection.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <thread>

namespace {

using namespace std::chrono;

// Wraps an errno value into the std::system_error that every failure here throws.
[[noreturn]] void ThrowSystemError(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// Clamped to 0 so that a passed deadline makes poll check once and return instead of getting a
// negative, unbounded timeout.
int Remaining(steady_clock::time_point deadline) {
    const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for the events on the socket until the deadline; false when it passed.
bool WaitFor(int fd, short events, steady_clock::time_point deadline) {
    // An interrupted poll retries with the time still left, so signals do not stretch the
    // deadline.
    for (;;) {
        pollfd entry{fd, events, 0};
        const int result = ::poll(&entry, 1, Remaining(deadline));
        if (result > 0)
            return true;
        if (result == 0)
            return false;
        if (errno != EINTR)
            ThrowSystemError(errno, "poll");
    }
}

// Binds the socket to the numeric address (any port) before it connects.
void BindLocal(int fd, int family, const std::string& address) {
    // No service is given, so the bound port is left to the system.
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
    addrinfo* found = nullptr;
    const int lookup = ::getaddrinfo(address.c_str(), nullptr, &hints, &found);
    if (lookup != 0) {
        // A lookup failure has no errno, so it is reported as EADDRNOTAVAIL with the resolver's
        // text.
        throw std::system_error(EADDRNOTAVAIL, std::generic_category(),
                                address + ": " + ::gai_strerror(lookup));
    }
    // Frees the address list even when bind throws.
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
    if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0)
        ThrowSystemError(errno, "bind to " + address);
}

}  // namespace

TSimConnection::TSimConnection(const std::string& host, std::uint16_t port, milliseconds limit,
                               const std::string& localAddress) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // Only the first resolved address is tried.
    const int lookup = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (lookup != 0) {
        throw std::system_error(EHOSTUNREACH, std::generic_category(),
                                host + ": " + ::gai_strerror(lookup));
    }
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
    // Non-blocking so that the connect below can be bounded by the limit instead of the system's
    // own timeout.
    FSocket.emplace(::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (Fd() < 0)
        ThrowSystemError(errno, "socket");
    if (!localAddress.empty())
        BindLocal(Fd(), found->ai_family, localAddress);
    // A connect can finish at once, for example to a local listener; otherwise EINPROGRESS means
    // it goes on in the background.
    if (::connect(Fd(), found->ai_addr, found->ai_addrlen) == 0)
        return;
    if (errno != EINPROGRESS)
        ThrowSystemError(errno, "connect to " + host);
    // Writability only says the attempt ended; SO_ERROR below tells whether it succeeded.
    if (!WaitFor(Fd(), POLLOUT, steady_clock::now() + limit))
        ThrowSystemError(ETIMEDOUT, "connect to " + host);
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(Fd(), SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        error = errno;
    if (error != 0)
        ThrowSystemError(error, "connect to " + host);
}

void TSimConnection::Send(std::string_view bytes, milliseconds limit) {
    // One deadline covers the whole send, however many partial writes it takes.
    const auto deadline = steady_clock::now() + limit;
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising
        // SIGPIPE.
        const ssize_t sent = ::send(Fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && errno == EAGAIN) {
            if (!WaitFor(Fd(), POLLOUT, deadline))
                ThrowSystemError(ETIMEDOUT, "send");
        } else {
            ThrowSystemError(errno, "send");
        }
    }
}

void TSimConnection::ShutdownWrite() {
    ::shutdown(Fd(), SHUT_WR);
}

void TSimConnection::Reset() {
    // No lingering: the close sends a reset.
    const linger abortive{1, 0};
    ::setsockopt(Fd(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    FSocket.reset();
}

bool TSimConnection::ReadAvailable(std::string& bytes) {
    // Loops until the socket would block, so one call takes all bytes that have arrived, 4096 at a
    // time.
    char buffer[4096];
    for (;;) {
        const ssize_t received = ::recv(Fd(), buffer, sizeof buffer, 0);
        if (received > 0) {
            bytes.append(buffer, static_cast<std::size_t>(received));
        } else if (received == 0) {
            return false;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN) {
            return true;
        } else {
            // A reset ends the connection as a close does.
            return false;
        }
    }
}

TSimAnswer TSimConnection::WaitForAnswer(milliseconds limit) {
    TSimAnswer answer;
    // Waits once and then drains what is there; a passed limit returns no bytes and no close.
    if (WaitFor(Fd(), POLLIN, steady_clock::now() + limit))
        answer.Closed = !ReadAvailable(answer.Bytes);
    return answer;
}

TSimAnswer TSimConnection::WaitForClose(milliseconds limit) {
    const auto deadline = steady_clock::now() + limit;
    TSimAnswer answer;
    // Keeps reading as bytes come, accumulating them, until a close or the deadline.
    while (!answer.Closed && WaitFor(Fd(), POLLIN, deadline))
        answer.Closed = !ReadAvailable(answer.Bytes);
    return answer;
}

std::uint16_t TSimConnection::LocalPort() const {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    // Returns 0 when the socket has no local name.
    if (::getsockname(Fd(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return 0;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    // Any family other than IPv4 is read as IPv6.
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
}

std::vector<TSimStep> RunSimSession(const std::string& host, std::uint16_t port,
                                    const TSimPlan& plan) {
    // Connects with the default 5-second limit; a failed connect or send throws out of the
    // session.
    TSimConnection connection(host, port);
    std::vector<TSimStep> steps;
    for (std::size_t i = 0; i < plan.Writes.size(); ++i) {
        if (i > 0 && plan.Delay.count() > 0)
            std::this_thread::sleep_for(plan.Delay);
        // The last write waits for the display's close instead of the first answer.
        const bool last = i + 1 == plan.Writes.size();
        TSimStep& step = steps.emplace_back();
        connection.Send(plan.Writes[i]);
        step.Sent = plan.Writes[i].size();
        if (last && plan.ShutdownAfterLast)
            connection.ShutdownWrite();
        step.Answer = last ? connection.WaitForClose(plan.AnswerWait)
                           : connection.WaitForAnswer(plan.AnswerWait);
        // A close ends the session, leaving any further writes unsent.
        if (step.Answer.Closed)
            break;
    }
    return steps;
}

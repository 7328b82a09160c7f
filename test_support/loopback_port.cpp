#include "loopback_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace pelk_test {

int BindLoopback(int& port) {
    const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0)
        throw std::system_error(errno, std::generic_category(), "socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int error = errno;
        ::close(handle);
        throw std::system_error(error, std::generic_category(), "bind");
    }
    port = ntohs(address.sin_port);
    return handle;
}

namespace {

// Below the system's ephemeral range (32768 and up), from which the outgoing connections of
// tests running at the same time take their local ports: a port chosen there could be taken by
// one of them before the test listens on it.
constexpr int FirstChosenPort = 12000;
constexpr int ChosenPorts = 20000;

bool CanBind(int port) {
    const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0)
        throw std::system_error(errno, std::generic_category(), "socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool bound = ::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(handle);
    return bound;
}

}  // namespace

int UnusedPort() {
    // Each test process walks the range from a start of its own, so that two processes rarely
    // choose the same port.
    static std::atomic<unsigned> next{static_cast<unsigned>(::getpid()) * 7919u};
    for (int tried = 0; tried < ChosenPorts; ++tried) {
        const int port = FirstChosenPort + static_cast<int>(next++ % ChosenPorts);
        if (CanBind(port))
            return port;
    }
    int port = 0;
    ::close(BindLoopback(port));
    return port;
}

}  // namespace pelk_test

// The zip-package connector's frame reader: the bytes are what one peer sends on one
// connection (frames of an 8-byte identifier, a 32-bit big-endian length and the archive),
// after which the peer stops sending and reads the answers until the connector closes. One
// connector per process listens on a port of the system's choice; its worker extracts what
// it stored as on the display, and the stored archives are removed now and then.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "dax2_server.h"
#include "temp_folder.h"

namespace {

constexpr unsigned ArchiveClearPeriod = 1024;

// libFuzzer's timer interrupts a blocking call of this thread every few seconds (its handler
// does not restart them), so each call below goes on through EINTR.

// Waits until the socket is connected after an interrupted connect; false when it failed.
bool FinishConnect(int socket) {
    pollfd watched{socket, POLLOUT, 0};
    while (::poll(&watched, 1, -1) < 0) {
        if (errno != EINTR)
            return false;
    }
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

// A blocking loopback connection to the port; -1 when it could not be made.
int Connect(int port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        !(errno == EINTR && FinishConnect(socket))) {
        ::close(socket);
        return -1;
    }
    return socket;
}

void SendAll(int socket, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
}

// Reads until the connector closes; the answers are not checked here.
void DrainUntilClosed(int socket) {
    char buffer[256];
    for (;;) {
        const ssize_t received = ::recv(socket, buffer, sizeof buffer, 0);
        if (received == 0 || (received < 0 && errno != EINTR))
            return;
    }
}

// Closes with a reset, so that a million connections leave no TIME_WAIT behind.
void CloseAtOnce(int socket) {
    const linger abort{1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(socket);
}

// The archives the connector stored and extracted; one still queued is then logged as a
// failed extraction, as when someone clears the folder on the display.
void RemoveArchives(const TDax2Server& server) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(server.ReceivePath, ignored)) {
        if (entry.path().extension() == ".zip")
            std::filesystem::remove(entry.path(), ignored);
    }
    std::filesystem::remove_all(server.ExtractPath, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const pelk_test::TTempFolder root;
    static TDax2Server server(0, root / "extract", root / "receive");
    static unsigned runs = 0;
    server.SetDebugVerbosity(5);

    const int socket = Connect(server.Port());
    if (socket < 0) {
        std::cerr << "Cannot connect to the connector\n";
        std::abort();
    }
    SendAll(socket, data, size);
    ::shutdown(socket, SHUT_WR);
    DrainUntilClosed(socket);
    CloseAtOnce(socket);

    if (++runs % ArchiveClearPeriod == 0)
        RemoveArchives(server);
    return 0;
}

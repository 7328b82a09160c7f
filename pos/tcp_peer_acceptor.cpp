/*
 * Takes over a QTcpServer's accepting. Listen makes the server listen, pauses Qt's accepting, and
 * watches the listening descriptor with a QSocketNotifier. Each activation runs AcceptPending,
 * which drains pending connections with accept4 and hands each socket to the callback with the
 * peer taken from the accept's own address. On a hard accept error, PauseAfterError disables the
 * notifier and the single-shot timer re-enables it after AcceptErrorPause.
 */
#include "tcp_peer_acceptor.h"

#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

std::int32_t PeerPort(const sockaddr_storage& address) {
    // Any family other than IPv6 or IPv4 gives port 0.
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    return 0;
}

}  // namespace

std::string PeerAddressText(const QHostAddress& address) {
    bool isIPv4 = false;
    // toIPv4Address sets isIPv4 for plain IPv4 addresses and for IPv4-mapped IPv6 ones, and both
    // are then rebuilt as IPv4.
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    return (isIPv4 ? QHostAddress(ipv4) : address).toString().toStdString();
}

TTcpPeerAcceptor::TTcpPeerAcceptor(QTcpServer& server, TAccepted onAccepted,
                                   std::function<void()> onAcceptError)
    : FServer(server),
      FOnAccepted(std::move(onAccepted)),
      FOnAcceptError(std::move(onAcceptError)),
      FResume(std::make_unique<QTimer>()) {
    FResume->setSingleShot(true);
    FResume->setInterval(AcceptErrorPause);
    QObject::connect(FResume.get(), &QTimer::timeout, FResume.get(), [this] {
        // The timer re-enables only while a notifier exists.
        if (FNotifier)
            FNotifier->setEnabled(true);
    });
}

TTcpPeerAcceptor::~TTcpPeerAcceptor() {
    Close();
}

bool TTcpPeerAcceptor::Listen(std::uint16_t port) {
    // Closing first drops any earlier notifier and listening socket, so Listen may be called
    // again, for another port too.
    Close();
    if (!FServer.listen(QHostAddress::Any, port))
        return false;
    // Qt would accept again without the address; it never resumes.
    FServer.pauseAccepting();
    FNotifier =
        std::make_unique<QSocketNotifier>(FServer.socketDescriptor(), QSocketNotifier::Read);
    QObject::connect(FNotifier.get(), &QSocketNotifier::activated, FNotifier.get(),
                     [this] { AcceptPending(); });
    return true;
}

void TTcpPeerAcceptor::Close() {
    FResume->stop();
    FNotifier.reset();
    FServer.close();
}

void TTcpPeerAcceptor::AcceptPending() {
    // The loop runs until accept4 reports nothing pending. It also stops once the notifier is
    // gone, for example when the callback led to Close.
    while (FNotifier) {
        sockaddr_storage address{};
        socklen_t size = sizeof address;
        const int fd =
            ::accept4(static_cast<int>(FServer.socketDescriptor()),
                      reinterpret_cast<sockaddr*>(&address), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // An interrupted call, or a connection aborted before it was taken, is retried at
            // once. EAGAIN ends the drain without a pause.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                PauseAfterError();
            return;
        }
        auto socket = std::make_unique<QTcpSocket>();
        // On failure the descriptor is closed here and the loop goes on to the next connection.
        if (!socket->setSocketDescriptor(fd)) {
            ::close(fd);
            continue;
        }
        // The peer comes from the sockaddr accept4 filled in, so it is known even when the peer
        // has already reset.
        const TTcpPeer peer{PeerAddressText(QHostAddress(reinterpret_cast<sockaddr*>(&address))),
                            PeerPort(address)};
        socket->setParent(&FServer);
        // The server owns it from here, as it owns the sockets Qt accepts.
        FOnAccepted(socket.release(), peer);
    }
}

void TTcpPeerAcceptor::PauseAfterError() {
    FNotifier->setEnabled(false);
    FResume->start();
    if (FOnAcceptError)
        FOnAcceptError();
}

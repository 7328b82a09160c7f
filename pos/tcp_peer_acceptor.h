#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QHostAddress;
class QSocketNotifier;
class QTcpServer;
class QTcpSocket;
class QTimer;

// A connection's peer as the accept gave it.
struct TTcpPeer {
    std::string Ip;
    std::int32_t Port = 0;
};

// Accepts the connections of a register server itself, so that each comes with its peer's
// address and port. Qt accepts without them and asks the socket later, which fails for a peer
// that has reset meanwhile, though the bytes it sent are still read. The server only listens:
// its own accepting stays paused, and the accepted sockets become its children as Qt's own
// would. Runs on the GUI thread.
class TTcpPeerAcceptor {
  public:
    // Gets each accepted socket, already a child of the server, with its peer.
    using TAccepted = std::function<void(QTcpSocket* socket, const TTcpPeer& peer)>;
    // A failed accept leaves the connections waiting this long: the wait for one is
    // level-triggered, and a lasting failure (no descriptor left) would otherwise spin.
    static constexpr std::chrono::seconds AcceptErrorPause{1};

    // onAcceptError may be empty.
    TTcpPeerAcceptor(QTcpServer& server, TAccepted onAccepted, std::function<void()> onAcceptError);
    ~TTcpPeerAcceptor();
    TTcpPeerAcceptor(const TTcpPeerAcceptor&) = delete;
    TTcpPeerAcceptor& operator=(const TTcpPeerAcceptor&) = delete;

    // Listens on every local address; false when the server cannot (its errorString tells).
    bool Listen(std::uint16_t port);
    // Stops accepting and closes the server; the accepted sockets stay.
    void Close();

  private:
    void AcceptPending();
    void PauseAfterError();

    QTcpServer& FServer;
    const TAccepted FOnAccepted;
    const std::function<void()> FOnAcceptError;
    // Made at each listen and removed before each close: the descriptor number is reused.
    std::unique_ptr<QSocketNotifier> FNotifier;
    std::unique_ptr<QTimer> FResume;
};

// The peer's address as the listeners report it: an IPv4-mapped IPv6 address in dotted
// decimal ("::ffff:10.0.0.7" gives "10.0.0.7"), other addresses as Qt writes them.
std::string PeerAddressText(const QHostAddress& address);

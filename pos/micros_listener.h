#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pelk_types.h"
#include "tcp_peer_acceptor.h"

class QTcpServer;
class QTcpSocket;

// The TCP server of one MICROS register. The register sends lines of text: each one is either
// one XML document, handed to OnNewXML once the strict parser accepted it, or a data block framed
// by STX and ETX, handed to OnNewDataBlock. Nothing is ever sent back. Runs on the GUI thread with
// non-blocking sockets: every complete line is handled at once, in arrival order, each connection
// with a buffer of its own. Logs under "MicrosListener" unless a line says otherwise.
class TMicrosListener {
  public:
    TMicrosListener();
    // Closes the server and its connections without handling anything more.
    ~TMicrosListener();
    TMicrosListener(const TMicrosListener&) = delete;
    TMicrosListener& operator=(const TMicrosListener&) = delete;

    // Listens on every local address on the low 16 bits of the port, after closing a running
    // server and its connections. A failure is logged; the listener then stays closed.
    void OpenMicrosListener(std::int32_t port);
    // Closes the server and its connections; what they had not completed is dropped, and no
    // further line is handled, not even the rest of one that is being handled.
    void CloseMicrosListener();

    bool IsListening() const;
    // The port the server listens on; 0 while closed.
    std::uint16_t ListeningPort() const;
    std::int32_t ListenerID() const { return fListenerID; }

    // One complete line of a register, without its line end: a data block for OnNewDataBlock,
    // else an XML document for OnNewXML. The connections hand on their lines here; it needs no
    // socket.
    void HandleLine(const std::string& line, const std::string& remoteIP);

    TNotifyEventXML OnNewXML;
    TNotifyEventDataBlock OnNewDataBlock;

  private:
    struct TConnection;

    void HandleNewConnection(QTcpSocket* socket, const TTcpPeer& peer);
    void HandleRead(const std::shared_ptr<TConnection>& connection);
    void HandleDisconnect(const std::shared_ptr<TConnection>& connection);
    // The complete lines that arrived, one after the other, while the connection is still open.
    void HandleLines(const std::shared_ptr<TConnection>& connection);
    void HandleXml(const std::string& line, const std::string& remoteIP);
    bool IsOpen(const std::shared_ptr<TConnection>& connection) const;
    void Release(const std::shared_ptr<TConnection>& connection);
    void CloseConnections();
    void SetListening(bool listening);
    std::string Name() const;

    std::unique_ptr<QTcpServer> ServerSocket;
    TTcpPeerAcceptor FAcceptor;
    std::vector<std::shared_ptr<TConnection>> FConnections;
    std::int32_t fTcpPort = 0;
    std::int32_t fListenerID = 0;
    bool FListening = false;
};

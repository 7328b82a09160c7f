#pragma once

#include <QAbstractSocket>
#include <QPointer>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pelk_types.h"
#include "tcp_peer_acceptor.h"
#include "xml_root_scanner.h"

class QTcpServer;
class QTcpSocket;
class QTimer;
class TDebugClass;

// The bytes that one peer connection has sent and that are not consumed yet. A peer is its
// address and port, compared exactly; two live connections never share both.
class TSocketConnection {
  public:
    TSocketConnection(std::string ip, std::int32_t port);
    ~TSocketConnection();
    TSocketConnection(const TSocketConnection&) = delete;
    TSocketConnection& operator=(const TSocketConnection&) = delete;

    // A non-empty append counts as the peer's latest activity.
    void AppendBuffer(std::string_view bytes);
    // The first document of the buffer, scanned on from where the last scan stopped, so that a
    // message arriving in many reads is examined once. Cut what it finds off the buffer before
    // the next scan.
    TXmlScan ScanBuffer() { return FScanner.Scan(MemBuff); }
    // Empties the buffer; its next bytes are scanned afresh.
    std::string TakeBuffer();
    // The bytes the buffer's scans have looked at since the connection was made.
    std::size_t ScannedBytes() const { return FScanner.ExaminedBytes(); }

    // Tick count (TickCount64) of the last non-empty append or of the last look at a whole
    // NewPOS 6 header; set at creation.
    std::uint64_t lastReceive;
    std::string remote_ip;
    std::int32_t remote_port;
    std::string MemBuff;
    // Single-read framings: handles what is left after a silence. The listener's server owns
    // the timer, so that it may fire the handling that ends this entry.
    QPointer<QTimer> SilenceTimer;

  private:
    TXmlDocumentScanner FScanner;
};

// The TCP server through which XML messages reach the display. One instance serves one port
// with one framing (EnumListenerType) and hands every well-formed message to OnNewXML with the
// sender's address. It runs on the GUI thread: every socket event arrives there.
//
// NewPOS 6 (ltNewpos6): an 18-byte header (8-character signature, version byte, XOR checksum
// of the payload, payload length as 8 hexadecimal digits) and the payload in the "ANSI" code
// page, reassembled per peer. Every read that does not deliver a message is answered with the
// byte 0x06; after the read that delivers one the connection is closed without an answer.
// Extended NewPOS 6 (ltNewpos6Extended): everything a connection sends, as UTF-8, delivered
// when the peer disconnects. Generic POS, external command, MICROS (ltGenericXML,
// ltExternalCommand, ltMicros): documents in the "ANSI" code page, cut from the stream where
// their root element closes.
class TXMLTCPListener {
  public:
    // Past this many payload bytes a peer's message is dropped.
    static constexpr std::size_t MaxMessageSize = 4 * 1024 * 1024;
    // A NewPOS 6 peer that stays silent this long loses its partial frame.
    static constexpr std::chrono::milliseconds BufferExpiry{2000};
    // A single-read peer that stays silent this long has its incomplete message handled.
    static constexpr std::chrono::milliseconds SilenceLimit{2000};
    // Connections served at once; far above the registers of a lane, far below the
    // descriptors of the process. One more is closed at once.
    static constexpr std::size_t MaxConnections = 64;
    // A connection's socket holds at most this many unread bytes, so a large message arrives in
    // many short reads. Each read is a small block that the GUI thread's heap serves from its free
    // blocks again and again; a read of a mebibyte needs a free block that large, and once small
    // blocks have split those, the heap grows for it.
    static constexpr std::size_t ReadChunkSize = 64 * 1024;
    // A discarded message is logged up to this many bytes, then with its length.
    static constexpr std::size_t DiscardedLogLimit = 4096;

    // Inactive until OpenListener. debug is not owned and may be null: then only the lines
    // that are always written are.
    explicit TXMLTCPListener(TDebugClass* debug = nullptr);
    // Closes the server and every accepted connection without delivering anything more.
    ~TXMLTCPListener();
    TXMLTCPListener(const TXMLTCPListener&) = delete;
    TXMLTCPListener& operator=(const TXMLTCPListener&) = delete;

    // Listens on the port (0: one the system picks) with the framing. An open listener and its
    // connections are closed first. A failure is logged; the listener then stays closed.
    void OpenListener(std::int32_t _port, EnumListenerType _listenertype);
    // Closes the server and the accepted connections; what they had not completed is dropped.
    void CloseListener();

    bool IsListening() const;
    // The port the server listens on; 0 while closed.
    std::uint16_t ListeningPort() const;

    std::int32_t ListenerID() const { return fListenerID; }
    void SetListenerID(std::int32_t value) { fListenerID = value; }
    // The text of the last message taken from the wire, as UTF-8.
    const std::string& XMLMessage() const { return fxmlmessage; }

    // The NewPOS 6 entry of a peer, made when it has none; its partial frame is dropped when
    // the peer was silent longer than BufferExpiry. Null only when that failed.
    std::shared_ptr<TSocketConnection> Newpos6GetConnectionByIPandPort(const std::string& ip,
                                                                       std::int32_t port);
    // Takes a complete frame from the entry's buffer and delivers it. True only when a
    // checksum-correct, well-formed message was delivered (the connection is then closed).
    bool ProcessSafeBigBufferNewpos6(const std::shared_ptr<TSocketConnection>& connection,
                                     const std::string& remoteIP);
    // The entry of a peer, or null when it has none.
    std::shared_ptr<const TSocketConnection> FindConnection(std::string_view ip,
                                                            std::int32_t port) const;

    TNotifyEventXML OnNewXML;
    TDebugClass* MyDebug;

    // A peer's connection: its address and port.
    using TPeer = TTcpPeer;
    // What the connection's socket does after a read.
    enum class TReadReply { Nothing, Acknowledge, Close };

    // The framing's handling of one read of a peer's connection, and of the connection's end.
    // The socket events call them with what the socket read; they need no socket themselves.
    TReadReply Receive(const TPeer& peer, std::string_view bytes);
    void ReceiveEnd(const TPeer& peer);

  private:
    void HandleNewConnection(QTcpSocket* socket, const TPeer& peer);
    std::size_t OpenConnectionCount() const;
    void HandleRead(QTcpSocket* socket, const TPeer& peer);
    void HandleDisconnect(QTcpSocket* socket, const TPeer& peer);
    void HandleClientError(QTcpSocket* socket, const TPeer& peer,
                           QAbstractSocket::SocketError error, bool reset);

    // True when the read delivered a message.
    bool ReadNewpos6(const TPeer& peer, std::string_view bytes);
    // True when the connection sent too much and is to be closed.
    bool ReadExtended(const TPeer& peer, std::string_view bytes);
    void DeliverExtended(const TPeer& peer);
    void ReadSingle(const TPeer& peer, std::string_view bytes);
    void DeliverCompleteDocuments(const std::shared_ptr<TSocketConnection>& connection,
                                  const std::string& remoteIP);
    void HandleLeftover(const std::shared_ptr<TSocketConnection>& connection,
                        const std::string& remoteIP);
    void RestartSilenceTimer(const std::shared_ptr<TSocketConnection>& connection,
                             const std::string& remoteIP);
    // bytes are a document that the connection's scan found as scanState.
    void HandleSingleReadMessage(std::string bytes, TXmlScanState scanState,
                                 const std::string& remoteIP);
    void RaiseNewXML(const TXmlDocument& document, const std::string& remoteIP,
                     std::string_view prefix);
    void LogDiscarded(std::string_view prefix, std::string_view text, bool bracketed) const;

    std::shared_ptr<TSocketConnection> FindEntry(std::string_view ip, std::int32_t port) const;
    std::shared_ptr<TSocketConnection> GetConnection(const std::string& ip, std::int32_t port);
    bool IsListed(const std::shared_ptr<TSocketConnection>& connection) const;
    // Removes the entry when it is still listed; logs "Connection released" when asked to.
    void ReleaseConnection(const std::shared_ptr<TSocketConnection>& connection, bool logRelease);
    void CloseClients();

    std::string Name() const;
    std::string SingleReadPrefix() const;
    void Log(std::string_view category, const std::string& text, int gate) const;
    void SaveBulkData(std::string_view bytes) const;
    template <typename Action>
    void Guarded(std::string_view context, Action action);

    std::unique_ptr<QTcpServer> ServerSocket;
    TTcpPeerAcceptor FAcceptor;
    std::vector<std::shared_ptr<TSocketConnection>> Connections;
    std::int32_t fTcpPort = 0;
    std::int32_t fListenerID = 0;
    std::string fxmlmessage;
    EnumListenerType fListenerType = ltNewpos6;
};

// The message text of a "DISCARDED XML" line: at most limit bytes of it (never a part of a
// character), then "… (" + its length + " bytes)" when it is longer.
std::string DiscardedMessageText(std::string_view text, std::size_t limit);

// Qt's socket error as the error kind of the log lines: 0 general, 1 send, 2 receive,
// 3 connect, 4 disconnect, 5 accept, 6 lookup.
int SocketErrorKind(QAbstractSocket::SocketError error);

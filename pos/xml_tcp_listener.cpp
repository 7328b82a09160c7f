/*
 * Accepts TCP connections on a Qt server and turns each peer's bytes into XML messages according
 * to the listener type, raising OnNewXML for each one that parses. Each peer is a
 * TSocketConnection keyed by IP and port in Connections, holding its buffer, its scanner and its
 * silence timer. readyRead goes through HandleRead to Receive, which uses one of three framings:
 * NewPOS 6, with an 18-byte header carrying a length and an XOR checksum; extended NewPOS 6, with
 * the whole buffer delivered at disconnect; or single read, where TXmlDocumentScanner cuts
 * documents and a silence timer flushes a stalled rest. Each Qt callback runs inside Guarded, so
 * an exception is logged instead of leaving the handler.
 */
#include "xml_tcp_listener.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "atomic_file.h"
#include "clock.h"
#include "code_page.h"
#include "date_time.h"
#include "debug_class.h"
#include "file_descriptor.h"
#include "heap_retention.h"
#include "log_file.h"
#include "text_utils.h"
#include "xml_dom_version.h"
#include "xml_root_scanner.h"
#include "xml_scratch_memory.h"

namespace {

constexpr std::string_view CategoryEvents = "tcplistener";
constexpr std::string_view CategoryErrors = "tcpxmlerrors";
// Gate of the lines that are written whatever the debug mode.
constexpr int Always = -1;

// The header is 8 signature bytes, a version byte, a checksum byte and 8 length digits, as read in
// ProcessSafeBigBufferNewpos6.
constexpr std::size_t Newpos6HeaderSize = 18;
// A peer's buffer holds at most a whole NewPOS 6 frame at the size limit and one more read
// before the listener takes or drops it.
constexpr std::size_t MostBufferedBytes =
    Newpos6HeaderSize + TXMLTCPListener::MaxMessageSize + TXMLTCPListener::ReadChunkSize;
// Each read chunk stays below OwnPagesFrom while the single reserve in AppendBuffer reaches it.
static_assert(TXMLTCPListener::ReadChunkSize < OwnPagesFrom && MostBufferedBytes >= OwnPagesFrom);
constexpr char Acknowledge = 0x06;

// The length field: exactly 8 hexadecimal digits, either case, read as a signed 32-bit value
// (FFFFFFFF is -1).
std::int32_t ParseNewpos6Length(std::string_view text) {
    // Example: "0000001A" gives 26 and "ffffffff" gives -1. "1A" has the wrong length, and
    // "0000001G" has a non-hex digit; both throw, and ProcessSafeBigBufferNewpos6 then drops the
    // buffer.
    std::uint32_t value = 0;
    bool valid = text.size() == 8;
    for (const char c : text) {
        if (!valid)
            break;
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else
            valid = false;
        value = value << 4 | digit;
    }
    if (!valid)
        throw std::invalid_argument("'" + std::string(text) + "' is not a valid integer value");
    return static_cast<std::int32_t>(value);
}

std::uint8_t XorChecksum(std::string_view payload) {
    // Every payload byte is XORed in and the header is left out. Example: payload "AB" gives 0x41
    // ^ 0x42 = 0x03.
    std::uint8_t checksum = 0;
    for (const char c : payload)
        checksum ^= static_cast<std::uint8_t>(c);
    return checksum;
}

// Tells a peer's reset from its close. Qt reports both as the remote host closing, and closes
// its descriptor before it says so; a descriptor of our own on the same connection keeps the
// kernel's state readable until the disconnect is handled.
class TResetProbe {
  public:
    explicit TResetProbe(qintptr socketDescriptor)
        // Programs the display starts must not hold the connection open.
        : FDescriptor(std::make_unique<TFileDescriptor>(
              ::fcntl(static_cast<int>(socketDescriptor), F_DUPFD_CLOEXEC, 0))) {}

    // After a close the connection waits for our close; after a reset it is closed already.
    bool WasReset() const {
        // A released probe, or a failed duplicate that left a negative descriptor, answers false,
        // so the error is then taken as an ordinary close.
        if (!FDescriptor || FDescriptor->Get() < 0)
            return false;
        tcp_info info{};
        socklen_t size = sizeof info;
        return ::getsockopt(FDescriptor->Get(), IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
               info.tcpi_state == TCP_CLOSE;
    }

    // Lets the connection close: it stays open while any descriptor of it does.
    void Release() { FDescriptor.reset(); }

  private:
    std::unique_ptr<TFileDescriptor> FDescriptor;
};

// Parses a register's message, which a scan found as scanState. One whose root element never
// closes is refused without the parser, which would refuse it too: near the size limit the
// parser's judgement holds the GUI thread for tens of milliseconds (an unclosed attribute value of
// 4 MiB, about 80 ms), the scan for a fraction of one. The tree is built in scratch memory, which
// stays resident: in the heaps, a large order's tree would be faulted in again after each return.
bool ParseScannedMessage(TXmlDocument& document, std::string_view text, TXmlScanState scanState) {
    // Malformed bytes still go to the parser so that it reports them; only Incomplete ones skip
    // it.
    if (scanState == TXmlScanState::Incomplete)
        return false;
    const TXmlScratchScope scratch(text.size());
    return document.LoadXml(text);
}

bool ParseMessage(TXmlDocument& document, std::string_view text) {
    // The text is scanned whole first, so an unclosed root is refused here without a parse.
    return ParseScannedMessage(document, text, ScanXmlDocument(text).State);
}

// The first length bytes of the buffer, cut off it. A buffer that holds one message whole, as a
// register's connection mostly does, is handed over rather than copied.
std::string CutFront(std::string& buffer, std::size_t length) {
    // Example: a buffer of 100 bytes cut at 100 is moved out and left empty. Cut at 60, the first
    // 60 bytes are copied and erased, and 40 remain.
    if (length == buffer.size())
        return std::exchange(buffer, {});
    std::string front = buffer.substr(0, length);
    buffer.erase(0, length);
    return front;
}

// "yymmdd.hhnnss" of the local time.
std::string BulkDataStamp() {
    const TDateTimeParts t = DecodeDateTime(Clock().Now());
    char text[16];
    // Year % 100 keeps two digits. The 13 characters and the terminating NUL fit in 16 bytes.
    std::snprintf(text, sizeof text, "%02d%02d%02d.%02d%02d%02d", t.Year % 100, t.Month, t.Day,
                  t.Hour, t.Minute, t.Second);
    return text;
}

}  // namespace

std::string DiscardedMessageText(std::string_view text, std::size_t limit) {
    if (text.size() <= limit)
        return std::string(text);
    std::size_t cut = limit;
    // The cut moves back over UTF-8 continuation bytes (10xxxxxx), so it never splits a character.
    // Example: if byte 10 of a 5000-byte text continues a character, the cut falls before that
    // character's lead byte, and " (5000 bytes)" follows the ellipsis.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(text.substr(0, cut)) + "\u2026 (" + std::to_string(text.size()) + " bytes)";
}

int SocketErrorKind(QAbstractSocket::SocketError error) {
    // The number is logged as Type= in HandleClientError. Errors not listed give 0, and the
    // acceptor's error line uses 5.
    switch (error) {
        case QAbstractSocket::DatagramTooLargeError:
            return 1;
        case QAbstractSocket::NetworkError:
        case QAbstractSocket::SocketTimeoutError:
            return 2;
        case QAbstractSocket::ConnectionRefusedError:
        case QAbstractSocket::AddressInUseError:
        case QAbstractSocket::SocketAddressNotAvailableError:
        case QAbstractSocket::ProxyConnectionRefusedError:
        case QAbstractSocket::ProxyConnectionTimeoutError:
            return 3;
        case QAbstractSocket::RemoteHostClosedError:
        case QAbstractSocket::ProxyConnectionClosedError:
            return 4;
        case QAbstractSocket::HostNotFoundError:
        case QAbstractSocket::ProxyNotFoundError:
            return 6;
        default:
            return 0;
    }
}

// ---- TSocketConnection

TSocketConnection::TSocketConnection(std::string ip, std::int32_t port)
    : lastReceive(TickCount64()), remote_ip(std::move(ip)), remote_port(port) {}

TSocketConnection::~TSocketConnection() {
    // The timer is parented to ServerSocket, not to this entry. It is stopped so it cannot fire
    // for a destroyed entry, then left to the event loop to delete.
    if (SilenceTimer) {
        SilenceTimer->stop();
        SilenceTimer->deleteLater();
    }
}

void TSocketConnection::AppendBuffer(std::string_view bytes) {
    // An empty read leaves lastReceive alone, so it does not keep a stale NewPOS 6 buffer from
    // expiring.
    if (bytes.empty())
        return;
    lastReceive = TickCount64();
    // A buffer that outgrows one read takes room at once for the most it holds: a block that
    // large has pages of its own, faulted in only as they are written, so the room costs no more
    // than what arrives. Grown by doubling, it would take ever larger blocks of the GUI thread's
    // heap, which need free blocks that large there, and near the size limit it would be copied
    // into fresh pages at every step.
    const std::size_t size = MemBuff.size() + bytes.size();
    // Reads up to ReadChunkSize grow the buffer normally. The first append that passes it reserves
    // MostBufferedBytes, which covers a full frame at the limit plus a read, so no later append
    // reallocates.
    if (size > MemBuff.capacity() && size > TXMLTCPListener::ReadChunkSize)
        MemBuff.reserve(std::max(size, MostBufferedBytes));
    MemBuff.append(bytes);
}

std::string TSocketConnection::TakeBuffer() {
    // The scanner requires each call's bytes to continue the last call's; after the buffer is
    // emptied, the next bytes are a new stream.
    FScanner.Reset();
    return std::exchange(MemBuff, {});
}

// ---- TXMLTCPListener

TXMLTCPListener::TXMLTCPListener(TDebugClass* debug)
    : MyDebug(debug),
      ServerSocket(std::make_unique<QTcpServer>()),
      FAcceptor(
          *ServerSocket,
          [this](QTcpSocket* socket, const TPeer& peer) {
              Guarded("accept", [&] { HandleNewConnection(socket, peer); });
          },
          [this] {
              // The acceptor's own failure has no peer, so the line carries an empty host and port
              // 0.
              Log(CategoryEvents, Name() + " Client error: Type=5 Remote host= port=0", 2);
          }) {}

TXMLTCPListener::~TXMLTCPListener() {
    // The acceptor is closed first, so no new peer arrives while the clients are being closed.
    FAcceptor.Close();
    CloseClients();
}

void TXMLTCPListener::OpenListener(std::int32_t _port, EnumListenerType _listenertype) {
    // The port and type are stored before anything can fail, so the failure line names the
    // requested port.
    fTcpPort = _port;
    fListenerType = _listenertype;
    try {
        // Reopening drops every current peer and its buffered bytes.
        FAcceptor.Close();
        CloseClients();
        // The range check comes before narrowing to 16 bits, which would otherwise wrap 65536 to
        // 0.
        if (_port < 0 || _port > 65535)
            throw std::out_of_range("Invalid port");
        if (!FAcceptor.Listen(static_cast<std::uint16_t>(_port)))
            throw std::runtime_error(ServerSocket->errorString().toStdString());
        Log(CategoryEvents,
            Name() + " Listening for XML messages on port:" + std::to_string(ListeningPort()), 2);
    } catch (const std::exception& e) {
        Log(CategoryEvents,
            Name() + " Exception opening listener on port=" + std::to_string(fTcpPort) +
                " with message: " + e.what(),
            Always);
    }
}

void TXMLTCPListener::CloseListener() {
    FAcceptor.Close();
    CloseClients();
    Log(CategoryEvents, Name() + " Closing listener on request", 2);
}

bool TXMLTCPListener::IsListening() const {
    return ServerSocket->isListening();
}

std::uint16_t TXMLTCPListener::ListeningPort() const {
    // With port 0 the port the system picked is reported; 0 means not listening.
    return ServerSocket->isListening() ? ServerSocket->serverPort() : 0;
}

void TXMLTCPListener::CloseClients() {
    for (QTcpSocket* socket : ServerSocket->findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly)) {
        // Removing the handlers bound to the server first keeps abort from reaching
        // HandleDisconnect, so partial buffers are dropped, not delivered.
        QObject::disconnect(socket, nullptr, ServerSocket.get(), nullptr);
        socket->abort();
        socket->deleteLater();
    }
    // Buffered bytes and silence timers go with their entries.
    Connections.clear();
}

// ---- socket events

void TXMLTCPListener::HandleNewConnection(QTcpSocket* socket, const TPeer& peer) {
    // The count includes the socket just accepted, so with MaxConnections at N the (N+1)-th open
    // connection is refused.
    if (OpenConnectionCount() > MaxConnections) {
        Log(CategoryEvents, "Connection refused: too many connections from " + peer.Ip, Always);
        socket->abort();
        socket->deleteLater();
        return;
    }
    Log(CategoryEvents,
        Name() + " Client connected. Remote host=" + peer.Ip + " port=" + std::to_string(peer.Port),
        2);
    // Limiting Qt's read buffer makes each readyRead hand over at most one chunk, which
    // AppendBuffer's reserve rule relies on.
    socket->setReadBufferSize(static_cast<qint64>(ReadChunkSize));
    // The probe duplicates the descriptor at accept, while it is still valid, and is shared by the
    // disconnect and error handlers.
    const auto probe = std::make_shared<TResetProbe>(socket->socketDescriptor());
    QObject::connect(socket, &QTcpSocket::readyRead, ServerSocket.get(),
                     [this, socket, peer] { Guarded("read", [&] { HandleRead(socket, peer); }); });
    QObject::connect(socket, &QTcpSocket::disconnected, ServerSocket.get(),
                     [this, socket, peer, probe] {
                         Guarded("disconnect", [&] { HandleDisconnect(socket, peer); });
                         // The probe is released only after the disconnect has been handled, so an
                         // error reported before it could still read the kernel's state.
                         probe->Release();
                         socket->deleteLater();
                     });
    QObject::connect(
        socket, &QTcpSocket::errorOccurred, ServerSocket.get(),
        [this, socket, peer, probe](QAbstractSocket::SocketError error) {
            Guarded("error", [&] { HandleClientError(socket, peer, error, probe->WasReset()); });
        });
}

// The accepted connections not closed yet, the newest included.
std::size_t TXMLTCPListener::OpenConnectionCount() const {
    const QList<QTcpSocket*> sockets =
        ServerSocket->findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly);
    return static_cast<std::size_t>(
        std::count_if(sockets.begin(), sockets.end(), [](const QTcpSocket* socket) {
            return socket->state() == QAbstractSocket::ConnectedState;
        }));
}

void TXMLTCPListener::HandleClientError(QTcpSocket* socket, const TPeer& peer,
                                        QAbstractSocket::SocketError error, bool reset) {
    // A normal close by the peer is the disconnect event that follows; a reset is an error.
    if (error == QAbstractSocket::RemoteHostClosedError && !reset)
        return;
    if (fListenerType == ltNewpos6Extended) {
        Log(CategoryEvents, "Error :" + std::to_string(static_cast<int>(error)), Always);
        socket->close();
        return;
    }
    Log(CategoryEvents,
        Name() + " Client error: Type=" + std::to_string(SocketErrorKind(error)) +
            " Remote host=" + peer.Ip + " port=" + std::to_string(peer.Port),
        2);
}

void TXMLTCPListener::HandleRead(QTcpSocket* socket, const TPeer& peer) {
    if (socket->bytesAvailable() <= 0)
        return;
    // readAll takes everything Qt buffered, at most ReadChunkSize.
    const QByteArray bytes = socket->readAll();
    switch (Receive(peer,
                    std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
        case TReadReply::Acknowledge:
            // Handling the message may have closed or aborted the socket, for example when a
            // subscriber reopens the listener, so the acknowledgement is written only while still
            // connected.
            if (socket->state() == QAbstractSocket::ConnectedState)
                socket->write(&Acknowledge, 1);
            break;
        case TReadReply::Close:
            // NewPOS 6 closes once a message has been delivered, and the extended framing closes
            // once its buffer passes the size limit.
            socket->close();
            break;
        case TReadReply::Nothing:
            break;
    }
    if (fListenerType != ltNewpos6Extended) {
        Log(CategoryEvents,
            Name() + " EXIT. Remote host=" + peer.Ip + " port=" + std::to_string(peer.Port), 3);
    }
}

void TXMLTCPListener::HandleDisconnect(QTcpSocket* socket, const TPeer& peer) {
    // Bytes still unread at disconnect go through the normal read first, so ReceiveEnd sees them
    // in the buffer.
    if (socket->bytesAvailable() > 0)
        HandleRead(socket, peer);
    ReceiveEnd(peer);
}

TXMLTCPListener::TReadReply TXMLTCPListener::Receive(const TPeer& peer, std::string_view bytes) {
    if (fListenerType == ltNewpos6Extended)
        return ReadExtended(peer, bytes) ? TReadReply::Close : TReadReply::Nothing;
    if (bytes.empty())
        return TReadReply::Nothing;
    Log(CategoryEvents,
        Name() + " Packet received. Length=" + std::to_string(bytes.size()) +
            ". Remote host=" + peer.Ip + " port=" + std::to_string(peer.Port),
        3);
    // From debug mode 7 up, each raw read is saved to its own file.
    if (MyDebug && MyDebug->Mode() >= 7)
        SaveBulkData(bytes);
    if (fListenerType == ltNewpos6)
        return ReadNewpos6(peer, bytes) ? TReadReply::Close : TReadReply::Acknowledge;
    ReadSingle(peer, bytes);
    return TReadReply::Nothing;
}

void TXMLTCPListener::ReceiveEnd(const TPeer& peer) {
    if (fListenerType == ltNewpos6Extended) {
        DeliverExtended(peer);
        return;
    }
    Log(CategoryEvents,
        Name() + " Client disconnected. Remote host=" + peer.Ip +
            " port=" + std::to_string(peer.Port),
        2);
    if (const auto connection = FindEntry(peer.Ip, peer.Port)) {
        // A single-read peer's unclosed rest is handed over as Incomplete and so logged as
        // discarded. A NewPOS 6 partial frame is dropped without a line.
        if (fListenerType != ltNewpos6)
            HandleLeftover(connection, peer.Ip);
        ReleaseConnection(connection, false);
    }
}

// ---- NewPOS 6

bool TXMLTCPListener::ReadNewpos6(const TPeer& peer, std::string_view bytes) {
    try {
        if (const auto connection = Newpos6GetConnectionByIPandPort(peer.Ip, peer.Port)) {
            connection->AppendBuffer(bytes);
            return ProcessSafeBigBufferNewpos6(connection, peer.Ip);
        }
    } catch (const std::exception& e) {
        // After an exception the read is still acknowledged, because false is returned.
        Log(CategoryErrors, Name() + " EXCEPTION in ProcessSafeBigBufferNewpos6 !!! - " + e.what(),
            Always);
    }
    return false;
}

std::shared_ptr<TSocketConnection> TXMLTCPListener::Newpos6GetConnectionByIPandPort(
    const std::string& ip, std::int32_t port) {
    std::shared_ptr<TSocketConnection> connection;
    try {
        connection = GetConnection(ip, port);
        const std::uint64_t now = TickCount64();
        // A buffer idle for longer than BufferExpiry is cleared before the new bytes are appended,
        // so a stale partial frame cannot prefix the next one. The first comparison keeps the
        // unsigned difference from wrapping.
        if (now >= connection->lastReceive &&
            now - connection->lastReceive > static_cast<std::uint64_t>(BufferExpiry.count())) {
            connection->MemBuff.clear();
        }
    } catch (const std::exception&) {
        Log(CategoryErrors,
            "Newpos6 " + Name() + " EXCEPTION on Newpos6GetConnectionByIPandPort IP:" + ip +
                " PORT:" + std::to_string(port),
            Always);
    }
    Log(CategoryEvents,
        "Newpos6 " + Name() + " IsDeleted:0 IP:" + ip + " PORT:" + std::to_string(port) +
            " BufferLen:" + std::to_string(connection ? connection->MemBuff.size() : 0),
        3);
    // If getting the entry threw, this is null and ReadNewpos6 skips the read.
    return connection;
}

bool TXMLTCPListener::ProcessSafeBigBufferNewpos6(
    const std::shared_ptr<TSocketConnection>& connection, const std::string& remoteIP) {
    const std::string prefix = "Newpos6 " + Name();
    bool result = false;
    try {
        const std::string& buffer = connection->MemBuff;
        const std::size_t size = buffer.size();
        Log(CategoryEvents, prefix + " Buffer len:" + std::to_string(size), 3);
        // Returning false keeps the bytes buffered and acknowledges the read.
        if (size < Newpos6HeaderSize) {
            Log(CategoryEvents,
                prefix + " Header smaller then 18 characters: " + std::to_string(size) +
                    ". IGNORED !!!",
                2);
            return false;
        }
        connection->lastReceive = TickCount64();
        const std::string signature = buffer.substr(0, 8);
        const auto version = static_cast<std::uint8_t>(buffer[8]);
        const auto checksum = static_cast<std::uint8_t>(buffer[9]);
        const std::string lengthText = buffer.substr(10, 8);
        const std::int64_t length = ParseNewpos6Length(lengthText);
        const std::int64_t frameSize = length + static_cast<std::int64_t>(Newpos6HeaderSize);
        Log(CategoryEvents,
            prefix + " Buffer: " + std::to_string(size) + " XML+18: " + std::to_string(frameSize),
            3);
        // Example: length "00000064" is 100, so the frame is 118 bytes. A buffer of 130 bytes is
        // too big and the whole entry is dropped. "FFFFFFFF" gives -1 and a frame of 17, which any
        // buffer of 18 bytes or more exceeds.
        if (length > static_cast<std::int64_t>(MaxMessageSize) ||
            static_cast<std::int64_t>(size) > frameSize) {
            Log(CategoryErrors,
                prefix + " CRITICAL - buffer bigger than expected xml. Force buffer cleaning", 1);
            ReleaseConnection(connection, true);
            return false;
        }
        if (static_cast<std::int64_t>(size) < frameSize) {
            Log(CategoryEvents, prefix + " not entire package received yet", 3);
            return false;
        }
        const std::string_view payload = std::string_view(buffer).substr(Newpos6HeaderSize);
        const std::uint8_t calculated = XorChecksum(payload);
        Log(CategoryEvents,
            prefix + " Header info: Signature[" + PrintableName(signature) + "] Version[" +
                std::to_string(version) + "] Checksum[" + std::to_string(checksum) +
                "] Calculated Checksum[" + std::to_string(calculated) + "] Size[" + lengthText +
                "] Transformed size[" + std::to_string(length) + "]",
            3);
        // The buffer is kept. Since it already fills the frame, any further byte makes it too big
        // and it is dropped at the size check, unless it expires first.
        if (calculated != checksum) {
            Log(CategoryErrors,
                prefix +
                    " Checksum is different than the calculated one. Possible not entire "
                    "package",
                2);
            return false;
        }
        // The payload becomes the message's text in place.
        connection->MemBuff.erase(0, Newpos6HeaderSize);
        fxmlmessage = AdoptAnsiAsUtf8(std::move(connection->MemBuff));
        TXmlDocument document = MyCoDOMDocument::Create();
        if (ParseMessage(document, fxmlmessage)) {
            result = true;
            if (OnNewXML)
                OnNewXML(this, document, remoteIP);
        } else {
            LogDiscarded(prefix, fxmlmessage, true);
        }
        // The entry is released after a parse and after a refusal alike, so the next frame starts
        // an empty buffer.
        ReleaseConnection(connection, true);
    } catch (const std::exception& e) {
        Log(CategoryErrors,
            prefix + " EXCEPTION on ProcessSafeBigBufferNewpos6 Message:" + e.what() +
                " > Buffer cleared.",
            Always);
        ReleaseConnection(connection, true);
    }
    return result;
}

// ---- extended NewPOS 6

bool TXMLTCPListener::ReadExtended(const TPeer& peer, std::string_view bytes) {
    if (bytes.empty())
        return false;
    const auto connection = GetConnection(peer.Ip, peer.Port);
    connection->AppendBuffer(bytes);
    // Bytes collect until disconnect. A buffer past MaxMessageSize is taken out, logged as
    // discarded, and the connection is closed.
    if (connection->MemBuff.size() <= MaxMessageSize)
        return false;
    fxmlmessage = AdoptAsUtf8(std::move(connection->MemBuff));
    ReleaseConnection(connection, false);
    LogDiscarded("Newpos6Ext " + Name(), fxmlmessage, true);
    return true;
}

void TXMLTCPListener::DeliverExtended(const TPeer& peer) {
    const auto connection = FindEntry(peer.Ip, peer.Port);
    if (!connection)
        return;
    // The entry leaves Connections even when empty; the local shared_ptr keeps it alive long
    // enough to read MemBuff.
    ReleaseConnection(connection, false);
    if (connection->MemBuff.empty())
        return;
    // The register's own decoder replaced what is no UTF-8; so the order is still shown.
    fxmlmessage = AdoptAsUtf8(std::move(connection->MemBuff));
    const std::string prefix = "Newpos6Ext " + Name();
    TXmlDocument document = MyCoDOMDocument::Create();
    if (ParseMessage(document, fxmlmessage))
        RaiseNewXML(document, peer.Ip, prefix);
    else
        LogDiscarded(prefix, fxmlmessage, true);
}

// ---- single-read framings

void TXMLTCPListener::ReadSingle(const TPeer& peer, std::string_view bytes) {
    const auto connection = GetConnection(peer.Ip, peer.Port);
    connection->AppendBuffer(bytes);
    DeliverCompleteDocuments(connection, peer.Ip);
    // A subscriber may have closed the listener, which clears Connections, and then nothing more
    // is done with this entry.
    if (!IsListed(connection))
        return;
    // After the documents are cut, a rest of blanks only is dropped, one too big is flushed as
    // unclosed, and any other rest restarts the timer, which flushes it if no more bytes come
    // within SilenceLimit.
    if (IsBlankXmlData(connection->MemBuff)) {
        connection->TakeBuffer();
        if (connection->SilenceTimer)
            connection->SilenceTimer->stop();
    } else if (connection->MemBuff.size() > MaxMessageSize) {
        HandleLeftover(connection, peer.Ip);
    } else {
        RestartSilenceTimer(connection, peer.Ip);
    }
}

void TXMLTCPListener::DeliverCompleteDocuments(const std::shared_ptr<TSocketConnection>& connection,
                                               const std::string& remoteIP) {
    for (;;) {
        const TXmlScan scan = connection->ScanBuffer();
        // Complete and Malformed both cut their Length off the front; a Malformed length is the
        // whole buffer. Incomplete leaves the unclosed rest in place.
        if (scan.State == TXmlScanState::Incomplete)
            return;
        HandleSingleReadMessage(CutFront(connection->MemBuff, scan.Length), scan.State, remoteIP);
        // The subscriber may have closed the listener.
        if (!IsListed(connection))
            return;
    }
}

void TXMLTCPListener::HandleLeftover(const std::shared_ptr<TSocketConnection>& connection,
                                     const std::string& remoteIP) {
    if (connection->SilenceTimer)
        connection->SilenceTimer->stop();
    // Taking the buffer also resets the scanner, so bytes that arrive later start a new stream.
    std::string leftover = connection->TakeBuffer();
    // What the connection keeps after its documents were cut is one whose root has not closed.
    if (!IsBlankXmlData(leftover))
        HandleSingleReadMessage(std::move(leftover), TXmlScanState::Incomplete, remoteIP);
}

void TXMLTCPListener::RestartSilenceTimer(const std::shared_ptr<TSocketConnection>& connection,
                                          const std::string& remoteIP) {
    if (!connection->SilenceTimer) {
        auto* timer = new QTimer(ServerSocket.get());
        timer->setSingleShot(true);
        // Never before the limit: a coarse timer may fire a little early.
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(SilenceLimit);
        // The weak_ptr keeps the timer from holding the entry alive; once the entry is gone, a
        // firing does nothing.
        QObject::connect(timer, &QTimer::timeout, ServerSocket.get(),
                         [this, entry = std::weak_ptr(connection), remoteIP] {
                             if (const auto connection = entry.lock()) {
                                 Guarded("silence", [&] { HandleLeftover(connection, remoteIP); });
                             }
                         });
        connection->SilenceTimer = timer;
    }
    // Starting a running single-shot timer restarts it, so the silence is counted from the latest
    // read.
    connection->SilenceTimer->start();
}

void TXMLTCPListener::HandleSingleReadMessage(std::string bytes, TXmlScanState scanState,
                                              const std::string& remoteIP) {
    if (bytes.empty())
        return;
    const std::string prefix = SingleReadPrefix() + Name();
    // The scan of the bytes as they came, which cut them, decides whether the parser is asked.
    fxmlmessage = AdoptAnsiAsUtf8(std::move(bytes));
    TXmlDocument document = MyCoDOMDocument::Create();
    if (ParseScannedMessage(document, fxmlmessage, scanState)) {
        RaiseNewXML(document, remoteIP, prefix);
        return;
    }
    // Only the ExternalCommand listener logs the discarded text without brackets.
    LogDiscarded(prefix, fxmlmessage, fListenerType != ltExternalCommand);
}

void TXMLTCPListener::LogDiscarded(std::string_view prefix, std::string_view text,
                                   bool bracketed) const {
    // Whatever a peer sends, a discarded message costs the log a bounded line.
    const std::string shown = PrintableName(DiscardedMessageText(text, DiscardedLogLimit));
    Log(CategoryEvents, std::string(prefix) + " XML Message had errors and was discarded", Always);
    Log(CategoryErrors,
        std::string(prefix) +
            " DISCARDED XML DUE TO ERRORS: " + (bracketed ? "[" + shown + "]" : shown),
        Always);
}

void TXMLTCPListener::RaiseNewXML(const TXmlDocument& document, const std::string& remoteIP,
                                  std::string_view prefix) {
    if (!OnNewXML)
        return;
    // A subscriber may rebind OnNewXML from inside its own call (a day-change reload reopens
    // the ports): the copy keeps the running handler alive until it returns.
    const TNotifyEventXML handler = OnNewXML;
    try {
        handler(this, document, remoteIP);
    } catch (const std::exception& e) {
        // A throwing subscriber is logged here and the listener keeps running.
        Log(CategoryErrors, std::string(prefix) + " EXCEPTION on new XML: " + e.what(), Always);
    }
}

// ---- peer entries

std::shared_ptr<TSocketConnection> TXMLTCPListener::FindEntry(std::string_view ip,
                                                              std::int32_t port) const {
    const auto found = std::find_if(Connections.begin(), Connections.end(), [&](const auto& c) {
        // An entry is keyed by IP and port together, so two connections from one host keep
        // separate buffers.
        return c->remote_ip == ip && c->remote_port == port;
    });
    return found == Connections.end() ? nullptr : *found;
}

std::shared_ptr<const TSocketConnection> TXMLTCPListener::FindConnection(std::string_view ip,
                                                                         std::int32_t port) const {
    return FindEntry(ip, port);
}

std::shared_ptr<TSocketConnection> TXMLTCPListener::GetConnection(const std::string& ip,
                                                                  std::int32_t port) {
    if (auto connection = FindEntry(ip, port))
        return connection;
    // emplace_back returns a reference to the new element, and a shared_ptr copy of it is
    // returned.
    return Connections.emplace_back(std::make_shared<TSocketConnection>(ip, port));
}

bool TXMLTCPListener::IsListed(const std::shared_ptr<TSocketConnection>& connection) const {
    // Pointer identity is compared, so a newer entry for the same peer, made after a release, does
    // not count as this one.
    return std::find(Connections.begin(), Connections.end(), connection) != Connections.end();
}

void TXMLTCPListener::ReleaseConnection(const std::shared_ptr<TSocketConnection>& connection,
                                        bool logRelease) {
    const auto found = std::find(Connections.begin(), Connections.end(), connection);
    if (found == Connections.end())
        return;
    Connections.erase(found);
    // Only the NewPOS 6 paths pass true.
    if (logRelease)
        Log(CategoryEvents, "Connection released", Always);
}

// ---- logging

std::string TXMLTCPListener::Name() const {
    return "XMLTCPListener[" + std::to_string(fListenerID) + "]";
}

std::string TXMLTCPListener::SingleReadPrefix() const {
    switch (fListenerType) {
        case ltMicros:
            return "Micros ";
        case ltExternalCommand:
            return "ExternalCommand ";
        default:
            return "Generic ";
    }
}

void TXMLTCPListener::Log(std::string_view category, const std::string& text, int gate) const {
    // Always passes every gate; any other gate needs a debug object whose mode is at least that
    // value.
    if (gate == Always || (MyDebug != nullptr && MyDebug->Mode() >= gate))
        V_LogFile(category, text);
}

void TXMLTCPListener::SaveBulkData(std::string_view bytes) const {
    try {
        const std::string folder = LogPath();
        std::filesystem::create_directories(folder);
        // The file is named to the second by BulkDataStamp.
        WriteFileAtomically(folder + "bulkdata_" + BulkDataStamp() + ".txt", bytes);
    } catch (const std::exception& e) {
        Log(CategoryErrors, Name() + " EXCEPTION saving bulk data: " + e.what(), Always);
    }
}

template <typename Action>
void TXMLTCPListener::Guarded(std::string_view context, Action action) {
    try {
        action();
    } catch (const std::exception& e) {
        Log(CategoryErrors, Name() + " EXCEPTION on " + std::string(context) + ": " + e.what(),
            Always);
    } catch (...) {
        // An exception of any other type is logged with its context only, since it carries no
        // message.
        Log(CategoryErrors, Name() + " EXCEPTION on " + std::string(context), Always);
    }
}

/*
 * Runs a Qt TCP listener for MICROS registers. The acceptor on the QTcpServer hands each new
 * socket to HandleNewConnection, which records a TConnection in FConnections and wires its
 * readyRead and disconnected signals. Each connection's bytes go through its TMicrosLineReader.
 * Every complete line is logged, then treated as an STX/ETX data block or parsed as XML, and
 * handed to OnNewDataBlock or OnNewXML. FConnections is the record of which connections are open:
 * handlers check IsOpen after each line because a callback may close the listener, and Release and
 * CloseConnections remove entries before scheduling their sockets for deletion.
 */
#include "micros_listener.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "log_file.h"
#include "micros_line_reader.h"
#include "text_utils.h"
#include "xml_dom_version.h"
#include "xml_tcp_listener.h"

namespace {

constexpr std::string_view CategoryEvents = "MicrosListener";
constexpr std::string_view CategoryErrors = "MicrosListenerErrors";
constexpr std::string_view CategoryExceptions = "Exceptions";
constexpr std::string_view CategoryBulk = "lastordermicros_bulk";

void Log(std::string_view category, const std::string& text) {
    V_LogFile(category, text);
}

// A line that a peer sends costs the log a bounded line where it is only quoted.
std::string Quoted(std::string_view text) {
    // The peer's text is first cut to the listener's discard log limit and then made printable.
    return PrintableName(DiscardedMessageText(text, TXMLTCPListener::DiscardedLogLimit));
}

}  // namespace

struct TMicrosListener::TConnection {
    // Owned by the server, which deletes it later once it is closed.
    QTcpSocket* Socket = nullptr;
    std::string Ip;
    std::int32_t Port = 0;
    TMicrosLineReader Reader;

    std::string PeerText() const { return Ip + ":" + std::to_string(Port); }
};

TMicrosListener::TMicrosListener()
    : ServerSocket(std::make_unique<QTcpServer>()),
      // A failed accept has no line of its own: the accepting only pauses.
      FAcceptor(
          *ServerSocket,
          [this](QTcpSocket* socket, const TTcpPeer& peer) { HandleNewConnection(socket, peer); },
          {}) {}

TMicrosListener::~TMicrosListener() {
    // The acceptor is closed before the connections, so no new socket is added while they are
    // being torn down.
    FAcceptor.Close();
    CloseConnections();
}

void TMicrosListener::OpenMicrosListener(std::int32_t port) {
    // Stored before the attempt, so the failure log names the port that was requested.
    fTcpPort = port;
    try {
        // Reopening first stops the old listener and drops its connections. A failure leaves the
        // listener stopped and is only logged.
        FAcceptor.Close();
        SetListening(false);
        CloseConnections();
        // Only the low 16 bits are kept: a port of 65616 listens on 80.
        const auto lowBits = static_cast<quint16>(static_cast<std::uint32_t>(port) & 0xFFFF);
        if (!FAcceptor.Listen(lowBits))
            throw std::runtime_error(ServerSocket->errorString().toStdString());
        SetListening(true);
    } catch (const std::exception& e) {
        Log(CategoryEvents, Name() + " Exception opening listener on port=" +
                                std::to_string(fTcpPort) + " Message:" + e.what());
    }
}

void TMicrosListener::CloseMicrosListener() {
    FAcceptor.Close();
    SetListening(false);
    CloseConnections();
    Log(CategoryEvents, Name() + " Closing listener on request");
}

bool TMicrosListener::IsListening() const {
    return ServerSocket->isListening();
}

std::uint16_t TMicrosListener::ListeningPort() const {
    // Reports 0 while not listening.
    return ServerSocket->isListening() ? ServerSocket->serverPort() : 0;
}

// Qt reports no status of its own: the changes between listening and stopped are ours.
void TMicrosListener::SetListening(bool listening) {
    // Repeated calls with an unchanged state log nothing, so a close after a failed open does not
    // log "Stopped" twice.
    if (listening == FListening)
        return;
    FListening = listening;
    Log(CategoryEvents, Name() + " Status: " + (listening ? "Listening" : "Stopped"));
}

void TMicrosListener::HandleNewConnection(QTcpSocket* socket, const TTcpPeer& peer) {
    auto connection = std::make_shared<TConnection>();
    connection->Socket = socket;
    connection->Ip = peer.Ip;
    connection->Port = peer.Port;
    // As many registers as a lane has, far below the descriptors of the process.
    if (FConnections.size() >= TXMLTCPListener::MaxConnections) {
        Log(CategoryEvents, "Connection refused: too many connections from " + connection->Ip);
        // A refused socket never enters FConnections; it is aborted and left to the event loop to
        // delete.
        socket->abort();
        socket->deleteLater();
        return;
    }
    Log(CategoryEvents, "New connection: " + connection->PeerText());
    FConnections.push_back(connection);
    // The signal handlers hold only a weak pointer and do nothing once the connection is gone.
    // Using ServerSocket as the context drops these handlers if the server is destroyed.
    const std::weak_ptr<TConnection> entry = connection;
    QObject::connect(socket, &QTcpSocket::readyRead, ServerSocket.get(), [this, entry] {
        if (const auto connection = entry.lock())
            HandleRead(connection);
    });
    QObject::connect(socket, &QTcpSocket::disconnected, ServerSocket.get(), [this, entry] {
        if (const auto connection = entry.lock())
            HandleDisconnect(connection);
    });
}

void TMicrosListener::HandleRead(const std::shared_ptr<TConnection>& connection) {
    // Drains the socket on each signal; a line split across reads waits in the reader.
    const QByteArray bytes = connection->Socket->readAll();
    connection->Reader.Append(std::string_view(bytes.constData(), bytes.size()));
    HandleLines(connection);
}

void TMicrosListener::HandleLines(const std::shared_ptr<TConnection>& connection) {
    // Checked before each line, because a handler called for the previous line may have closed the
    // listener and released this connection.
    while (IsOpen(connection)) {
        const std::optional<TMicrosLineReader::TLine> line = connection->Reader.Next();
        if (!line)
            return;
        if (line->TooLong) {
            Log(CategoryErrors, Name() + " Line longer than " +
                                    std::to_string(TMicrosLineReader::MaxLineLength) +
                                    " bytes discarded");
            // A too-long line is only logged, and reading carries on with the lines after it.
            continue;
        }
        HandleLine(line->Text, connection->Ip);
    }
}

void TMicrosListener::HandleLine(const std::string& line, const std::string& remoteIP) {
    // Every line, empty ones included, goes to the bulk log before any other handling.
    Log(CategoryBulk, remoteIP + ": " + PrintableName(line));
    if (line.empty())
        return;
    // Exceptions from parsing or from the event handlers end only this line; the caller's loop
    // still processes the next one.
    try {
        if (const std::optional<std::string> block = MicrosDataBlockContent(line)) {
            Log(CategoryEvents, Name() + " DataBlockDetected");
            // The receiver may rebind the event during its own call: the copy stays alive.
            if (const TNotifyEventDataBlock handler = OnNewDataBlock)
                handler(this, *block, remoteIP);
        } else {
            HandleXml(line, remoteIP);
        }
    } catch (const std::exception& e) {
        Log(CategoryEvents, std::string("Exception on SocketExecute: ") + e.what());
    }
}

void TMicrosListener::HandleXml(const std::string& line, const std::string& remoteIP) {
    TXmlDocument document = MyCoDOMDocument::Create();
    // A malformed line gets a short note in the event log and its quoted text in the error log; no
    // event is raised for it.
    if (!document.LoadXml(line)) {
        Log(CategoryEvents, Name() + " XML Message had errors and was discarded");
        Log(CategoryErrors, Name() + " DISCARDED XML DUE TO ERRORS: [" + Quoted(line) + "]");
        return;
    }
    if (const TNotifyEventXML handler = OnNewXML)
        handler(this, document, remoteIP);
}

// The connection ended, closed by its peer or by an error: what it still held completes its
// lines, and an unfinished line is only reported.
void TMicrosListener::HandleDisconnect(const std::shared_ptr<TConnection>& connection) {
    // Bytes still buffered on the socket are handled first, so the lines completed before the
    // disconnect still reach the handlers.
    if (connection->Socket->bytesAvailable() > 0)
        HandleRead(connection);
    // A handler run by HandleRead may already have closed the listener; the connection is then
    // released and already logged.
    if (!IsOpen(connection))
        return;
    std::string text =
        "Exception on DoOnServerSocketExecute: " + connection->Socket->errorString().toStdString();
    if (const std::string unfinished = connection->Reader.Unfinished(); !unfinished.empty())
        text += " " + Quoted(unfinished);
    Log(CategoryExceptions, text);
    Log(CategoryEvents, "Client disconnected: " + connection->PeerText());
    Release(connection);
}

bool TMicrosListener::IsOpen(const std::shared_ptr<TConnection>& connection) const {
    return std::find(FConnections.begin(), FConnections.end(), connection) != FConnections.end();
}

void TMicrosListener::Release(const std::shared_ptr<TConnection>& connection) {
    // Erasing first makes IsOpen false for any handler still running on this connection.
    // Disconnecting stops its signals, and deleteLater defers deletion of the socket to the event
    // loop.
    std::erase(FConnections, connection);
    QObject::disconnect(connection->Socket, nullptr, ServerSocket.get(), nullptr);
    connection->Socket->deleteLater();
}

void TMicrosListener::CloseConnections() {
    // Released first: a handler running further down the stack sees its connection closed.
    const std::vector<std::shared_ptr<TConnection>> connections = std::move(FConnections);
    // Leaves the member empty after the move, so code running during the loop sees no connections.
    FConnections.clear();
    for (const auto& connection : connections) {
        QObject::disconnect(connection->Socket, nullptr, ServerSocket.get(), nullptr);
        connection->Socket->abort();
        connection->Socket->deleteLater();
        // The display's own close ends the register's connection as much as the peer's would.
        Log(CategoryEvents, "Client disconnected: " + connection->PeerText());
    }
}

std::string TMicrosListener::Name() const {
    return "MicrosListener[" + std::to_string(fListenerID) + "]";
}

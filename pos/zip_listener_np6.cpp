#include "zip_listener_np6.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "clock.h"
#include "code_page.h"
#include "file_utils.h"
#include "log_file.h"
#include "paths.h"
#include "storable_name.h"
#include "str_to_int.h"
#include "text_utils.h"
#include "xml_tcp_listener.h"

namespace {

constexpr std::string_view Category = "binserver_";
constexpr std::string_view IncompleteDataPrefix = "incomplete_data";
// How often the connections are looked at for silence; the idle limit is reached within it.
constexpr std::chrono::seconds IdleCheckInterval{1};

void Log(const std::string& text) {
    V_LogFile(Category, text);
}

// Makes sure that "temp" exists; "Temp" or "TEMP" is the same folder.
void PrepareTempFolder() {
    PrepareFile(ProgramFolder() + "temp/" + std::string(IncompleteDataPrefix));
}

struct THeaderFields {
    std::string_view Alias;
    std::string_view Name;
    std::string_view SizeText;
};

// alias "|" name "|" size, the size ending at the first blank. None without two "|".
std::optional<THeaderFields> SplitHeader(std::string_view header) {
    const std::size_t first = header.find('|');
    if (first == std::string_view::npos)
        return std::nullopt;
    const std::size_t second = header.find('|', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    const std::string_view afterSecond = header.substr(second + 1);
    return THeaderFields{header.substr(0, first), header.substr(first + 1, second - first - 1),
                         afterSecond.substr(0, afterSecond.find(' '))};
}

// The announced name may carry a Windows or Unix path: only its last component is used.
std::string LastNameComponent(std::string_view name) {
    const std::size_t separator = name.find_last_of("/\\:");
    return std::string(separator == std::string_view::npos ? name : name.substr(separator + 1));
}

}  // namespace

// One accepted connection and its transfer.
struct TZipListenerNP6::TConnection {
    TBinTransfer Transfer;
    // The peer's address, taken at accept.
    std::string Address;
    // The program clock's time of the last bytes read, or of the end of a hold.
    std::chrono::steady_clock::time_point LastReceived;
    // Its bytes wait in its socket until the worker has caught up.
    bool Held = false;
};

TZipListenerNP6::TLimits TZipListenerNP6::DefaultLimits() {
    return {MaxBytesInProgress, MaxQueuedBytes, FreeSpaceAt, {}};
}

TZipListenerNP6::TZipListenerNP6() : TZipListenerNP6(DefaultLimits()) {}

TZipListenerNP6::TZipListenerNP6(TLimits limits)
    : FLimits(std::move(limits)),
      ServerBin(std::make_unique<QTcpServer>()),
      FReadBuffer(ReadBufferSize) {
    PrepareTempFolder();
    DeleteFilesByMask(ResolvePath(ProgramFolder(), "temp") + "/" +
                      std::string(IncompleteDataPrefix) + "*");
    FIdleCheck = new QTimer(ServerBin.get());
    FIdleCheck->setInterval(IdleCheckInterval);
    QObject::connect(FIdleCheck, &QTimer::timeout, ServerBin.get(),
                     [this] { Guarded("idle check", [&] { CloseIdleConnections(); }); });
    QObject::connect(ServerBin.get(), &QTcpServer::newConnection, ServerBin.get(),
                     [this] { Guarded("accept", [&] { HandleNewConnections(); }); });
    QObject::connect(ServerBin.get(), &QTcpServer::acceptError, ServerBin.get(),
                     [this](QAbstractSocket::SocketError error) { HandleAcceptError(error); });
    FWriter = std::make_unique<TReceivedFileWriter>(
        FLimits.QueuedBytes, [this] { PostWorkerNews(); }, FLimits.WorkerGate);
}

TZipListenerNP6::~TZipListenerNP6() {
    CloseListener();
    // The stores the worker carried out before it ended still write their lines.
    FWriter->Close();
    TakeWorkerNews();
}

bool TZipListenerNP6::OpenZipChannel(std::int32_t port) {
    Log("Open port :" + std::to_string(port));
    CloseListener();
    const bool listening = port >= 0 && port <= 65535 &&
                           ServerBin->listen(QHostAddress::Any, static_cast<quint16>(port));
    if (!listening)
        Log("Error openinig port :" + std::to_string(port));
    return listening;
}

void TZipListenerNP6::CloseListener() {
    if (ServerBin->isListening())
        ServerBin->close();
    CloseConnections();
}

bool TZipListenerNP6::IsListening() const {
    return ServerBin->isListening();
}

std::uint16_t TZipListenerNP6::ListeningPort() const {
    return ServerBin->isListening() ? ServerBin->serverPort() : 0;
}

std::size_t TZipListenerNP6::QueuedBytes() const {
    return FWriter->QueuedBytes();
}

bool TZipListenerNP6::WaitForWorker(std::chrono::milliseconds limit) {
    if (!FWriter->WaitUntilIdle(limit))
        return false;
    // The news the worker posted run here, as the event loop would run them.
    QCoreApplication::sendPostedEvents(ServerBin.get());
    TakeWorkerNews();
    return true;
}

void TZipListenerNP6::CloseConnections() {
    for (auto& [socket, connection] : fTransfers) {
        QObject::disconnect(socket, nullptr, ServerBin.get(), nullptr);
        socket->abort();
        socket->deleteLater();
        Abandon(connection->Transfer);
    }
    fTransfers.clear();
    FIdleCheck->stop();
}

// ---- socket events

void TZipListenerNP6::HandleNewConnections() {
    while (QTcpSocket* socket = ServerBin->nextPendingConnection()) {
        const std::string address = PeerAddressText(socket->peerAddress());
        if (fTransfers.size() >= MaxConnections) {
            Log("Connection refused: too many connections from " + address);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto connection = std::make_unique<TConnection>();
        connection->Address = address;
        connection->LastReceived = Clock().Monotonic();
        fTransfers.emplace(socket, std::move(connection));
        socket->setReadBufferSize(static_cast<qint64>(ReadBufferSize));
        QObject::connect(socket, &QTcpSocket::readyRead, ServerBin.get(),
                         [this, socket] { Guarded("read", [&] { HandleReadyRead(socket); }); });
        QObject::connect(socket, &QTcpSocket::disconnected, ServerBin.get(),
                         [this, socket] { Guarded("disconnect", [&] { EndConnection(socket); }); });
        QObject::connect(socket, &QTcpSocket::errorOccurred, ServerBin.get(),
                         [this, socket](QAbstractSocket::SocketError error) {
                             Guarded("error", [&] { HandleClientError(socket, error); });
                         });
    }
    if (!fTransfers.empty() && !FIdleCheck->isActive())
        FIdleCheck->start();
}

void TZipListenerNP6::HandleAcceptError(QAbstractSocket::SocketError error) {
    Log("Error :" + std::to_string(static_cast<int>(error)));
    // The server stops accepting after such an error; a register must still reach us later.
    if (error != QAbstractSocket::TemporaryError) {
        QTimer::singleShot(std::chrono::seconds(1), ServerBin.get(),
                           [server = ServerBin.get()] { server->resumeAccepting(); });
    }
}

void TZipListenerNP6::HandleClientError(QTcpSocket* socket, QAbstractSocket::SocketError error) {
    // A normal close by the peer is the disconnect event that follows.
    if (error == QAbstractSocket::RemoteHostClosedError)
        return;
    Log("Error :" + std::to_string(static_cast<int>(error)));
    socket->close();
    // A socket that the error left unconnected raises no disconnect of its own.
    EndConnection(socket);
}

void TZipListenerNP6::EndConnection(QTcpSocket* socket) {
    // What the socket still buffered belongs to the transfer, whether the worker is behind or
    // not: it is one read buffer at most.
    while (socket->bytesAvailable() > 0 && fTransfers.contains(socket))
        ReadSocket(socket);
    auto entry = fTransfers.extract(socket);
    socket->deleteLater();
    if (!entry.empty())
        FinishTransfer(entry.mapped()->Transfer);
    if (fTransfers.empty())
        FIdleCheck->stop();
}

void TZipListenerNP6::HandleReadyRead(QTcpSocket* socket) {
    const auto found = fTransfers.find(socket);
    if (found == fTransfers.end()) {
        socket->readAll();
        return;
    }
    // A file's bytes stay in the socket, whose full buffer then holds the sender back, until
    // the worker has caught up; no new read event comes for them then. A header is still taken.
    if (found->second->Transfer.isFirstPackageReceived &&
        FWriter->QueuedBytes() >= FLimits.QueuedBytes) {
        found->second->Held = true;
        return;
    }
    ReadSocket(socket);
}

void TZipListenerNP6::ReadSocket(QTcpSocket* socket) {
    // One buffer for every read: the socket holds no more than it.
    const qint64 count = socket->read(FReadBuffer.data(), static_cast<qint64>(FReadBuffer.size()));
    const auto found = fTransfers.find(socket);
    if (found == fTransfers.end() || count <= 0)
        return;
    TConnection& connection = *found->second;
    connection.LastReceived = Clock().Monotonic();
    // The close runs the end of the connection, which ends the transfer.
    if (!Receive(connection.Transfer,
                 std::string_view(FReadBuffer.data(), static_cast<std::size_t>(count))))
        socket->close();
}

void TZipListenerNP6::CloseIdleConnections() {
    const auto now = Clock().Monotonic();
    std::vector<QTcpSocket*> idle;
    for (const auto& [socket, connection] : fTransfers) {
        if (!connection->Held && now - connection->LastReceived >= IdleTimeout)
            idle.push_back(socket);
    }
    for (QTcpSocket* socket : idle) {
        const auto found = fTransfers.find(socket);
        if (found == fTransfers.end())
            continue;
        Log("Connection closed: nothing received for " + std::to_string(IdleTimeout.count()) +
            " s from " + found->second->Address);
        // Ends as a connection that the peer cut: stored only with exactly the announced bytes.
        socket->close();
    }
}

// ---- the worker's news

void TZipListenerNP6::PostWorkerNews() {
    if (FNewsPosted.exchange(true))
        return;
    QMetaObject::invokeMethod(
        ServerBin.get(), [this] { Guarded("store", [&] { TakeWorkerNews(); }); },
        Qt::QueuedConnection);
}

void TZipListenerNP6::TakeWorkerNews() {
    FNewsPosted = false;
    for (const TReceivedFileWriter::TResult& result : FWriter->TakeResults())
        TakeResult(result);
    if (FWriter->QueuedBytes() < FLimits.QueuedBytes)
        ResumeHeldSockets();
}

void TZipListenerNP6::TakeResult(const TReceivedFileWriter::TResult& result) {
    const auto found = FFilesInProgress.find(result.Transfer);
    if (found == FFilesInProgress.end())
        return;
    const TFileInProgress file = found->second;
    FFilesInProgress.erase(found);
    FBytesInProgress -= file.Size;
    using enum TReceivedFileWriter::TOutcome;
    if (result.Outcome == Stored)
        Log("File received :" + file.FileName);
    else if (result.Outcome == NotStored)
        Log("File not stored: " + file.FileName + ": " + result.Error);
    if (result.Outcome != NotStored && result.Outcome != AlreadyThere)
        return;
    // The connection, when it is still open, has nothing more to give.
    for (const auto& [socket, connection] : fTransfers) {
        if (connection->Transfer.File == result.Transfer) {
            connection->Transfer.File = 0;
            Abandon(connection->Transfer);
            socket->close();
            return;
        }
    }
}

void TZipListenerNP6::ResumeHeldSockets() {
    std::vector<QTcpSocket*> held;
    for (const auto& [socket, connection] : fTransfers) {
        if (connection->Held)
            held.push_back(socket);
    }
    for (QTcpSocket* socket : held) {
        const auto found = fTransfers.find(socket);
        if (found == fTransfers.end() || FWriter->QueuedBytes() >= FLimits.QueuedBytes)
            continue;
        found->second->Held = false;
        // Its silence counts from now on.
        found->second->LastReceived = Clock().Monotonic();
        ReadSocket(socket);
    }
}

// ---- the transfer

bool TZipListenerNP6::Receive(TBinTransfer& transfer, std::string_view bytes) {
    if (transfer.Abandoned || bytes.empty())
        return !transfer.Abandoned;
    if (transfer.isFirstPackageReceived) {
        AppendFileBytes(transfer, bytes);
    } else {
        const std::size_t missing = HeaderSize - transfer.fBinBuffer.size();
        transfer.fBinBuffer.append(bytes.substr(0, missing));
        if (transfer.fBinBuffer.size() == HeaderSize)
            ProcessHeader(transfer, bytes.substr(std::min(missing, bytes.size())));
    }
    return !transfer.Abandoned;
}

void TZipListenerNP6::ProcessHeader(TBinTransfer& transfer, std::string_view rest) {
    Log("Start process header ");
    const std::optional<THeaderFields> fields = SplitHeader(transfer.fBinBuffer);
    if (!fields) {
        Log("Transfer refused: header");
        Abandon(transfer);
        return;
    }
    const std::string announcedName = AnsiToUtf8(fields->Name);
    transfer.Name = LastNameComponent(announcedName);
    if (!IsStorableName(transfer.Name)) {
        Log("Transfer refused: file name " + PrintableName(announcedName));
        Abandon(transfer);
        return;
    }
    const std::int32_t size = StrToIntDef(fields->SizeText, 0);
    if (!AcceptsSize(size)) {
        Abandon(transfer);
        return;
    }
    transfer.fAlias = AnsiToUtf8(fields->Alias);
    transfer.fLength = size;
    transfer.fFileName = "temp\\" + transfer.Name;
    Log("Header processed: " + transfer.fFileName + " size:" + std::to_string(size));

    transfer.File = FWriter->Create(transfer.Name, size);
    FFilesInProgress.emplace(transfer.File, TFileInProgress{transfer.fFileName, size});
    FBytesInProgress += size;
    transfer.isFirstPackageReceived = true;
    AppendFileBytes(transfer, rest);
}

bool TZipListenerNP6::AcceptsSize(std::int32_t size) {
    bool accepted =
        size >= 0 && size <= MaxFileSize && FBytesInProgress + size <= FLimits.BytesInProgress;
    if (accepted) {
        try {
            const std::uint64_t free = FLimits.FreeSpace(ProgramFolder() + "temp");
            accepted = static_cast<std::uint64_t>(size) <= SpaceAboveReserve(free);
        } catch (const std::exception&) {
            // Unknown free space takes nothing: the disk may be full.
            accepted = false;
        }
    }
    if (!accepted)
        Log("Transfer refused: size " + std::to_string(size));
    return accepted;
}

void TZipListenerNP6::AppendFileBytes(TBinTransfer& transfer, std::string_view bytes) {
    const std::int64_t room = std::max<std::int64_t>(transfer.fLength - transfer.Received, 0);
    transfer.Received += static_cast<std::int64_t>(bytes.size());
    const std::string_view written =
        bytes.substr(0, static_cast<std::size_t>(std::min<std::int64_t>(room, bytes.size())));
    if (transfer.File != 0)
        FWriter->Write(transfer.File, written);
}

void TZipListenerNP6::FinishTransfer(TBinTransfer& transfer) {
    if (transfer.Abandoned || !transfer.isFirstPackageReceived)
        return;
    if (transfer.Received != transfer.fLength) {
        Log("Transfer incomplete, nothing stored: " + transfer.fFileName + " (" +
            std::to_string(transfer.Received) + " of " + std::to_string(transfer.fLength) +
            " bytes)");
        Abandon(transfer);
        return;
    }
    FWriter->Store(std::exchange(transfer.File, 0));
}

void TZipListenerNP6::Abandon(TBinTransfer& transfer) {
    transfer.Abandoned = true;
    if (transfer.File != 0)
        FWriter->Drop(std::exchange(transfer.File, 0));
}

template <typename Action>
void TZipListenerNP6::Guarded(const char* context, Action action) {
    try {
        action();
    } catch (const std::exception& e) {
        Log(std::string("Exception on ") + context + ": " + e.what());
    } catch (...) {
        Log(std::string("Exception on ") + context);
    }
}

#include "zip_listener_np6.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "code_page.h"
#include "file_utils.h"
#include "log_file.h"
#include "paths.h"
#include "str_to_int.h"
#include "text_utils.h"

namespace {

constexpr std::string_view Category = "binserver_";
constexpr std::string_view IncompleteDataPrefix = "incomplete_data";

void Log(const std::string& text) {
    V_LogFile(Category, text);
}

// The program folder's "temp", found without regard to case, with a trailing "/".
std::string TempFolder() {
    return ResolvePath(ProgramFolder(), "temp") + "/";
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

bool IsStorableName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && !HoldsControlCharacter(name);
}

bool IsFileOfSize(const std::string& path, std::int64_t size) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) &&
           static_cast<std::int64_t>(std::filesystem::file_size(path, error)) == size && !error;
}

}  // namespace

// The temporary file of one transfer, a fresh "incomplete_data…" in "temp". Removed when it
// goes away unless it was stored under its target name.
class TIncompleteFile {
  public:
    // Throws std::system_error when the file cannot be created.
    explicit TIncompleteFile(const std::string& folder) {
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100; ++attempt) {
            FName = folder + std::string(IncompleteDataPrefix) + "." + std::to_string(::getpid()) +
                    "." + std::to_string(counter++);
            FFd = ::open(FName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (FFd >= 0 || errno != EEXIST)
                break;
        }
        if (FFd < 0)
            throw std::system_error(errno, std::generic_category());
        struct stat info {};
        if (::fstat(FFd, &info) == 0)
            FIdentity = {info.st_dev, info.st_ino};
    }
    ~TIncompleteFile() {
        if (FFd >= 0)
            ::close(FFd);
        if (!FStored && HasItsName())
            ::unlink(FName.c_str());
    }
    TIncompleteFile(const TIncompleteFile&) = delete;
    TIncompleteFile& operator=(const TIncompleteFile&) = delete;

    // Throws std::system_error.
    void Write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t written = ::write(FFd, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                throw std::system_error(written < 0 ? errno : EIO, std::generic_category());
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    // Flushes the file to disk and renames it to the target, replacing a file there. The error
    // code of a failure; the file is then still removed when this object goes.
    std::error_code StoreAs(const std::string& target) {
        if (!HasItsName())
            return std::make_error_code(std::errc::no_such_file_or_directory);
        if (::fdatasync(FFd) != 0)
            return {errno, std::generic_category()};
        const int closed = ::close(FFd);
        FFd = -1;
        if (closed != 0)
            return {errno, std::generic_category()};
        if (::rename(FName.c_str(), target.c_str()) != 0)
            return {errno, std::generic_category()};
        FStored = true;
        return {};
    }

  private:
    // The name still leads to this file: neither removed nor replaced meanwhile (another
    // transfer may have announced the same name and been stored under it).
    bool HasItsName() const {
        struct stat info {};
        return ::stat(FName.c_str(), &info) == 0 &&
               std::pair(info.st_dev, info.st_ino) == FIdentity;
    }

    std::string FName;
    int FFd = -1;
    std::pair<dev_t, ino_t> FIdentity{};
    bool FStored = false;
};

TZipListenerNP6::TBinTransfer::TBinTransfer() = default;
TZipListenerNP6::TBinTransfer::~TBinTransfer() = default;

TZipListenerNP6::TZipListenerNP6() : ServerBin(std::make_unique<QTcpServer>()) {
    PrepareTempFolder();
    DeleteFilesByMask(TempFolder() + std::string(IncompleteDataPrefix) + "*");
    QObject::connect(ServerBin.get(), &QTcpServer::newConnection, ServerBin.get(),
                     [this] { Guarded("accept", [&] { HandleNewConnections(); }); });
    QObject::connect(ServerBin.get(), &QTcpServer::acceptError, ServerBin.get(),
                     [this](QAbstractSocket::SocketError error) { HandleAcceptError(error); });
}

TZipListenerNP6::~TZipListenerNP6() {
    CloseListener();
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

void TZipListenerNP6::CloseConnections() {
    for (const auto& [socket, transfer] : fTransfers) {
        QObject::disconnect(socket, nullptr, ServerBin.get(), nullptr);
        socket->abort();
        socket->deleteLater();
    }
    // Each transfer's temporary file goes with it.
    fTransfers.clear();
}

// ---- socket events

void TZipListenerNP6::HandleNewConnections() {
    while (QTcpSocket* socket = ServerBin->nextPendingConnection()) {
        fTransfers.emplace(socket, std::make_unique<TBinTransfer>());
        QObject::connect(socket, &QTcpSocket::readyRead, ServerBin.get(),
                         [this, socket] { Guarded("read", [&] { HandleRead(socket); }); });
        QObject::connect(socket, &QTcpSocket::disconnected, ServerBin.get(),
                         [this, socket] { Guarded("disconnect", [&] { EndConnection(socket); }); });
        QObject::connect(socket, &QTcpSocket::errorOccurred, ServerBin.get(),
                         [this, socket](QAbstractSocket::SocketError error) {
                             Guarded("error", [&] { HandleClientError(socket, error); });
                         });
    }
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
    if (socket->bytesAvailable() > 0)
        HandleRead(socket);
    auto entry = fTransfers.extract(socket);
    socket->deleteLater();
    if (!entry.empty())
        FinishTransfer(*entry.mapped());
}

void TZipListenerNP6::HandleRead(QTcpSocket* socket) {
    const QByteArray bytes = socket->readAll();
    const auto found = fTransfers.find(socket);
    if (found == fTransfers.end())
        return;
    // The close runs the end of the connection, which ends the transfer.
    if (!Receive(*found->second, std::string_view(bytes.constData(), bytes.size())))
        socket->close();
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
    if (size < 0 || size > MaxFileSize) {
        Log("Transfer refused: size " + std::to_string(size));
        Abandon(transfer);
        return;
    }
    transfer.fAlias = AnsiToUtf8(fields->Alias);
    transfer.fLength = size;
    transfer.fFileName = "temp\\" + transfer.Name;
    Log("Header processed: " + transfer.fFileName + " size:" + std::to_string(size));

    if (IsFileOfSize(ResolvePath(ProgramFolder(), "temp/" + transfer.Name), size)) {
        Abandon(transfer);
        return;
    }
    try {
        PrepareTempFolder();
        transfer.outFile = std::make_unique<TIncompleteFile>(TempFolder());
    } catch (const std::system_error& e) {
        Log("File not stored: " + transfer.fFileName + ": " + e.code().message());
        Abandon(transfer);
        return;
    }
    transfer.isFirstPackageReceived = true;
    AppendFileBytes(transfer, rest);
}

void TZipListenerNP6::AppendFileBytes(TBinTransfer& transfer, std::string_view bytes) {
    const std::int64_t room = std::max<std::int64_t>(transfer.fLength - transfer.Received, 0);
    transfer.Received += static_cast<std::int64_t>(bytes.size());
    const std::string_view written =
        bytes.substr(0, static_cast<std::size_t>(std::min<std::int64_t>(room, bytes.size())));
    if (written.empty())
        return;
    try {
        transfer.outFile->Write(written);
    } catch (const std::system_error& e) {
        Log("File not stored: " + transfer.fFileName + ": " + e.code().message());
        Abandon(transfer);
    }
}

void TZipListenerNP6::FinishTransfer(TBinTransfer& transfer) {
    if (transfer.Abandoned || !transfer.isFirstPackageReceived)
        return;
    if (transfer.Received != transfer.fLength) {
        Log("Transfer incomplete, nothing stored: " + transfer.fFileName + " (" +
            std::to_string(transfer.Received) + " of " + std::to_string(transfer.fLength) +
            " bytes)");
        return;
    }
    const std::string target = ProgramFolder() + "temp/" + transfer.Name;
    PrepareFile(target);
    const std::error_code error = transfer.outFile->StoreAs(ResolvePath(target));
    if (error) {
        Log("File not stored: " + transfer.fFileName + ": " + error.message());
        return;
    }
    Log("File received :" + transfer.fFileName);
}

void TZipListenerNP6::Abandon(TBinTransfer& transfer) {
    transfer.Abandoned = true;
    transfer.outFile.reset();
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

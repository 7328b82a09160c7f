#include "simple_ipc.h"

#include <QSocketNotifier>
#include <QTimer>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "byte_order.h"
#include "clock.h"
#include "code_page.h"
#include "file_descriptor.h"
#include "log_file.h"
#include "runtime_folder.h"

namespace {

constexpr std::uint32_t BinaryData = 0;
constexpr std::uint32_t TextData = 1;
constexpr std::size_t DwDataSize = 4;
// Datagrams read per turn of the event loop; the notifier calls again for the rest, so a
// sender that never stops cannot hold the thread.
constexpr int MaxDatagramsPerTurn = 64;
// Drop lines are never closer than this: a flood of malformed datagrams is summed, so that it
// cannot fill "Errors_" and push real errors out of the capped file.
constexpr std::chrono::seconds DropLineInterval{1};

std::atomic<unsigned> InstanceCount{0};

[[noreturn]] void ThrowCreateFailed() {
    throw std::runtime_error("DataCopyIPC object create failed");
}

// The name becomes one folder below the runtime folder, never a path of its own.
bool IsFolderName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The folder of the name below the runtime folder, both made private when missing; a link, a
// file or a folder that is not the user's own alone is not used: empty.
std::string UsableChannelFolder(const std::string& name) {
    if (!IsFolderName(name))
        return {};
    const std::string folder = SingleInstanceLockFolder() + name;
    try {
        ForceOwnFolder(SingleInstanceLockFolder());
        ForceOwnFolder(folder);
    } catch (const std::system_error&) {
        return {};
    }
    return folder + "/";
}

bool ToSocketAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The socket files of the folder other than own, by full path.
std::vector<std::string> PeerSocketFiles(const std::string& folder, const std::string& own) {
    std::vector<std::string> files;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return files;
    while (const dirent* entry = readdir(dir)) {
        const std::string path = folder + entry->d_name;
        if (path == own)
            continue;
        struct stat status {};
        if (lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode))
            files.push_back(path);
    }
    closedir(dir);
    return files;
}

// One datagram to the socket file, without waiting. A socket of its own for each receiver: a
// datagram waiting in a receiver's queue is charged to the socket that sent it, so one shared
// sending socket would let a receiver that never reads block the messages to all others.
void SendDatagram(const std::string& path, std::string_view datagram) {
    sockaddr_un address;
    if (!ToSocketAddress(path, address))
        return;
    const TFileDescriptor socketFd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (socketFd.Get() < 0)
        return;
    ssize_t sent;
    do {
        sent = sendto(socketFd.Get(), datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                      reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (sent < 0 && errno == EINTR);
    // Nobody listens there: a file left by an instance that ended without removing it.
    if (sent < 0 && errno == ECONNREFUSED)
        unlink(path.c_str());
}

}  // namespace

TssSimpleIPC::TssSimpleIPC() : TssSimpleIPC(static_cast<QObject*>(nullptr)) {}

TssSimpleIPC::TssSimpleIPC(QObject* AOwner)
    : QObject(AOwner), m_Name(DefaultIPCName), FNumber(++InstanceCount) {
    Initialize();
}

TssSimpleIPC::TssSimpleIPC(const std::string& aIpcName)
    : m_Name(aIpcName), FNumber(++InstanceCount) {
    Initialize();
}

void TssSimpleIPC::Initialize() {
    m_WndObj.pObject = this;
    FDropLineTimer = std::make_unique<QTimer>();
    FDropLineTimer->setSingleShot(true);
    // A coarse timer may fire a little early, and the lines must stay a second apart.
    FDropLineTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(FDropLineTimer.get(), &QTimer::timeout, this, [this] { WritePendingDrops(); });
    OpenSocket();
}

TssSimpleIPC::~TssSimpleIPC() {
    CloseSocket();
    WritePendingDrops();
}

void TssSimpleIPC::SetIPCName(const std::string& Value) {
    if (Value == m_Name)
        return;
    m_Name = Value;
    CloseSocket();
    OpenSocket();
}

void TssSimpleIPC::SetOnTextMsgRecieved(TssIPCTextMsgRecieved Value) {
    m_OnTextMsgRecieved = std::move(Value);
}

void TssSimpleIPC::SetOnBinMsgRecieved(TssIPCBinMsgRecieved Value) {
    m_OnBinMsgRecieved = std::move(Value);
}

void TssSimpleIPC::OpenSocket() {
    const std::string folder = UsableChannelFolder(m_Name);
    if (folder.empty())
        ThrowCreateFailed();
    const std::string path = folder + std::to_string(getpid()) + "-" + std::to_string(FNumber);
    sockaddr_un address;
    if (!ToSocketAddress(path, address))
        ThrowCreateFailed();
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        ThrowCreateFailed();
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        ThrowCreateFailed();
    }
    m_WndObj.WndHandle = fd;
    FSocketPath = path;
    FNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(FNotifier.get(), &QSocketNotifier::activated, this, [this] { ReadWaiting(); });
}

void TssSimpleIPC::CloseSocket() {
    if (m_WndObj.WndHandle < 0)
        return;
    FNotifier.reset();
    close(m_WndObj.WndHandle);
    m_WndObj.WndHandle = -1;
    unlink(FSocketPath.c_str());
    FSocketPath.clear();
}

void TssSimpleIPC::SendBinMessage(const void* pBuffer, std::size_t nBufSize) {
    Send(BinaryData, std::string_view(static_cast<const char*>(pBuffer), nBufSize));
}

void TssSimpleIPC::SendTextMessage(const std::string& StrSend) {
    std::string text = ConvertFromUtf8(StrSend, "UTF-16LE");
    text.append(2, '\0');
    Send(TextData, text);
}

void TssSimpleIPC::Send(std::uint32_t dwData, std::string_view data) {
    const std::size_t size = DwDataSize + data.size();
    if (size > MaxIPCDatagramSize) {
        V_LogFile("Errors_", "IPC message too long: " + std::to_string(size));
        return;
    }
    if (m_WndObj.WndHandle < 0)
        return;
    std::string datagram;
    datagram.reserve(size);
    AppendUInt32LE(datagram, dwData);
    datagram.append(data);
    const std::string folder = FSocketPath.substr(0, FSocketPath.rfind('/') + 1);
    for (const std::string& peer : PeerSocketFiles(folder, FSocketPath))
        SendDatagram(peer, datagram);
}

void TssSimpleIPC::ReadWaiting() {
    std::vector<char> buffer(MaxIPCDatagramSize);
    for (int count = 0; count < MaxDatagramsPerTurn; ++count) {
        iovec part{buffer.data(), buffer.size()};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        const ssize_t received = recvmsg(m_WndObj.WndHandle, &message, MSG_DONTWAIT);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if ((message.msg_flags & MSG_TRUNC) != 0) {
            LogDropped("longer than " + std::to_string(MaxIPCDatagramSize) + " bytes");
            continue;
        }
        Deliver(std::string_view(buffer.data(), static_cast<std::size_t>(received)));
    }
}

void TssSimpleIPC::Deliver(std::string_view datagram) {
    if (datagram.size() < DwDataSize) {
        LogDropped("shorter than 4 bytes (" + std::to_string(datagram.size()) + ")");
        return;
    }
    const std::uint32_t dwData = ReadUInt32LE(datagram, 0);
    const std::string_view data = datagram.substr(DwDataSize);
    if (dwData == BinaryData) {
        if (m_OnBinMsgRecieved)
            m_OnBinMsgRecieved(this, data.data(), data.size());
        return;
    }
    if (data.size() % 2 != 0) {
        LogDropped("text of odd length (" + std::to_string(data.size()) + " bytes)");
        return;
    }
    if (!m_OnTextMsgRecieved)
        return;
    std::size_t end = 0;
    while (end < data.size() && (data[end] != '\0' || data[end + 1] != '\0'))
        end += 2;
    m_OnTextMsgRecieved(this, ConvertToUtf8(data.substr(0, end), "UTF-16LE"));
}

void TssSimpleIPC::LogDropped(std::string_view reason) {
    const auto now = Clock().Monotonic();
    if (FLastDropLine && now - *FLastDropLine < DropLineInterval) {
        ++FDropsPending;
        FLastDropReason = reason;
        if (!FDropLineTimer->isActive()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*FLastDropLine +
                                                                           DropLineInterval - now);
            FDropLineTimer->start(std::max(left, std::chrono::milliseconds(1)));
        }
        return;
    }
    if (FDropsPending == 0) {
        V_LogFile("Errors_", "IPC datagram dropped: " + std::string(reason));
        FLastDropLine = now;
        return;
    }
    ++FDropsPending;
    FLastDropReason = reason;
    WritePendingDrops();
}

void TssSimpleIPC::WritePendingDrops() {
    FDropLineTimer->stop();
    if (FDropsPending == 0)
        return;
    V_LogFile("Errors_", "IPC datagram dropped " + std::to_string(FDropsPending) +
                             " times since the last line, the last: " + FLastDropReason);
    FDropsPending = 0;
    FLastDropLine = Clock().Monotonic();
}

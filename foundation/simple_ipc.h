#pragma once

// A small message channel between processes of one user on one computer: every instance of a
// name can send binary or text messages to all other instances of that name, and reports the
// messages it receives through two events.
//
// The instances of a name meet in the folder <runtime>/<name>/ (<runtime> as the single-
// instance lock's, SingleInstanceLockFolder()), private to the user. Each instance binds one
// datagram socket there; one message is one datagram: dwData as a 4-byte little-endian number,
// then the data. Binary messages have dwData 0, texts dwData 1 and their UTF-16LE code units
// with a terminating zero. Sending never waits: a receiver whose queue is full misses the
// message.
//
// Threads: an instance is used on the thread that made it, whose event loop delivers its
// events. An event must neither free nor rename the instance that raised it.

#include <QObject>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QSocketNotifier;
class QTimer;
class TssSimpleIPC;

// Sender: the receiving instance; Text: the text up to its terminating zero, in UTF-8.
using TssIPCTextMsgRecieved = std::function<void(void* Sender, const std::string& Text)>;
// Sender: the receiving instance; pData and cbData: the message's bytes, valid during the call.
using TssIPCBinMsgRecieved =
    std::function<void(void* Sender, const void* pData, std::size_t cbData)>;

struct TssWndObjRec {
    // The instance's socket; -1 while it has none.
    int WndHandle = -1;
    TssSimpleIPC* pObject = nullptr;
};

inline constexpr const char* DefaultIPCName = "ssSimpleIPC_IPCName";
// The largest datagram, its 4-byte dwData included.
inline constexpr std::size_t MaxIPCDatagramSize = 64 * 1024;

class TssSimpleIPC : public QObject {
  public:
    // The name DefaultIPCName; with an owner, the owner frees the instance. Each throws
    // std::runtime_error "DataCopyIPC object create failed" when its folder or its socket
    // cannot be made.
    TssSimpleIPC();
    explicit TssSimpleIPC(QObject* AOwner);
    explicit TssSimpleIPC(const std::string& aIpcName);
    // Closes the socket and removes its file.
    ~TssSimpleIPC() override;
    TssSimpleIPC(const TssSimpleIPC&) = delete;
    TssSimpleIPC& operator=(const TssSimpleIPC&) = delete;

    const std::string& IPCName() const { return m_Name; }
    // A new name is stored and the socket moves to its folder. When that folder or the socket
    // cannot be made it throws as the constructors do, and the instance stays without a socket:
    // it sends and receives nothing.
    void SetIPCName(const std::string& Value);

    // To every other instance of the name. A datagram above MaxIPCDatagramSize is not sent and
    // logs "IPC message too long: " + its size under "Errors_".
    void SendBinMessage(const void* pBuffer, std::size_t nBufSize);
    void SendTextMessage(const std::string& StrSend);

    // Each raised only while assigned.
    const TssIPCTextMsgRecieved& OnTextMsgRecieved() const { return m_OnTextMsgRecieved; }
    void SetOnTextMsgRecieved(TssIPCTextMsgRecieved Value);
    const TssIPCBinMsgRecieved& OnBinMsgRecieved() const { return m_OnBinMsgRecieved; }
    void SetOnBinMsgRecieved(TssIPCBinMsgRecieved Value);

    const TssWndObjRec& WndObj() const { return m_WndObj; }
    // The instance's socket file; empty while it has none.
    const std::string& SocketPath() const { return FSocketPath; }

  private:
    void OpenSocket();
    void CloseSocket();
    void Send(std::uint32_t dwData, std::string_view data);
    void ReadWaiting();
    void Deliver(std::string_view datagram);
    void Initialize();
    // The first malformed datagram after a quiet second is logged at once; later ones are
    // counted and summed in one line when their second is over (or at the destruction).
    void LogDropped(std::string_view reason);
    void WritePendingDrops();

    std::string m_Name;
    TssIPCTextMsgRecieved m_OnTextMsgRecieved;
    TssIPCBinMsgRecieved m_OnBinMsgRecieved;
    TssWndObjRec m_WndObj;
    // This instance's number among the process's instances, from 1: part of its file name.
    const unsigned FNumber;
    std::string FSocketPath;
    std::unique_ptr<QSocketNotifier> FNotifier;
    std::optional<std::chrono::steady_clock::time_point> FLastDropLine;
    std::uint64_t FDropsPending = 0;
    std::string FLastDropReason;
    std::unique_ptr<QTimer> FDropLineTimer;
};

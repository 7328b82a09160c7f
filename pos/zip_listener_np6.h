#pragma once

#include <QAbstractSocket>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "free_space.h"
#include "received_file_writer.h"

class QTcpServer;
class QTcpSocket;
class QTimer;

// The server through which a NewPOS 6 register pushes a file (an archive of item images) to the
// display. On each connection the register sends a header of HeaderSize bytes of 8-bit text,
// "alias|name|size" followed by a blank, then the file's bytes up to the end of the connection.
// The file goes to a temporary file of that connection in the program folder's "temp" and takes
// its name there only when the connection ends with exactly the announced bytes; a file of that
// name and size that is already there is not taken again (the connection is closed at once).
// The receiver never sends anything. It runs on the GUI thread, where every socket event
// arrives: there it reads the sockets, takes the headers and checks names and sizes; a worker
// of its own creates, writes, flushes, renames and removes the files, and its results come
// back to the GUI thread. Its log lines go to "binserver_".
class TZipListenerNP6 {
  public:
    static constexpr std::size_t HeaderSize = 500;
    // A larger announced size is refused, so that a peer cannot fill the disk.
    static constexpr std::int64_t MaxFileSize = 256 * 1024 * 1024;
    // The sizes announced by the transfers in progress (from the accepted header until the
    // file is stored or dropped) stay within this; a header that would pass it is refused.
    static constexpr std::int64_t MaxBytesInProgress = 512 * 1024 * 1024;
    // Bytes read and handed to the worker but not written yet. Once they reach it the receiver
    // stops reading files' bytes until the worker has caught up, so that a slow disk slows the
    // senders down instead of filling memory.
    static constexpr std::size_t MaxQueuedBytes = 16 * 1024 * 1024;
    // What each connection's socket buffers before the system's own buffers hold the sender.
    static constexpr std::size_t ReadBufferSize = 256 * 1024;
    // Connections served at once; one more is closed at once.
    static constexpr std::size_t MaxConnections = 64;
    // A connection that sends nothing this long while the receiver waits for its bytes is
    // closed, on the program clock.
    static constexpr std::chrono::seconds IdleTimeout{60};

    // What tests may set in place of the constants and the system's free-space query.
    struct TLimits {
        std::int64_t BytesInProgress;
        std::size_t QueuedBytes;
        TFreeSpaceQuery FreeSpace;
        // Runs on the worker before each of its steps: a test may hold the worker there.
        std::function<void()> WorkerGate;
    };
    static TLimits DefaultLimits();

    // Prepares the program folder's "temp" (any letter case) and removes the temporary files
    // that a run ended during a transfer left there. Closed until OpenZipChannel.
    TZipListenerNP6();
    explicit TZipListenerNP6(TLimits limits);
    // Closes the server as CloseListener does, then waits for the worker to carry out what it
    // was given: the transfers whose connection had ended are stored, with their lines.
    ~TZipListenerNP6();
    TZipListenerNP6(const TZipListenerNP6&) = delete;
    TZipListenerNP6& operator=(const TZipListenerNP6&) = delete;

    // Listens on the port (0: one the system picks); an open server and its connections are
    // closed first. True when it listens; a failure is logged.
    bool OpenZipChannel(std::int32_t port);
    // Closes the server and the connections: their transfers store nothing. Transfers whose
    // connection had ended are still stored.
    void CloseListener();

    bool IsListening() const;
    // The port the server listens on; 0 while closed.
    std::uint16_t ListeningPort() const;

    // The state of one connection's transfer.
    struct TBinTransfer {
        // The header bytes collected so far.
        std::string fBinBuffer;
        // The target as the log lines write it: "temp\" + name.
        std::string fFileName;
        // The last component of the announced name.
        std::string Name;
        std::string fAlias;
        std::int32_t fLength = 0;
        // The worker's transfer that takes the file's bytes; 0 before the header.
        std::uint64_t File = 0;
        // File bytes that arrived, those beyond fLength included.
        std::int64_t Received = 0;
        // The header has been accepted and File takes the file's bytes.
        bool isFirstPackageReceived = false;
        // Refused, already there or failed: the connection stores nothing.
        bool Abandoned = false;
    };

    // One read of a connection: the header's bytes until it is whole, then the file's. False
    // once the transfer is abandoned: its connection is then closed and later bytes change
    // nothing. The socket events call it; it needs no socket.
    bool Receive(TBinTransfer& transfer, std::string_view bytes);
    // The end of a connection: its file takes its name when exactly the announced bytes came,
    // else its temporary file goes. Every transfer that Receive took ends here.
    void FinishTransfer(TBinTransfer& transfer);

    // The sizes announced by the transfers in progress.
    std::int64_t BytesInProgress() const { return FBytesInProgress; }
    // Bytes handed to the worker and not written yet.
    std::size_t QueuedBytes() const;
    // A wait for tests that run no event loop: until the worker has carried out what it was
    // given and its results have run here. False when limit passed first.
    bool WaitForWorker(std::chrono::milliseconds limit);

  private:
    struct TConnection;
    struct TFileInProgress {
        std::string FileName;
        std::int64_t Size = 0;
    };

    void HandleNewConnections();
    void HandleAcceptError(QAbstractSocket::SocketError error);
    void HandleReadyRead(QTcpSocket* socket);
    void HandleClientError(QTcpSocket* socket, QAbstractSocket::SocketError error);
    // Hands what the socket buffered to its transfer; closes the connection once abandoned.
    void ReadSocket(QTcpSocket* socket);
    // The end of a connection, whoever closed it: stores its file or removes its temporary one.
    // Runs once per connection; later calls do nothing.
    void EndConnection(QTcpSocket* socket);
    void CloseIdleConnections();

    // Takes the header once all its bytes are there; the bytes after it are the file's.
    void ProcessHeader(TBinTransfer& transfer, std::string_view rest);
    // Whether a file of this size may be taken now; logs the refusal.
    bool AcceptsSize(std::int32_t size);
    void AppendFileBytes(TBinTransfer& transfer, std::string_view bytes);
    // Ends the transfer without storing anything; its connection is to be closed.
    void Abandon(TBinTransfer& transfer);
    void CloseConnections();

    // Runs on the worker: asks the GUI thread to take the worker's news.
    void PostWorkerNews();
    // The worker's results and its room for more bytes, on the GUI thread.
    void TakeWorkerNews();
    void TakeResult(const TReceivedFileWriter::TResult& result);
    // Reads what the held sockets buffered while the worker was behind.
    void ResumeHeldSockets();

    template <typename Action>
    void Guarded(const char* context, Action action);

    const TLimits FLimits;
    std::unique_ptr<QTcpServer> ServerBin;
    QTimer* FIdleCheck = nullptr;
    std::map<QTcpSocket*, std::unique_ptr<TConnection>> fTransfers;
    std::map<std::uint64_t, TFileInProgress> FFilesInProgress;
    std::int64_t FBytesInProgress = 0;
    std::atomic<bool> FNewsPosted{false};
    std::vector<char> FReadBuffer;
    // Last, so that the worker is joined before the members its news use go away.
    std::unique_ptr<TReceivedFileWriter> FWriter;
};

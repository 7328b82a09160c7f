#pragma once

#include <QAbstractSocket>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

class QTcpServer;
class QTcpSocket;
class TIncompleteFile;

// The server through which a NewPOS 6 register pushes a file (an archive of item images) to the
// display. On each connection the register sends a header of HeaderSize bytes of 8-bit text,
// "alias|name|size" followed by a blank, then the file's bytes up to the end of the connection.
// The file goes to a temporary file of that connection in the program folder's "temp" and takes
// its name there only when the connection ends with exactly the announced bytes; a file of that
// name and size that is already there is not taken again (the connection is closed at once).
// The receiver never sends anything. It runs on the GUI thread, where every socket event
// arrives; its log lines go to "binserver_".
class TZipListenerNP6 {
  public:
    static constexpr std::size_t HeaderSize = 500;
    // A larger announced size is refused, so that a peer cannot fill the disk.
    static constexpr std::int64_t MaxFileSize = 256 * 1024 * 1024;

    // Prepares the program folder's "temp" (any letter case) and removes the temporary files
    // that a run ended during a transfer left there. Closed until OpenZipChannel.
    TZipListenerNP6();
    // Closes the server and its connections as CloseListener does.
    ~TZipListenerNP6();
    TZipListenerNP6(const TZipListenerNP6&) = delete;
    TZipListenerNP6& operator=(const TZipListenerNP6&) = delete;

    // Listens on the port (0: one the system picks); an open server and its connections are
    // closed first. True when it listens; a failure is logged.
    bool OpenZipChannel(std::int32_t port);
    // Closes the server and the connections; their transfers store nothing.
    void CloseListener();

    bool IsListening() const;
    // The port the server listens on; 0 while closed.
    std::uint16_t ListeningPort() const;

    // The state of one connection's transfer.
    struct TBinTransfer {
        TBinTransfer();
        ~TBinTransfer();
        // The header bytes collected so far.
        std::string fBinBuffer;
        // The target as the log lines write it: "temp\" + name.
        std::string fFileName;
        // The last component of the announced name.
        std::string Name;
        std::string fAlias;
        std::int32_t fLength = 0;
        std::unique_ptr<TIncompleteFile> outFile;
        // File bytes that arrived, those beyond fLength included.
        std::int64_t Received = 0;
        // The header has been accepted and outFile takes the file's bytes.
        bool isFirstPackageReceived = false;
        // Refused, already there or failed: the connection stores nothing.
        bool Abandoned = false;
    };

    // One read of a connection: the header's bytes until it is whole, then the file's. False
    // once the transfer is abandoned: its connection is then closed and later bytes change
    // nothing. The socket events call it; it needs no socket.
    bool Receive(TBinTransfer& transfer, std::string_view bytes);
    // The end of a connection: its file takes its name when exactly the announced bytes came,
    // else its temporary file goes.
    void FinishTransfer(TBinTransfer& transfer);

  private:

    void HandleNewConnections();
    void HandleAcceptError(QAbstractSocket::SocketError error);
    void HandleRead(QTcpSocket* socket);
    void HandleClientError(QTcpSocket* socket, QAbstractSocket::SocketError error);
    // The end of a connection, whoever closed it: stores its file or removes its temporary one.
    // Runs once per connection; later calls do nothing.
    void EndConnection(QTcpSocket* socket);

    // Takes the header once all its bytes are there; the bytes after it are the file's.
    void ProcessHeader(TBinTransfer& transfer, std::string_view rest);
    void AppendFileBytes(TBinTransfer& transfer, std::string_view bytes);
    // Ends the transfer without storing anything; its connection is to be closed.
    void Abandon(TBinTransfer& transfer);
    void CloseConnections();

    template <typename Action>
    void Guarded(const char* context, Action action);

    std::unique_ptr<QTcpServer> ServerBin;
    std::map<QTcpSocket*, std::unique_ptr<TBinTransfer>> fTransfers;
};

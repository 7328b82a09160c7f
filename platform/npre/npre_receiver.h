#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "file_descriptor.h"
#include "npre_handler_registry.h"
#include "npre_memory.h"

struct TNpreWireMessage;

// The datagrams read from one socket before the receive thread turns to the next ready one, so
// that a host flooding one group or port does not keep the registers of the others waiting.
inline constexpr int NpreMaxDatagramsPerTurn = 64;

// The layer's sockets and its one receive thread. Each socket is bound to a multicast group and
// port and joined to the group; the thread hands every request whose command has a handler to
// that handler and sends the handler's response back to the request's source.
class TNpreReceiver {
  public:
    TNpreReceiver(TNpreHandlerRegistry& handlers, TNpreMemory& memory);
    ~TNpreReceiver();
    TNpreReceiver(const TNpreReceiver&) = delete;
    TNpreReceiver& operator=(const TNpreReceiver&) = delete;

    // 0 when a socket for the group and port is open (an open one is reused), else the errno
    // value; EINVAL, before any socket is made, for a group that is not an IPv4 multicast
    // address or a port outside 1-65535.
    std::int32_t Open(const char16_t* group, std::int32_t port);
    // Stops the thread and closes every socket. EDEADLK when called from the thread itself.
    std::int32_t Close();

  private:
    struct TSocket {
        TSocket(in_addr group, std::uint16_t port, int fd) : Group(group), Port(port), Fd(fd) {}
        const in_addr Group;
        const std::uint16_t Port;
        const TFileDescriptor Fd;
    };

    std::int32_t StartThread();
    void Run(std::stop_token stop);
    // Up to NpreMaxDatagramsPerTurn datagrams; the wait is level-triggered, so the rest come
    // at the next turn.
    void ReceiveSome(int fd);
    void Deliver(int fd, const sockaddr_in& source, const TNpreWireMessage& request);

    TNpreHandlerRegistry& FHandlers;
    TNpreMemory& FMemory;
    std::mutex FLock;
    std::vector<std::unique_ptr<TSocket>> FSockets;
    std::unique_ptr<TFileDescriptor> FEpoll;
    std::unique_ptr<TFileDescriptor> FWake;
    std::jthread FThread;
};

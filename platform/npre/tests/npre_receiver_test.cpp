// The layer's receive thread over multicast, through the layer's own entry points. Runs only in
// a private network namespace (scripts/private_network), never on a real interface.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "file_descriptor.h"
#include "npre_abi.h"
#include "npre_receiver.h"
#include "npre_wire.h"
#include "private_network.h"

namespace {

using namespace std::chrono;

constexpr std::uint16_t Command = 0x4711;
constexpr milliseconds Patience{10000};

// What the handler saw, in order; its first call waits until the test releases it.
struct THandlerLog {
    std::mutex Lock;
    std::condition_variable Changed;
    std::vector<std::string> Payloads;
    bool Released = false;
};

THandlerLog HandlerLog;

NpreMsgRecord* RecordingHandler(NpreMsgRecord* message, void*) {
    std::unique_lock lock(HandlerLog.Lock);
    HandlerLog.Payloads.emplace_back(message->Msg_pPayload, message->Msg_PayloadLength);
    HandlerLog.Changed.notify_all();
    if (HandlerLog.Payloads.size() == 1)
        HandlerLog.Changed.wait_for(lock, Patience, [] { return HandlerLog.Released; });
    return nullptr;
}

sockaddr_in GroupAddress(const char* group, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, group, &address.sin_addr);
    return address;
}

void SendRequest(int fd, const sockaddr_in& to, const std::string& payload) {
    TNpreWireMessage request;
    request.Resource = NpreResourceField(u"POS1");
    request.Command = Command;
    request.Payload = payload;
    const std::string datagram = EncodeNpreDatagram(request);
    ASSERT_EQ(sendto(fd, datagram.data(), datagram.size(), 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(datagram.size()));
}

// A member socket of the test's own on the group and port, beside the layer's.
std::unique_ptr<TFileDescriptor> GroupMember(const sockaddr_in& group) {
    auto member =
        std::make_unique<TFileDescriptor>(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const TFileDescriptor& fd = *member;
    const int on = 1;
    ip_mreqn membership{};
    membership.imr_multiaddr = group.sin_addr;
    EXPECT_EQ(setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on), 0);
    EXPECT_EQ(bind(fd.Get(), reinterpret_cast<const sockaddr*>(&group), sizeof group), 0);
    EXPECT_EQ(setsockopt(fd.Get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership),
              0);
    return member;
}

bool Readable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, static_cast<int>(Patience.count())) == 1;
}

TEST(NpreReceiverTest, AFloodedSocketLeavesTheOthersTheirTurn) {
    if (!pelk_test::InPrivateNetwork())
        GTEST_SKIP() << "not in a private network";
    const sockaddr_in groupA = GroupAddress("231.0.0.233", 47001);
    const sockaddr_in groupB = GroupAddress("231.0.0.234", 47002);
    ASSERT_EQ(npreMsg_Open(0, u"231.0.0.233", 47001, 0), 0);
    ASSERT_EQ(npreMsg_Open(0, u"231.0.0.234", 47002, 0), 0);
    ASSERT_EQ(npreMsg_AddMsgHandler(Command, RecordingHandler), 0);
    const std::unique_ptr<TFileDescriptor> memberB = GroupMember(groupB);
    const TFileDescriptor sender(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));

    // The receive thread is held in its first call while the rest queue up.
    SendRequest(sender.Get(), groupA, "A0");
    {
        std::unique_lock lock(HandlerLog.Lock);
        ASSERT_TRUE(HandlerLog.Changed.wait_for(lock, Patience,
                                                [] { return !HandlerLog.Payloads.empty(); }));
    }
    constexpr int FloodSize = 200;
    for (int i = 1; i < FloodSize; ++i)
        SendRequest(sender.Get(), groupA, "A" + std::to_string(i));
    SendRequest(sender.Get(), groupB, "B");
    ASSERT_TRUE(Readable(memberB->Get()));

    const auto handled = [](const std::string& payload) {
        std::unique_lock lock(HandlerLog.Lock);
        return HandlerLog.Changed.wait_for(lock, Patience, [&] {
            return std::find(HandlerLog.Payloads.begin(), HandlerLog.Payloads.end(), payload) !=
                   HandlerLog.Payloads.end();
        });
    };
    {
        std::lock_guard lock(HandlerLog.Lock);
        HandlerLog.Released = true;
        HandlerLog.Changed.notify_all();
    }
    ASSERT_TRUE(handled("B"));
    // Queued behind every request of the flood that the layer's socket kept.
    SendRequest(sender.Get(), groupA, "A end");
    ASSERT_TRUE(handled("A end"));
    EXPECT_EQ(npreMsg_Close(), 0);
    std::vector<std::string> calls = HandlerLog.Payloads;
    calls.pop_back();

    const auto b = std::find(calls.begin(), calls.end(), "B");
    ASSERT_NE(b, calls.end());
    const auto handledBeforeB = b - calls.begin();
    EXPECT_LE(handledBeforeB, 2 * NpreMaxDatagramsPerTurn);
    // Without B, as many of A's as its socket kept: more than two turns' worth.
    EXPECT_GT(static_cast<long>(calls.size()) - 1, 2 * NpreMaxDatagramsPerTurn);
}

}  // namespace

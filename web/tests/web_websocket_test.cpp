#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "loopback_peer.h"
#include "process_state.h"
#include "web_client.h"
#include "web_connection.h"
#include "web_server_fixture.h"

namespace {

using namespace std::chrono_literals;
using pelk_test::TWebSocketClient;
using TStatus = TWebSocketClient::TStatus;

class WebSocketTest : public pelk_test::WebServerTest {};

TEST_F(WebSocketTest, EveryClientGetsTheBroadcastsInOrderOnAnyPath) {
    Activate();
    TWebSocketClient first(Port(), "/");
    TWebSocketClient second(Port(), "/any/path?x=1");
    for (const char* message : {"one", "two", "three"})
        FServer->Broadcast(message);
    for (TWebSocketClient* client : {&first, &second}) {
        for (const char* message : {"one", "two", "three"}) {
            const TWebSocketClient::TFrame frame = client->Read();
            ASSERT_EQ(frame.Status, TStatus::Text);
            EXPECT_EQ(frame.Text, message);
        }
    }
    // Requests still work beside the sessions.
    WriteProgramFile("index.html", "page");
    EXPECT_EQ(Get("/").Body, "page");
}

TEST_F(WebSocketTest, AClientThatNeverReadsDelaysNobodyAndIsClosedOnceItsQueueIsFull) {
    Activate();
    constexpr int MessageCount = 300;
    const std::string filler(128 * 1024, 'x');
    TWebSocketClient stalled(Port(), "/", 4096);
    TWebSocketClient reader(Port(), "/");

    std::atomic<int> received{0};
    std::atomic<bool> inOrder{true};
    auto reading = std::async(std::launch::async, [&] {
        for (int index = 0; index < MessageCount; ++index) {
            const TWebSocketClient::TFrame frame = reader.Read();
            if (frame.Status != TStatus::Text)
                return;
            if (frame.Text != std::to_string(index) + filler)
                inOrder = false;
            ++received;
        }
    });

    std::chrono::steady_clock::duration slowestBroadcast{};
    for (int index = 0; index < MessageCount; ++index) {
        const auto start = std::chrono::steady_clock::now();
        FServer->Broadcast(std::to_string(index) + filler);
        slowestBroadcast = std::max(slowestBroadcast, std::chrono::steady_clock::now() - start);
        // The reading client gets each message while the other one holds its own.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (received <= index && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_GT(received, index);
    }
    reading.get();
    EXPECT_TRUE(inOrder);
    EXPECT_LT(slowestBroadcast, 500ms);

    // The stalled client finds what reached it, then the end.
    int stalledReceived = 0;
    for (;;) {
        const TWebSocketClient::TFrame frame = stalled.Read();
        if (frame.Status != TStatus::Text) {
            EXPECT_EQ(frame.Status, TStatus::Closed);
            break;
        }
        EXPECT_EQ(frame.Text, std::to_string(stalledReceived) + filler);
        ++stalledReceived;
    }
    EXPECT_LT(stalledReceived, MessageCount - static_cast<int>(TWebConnection::MaxQueuedMessages));

    const std::vector<std::string> lines = LogTexts("ZuvWebServer_");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Websocket client closed: send queue full"),
              1);
}

TEST_F(WebSocketTest, AllSettingsGoOutAsTheDispatchArray) {
    FServer->RegisterRoute(
        "/getAllSettings",
        [](void*, const std::vector<std::string>& params) {
            return params.empty() ? R"({"video":[],"master":true})" : "parameters";
        },
        false);
    Activate();
    TWebSocketClient client(Port());
    FServer->BroadcastAllSettings();
    FServer->BroadcastNotifyEvent(nullptr);
    const std::string expected =
        R"([{"response":"{\"video\":[],\"master\":true}","action":"Result","route":"/getAllSettings"}])";
    EXPECT_EQ(client.Read().Text, expected);
    EXPECT_EQ(client.Read().Text, expected);
}

TEST_F(WebSocketTest, AnInactiveServerBroadcastsNothingAndClosesItsClients) {
    FServer->SetVerbose(3);
    FServer->Broadcast("before");
    Activate(3);
    const std::uint16_t port = Port();
    TWebSocketClient client(port);
    FServer->SetActive(false);
    EXPECT_FALSE(FServer->Active());
    FServer->Broadcast("after");
    EXPECT_EQ(client.Read().Status, TStatus::Closed);
    EXPECT_THROW(TWebSocketClient{port}, std::runtime_error);

    const std::vector<std::string> lines = LogTexts("ZuvWebServer_");
    for (const std::string& line : lines)
        EXPECT_FALSE(line.starts_with("Message broadcasted")) << line;
}

// Waits until the condition holds, at most the limit.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// How 64 websocket clients, 16 from each of four addresses, leave.
enum class TLeaving { CloseFrame, NoCloseFrame };

class WebSocketLeavingTest : public WebSocketTest, public testing::WithParamInterface<TLeaving> {};

TEST_P(WebSocketLeavingTest, ClientsThatLeaveFreeTheirThreadsDescriptorsAndSlots) {
    WriteProgramFile("index.html", "page");
    Activate();
    constexpr std::size_t ClientCount = TWebUiHttpServer::MaxConnections;
    boost::asio::io_context context;
    // A timer makes the clients' context take its own descriptors before they are counted.
    const boost::asio::steady_timer descriptorsTaken(context);
    const std::size_t threadsBefore = pelk_test::ProcessThreadCount();
    const std::size_t descriptorsBefore = pelk_test::OpenDescriptorCount();
    {
        std::vector<std::unique_ptr<pelk_test::TLoopbackPeer>> clients;
        for (std::size_t index = 0; index < ClientCount; ++index) {
            clients.push_back(std::make_unique<pelk_test::TLoopbackPeer>(
                context, pelk_test::PeerAddress(index), Port()));
            clients.back()->Upgrade();
        }
        for (std::size_t index = 0; index < ClientCount; ++index) {
            if (GetParam() == TLeaving::CloseFrame)
                clients[index]->CloseWithFrame();
            else
                clients[index]->Drop(index % 2 == 1);
        }
    }
    // Without the fix, the keep-alive timer of each session held them for minutes.
    EXPECT_TRUE(WaitFor(
        [&] {
            return pelk_test::ProcessThreadCount() <= threadsBefore &&
                   pelk_test::OpenDescriptorCount() <= descriptorsBefore;
        },
        20s))
        << pelk_test::ProcessThreadCount() << " threads, " << pelk_test::OpenDescriptorCount()
        << " descriptors";
    EXPECT_EQ(Get("/index.html").Status, 200);
    // Every slot is free again, for every address.
    std::vector<std::unique_ptr<pelk_test::TLoopbackPeer>> again;
    for (std::size_t index = 0; index < ClientCount; ++index) {
        again.push_back(std::make_unique<pelk_test::TLoopbackPeer>(
            context, pelk_test::PeerAddress(index), Port()));
        EXPECT_NO_THROW(again.back()->Upgrade()) << index;
    }
}

INSTANTIATE_TEST_SUITE_P(Leaving, WebSocketLeavingTest,
                         testing::Values(TLeaving::CloseFrame, TLeaving::NoCloseFrame),
                         [](const testing::TestParamInfo<TLeaving>& info) {
                             return info.param == TLeaving::CloseFrame ? "CloseFrame"
                                                                       : "NoCloseFrame";
                         });

}  // namespace

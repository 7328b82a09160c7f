#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "gui_thread.h"
#include "web_client.h"
#include "web_server_fixture.h"

namespace {

using namespace std::chrono_literals;
using pelk_test::HttpRequest;
namespace net = boost::asio;
using net::ip::tcp;

class WebThreadsTest : public pelk_test::WebServerTest {};

TEST_F(WebThreadsTest, StoppingDoesNotWaitForAHandlerThatWaitsForTheGuiThread) {
    TPumpedGuiDispatcher dispatcher;
    const TScopedGuiDispatcher scope(dispatcher);
    FServer->RegisterRoute(
        "/gui",
        [](void*, const std::vector<std::string>&) {
            return RunOnGuiThread([] {}, 10s) ? std::string("ran") : std::string("not run");
        },
        false);
    Activate();
    auto request = std::async(std::launch::async,
                              [port = Port()] { return HttpRequest(port, "GET", "/gui").Body; });
    ASSERT_TRUE(dispatcher.WaitForTasks(1, 5s));

    const auto start = std::chrono::steady_clock::now();
    FServer->SetActive(false);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_FALSE(FServer->Active());

    // The handler ends when the GUI thread takes its call; its connection is closed unanswered.
    EXPECT_EQ(dispatcher.Pump(), 1u);
    EXPECT_THROW(request.get(), std::runtime_error);
}

TEST_F(WebThreadsTest, OneConnectionMoreThanTheLimitIsClosedAtOnce) {
    WriteProgramFile("index.html", "page");
    Activate();
    net::io_context context;
    std::vector<std::unique_ptr<tcp::socket>> open;
    for (int index = 0; index < 64; ++index) {
        open.push_back(std::make_unique<tcp::socket>(context));
        open.back()->connect({net::ip::address_v4::loopback(), Port()});
    }
    // The kernel queues connections in order: the 65th is accepted after the 64 others.
    const std::optional<std::string> refused = pelk_test::RawExchange(Port(), "");
    ASSERT_TRUE(refused.has_value()) << "closed";
    EXPECT_EQ(*refused, "");

    // Once one goes, another is taken again.
    open.front()->close();
    bool served = false;
    for (int attempt = 0; attempt < 50 && !served; ++attempt) {
        try {
            served = HttpRequest(Port(), "GET", "/", {}, {}, 1s).Body == "page";
        } catch (const std::runtime_error&) {
            std::this_thread::sleep_for(20ms);
        }
    }
    EXPECT_TRUE(served);
}

TEST_F(WebThreadsTest, ATakenPortThrowsAndLeavesTheServerInactive) {
    Activate();
    TWebUiHttpServer second(FServer->BoundPort());
    EXPECT_THROW(second.SetActive(true), std::system_error);
    EXPECT_FALSE(second.Active());
    // A restart of the first binds its port again at once.
    const int port = FServer->BoundPort();
    FServer->SetActive(false);
    FServer->SetPort(port);
    FServer->SetActive(true);
    EXPECT_EQ(FServer->BoundPort(), port);
}

}  // namespace

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <sys/resource.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "gui_thread.h"
#include "loopback_peer.h"
#include "web_client.h"
#include "web_server_fixture.h"

namespace {

using namespace std::chrono_literals;
using pelk_test::HttpRequest;
using pelk_test::PeerAddress;
using pelk_test::TLoopbackPeer;
namespace net = boost::asio;
using net::ip::tcp;

class WebThreadsTest : public pelk_test::WebServerTest {};

// Every descriptor number below a lowered RLIMIT_NOFILE is taken but `free` of them, until the
// object goes. For a child process: the whole process runs short.
class TDescriptorShortage {
  public:
    explicit TDescriptorShortage(int free) {
        ::getrlimit(RLIMIT_NOFILE, &FSaved);
        rlimit lowered = FSaved;
        lowered.rlim_cur = static_cast<rlim_t>(HighestOpenDescriptor()) + 1 + RoomToFill;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                break;
            FTaken.push_back(fd);
        }
        for (int index = 0; index < free && !FTaken.empty(); ++index) {
            ::close(FTaken.back());
            FTaken.pop_back();
        }
    }
    ~TDescriptorShortage() {
        for (const int fd : FTaken)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &FSaved);
    }
    TDescriptorShortage(const TDescriptorShortage&) = delete;
    TDescriptorShortage& operator=(const TDescriptorShortage&) = delete;

  private:
    static constexpr int RoomToFill = 64;

    static int HighestOpenDescriptor() {
        int highest = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
            highest = std::max(highest, std::stoi(entry.path().filename().string()));
        return highest;
    }

    rlimit FSaved{};
    std::vector<int> FTaken;
};

std::chrono::nanoseconds ProcessCpuTime() {
    timespec time{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

// Ends the child process of a death test: the failures on standard error, exit code 0 when
// there are none.
[[noreturn]] void ExitWith(const std::string& failures) {
    std::fputs(failures.c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(failures.empty() ? 0 : 1);
}

class WebAcceptErrorsTest : public pelk_test::WebServerTest {
  protected:
    // In the child process: a connection is accepted with one of two free descriptors, after
    // which the next accept cannot be armed (its context needs three) while the log writer
    // still finds one. Returns the failures found.
    std::string AcceptThroughLackOfDescriptors() {
        WriteProgramFile("index.html", "page");
        Activate();
        std::string failures;
        net::io_context context;
        tcp::socket waiting(context);
        waiting.open(tcp::v4());
        {
            const TDescriptorShortage shortage(2);
            boost::system::error_code error;
            // Completed by the kernel's backlog, whatever the server does.
            waiting.connect({net::ip::address_v4::loopback(), Port()}, error);
            if (error)
                failures += "connect: " + error.message() + "\n";
            const auto cpuBefore = ProcessCpuTime();
            // The span of failures whose cost is measured.
            std::this_thread::sleep_for(2s);
            const auto cpu = ProcessCpuTime() - cpuBefore;
            if (cpu >= 300ms) {
                failures +=
                    "CPU time over 2 s of failures: " +
                    std::to_string(
                        std::chrono::duration_cast<std::chrono::milliseconds>(cpu).count()) +
                    " ms\n";
            }
        }
        try {
            if (Get("/index.html").Body != "page")
                failures += "a wrong answer once descriptors are free\n";
        } catch (const std::exception& e) {
            failures += std::string("no answer once descriptors are free: ") + e.what() + "\n";
        }
        FServer.reset();
        std::set<std::string> kinds;
        for (const std::string& line : LogTexts("Errors_")) {
            if (!line.starts_with("Web server accept failed: "))
                continue;
            if (!kinds.insert(line).second)
                failures += "logged twice: " + line + "\n";
        }
        if (kinds.empty())
            failures += "no accept failure logged\n";
        std::error_code ignored;
        std::filesystem::remove_all(FTemp.Path(), ignored);
        return failures;
    }
};

TEST_F(WebAcceptErrorsTest, LackingDescriptorsPauseTheAcceptingUntilTheyAreFreeAgain) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ExitWith(AcceptThroughLackOfDescriptors()), testing::ExitedWithCode(0), "");
}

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
    std::vector<std::unique_ptr<TLoopbackPeer>> open;
    for (std::size_t index = 0; index < TWebUiHttpServer::MaxConnections; ++index)
        open.push_back(std::make_unique<TLoopbackPeer>(context, PeerAddress(index), Port()));
    // The kernel queues connections in order: the 65th is accepted after the 64 others.
    const std::optional<std::string> refused = pelk_test::RawExchange(Port(), "");
    ASSERT_TRUE(refused.has_value()) << "closed";
    EXPECT_EQ(*refused, "");

    // Once one goes, another is taken again.
    open.front()->Drop(false);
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

TEST_F(WebThreadsTest, OnePeerAddressHoldsAtMostSixteenConnections) {
    WriteProgramFile("index.html", "page");
    Activate(3);
    net::io_context context;
    std::vector<std::unique_ptr<TLoopbackPeer>> open;
    for (std::size_t index = 0; index < TWebUiHttpServer::MaxConnectionsPerAddress; ++index)
        open.push_back(std::make_unique<TLoopbackPeer>(context, "127.0.0.2", Port()));
    TLoopbackPeer seventeenth(context, "127.0.0.2", Port());
    EXPECT_TRUE(seventeenth.ClosedByServer());
    // Other peers are served meanwhile.
    EXPECT_EQ(Get("/index.html").Body, "page");

    const std::vector<std::string> lines = LogTexts("ZuvWebServer_");
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "Connection closed: 16 connections are open from 127.0.0.2"),
              1);
}

TEST_F(WebThreadsTest, AConnectionWithoutItsFirstRequestHeaderInTimeIsClosed) {
    WriteProgramFile("index.html", "page");
    FServer->SetFirstRequestTimeout(1s);
    Activate();
    struct TCase {
        const char* Sent;
        const char* AnswerStart;
    };
    const std::vector<TCase> cases = {
        {"", ""},
        // A header begun and never ended.
        {"GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n", ""},
        {"GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 200 OK\r\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Sent);
        // Each is closed well before the limit of the exchange.
        const std::optional<std::string> answer = pelk_test::RawExchange(Port(), c.Sent);
        ASSERT_TRUE(answer.has_value());
        EXPECT_TRUE(answer->starts_with(c.AnswerStart)) << *answer;
        EXPECT_EQ(answer->empty(), std::string_view(c.AnswerStart).empty());
    }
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

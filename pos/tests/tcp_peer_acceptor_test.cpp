// The register servers' accepting: each connection keeps the address and port that the accept
// gave, even when its peer has reset before the display took it, and a failing accept pauses
// instead of spinning.

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "adapter_newpos6_fixture.h"
#include "event_pump.h"
#include "log_lines.h"
#include "micros_listener.h"
#include "newpos6_message.h"
#include "sim_connection.h"
#include "xml_tcp_listener.h"

namespace {

using namespace std::chrono;
using pelk_test::PumpUntil;

enum class TServerKind { Micros, Generic, Newpos6 };

// One register server of the display on an ephemeral port; what it delivers is kept as the
// sender's address.
class TRegisterServer {
  public:
    TRegisterServer(TServerKind kind, TDebugClass& debug) {
        const auto receive = [this](void*, const TXmlDocument&, const std::string& ip) {
            Senders.push_back(ip);
        };
        if (kind == TServerKind::Micros) {
            FMicros.emplace();
            FMicros->OnNewXML = receive;
            FMicros->OpenMicrosListener(0);
        } else {
            FXml.emplace(&debug);
            FXml->OnNewXML = receive;
            FXml->OpenListener(0, kind == TServerKind::Generic ? ltGenericXML : ltNewpos6);
        }
    }

    std::uint16_t Port() const {
        return FMicros ? FMicros->ListeningPort() : FXml->ListeningPort();
    }

    std::vector<std::string> Senders;

  private:
    std::optional<TMicrosListener> FMicros;
    std::optional<TXMLTCPListener> FXml;
};

struct TServerCase {
    const char* Name;
    TServerKind Kind;
    std::string Message;
    // The log category and the line of a connection from a peer port.
    std::string Category;
    std::string (*ConnectionLine)(std::uint16_t port);
};

const TServerCase ServerCases[] = {
    {"MICROS", TServerKind::Micros, "<Order Total=\"1\"/>\n", "MicrosListener",
     [](std::uint16_t port) { return "New connection: 127.0.0.1:" + std::to_string(port); }},
    {"generic", TServerKind::Generic, "<Order Total=\"1\"/>", "tcplistener",
     [](std::uint16_t port) {
         return "XMLTCPListener[0] Client connected. Remote host=127.0.0.1 port=" +
                std::to_string(port);
     }},
    {"NewPOS 6", TServerKind::Newpos6, FrameNewpos6("<Order Total=\"1\"/>"), "tcplistener",
     [](std::uint16_t port) {
         return "XMLTCPListener[0] Client connected. Remote host=127.0.0.1 port=" +
                std::to_string(port);
     }},
};

class TcpPeerAcceptorTest : public AdapterTestBase {
  protected:
    std::vector<std::string> LogLines(const std::string& category) {
        FWriter.reset();
        std::vector<std::string> lines =
            pelk_test::LogLineTexts(FRoot.Path() / "Debug" / (category + "260504.log"));
        FWriter.emplace();
        return lines;
    }
};

// The register connects, sends its message and resets, all before the event loop runs: the
// display takes the connection only after the reset.
TEST_F(TcpPeerAcceptorTest, AConnectionResetBeforeItIsTakenKeepsItsSender) {
    for (const TServerCase& c : ServerCases) {
        SCOPED_TRACE(c.Name);
        TRegisterServer server(c.Kind, FDebug);
        std::uint16_t peerPort = 0;
        {
            TSimConnection connection("127.0.0.1", server.Port());
            peerPort = connection.LocalPort();
            connection.Send(c.Message);
            connection.Reset();
        }
        ASSERT_TRUE(PumpUntil([&] { return !server.Senders.empty(); }));
        EXPECT_EQ(server.Senders, std::vector<std::string>{"127.0.0.1"});
        const std::vector<std::string> lines = LogLines(c.Category);
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.ConnectionLine(peerPort)), lines.end())
            << c.ConnectionLine(peerPort);
    }
}

double ProcessCpuSeconds() {
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

// Runs the event loop, waiting in it rather than polling, for the time given.
void RunEventLoopFor(milliseconds time) {
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

// Holds every free descriptor below a limit it sets, so that the next accept fails.
class TDescriptorsExhausted {
  public:
    TDescriptorsExhausted() {
        getrlimit(RLIMIT_NOFILE, &FSaved);
        rlimit lowered = FSaved;
        lowered.rlim_cur = static_cast<rlim_t>(LowestFreeDescriptor()) + 8;
        setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            FHeld.push_back(fd);
    }
    ~TDescriptorsExhausted() { Release(); }

    void Release() {
        for (const int fd : FHeld)
            ::close(fd);
        FHeld.clear();
        setrlimit(RLIMIT_NOFILE, &FSaved);
    }

  private:
    static int LowestFreeDescriptor() {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::close(fd);
        return fd;
    }

    rlimit FSaved{};
    std::vector<int> FHeld;
};

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

// In the child process of a death test: its descriptor limit is its own. The log writer stops
// first: its thread would close a file it had open while the descriptors are held, and an accept
// would take that number.
[[noreturn]] void FailingAcceptsPauseAndRecover(TServerKind kind, const std::string& message,
                                                TDebugClass& debug,
                                                std::optional<TLogWriter>& writer) {
    TRegisterServer server(kind, debug);
    TSimConnection connection("127.0.0.1", server.Port());
    connection.Send(message);
    writer.reset();
    TDescriptorsExhausted exhausted;
    const double before = ProcessCpuSeconds();
    RunEventLoopFor(2s);
    const double used = ProcessCpuSeconds() - before;
    if (used >= 0.3)
        Fail("2 s of failing accepts used " + std::to_string(used) + " s of CPU");
    if (!server.Senders.empty())
        Fail("a connection was taken without a descriptor");
    exhausted.Release();
    if (!PumpUntil([&] { return !server.Senders.empty(); }))
        Fail("the register was not taken once descriptors were free");
    if (server.Senders != std::vector<std::string>{"127.0.0.1"})
        Fail("the register was taken from \"" + server.Senders.front() + "\"");
    std::_Exit(0);
}

TEST_F(TcpPeerAcceptorTest, FailingAcceptsPauseInsteadOfSpinningAndTheServerRecovers) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const TServerCase& c : ServerCases) {
        if (c.Kind == TServerKind::Newpos6)
            continue;  // the generic framing's listener stands for it
        SCOPED_TRACE(c.Name);
        EXPECT_EXIT(FailingAcceptsPauseAndRecover(c.Kind, c.Message, FDebug, FWriter),
                    testing::ExitedWithCode(0), "");
    }
}

}  // namespace

#include "rtsp_input.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vlc/vlc.h>

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "loopback_port.h"
#include "media_player_log.h"
#include "rtsp_test_server.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// libvlc takes the input's functions as its media callbacks as they are.
static_assert(std::is_same_v<decltype(&TRtspInput::Open), libvlc_media_open_cb>);
static_assert(std::is_same_v<decltype(&TRtspInput::Read), libvlc_media_read_cb>);
static_assert(std::is_same_v<decltype(&TRtspInput::Close), libvlc_media_close_cb>);

constexpr auto StreamLimit = 5s;
constexpr const char* User = "crew";
constexpr const char* Password = "s3cretPW";
constexpr std::size_t TransportPacket = 188;

// Each configuration of the private RTSP server is started once per test program.
class TServers : public testing::Environment {
  public:
    static const pelk_test::TRtspTestServer& Get(const std::vector<std::string>& arguments) {
        std::unique_ptr<pelk_test::TRtspTestServer>& server = FServers[arguments];
        if (!server)
            server =
                std::make_unique<pelk_test::TRtspTestServer>(RTSP_TEST_SERVER_PROGRAM, arguments);
        return *server;
    }
    void TearDown() override { FServers.clear(); }

  private:
    static inline std::map<std::vector<std::string>, std::unique_ptr<pelk_test::TRtspTestServer>>
        FServers;
};
[[maybe_unused]] testing::Environment* const Servers =
    testing::AddGlobalTestEnvironment(new TServers);

const pelk_test::TRtspTestServer& H264Server() {
    return TServers::Get({"0", "smpte", "h264", User, Password});
}
const pelk_test::TRtspTestServer& MjpegServer() {
    return TServers::Get({"0", "smpte", "mjpeg"});
}

// What libvlc reads from an input between its open and close callbacks.
class TReader {
  public:
    explicit TReader(TRtspInput& input) : FInput(input) {
        void* data = nullptr;
        std::uint64_t size = 0;
        FOpened = TRtspInput::Open(&input, &data, &size);
        EXPECT_EQ(data, &input);
        EXPECT_EQ(size, UINT64_MAX);
    }
    ~TReader() {
        if (FOpened == 0)
            TRtspInput::Close(&FInput);
    }
    int Opened() const { return FOpened; }

    // Reads until count bytes came, the stream ended or the limit passed.
    std::string ReadAtLeast(std::size_t count) {
        std::string bytes;
        const auto deadline = Clock::now() + StreamLimit;
        while (bytes.size() < count && Clock::now() < deadline) {
            unsigned char chunk[16384];
            const ssize_t got = TRtspInput::Read(&FInput, chunk, sizeof chunk);
            if (got <= 0) {
                FEnd = got;
                break;
            }
            bytes.append(reinterpret_cast<const char*>(chunk), static_cast<std::size_t>(got));
        }
        return bytes;
    }
    // Reads until the end of the stream; the read's result at the end, or 1 when the limit
    // passed first.
    ssize_t ReadToEnd() {
        ReadAtLeast(SIZE_MAX);
        return FEnd;
    }

  private:
    TRtspInput& FInput;
    int FOpened = -1;
    ssize_t FEnd = 1;
};

class RtspInputTest : public testing::Test {
  protected:
    std::vector<std::string> Lines() { return FLog.Lines(); }
    bool AnyLogHolds(const std::string& text) { return FLog.AnyLogHolds(text); }

    TMediaPlayerLog FLog;
};

TEST_F(RtspInputTest, TakesOnlyRtspAddresses) {
    const struct {
        const char* url;
        bool taken;
    } cases[] = {
        {"rtsp://cam/s", true},      {"RTSP://cam/s", true},  {"rtsps://cam/s", true},
        {"RtspS://u:p@cam/s", true}, {"http://cam/s", false}, {"file:///tmp/a.ts", false},
        {"rtspx://cam/s", false},    {"udp://@:1234", false}, {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TRtspInput::TakesAddress(c.url), c.taken) << c.url;
}

// An H.264 camera behind a password: its address with the password plays, remuxed into
// MPEG-TS packets that follow each other without a gap.
TEST_F(RtspInputTest, H264StreamComesAsTransportStream) {
    TRtspInput input(H264Server().UrlWithCredentials(User, Password));
    TReader reader(input);
    ASSERT_EQ(reader.Opened(), 0);
    const std::string bytes = reader.ReadAtLeast(100 * TransportPacket);
    ASSERT_GE(bytes.size(), 100 * TransportPacket);
    for (std::size_t at = 0; at < bytes.size(); at += TransportPacket)
        ASSERT_EQ(static_cast<unsigned char>(bytes[at]), 0x47) << "at byte " << at;
    // The remuxing went without a complaint of libavformat.
    EXPECT_TRUE(Lines().empty()) << testing::PrintToString(Lines());
}

// A JPEG camera: MPEG-TS cannot carry it, Matroska can, written as a live stream.
TEST_F(RtspInputTest, MjpegStreamComesAsMatroska) {
    TRtspInput input(MjpegServer().Url());
    TReader reader(input);
    ASSERT_EQ(reader.Opened(), 0);
    const std::string bytes = reader.ReadAtLeast(64 * 1024);
    ASSERT_GE(bytes.size(), 64u * 1024);
    EXPECT_EQ(bytes.substr(0, 4), "\x1A\x45\xDF\xA3") << "EBML header";
    EXPECT_NE(bytes.substr(0, 64).find("matroska"), std::string::npos) << "document type";
    // A cluster of frames (ID 1F 43 B6 75) follows the header.
    EXPECT_NE(bytes.find("\x1F\x43\xB6\x75"), std::string::npos);
    EXPECT_TRUE(Lines().empty()) << testing::PrintToString(Lines());
}

// Inputs that end without a stream: each ends the stream at once with its line, the address
// masked.
TEST_F(RtspInputTest, FailuresEndTheStreamWithTheirLine) {
    const pelk_test::TRtspTestServer& server = H264Server();
    const std::string closed =
        "rtsp://127.0.0.1:" + std::to_string(pelk_test::UnusedPort()) + "/crew";
    const struct {
        std::string name;
        std::string url;
        TRtspInput::TStreamHook hook;
        std::string line;
    } cases[] = {
        {"closed port", closed, {}, "RTSP input: Connection refused " + closed},
        {"wrong password",
         server.UrlWithCredentials(User, "wrong"),
         {},
         "RTSP input: Server returned 401 Unauthorized (authorization failed) " +
             server.UrlWithCredentials(User, "***")},
        {"no password",
         server.Url(),
         {},
         "RTSP input: Server returned 401 Unauthorized (authorization failed) " + server.Url()},
        {"codec no container takes", server.UrlWithCredentials(User, Password),
         [](AVCodecParameters& parameters) { parameters.codec_id = AV_CODEC_ID_WRAPPED_AVFRAME; },
         "RTSP input: codec not supported: wrapped_avframe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TRtspInput input(c.url, c.hook);
        TReader reader(input);
        ASSERT_EQ(reader.Opened(), 0);
        const auto start = Clock::now();
        EXPECT_EQ(reader.ReadToEnd(), 0);
        EXPECT_LT(Clock::now() - start, 3s);
        const std::vector<std::string> lines = Lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end())
            << testing::PrintToString(lines);
    }
    EXPECT_FALSE(AnyLogHolds(Password));
    EXPECT_FALSE(AnyLogHolds("wrong"));
}

// A server that takes the connection and never answers: a stop ends the wait at once.
TEST_F(RtspInputTest, StopEndsAWaitOnASilentServer) {
    int port = 0;
    const int listener = pelk_test::BindLoopback(port);
    ASSERT_EQ(::listen(listener, 4), 0);
    TRtspInput input("rtsp://127.0.0.1:" + std::to_string(port) + "/crew");
    TReader reader(input);
    ASSERT_EQ(reader.Opened(), 0);
    ssize_t end = 1;
    Clock::time_point ended;
    std::jthread libvlc([&] {
        end = reader.ReadToEnd();
        ended = Clock::now();
    });
    std::this_thread::sleep_for(500ms);
    const auto stop = Clock::now();
    input.Stop();
    EXPECT_LT(Clock::now() - stop, 200ms);
    libvlc.join();
    EXPECT_EQ(end, 0);
    EXPECT_LT(ended - stop, 200ms);
    // A stop is no failure: no line.
    EXPECT_TRUE(Lines().empty()) << testing::PrintToString(Lines());
    ::close(listener);
}

// A stop while the stream flows ends libvlc's reads, and refuses libvlc's next open until the
// player allows it again; then the stream plays anew.
TEST_F(RtspInputTest, StopEndsTheStreamUntilOpenIsAllowed) {
    TRtspInput input(H264Server().UrlWithCredentials(User, Password));
    {
        TReader reader(input);
        ASSERT_EQ(reader.Opened(), 0);
        ASSERT_FALSE(reader.ReadAtLeast(TransportPacket).empty());
        const auto stop = Clock::now();
        input.Stop();
        EXPECT_EQ(reader.ReadToEnd(), 0);
        EXPECT_LT(Clock::now() - stop, 200ms);
    }
    EXPECT_EQ(TReader(input).Opened(), -1);
    input.AllowOpen();
    TReader again(input);
    ASSERT_EQ(again.Opened(), 0);
    EXPECT_FALSE(again.ReadAtLeast(TransportPacket).empty());
}

// libavformat's own messages go to the player's log, any address of an input masked and its
// password hidden wherever it appears; messages below warning level are left out.
TEST_F(RtspInputTest, LibraryMessagesAreMasked) {
    struct TCase {
        std::string Password;
        // How the library's line that quotes the password alone comes out.
        std::string PasswordAlone;
    };
    const TCase cases[] = {
        {"1", "user crew password 1 refused"},
        {Password, "user crew password *** refused"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Password);
        const std::size_t before = Lines().size();
        const std::string url = "rtsp://crew:" + c.Password + "@127.0.0.1/crew";
        TRtspInput input(url);
        av_log(nullptr, AV_LOG_ERROR, "cannot open %s\n", url.c_str());
        av_log(nullptr, AV_LOG_WARNING, "retry 1 of 3\n");
        av_log(nullptr, AV_LOG_WARNING, "connecting crew:%s@127.0.0.1:554\n", c.Password.c_str());
        av_log(nullptr, AV_LOG_WARNING, "user crew password %s refused\n", c.Password.c_str());
        av_log(nullptr, AV_LOG_INFO, "information %s\n", url.c_str());
        const std::vector<std::string> lines = Lines();
        EXPECT_EQ(
            std::vector<std::string>(lines.begin() + before, lines.end()),
            (std::vector<std::string>{"cannot open rtsp://crew:***@127.0.0.1/crew", "retry 1 of 3",
                                      "connecting crew:***@127.0.0.1:554", c.PasswordAlone}));
    }
    EXPECT_FALSE(AnyLogHolds(Password));
}

}  // namespace

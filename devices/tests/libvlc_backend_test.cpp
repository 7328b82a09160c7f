#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "libvlc_backend.h"
#include "media_player_log.h"
#include "pelk_types.h"
#include "rtsp_test_server.h"
#include "temp_folder.h"
#include "vlc_media_player.h"

// The crew player on the system's libvlc, offscreen (frames painted into the panel), against
// the private RTSP server on loopback.
namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;

constexpr const char* User = "crew";
constexpr const char* Password = "s3cretPW";
constexpr auto PictureLimit = 5s;

std::size_t ThreadCount() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                      std::filesystem::directory_iterator()));
}

// Runs the GUI thread's events until condition holds or limit passes.
template <typename Condition>
bool PumpUntil(Condition condition, std::chrono::milliseconds limit) {
    const steady_clock::time_point deadline = steady_clock::now() + limit;
    while (!condition() && steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

bool NearWhite(QRgb pixel) {
    return qRed(pixel) > 200 && qGreen(pixel) > 200 && qBlue(pixel) > 200;
}

bool NearBlack(QRgb pixel) {
    return qRed(pixel) < 50 && qGreen(pixel) < 50 && qBlue(pixel) < 50;
}

// The right-hand bar of the colour bars.
bool Blue(QRgb pixel) {
    return qBlue(pixel) > 150 && qRed(pixel) < 80 && qGreen(pixel) < 80;
}

// The left-hand bar: a light grey.
bool Grey(QRgb pixel) {
    return qRed(pixel) > 150 && qGreen(pixel) > 150 && qBlue(pixel) > 150 &&
           std::abs(qRed(pixel) - qBlue(pixel)) < 30;
}

// A clip of 64 by 48 pixels, 50 frames, left half black and right half white.
void WriteSplitClip(const std::filesystem::path& file) {
    constexpr int Width = 64;
    constexpr int Height = 48;
    std::ofstream out(file, std::ios::binary);
    out << "YUV4MPEG2 W" << Width << " H" << Height << " F25:1 Ip A1:1 C420jpeg\n";
    std::string luma;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            luma.push_back(static_cast<char>(x < Width / 2 ? 0 : 255));
    const std::string chroma(static_cast<std::size_t>(Width / 2 * Height / 2), char(128));
    for (int frame = 0; frame < 50; ++frame)
        out << "FRAME\n" << luma << chroma << chroma;
}

class LibVlcPlayerTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        FWhite = std::make_unique<pelk_test::TRtspTestServer>(
            RTSP_TEST_SERVER_PROGRAM,
            std::vector<std::string>{"0", "white", "h264", User, Password});
        FSmpte = std::make_unique<pelk_test::TRtspTestServer>(
            RTSP_TEST_SERVER_PROGRAM, std::vector<std::string>{"0", "smpte"});
    }
    static void TearDownTestSuite() {
        FWhite.reset();
        FSmpte.reset();
    }

    LibVlcPlayerTest() {
        FWindow.resize(400, 300);
        FWindow.show();
    }
    ~LibVlcPlayerTest() override { FPlayer.reset(); }

    // A player of the camera on the test's window, video allowed, started.
    TVLCMediaPlayer& Start(const std::string& url, int cropLeft = 0) {
        RCameraSettings camera;
        camera.name = "crew";
        camera.url = url;
        camera.left = 10;
        camera.top = 10;
        camera.width = 160;
        camera.height = 120;
        camera.cropLeft = cropLeft;
        FPlayer = std::make_unique<TVLCMediaPlayer>(mpt_Vlc, std::make_unique<TLibVlcBackend>());
        FPlayer->SetParent(&FWindow);
        FPlayer->SetVideoSettings(camera);
        FPlayer->SetAllowPlay(true);
        // libvlc starts up on the player's worker; a start before its hand-over is refused.
        EXPECT_TRUE(PumpUntil([&] { return FPlayer->PlayerStatus() == ps_Ok; }, 10s));
        FPlayer->Start();
        return *FPlayer;
    }

    // What the panel paints now.
    QImage Painted() { return FPlayer->ContainerPanel()->grab().toImage(); }

    // Whether the panel paints, within 5 s, a picture that passes check.
    bool ShowsWithin(const std::function<bool(const QImage&)>& check) {
        return PumpUntil([&] { return check(Painted()); }, PictureLimit);
    }

    static inline std::unique_ptr<pelk_test::TRtspTestServer> FWhite;
    static inline std::unique_ptr<pelk_test::TRtspTestServer> FSmpte;
    TMediaPlayerLog FLog;
    QWidget FWindow;
    std::unique_ptr<TVLCMediaPlayer> FPlayer;
};

// Each source plays into the panel: the picture, its crop (the arguments reached libvlc), the
// password in the address, and a local file through libvlc's own access.
TEST_F(LibVlcPlayerTest, PlaysIntoThePanel) {
    pelk_test::TTempFolder folder;
    const std::filesystem::path clip = folder.Path() / "split.y4m";
    WriteSplitClip(clip);
    struct TCase {
        const char* name;
        std::string url;
        int cropLeft;
        std::function<bool(const QImage&)> check;
    };
    const std::vector<TCase> cases = {
        {"white, with the password", FWhite->UrlWithCredentials(User, Password), 0,
         [](const QImage& image) { return NearWhite(image.pixel(80, 60)); }},
        {"colour bars", FSmpte->Url(), 0,
         [](const QImage& image) { return Grey(image.pixel(4, 30)); }},
        {"colour bars cropped to the right-hand bar", FSmpte->Url(), 280,
         [](const QImage& image) { return Blue(image.pixel(4, 30)); }},
        {"local file", "file://" + clip.string(), 0,
         [](const QImage& image) {
             return NearBlack(image.pixel(20, 60)) && NearWhite(image.pixel(140, 60));
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.url, c.cropLeft);
        EXPECT_TRUE(ShowsWithin(c.check));
        FPlayer.reset();
    }
    EXPECT_FALSE(FLog.AnyLogHolds(Password));
}

// A refused password gives no picture: the input's 401 line with the address masked, and the
// watchdog asks for a new player after its 10 s.
TEST_F(LibVlcPlayerTest, WrongPasswordEndsInTheWatchdog) {
    const std::string url = FWhite->UrlWithCredentials(User, "wrongPW");
    TVLCMediaPlayer& player = Start(url);
    EXPECT_TRUE(PumpUntil([&] { return player.PlayerStatus() == ps_MustRelease; }, 13s));
    EXPECT_NE(FLog.Text().find("RTSP input: Server returned 401 Unauthorized (authorization "
                               "failed) " +
                               MaskUrlCredentials(url)),
              std::string::npos)
        << FLog.Text();
    EXPECT_FALSE(FLog.AnyLogHolds("wrongPW"));
}

// A stop after play ends within 1 s, and the player leaves no thread behind.
TEST_F(LibVlcPlayerTest, StopsAndLeavesNoThread) {
    const std::size_t threadsBefore = ThreadCount();
    TVLCMediaPlayer& player = Start(FSmpte->Url());
    ASSERT_TRUE(ShowsWithin([](const QImage& image) { return Grey(image.pixel(4, 30)); }));

    ASSERT_TRUE(PumpUntil([&] { return player.PlayerStatus() == ps_Ok; }, 1s));

    const steady_clock::time_point stopAsked = steady_clock::now();
    player.Stop();
    EXPECT_EQ(player.PlayerStatus(), ps_OnStop);
    EXPECT_TRUE(PumpUntil([&] { return player.PlayerStatus() == ps_Ok; }, 1s));
    EXPECT_LT(steady_clock::now() - stopAsked, 1s);

    FPlayer.reset();
    EXPECT_TRUE(PumpUntil([&] { return ThreadCount() <= threadsBefore; }, 2s))
        << ThreadCount() << " threads, " << threadsBefore << " before";
}

}  // namespace

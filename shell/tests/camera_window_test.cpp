#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QWebEngineView>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "event_pump.h"
#include "libvlc_backend.h"
#include "media_player_log.h"
#include "pelk_types.h"
#include "rtsp_test_server.h"
#include "vlc_media_player.h"
#include "x11_desktop_picture.h"

// The crew camera drawn by libvlc into the panel's native X window, read back from the X
// desktop (a native window's picture is not in the widget's own grab), while a web view joins
// the camera's window.
namespace {

using namespace std::chrono_literals;

bool RunsOnX11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// The left-hand bar of the colour bars: a light grey.
bool Grey(QRgb pixel) {
    return qRed(pixel) > 150 && qGreen(pixel) > 150 && qBlue(pixel) > 150 &&
           std::abs(qRed(pixel) - qBlue(pixel)) < 30;
}

// The right-hand bar: blue.
bool Blue(QRgb pixel) {
    return qBlue(pixel) > 150 && qRed(pixel) < 80 && qGreen(pixel) < 80;
}

class CameraWindowTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!RunsOnX11())
            GTEST_SKIP() << "libvlc draws into a native window only on X11 (run under xvfb-run)";
        std::string failure;
        FDesktop = TX11DesktopPicture::Connect(failure);
        ASSERT_TRUE(FDesktop) << failure;
        FServer = std::make_unique<pelk_test::TRtspTestServer>(
            RTSP_TEST_SERVER_PROGRAM, std::vector<std::string>{"0", "smpte"});
        FWindow.setWindowFlag(Qt::FramelessWindowHint);
        FWindow.setGeometry(0, 0, 400, 300);
        FWindow.show();

        RCameraSettings camera;
        camera.name = "crew";
        camera.url = FServer->Url();
        camera.left = 10;
        camera.top = 10;
        camera.width = 160;
        camera.height = 120;
        FPlayer = std::make_unique<TVLCMediaPlayer>(mpt_Vlc, std::make_unique<TLibVlcBackend>());
        FPlayer->SetParent(&FWindow);
        FPlayer->SetVideoSettings(camera);
        FPlayer->SetAllowPlay(true);
        // libvlc starts up on the player's worker; a start before its hand-over is refused.
        ASSERT_TRUE(pelk_test::PumpUntil([&] { return FPlayer->PlayerStatus() == ps_Ok; }));
        FPlayer->Start();
    }

    void TearDown() override { FPlayer.reset(); }

    // Whether the desktop shows the colour bars in the panel within 10 s.
    bool ShowsColourBars() {
        return pelk_test::PumpUntil([&] {
            QWidget* panel = FPlayer->ContainerPanel();
            std::string failure;
            const QImage picture =
                FDesktop->Take(QRect(panel->mapToGlobal(QPoint(0, 0)), panel->size()), failure);
            return !picture.isNull() && Grey(picture.pixel(4, 60)) && Blue(picture.pixel(155, 60));
        });
    }

    TMediaPlayerLog FLog;
    std::unique_ptr<TX11DesktopPicture> FDesktop;
    std::unique_ptr<pelk_test::TRtspTestServer> FServer;
    QWidget FWindow;
    std::unique_ptr<TVLCMediaPlayer> FPlayer;
};

// The first web view makes Qt re-create the window and with it the panel's X window: the
// picture follows into the new one, by itself, and the player is left as it was.
TEST_F(CameraWindowTest, TheColourBarsStayWhenAWebViewJoinsTheWindow) {
    ASSERT_TRUE(ShowsColourBars());
    ASSERT_TRUE(pelk_test::PumpUntil([&] { return FPlayer->PlayerStatus() == ps_Ok; }));
    const WId firstWindow = FPlayer->ContainerPanel()->winId();

    auto* view = new QWebEngineView(&FWindow);
    view->setGeometry(200, 150, 150, 100);
    view->setHtml(QStringLiteral("<body style='background:#00ff00'></body>"));
    view->show();
    ASSERT_TRUE(pelk_test::PumpUntil([&] {
        return FPlayer->ContainerPanel()->internalWinId() != firstWindow;
    })) << "the web view did not re-create the panel's window: nothing is tested";

    EXPECT_TRUE(ShowsColourBars());
    EXPECT_EQ(FPlayer->PlayerStatus(), ps_Ok);
}

// A stopped player stays stopped in the new window, and plays there at its next start.
TEST_F(CameraWindowTest, AStoppedPlayerStaysStoppedInTheNewWindow) {
    ASSERT_TRUE(ShowsColourBars());
    ASSERT_TRUE(pelk_test::PumpUntil([&] { return FPlayer->PlayerStatus() == ps_Ok; }));
    FPlayer->Stop();
    ASSERT_TRUE(pelk_test::PumpUntil([&] { return FPlayer->PlayerStatus() == ps_Ok; }));
    const WId firstWindow = FPlayer->ContainerPanel()->winId();

    auto* view = new QWebEngineView(&FWindow);
    view->setGeometry(200, 150, 150, 100);
    view->show();
    ASSERT_TRUE(pelk_test::PumpUntil(
        [&] { return FPlayer->ContainerPanel()->internalWinId() != firstWindow; }));
    pelk_test::PumpUntil([] { return false; }, 1s);
    EXPECT_EQ(FLog.Text().find("VLC window changed, playing in the new one"), std::string::npos);
    EXPECT_FALSE(FPlayer->ContainerPanel()->isVisible());

    FPlayer->Start();
    EXPECT_TRUE(ShowsColourBars());
}

}  // namespace

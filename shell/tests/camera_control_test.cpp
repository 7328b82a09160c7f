#include "controller_fixture.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QWidget>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <iostream>
#include <thread>

#include "event_pump.h"
#include "scripted_status_server.h"
#include "scripted_vlc_backend.h"
#include "vlc_backend.h"
#include "vlc_media_player.h"
#include "web_client.h"
#include "web_server.h"

namespace controller_test {
namespace {

using namespace std::chrono_literals;
using pelk_test::TScriptedStatusServer;
using pelk_test::TScriptedVlc;
using pelk_test::TScriptedVlcBackend;
using pelk_test::TWebSocketClient;

// A main form made small: it shows what the controller last rendered, under its children.
class TCanvasWindow final : public QWidget {
  public:
    explicit TCanvasWindow(const TDisplayCanvas& canvas) : FCanvas(canvas) {
        setGeometry(0, 0, CanvasWidth, CanvasHeight);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawImage(0, 0, FCanvas.Image());
    }

  private:
    const TDisplayCanvas& FCanvas;
};

const QColor OfflineLeft(220, 20, 30);
const QColor OfflineRight(20, 40, 220);

// The controller on a window of the test, its crew player on the scripted libvlc.
class CameraControlTest : public ControllerTest {
  protected:
    CameraControlTest() {
        SetVlcBackendFactory([this] { return std::make_unique<TScriptedVlcBackend>(FVlc); });
        FPaneWindow = &FWindow;
        FWindow.show();
    }
    ~CameraControlTest() override {
        // The controller's controls are children of the window, which goes first otherwise.
        FContainer.reset();
        SetVlcBackendFactory({});
    }

    // A picture 200 x 80: its first 30 columns in one colour, the rest in another.
    std::string WriteOfflinePicture() {
        QImage picture(200, 80, QImage::Format_RGB32);
        picture.fill(OfflineRight);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < 30; ++x)
                picture.setPixelColor(x, y, OfflineLeft);
        const std::string path = FRoot / "graphics/offline.png";
        std::filesystem::create_directories(FRoot.Path() / "graphics");
        EXPECT_TRUE(picture.save(QString::fromStdString(path)));
        return path;
    }

    // The crew camera at (80, 40), 60 x 40, with the offline picture and the extra lines.
    void WriteCrewCamera(std::string_view extra = "") {
        WriteSettings(
            "[RTSP_crew]\nURL=rtsp://user:secret@crew.local/live\nleft=80\ntop=40\n"
            "width=60\nheight=40\nOfflineImage=" +
            WriteOfflinePicture() + "\n" + std::string(extra));
    }

    TVLCMediaPlayer& Player() { return *Container().VLCMediaPlayer(); }
    // The controller, once its crew player's libvlc has started up on the player's worker and
    // been handed over: starts before then are refused.
    TZQ_Container& CreateHandedOver() {
        TZQ_Container& container = Create();
        EXPECT_TRUE(pelk_test::PumpUntil([&] { return Player().PlayerStatus() == ps_Ok; }));
        return container;
    }
    bool OfflineShown() { return !Container().OfflineImage()->isHidden(); }
    bool PanelShown() { return !Player().ContainerPanel()->isHidden(); }

    void RenderIn(TPELK_State state) {
        Container().setState(state);
        Container().Render(FCanvas);
    }

    // Every log file of the test, whole.
    std::string AllLogs() {
        FWriter.reset();
        std::string all;
        for (const auto& entry : std::filesystem::directory_iterator(FRoot.Path() / "Debug"))
            all += pelk_test::ReadFile(entry.path());
        FWriter.emplace();
        return all;
    }

    std::shared_ptr<TScriptedVlc> FVlc = std::make_shared<TScriptedVlc>();
    TCanvasWindow FWindow{FCanvas};
};

TEST_F(CameraControlTest, OnlyTheCrewCameraGetsAPlayer) {
    const struct {
        const char* Name;
        const char* Ini;
        std::vector<std::string> Names;
        // The player's address; none for no player.
        const char* PlayerUrl;
        bool AxisLine;
        bool OnTop;
    } cases[] = {
        {"crew and door",
         "[RTSP_crew]\nURL=rtsp://user:secret@crew/live\n[RTSP_door]\nURL=rtsp://door/live\n",
         {"crew", "door"},
         "rtsp://user:secret@crew/live",
         false,
         false},
        {"a camera without a name matches, the last one wins",
         "[RTSP_crew]\nURL=rtsp://crew/live\n[RTSP_]\nURL=rtsp://any/live\n"
         "[RTSP_door]\nURL=rtsp://door/live\n",
         {"crew", "", "door"},
         "rtsp://any/live",
         false,
         false},
        {"a camera without an address is dropped",
         "[RTSP_crew]\nStatusURL=http://crew/status\n[RTSP_door]\nURL=rtsp://door/live\n",
         {"door"},
         nullptr,
         false,
         false},
        {"a section in lower case",
         "[rtsp_crew]\nURL=rtsp://crew/live\n",
         {"crew"},
         "rtsp://crew/live",
         false,
         false},
        {"a section without the underscore",
         "[RTSPcrew]\nURL=rtsp://crew/live\n",
         {"rew"},
         nullptr,
         false,
         false},
        {"an Axis camera",
         "[RTSP_crew]\nURL=rtsp://crew/live\nplayer=axis\n",
         {"crew"},
         "rtsp://crew/live",
         true,
         false},
        {"a debugged camera keeps the window on top",
         "[RTSP_door]\nURL=rtsp://door/live\ndebug=1\n",
         {"door"},
         nullptr,
         false,
         true},
        {"no camera", "[GENERAL]\nZUV_ID=0\n", {}, nullptr, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FWindow.setWindowFlag(Qt::WindowStaysOnTopHint, false);
        FWindow.show();
        FWriter.emplace();
        WriteSettings(c.Ini);
        TZQ_Container& container = Create();

        std::vector<std::string> names;
        for (const RCameraSettings& camera : container.CameraSettings())
            names.push_back(camera.name);
        EXPECT_EQ(names, c.Names);
        const nlohmann::ordered_json video = container.GetVideoSettingsJson();
        ASSERT_EQ(video.size(), c.Names.size());
        for (std::size_t i = 0; i < video.size(); ++i) {
            EXPECT_EQ(video[i].at("name"), c.Names[i]);
            EXPECT_EQ(video[i].begin().key(), "name");
        }
        EXPECT_EQ(video.dump().find("secret"), std::string::npos) << video.dump();

        TVLCMediaPlayer* player = container.VLCMediaPlayer();
        EXPECT_EQ(player != nullptr, c.PlayerUrl != nullptr);
        EXPECT_EQ(container.OfflineImage() != nullptr, c.PlayerUrl != nullptr);
        if (player != nullptr) {
            EXPECT_EQ(player->VideoSettings()->url, c.PlayerUrl);
            EXPECT_EQ(player->MpType(), mpt_Vlc);
            EXPECT_EQ(player->Parent(), &FWindow);
        }
        EXPECT_EQ(FWindow.windowFlags().testFlag(Qt::WindowStaysOnTopHint), c.OnTop);
        EXPECT_TRUE(FWindow.isVisible());

        FContainer.reset();
        EXPECT_EQ(AllLogs().find("secret"), std::string::npos);
        const std::vector<std::string> debug = LogLines("ZuvDebug_");
        EXPECT_EQ(Contains(debug,
                           "ERROR [LoadOfflineImage] - Could not load Offline image, "
                           "FVLCMediaPlayer not assigned!"),
                  c.PlayerUrl == nullptr);
        EXPECT_EQ(
            Contains(LogLines("MediaPlayer_Debug"), "Axis Media Control not available, using VLC"),
            c.AxisLine);
        std::filesystem::remove_all(FRoot.Path() / "Debug");
    }
}

TEST_F(CameraControlTest, AReloadRenewsTheCamerasAndLeavesThePlayersOwnCopy) {
    WriteSettings("[RTSP_crew]\nURL=rtsp://crew/first\n");
    TZQ_Container& container = CreateHandedOver();
    const std::size_t calls = FVlc->Calls().size();
    Container().setState(plq_Order);
    Container().Render(FCanvas);

    WriteSettings("[RTSP_door]\nURL=rtsp://door/live\n[RTSP_crew]\nURL=rtsp://crew/second\n");
    container.LoadCamerasSettings();
    ASSERT_EQ(container.CameraSettings().size(), 2u);
    EXPECT_EQ(container.GetCameraSettings("crew")->url, "rtsp://crew/second");
    EXPECT_EQ(Player().VideoSettings()->url, "rtsp://crew/first");
    // Only the draw's play request reached libvlc: nothing was made again.
    const std::vector<std::string> allCalls = FVlc->Calls();
    EXPECT_EQ(std::vector<std::string>(allCalls.begin() + static_cast<std::ptrdiff_t>(calls),
                                       allCalls.end()),
              std::vector<std::string>{"Play"});
}

TEST_F(CameraControlTest, TheOrderShowsTheOfflinePictureWhileThereIsNoVideo) {
    const struct {
        const char* Name;
        const char* Extra;
        bool Allow;
        bool Plays;
        const char* Line;
    } cases[] = {
        {"a picture and video allowed", "", true, true, nullptr},
        {"video not allowed", "", false, false,
         "Stop play from RENDER plq_Order VideoStatus:True, AllowVideo:False"},
        {"no picture: the stream's own address is asked", "CheckStatusType=PING\n", true, false,
         "Stop play from RENDER plq_Order VideoStatus:False, AllowVideo:True"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FVlc = std::make_shared<TScriptedVlc>();
        FWriter.emplace();
        WriteCrewCamera(c.Extra);
        CreateHandedOver();
        SetScreen(plq_Order, R"(<Objects><Tray BgrColor="0,255,0"/></Objects>)");
        ASSERT_NE(Container().OfflineImage(), nullptr);
        EXPECT_EQ(Container().OfflineImage()->geometry(), QRect(80, 40, 60, 40));
        EXPECT_FALSE(OfflineShown());
        Container().SetAllowVideo(c.Allow);

        RenderIn(plq_Order);
        EXPECT_EQ(OfflineShown(), !c.Plays);
        EXPECT_EQ(PanelShown(), c.Plays);
        EXPECT_EQ(FVlc->Count("Play"), c.Plays ? 1u : 0u);

        // What the window shows: the order, and the offline picture unscaled in the camera's
        // place, cut to it.
        const QImage shot = FWindow.grab().toImage();
        const std::filesystem::path shotFile =
            std::filesystem::path(PELK_BINARY_DIR) / "test_screenshots" /
            ("camera_" + std::string(c.Allow ? "allowed" : "off") + (c.Plays ? "_plays" : "") +
             ".png");
        std::filesystem::create_directories(shotFile.parent_path());
        shot.save(QString::fromStdString(shotFile.string()));
        std::cout << "screenshot: " << shotFile.string() << std::endl;
        EXPECT_EQ(shot.pixelColor(10, 10), QColor(0, 255, 0));
        EXPECT_EQ(shot.pixelColor(150, 100), QColor(0, 255, 0));
        if (c.Plays) {
            EXPECT_EQ(shot.pixelColor(85, 45), QColor(Qt::black)) << "the player's panel";
        } else {
            EXPECT_EQ(shot.pixelColor(85, 45), OfflineLeft);
            EXPECT_EQ(shot.pixelColor(80 + 25, 40 + 35), OfflineLeft);
            EXPECT_EQ(shot.pixelColor(80 + 35, 40 + 5), OfflineRight);
            EXPECT_EQ(shot.pixelColor(80 + 59, 40 + 39), OfflineRight);
            EXPECT_EQ(shot.pixelColor(80 + 60, 40 + 20), QColor(0, 255, 0));
        }

        FContainer.reset();
        const std::vector<std::string> debug = LogLines("ZuvDebug_");
        if (c.Line != nullptr) {
            EXPECT_TRUE(Contains(debug, c.Line));
            EXPECT_TRUE(Contains(debug, "OfflineImage show on status: 4"));
        }
        std::filesystem::remove_all(FRoot.Path() / "Debug");
    }
}

TEST_F(CameraControlTest, EveryOtherStateStopsTheCameraAndHidesTheOfflinePicture) {
    WriteCrewCamera("DefaultShow=0\n");
    TZQ_Container& container = CreateHandedOver();
    FVlc->PlayStartsPlaying = true;
    const TPELK_State others[] = {plq_SSV, plq_Blackout, plq_CarDetected, plq_Welcome,
                                  plq_EndScreen};
    for (const TPELK_State state : others) {
        SCOPED_TRACE(PELKStateName(state));
        container.SetAllowVideo(false);
        RenderIn(plq_Order);
        ASSERT_TRUE(OfflineShown());
        container.SetAllowVideo(true);
        RenderIn(plq_Order);
        EXPECT_FALSE(OfflineShown());
        EXPECT_TRUE(PanelShown());
        RenderIn(state);
        EXPECT_FALSE(PanelShown());

        container.SetAllowVideo(false);
        RenderIn(plq_Order);
        ASSERT_TRUE(OfflineShown());
        RenderIn(state);
        EXPECT_FALSE(OfflineShown());
        EXPECT_FALSE(PanelShown());
    }
    FContainer.reset();
    const std::vector<std::string> debug = LogLines("ZuvDebug_");
    for (const TPELK_State state : others) {
        EXPECT_EQ(CountOf(debug, "Stop play from RENDER " + PELKStateName(state)), 2u);
        EXPECT_EQ(CountOf(debug, "hide on status: " + std::to_string(state) + " wasVisible:True"),
                  1u);
    }
    // A draw of the order that starts the camera takes the picture away too.
    EXPECT_EQ(CountOf(debug, "hide on status: 4 wasVisible:True"), 5u);
}

TEST_F(CameraControlTest, AMissingOfflinePictureIsLoggedAndStaysEmpty) {
    WriteSettings("[RTSP_crew]\nURL=rtsp://crew/live\nOfflineImage=graphics\\none.jpg\n");
    Create();
    ASSERT_NE(Container().OfflineImage(), nullptr);
    EXPECT_TRUE(Container().OfflineImage()->pixmap().isNull());
    FContainer.reset();
    const std::vector<std::string> debug = LogLines("ZuvDebug_");
    EXPECT_TRUE(std::any_of(debug.begin(), debug.end(), [](const std::string& line) {
        return line.starts_with("ERROR [LoadOfflineImage] - ") && line.size() > 28;
    }));
}

TEST_F(CameraControlTest, TheSlideShowSwitchedOffResetsTheVideoSwitchToTheCamerasDefault) {
    WriteSettings("[GENERAL]\nDisableSSV=1\n[RTSP_crew]\nURL=rtsp://crew/live\n");
    TZQ_Container& container = Create();
    EXPECT_TRUE(container.AllowVideo());
    container.SetAllowVideo(false);
    container.setState(plq_SSV);
    EXPECT_EQ(container.GetState(), plq_Order);
    EXPECT_TRUE(container.AllowVideo());
    FContainer.reset();
    EXPECT_EQ(CountOf(LogLines("ZuvDebug_"), "Allow video set to: True"), 2u);

    // Without a crew camera the switch stays off and says nothing.
    WriteSettings("[GENERAL]\nDisableSSV=1\n");
    TZQ_Container& without = Create();
    without.SetAllowVideo(true);
    without.setState(plq_SSV);
    EXPECT_FALSE(without.AllowVideo());
    EXPECT_FALSE(without.CrewVideoStatus());
    EXPECT_TRUE(without.GetVideoSettingsJson().empty());
}

// The controller's camera routes over HTTP on 127.0.0.1, and a camera's status page.
class CameraWebTest : public CameraControlTest {
  protected:
    CameraWebTest() {
        FServer.SetActive(true);
        SetWebUiHttpServer(&FServer);
    }
    ~CameraWebTest() override {
        FContainer.reset();
        SetWebUiHttpServer(nullptr);
        FServer.SetActive(false);
    }

    std::string Get(const std::string& target) {
        return pelk_test::WhilePumping([&] {
                   return pelk_test::HttpRequest(static_cast<std::uint16_t>(FServer.BoundPort()),
                                                 "GET", target);
               })
            .Body;
    }

    TWebUiHttpServer FServer{0};
    TScriptedStatusServer FStatus;
};

TEST_F(CameraWebTest, TheSwitchIsBroadcastOnceAndTheStatusFollowsTheCamera) {
    WriteCrewCamera("DefaultShow=0\nStatusURL=" + FStatus.Address() + "\n");
    TZQ_Container& container = Create();
    EXPECT_FALSE(container.AllowVideo());
    TWebSocketClient client(static_cast<std::uint16_t>(FServer.BoundPort()));

    EXPECT_EQ(Get("/getVideoStatus"), "VideoStatusOFF");
    EXPECT_EQ(Get("/setVideoStatus?status=TRUE"), "VideoStatusON");
    EXPECT_EQ(Get("/setVideoStatus?status=TRUE"), "VideoStatusON");
    EXPECT_EQ(Get("/getVideoStatus"), "VideoStatusON");
    const TWebSocketClient::TFrame first = client.Read(1000ms);
    ASSERT_EQ(first.Status, TWebSocketClient::TStatus::Text);
    EXPECT_EQ(first.Text, R"({"type":"VideoStatus","status":"VideoStatusON"})");
    EXPECT_EQ(client.Read(300ms).Status, TWebSocketClient::TStatus::TimedOut);

    // The settings message describes the camera, its password masked.
    const nlohmann::ordered_json video =
        nlohmann::ordered_json::parse(Get("/getAllSettings")).at("video");
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0].at("name"), "crew");
    EXPECT_EQ(video[0].at("url"), "rtsp://user:***@crew.local/live");
    EXPECT_EQ(video[0].at("statusUrl"), FStatus.Address());
    EXPECT_EQ(video[0].at("checkStatusType"), cstHttp);
    EXPECT_EQ(video[0].at("defaultShow"), false);

    // The camera has not been asked yet: no picture.
    EXPECT_EQ(Get("/getCrewStreamStatus"), "CrewVideoSource OFF");
    FStatus.SetAnswer({200, "picture", 0ms});
    FClock.Advance(2001ms);
    EXPECT_TRUE(pelk_test::PumpUntil([&] { return container.CrewVideoStatus(); }, 3000ms));
    EXPECT_EQ(Get("/getCrewStreamStatus"), "CrewVideoSource ON");
    FStatus.SetAnswer({200, "no video", 0ms});
    FClock.Advance(2001ms);
    EXPECT_TRUE(pelk_test::PumpUntil([&] { return !container.CrewVideoStatus(); }, 3000ms));
    EXPECT_EQ(Get("/getCrewStreamStatus"), "CrewVideoSource OFF");

    FContainer.reset();
    EXPECT_EQ(CountOf(LogLines("ZuvDebug_"), "Allow video set to: True"), 2u);
    EXPECT_EQ(CountOf(LogLines("MediaPlayer_Debug"), "Allowvideo changed to :True"), 1u);
    EXPECT_EQ(AllLogs().find("secret"), std::string::npos);
}

}  // namespace
}  // namespace controller_test

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "camera_settings.h"
#include "settings_loader.h"
#include "temp_folder.h"

namespace {

using pelk_test::TTempFolder;

std::optional<RCameraSettings> ReadSection(std::string_view section, std::string_view lines) {
    TTempFolder folder;
    const std::string ini =
        folder.WriteFile("plq.ini", "[" + std::string(section) + "]\n" + std::string(lines));
    const TSettingsLoader settings(ini);
    return ReadCameraSettings(settings, section);
}

TEST(CameraSettingsTest, ASectionGivesItsCameraWithTheDefaultsOfAbsentKeys) {
    const std::optional<RCameraSettings> defaults = ReadSection("RTSP_crew", "URL=rtsp://cam/s\n");
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->name, "crew");
    EXPECT_EQ(defaults->url, "rtsp://cam/s");
    EXPECT_EQ(defaults->statusUrl, "");
    EXPECT_EQ(defaults->checkStatusType, cstNone);
    EXPECT_EQ(defaults->checkStatusInterval, 2u);
    EXPECT_EQ(defaults->networkCaching, 0);
    EXPECT_EQ(defaults->videoFilter, "croppadd");
    EXPECT_EQ(defaults->cropLeft + defaults->cropRight + defaults->cropTop + defaults->cropBottom,
              0);
    EXPECT_EQ(defaults->top, 0);
    EXPECT_EQ(defaults->left, 801);
    EXPECT_EQ(defaults->width, 800);
    EXPECT_EQ(defaults->height, 600);
    EXPECT_EQ(defaults->offlineImage, "OfflineImage.jpg");
    EXPECT_TRUE(defaults->defaultShow);
    EXPECT_EQ(defaults->debug, 0);
    EXPECT_EQ(defaults->webControler, "feedAndActions");
    EXPECT_EQ(defaults->playerType, mpt_Vlc);
    EXPECT_EQ(defaults->delayStop, 0);

    const std::optional<RCameraSettings> given = ReadSection(
        "rtsp_door",
        "url=rtsp://door/s\nStatusURL=http://door/status\ntop=10\nleft=20\nwidth=320\n"
        "height=240\nnetworkCaching=300\nvideoFilter=none\ncropLeft=1\ncropRight=2\ncropTop=3\n"
        "cropBottom=4\nOfflineImage=graphics\\off.jpg\nDefaultShow=0\nCheckStatusInterval=7\n"
        "debug=2\nWebControls=Feed\nDelayStop=5\nplayer=axis\n");
    ASSERT_TRUE(given);
    EXPECT_EQ(given->name, "door");
    EXPECT_EQ(given->statusUrl, "http://door/status");
    EXPECT_EQ(given->checkStatusType, cstHttp);
    EXPECT_EQ(given->checkStatusInterval, 7u);
    EXPECT_EQ(given->networkCaching, 300);
    EXPECT_EQ(given->videoFilter, "none");
    EXPECT_EQ(given->cropLeft, 1);
    EXPECT_EQ(given->cropRight, 2);
    EXPECT_EQ(given->cropTop, 3);
    EXPECT_EQ(given->cropBottom, 4);
    EXPECT_EQ(given->top, 10);
    EXPECT_EQ(given->left, 20);
    EXPECT_EQ(given->width, 320);
    EXPECT_EQ(given->height, 240);
    EXPECT_EQ(given->offlineImage, "graphics\\off.jpg");
    EXPECT_FALSE(given->defaultShow);
    EXPECT_EQ(given->debug, 2);
    EXPECT_EQ(given->webControler, "Feed");
    EXPECT_EQ(given->delayStop, 5);
    EXPECT_EQ(given->playerType, mpt_Axis);

    EXPECT_FALSE(ReadSection("RTSP_crew", "StatusURL=http://cam/status\n"));
    EXPECT_FALSE(ReadSection("RTSP_crew", "URL=\n"));
}

TEST(CameraSettingsTest, TheNameTheCheckTypeAndThePlayerFollowTheSection) {
    const struct {
        const char* Section;
        const char* Lines;
        const char* Name;
        TCheckStatusType Type;
        const char* StatusUrl;
        TMediaplayerType Player;
    } cases[] = {
        {"RTSP_crew", "", "crew", cstNone, "", mpt_Vlc},
        {"RTSPcrew", "", "rew", cstNone, "", mpt_Vlc},
        {"RTSP_", "", "", cstNone, "", mpt_Vlc},
        {"rtsp", "", "", cstNone, "", mpt_Vlc},
        {"RTSP_crew", "StatusURL=http://s/\n", "crew", cstHttp, "http://s/", mpt_Vlc},
        {"RTSP_crew", "CheckStatusType=http\nStatusURL=http://s/\n", "crew", cstHttp, "http://s/",
         mpt_Vlc},
        {"RTSP_crew", "CheckStatusType=HTTP\n", "crew", cstNone, "", mpt_Vlc},
        {"RTSP_crew", "CheckStatusType=PING\n", "crew", cstPing, "rtsp://u:p@cam/s", mpt_Vlc},
        {"RTSP_crew", "CheckStatusType=ping\nStatusURL=http://s/\n", "crew", cstPing, "http://s/",
         mpt_Vlc},
        {"RTSP_crew", "CheckStatusType=other\nStatusURL=http://s/\n", "crew", cstHttp, "http://s/",
         mpt_Vlc},
        {"RTSP_crew", "CheckStatusType=other\n", "crew", cstNone, "", mpt_Vlc},
        {"RTSP_crew", "player=AXIS\n", "crew", cstNone, "", mpt_Axis},
        {"RTSP_crew", "player=mjpeg\n", "crew", cstNone, "", mpt_Vlc},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Section) + " " + c.Lines);
        const std::optional<RCameraSettings> camera =
            ReadSection(c.Section, "URL=rtsp://u:p@cam/s\n" + std::string(c.Lines));
        ASSERT_TRUE(camera);
        EXPECT_EQ(camera->name, c.Name);
        EXPECT_EQ(camera->checkStatusType, c.Type);
        EXPECT_EQ(camera->statusUrl, c.StatusUrl);
        EXPECT_EQ(camera->playerType, c.Player);
    }
    EXPECT_TRUE(IsCameraSection("RTSP_crew"));
    EXPECT_TRUE(IsCameraSection("rtsp_door"));
    EXPECT_TRUE(IsCameraSection("RtSp"));
    EXPECT_FALSE(IsCameraSection("RTS"));
    EXPECT_FALSE(IsCameraSection("CAM_RTSP"));
}

TEST(CameraSettingsTest, TheJsonFormKeepsTheFieldOrderAndMasksBothAddresses) {
    RCameraSettings camera;
    camera.name = "crew";
    camera.url = "rtsp://user:secret@cam.local/live";
    camera.statusUrl = "http://user:secret@cam.local/status";
    camera.checkStatusType = cstPing;
    camera.playerType = mpt_Axis;
    camera.delayStop = 5;
    const nlohmann::ordered_json json = CameraSettingsJson(camera);
    EXPECT_EQ(json.dump(),
              R"({"name":"crew","url":"rtsp://user:***@cam.local/live",)"
              R"("statusUrl":"http://user:***@cam.local/status","checkStatusType":1,)"
              R"("checkStatusInterval":2,"networkCaching":0,"videoFilter":"croppadd",)"
              R"("cropLeft":0,"cropRight":0,"cropTop":0,"cropBottom":0,"top":0,"left":801,)"
              R"("width":800,"height":600,"offlineImage":"OfflineImage.jpg","defaultShow":true,)"
              R"("debug":0,"webControler":"feedAndActions","playerType":1,"delayStop":5})");
}

}  // namespace

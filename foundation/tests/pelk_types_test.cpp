#include "pelk_types.h"

#include <gtest/gtest.h>

#include <string>

#include "paths.h"
#include "temp_folder.h"

namespace {

TEST(PelkTypesTest, StateOrderHelpers) {
    const struct {
        TPELK_State state;
        TPELK_State next;
        bool blackoutOrSlideShow;
    } cases[] = {
        {plq_Blackout, plq_SSV, true},         {plq_SSV, plq_CarDetected, true},
        {plq_CarDetected, plq_Welcome, false}, {plq_Welcome, plq_Order, false},
        {plq_Order, plq_EndScreen, false},     {plq_EndScreen, plq_Unknown, false},
        {plq_Unknown, plq_SSV, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.state));
        EXPECT_EQ(NextState(c.state), c.next);
        EXPECT_EQ(IsBlackoutOrSlideShow(c.state), c.blackoutOrSlideShow);
    }
}

TEST(PelkTypesTest, ParseURL) {
    const struct {
        const char* url;
        const char* host;
        std::int32_t port;
        const char* path;
    } cases[] = {
        {"http://cam1:8080/axis-cgi/status.cgi", "cam1", 8080, "/axis-cgi/status.cgi"},
        {"http://cam1/axis-cgi/status.cgi", "cam1", 80, "/axis-cgi/status.cgi"},
        {"cam1:8080", "cam1", 8080, "/"},
        {"ftp://cam1", "cam1", 80, "/"},
        {"rtsp://10.0.0.5:554/", "10.0.0.5", 554, "/"},
        {"cam1", "cam1", 0, "/"},
        {"cam1/live", "cam1", 0, "/live"},
        {"http://cam1:abc/x", "cam1", 80, "/x"},
        {"cam1:abc/x", "cam1", 0, "/x"},
        {"http://cam1/a:b", "cam1", 80, "/a:b"},
        {"", "", 0, "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::string host = "old";
        std::int32_t port = -5;
        std::string path = "old";
        EXPECT_TRUE(ParseURL(c.url, host, port, path));
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(path, c.path);
    }
}

TEST(PelkTypesTest, MaskUrlCredentialsHidesOnlyThePassword) {
    const struct {
        const char* url;
        const char* masked;
        const char* password;
    } cases[] = {
        {"rtsp://u:secret@camera.local/s", "rtsp://u:***@camera.local/s", "secret"},
        {"rtsp://u:secret@camera.local:554", "rtsp://u:***@camera.local:554", "secret"},
        {"RTSPS://admin:p:w@10.0.0.5/live?x=1", "RTSPS://admin:***@10.0.0.5/live?x=1", "p:w"},
        // The last "@" of the authority ends the user information.
        {"rtsp://u:a@b@cam/s", "rtsp://u:***@cam/s", "a@b"},
        {"u:secret@cam/s", "u:***@cam/s", "secret"},
        // A password may hold "/", "?", "#" and "@".
        {"rtsp://admin:pa/ss@cam.local/s", "rtsp://admin:***@cam.local/s", "pa/ss"},
        {"rtsp://admin:p#ss@cam.local/s", "rtsp://admin:***@cam.local/s", "p#ss"},
        {"http://admin:p?ss@cam.local/status", "http://admin:***@cam.local/status", "p?ss"},
        {"rtsp://u:a/b@c@cam/s", "rtsp://u:***@cam/s", "a/b@c"},
        {"rtsp://u:p%2Fss@cam/s", "rtsp://u:***@cam/s", "p%2Fss"},
        // Ambiguous addresses lose more than the password, never less.
        {"rtsp://camera.local:554/a:b@c", "rtsp://camera.local:***@c", "554/a:b"},
        {"rtsp://u:pw@cam/s?to=a@b", "rtsp://u:***@b", "pw@cam/s?to=a"},
        // No password, or nothing to hide.
        {"rtsp://camera.local/s", "rtsp://camera.local/s", ""},
        {"rtsp://u@camera.local/s", "rtsp://u@camera.local/s", ""},
        {"rtsp://u:@camera.local/s", "rtsp://u:@camera.local/s", ""},
        {"http://cam/status?user=a:b@c", "http://cam/status?user=a:b@c", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(MaskUrlCredentials(c.url), c.masked);
        EXPECT_EQ(UrlPassword(c.url), c.password);
    }
}

TEST(PelkTypesTest, UrlUserInfoIsUserPasswordAndItsAt) {
    EXPECT_EQ(UrlUserInfo("rtsp://crew:1@127.0.0.1:554/crew"), "crew:1@");
    EXPECT_EQ(UrlUserInfo("rtsp://u:a/b@c@cam/s"), "u:a/b@c@");
    EXPECT_EQ(UrlUserInfo("u:secret@cam/s"), "u:secret@");
    EXPECT_EQ(UrlUserInfo("rtsp://u:@cam/s"), "");
    EXPECT_EQ(UrlUserInfo("rtsp://cam/s"), "");
}

TEST(PelkTypesTest, BannersFolderStartsAtGraphicsBanners) {
    EXPECT_EQ(BannersFolder(), "graphics\\banners\\");
    SetBannersFolder("graphics\\");
    EXPECT_EQ(BannersFolder(), "graphics\\");
    SetBannersFolder("graphics\\banners\\");
}

TEST(PelkTypesTest, BannerFilePathJoinsProgramAndBannersFolders) {
    const std::string previous = ProgramFolder();
    SetProgramFolder("/opt/pelk");
    EXPECT_EQ(BannerFilePath("Promo\\Slide1.JPG"), "/opt/pelk/graphics/banners/Promo/Slide1.JPG");
    EXPECT_EQ(BannerFilePath(""), "/opt/pelk/graphics/banners/");
    SetBannersFolder("graphics\\");
    EXPECT_EQ(BannerFilePath("a.png"), "/opt/pelk/graphics/a.png");
    SetBannersFolder("graphics\\banners\\");
    SetProgramFolder(previous);
}

TEST(PelkTypesTest, RunAsAdminStartsNothing) {
    pelk_test::TTempFolder folder;
    const std::string marker = folder / "ran";
    const std::string script = folder.WriteFile("elevate.sh", "#!/bin/sh\ntouch \"$1\"\n");
    EXPECT_FALSE(RunAsAdminAndWait("/bin/sh", script + " " + marker));
    EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "clock.h"
#include "date_utils.h"
#include "log_file.h"
#include "log_lines.h"
#include "loopback_port.h"
#include "paths.h"
#include "scripted_status_server.h"
#include "temp_folder.h"
#include "video_status_thread.h"

namespace {

using namespace std::chrono_literals;
using pelk_test::TScriptedStatusServer;
using pelk_test::TTempFolder;
using std::chrono::steady_clock;

// Waits on the real clock until the condition holds; its last value.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit = 3000ms) {
    const steady_clock::time_point deadline = steady_clock::now() + limit;
    while (!condition() && steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    return condition();
}

class VideoStatusTest : public testing::Test {
  protected:
    VideoStatusTest() {
        SetProgramFolder(FRoot.Folder());
        FWriter.emplace();
    }

    // The player's log of today, whole lines; stops the log writer.
    std::vector<std::string> Lines() {
        FWriter.reset();
        return pelk_test::LogLineTexts(
            FRoot.Path() / "Debug" / ("MediaPlayer_Debug" + DateToYYMMDD(Clock().Now()) + ".log"));
    }

    TTempFolder FRoot;
    std::optional<TLogWriter> FWriter;
    TScriptedStatusServer FServer;
};

TEST_F(VideoStatusTest, TheCheckAnswersFromTheReplyAndLogsEveryFailureWithoutThePassword) {
    const std::string authority = "127.0.0.1:" + std::to_string(FServer.Port());
    const std::string unused = "127.0.0.1:" + std::to_string(pelk_test::UnusedPort());
    const struct {
        const char* Name;
        TScriptedStatusServer::TAnswer Answer;
        std::string Address;
        bool Status;
        int Requests;
        // The end of the error line: "" for no line.
        std::string Error;
    } cases[] = {
        {"a picture", {200, "camera ok", 0ms}, "http://" + authority + "/s", true, 1, ""},
        {"no picture",
         {200, "state: no video signal", 0ms},
         "http://" + authority + "/s",
         false,
         1,
         ""},
        {"capitals count as a picture",
         {200, "NO VIDEO", 0ms},
         "http://" + authority + "/s",
         true,
         1,
         ""},
        {"not found",
         {404, "no video", 0ms},
         "http://" + authority + "/s",
         false,
         1,
         "http://" + authority + "/s : HTTP/1.1 404 Not Found"},
        {"a redirect is not followed",
         {302, "", 0ms},
         "http://" + authority + "/s",
         false,
         1,
         "http://" + authority + "/s : HTTP/1.1 302 Found"},
        {"a body over 1 MiB",
         {200, std::string(1024 * 1024 + 1, 'x'), 0ms},
         "http://" + authority + "/s",
         false,
         1,
         "http://" + authority + "/s : the reply is larger than 1048576 bytes"},
        {"nobody listens", {}, "http://" + unused + "/s", false, 0, "http://" + unused + "/s : "},
        {"a stream's own address",
         {},
         "rtsp://" + authority + "/crew",
         false,
         0,
         "rtsp://" + authority + "/crew : "},
        {"credentials",
         {404, "", 0ms},
         "http://user:secret@" + authority + "/s",
         false,
         1,
         "http://user:***@" + authority + "/s : HTTP/1.1 404 Not Found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FWriter.emplace();
        FServer.SetAnswer(c.Answer);
        const int requestsBefore = FServer.Requests();
        EXPECT_EQ(GetVideoStatus(c.Address), c.Status);
        EXPECT_EQ(FServer.Requests() - requestsBefore, c.Requests);
        const std::vector<std::string> lines = Lines();
        const std::string prefix = "ERROR [GetVideoStatus] - Could not interogate Cam status ";
        if (c.Error.empty()) {
            EXPECT_TRUE(lines.empty()) << lines.front();
        } else {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back().rfind(prefix + c.Error, 0), 0u) << lines.back();
        }
        for (const std::string& line : lines)
            EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        std::filesystem::remove_all(FRoot.Path() / "Debug");
    }
}

TEST_F(VideoStatusTest, AHeldReplyEndsAfterThreeSeconds) {
    FServer.SetAnswer({200, "camera ok", 5000ms});
    const steady_clock::time_point start = steady_clock::now();
    EXPECT_FALSE(GetVideoStatus(FServer.Address()));
    const auto elapsed = steady_clock::now() - start;
    EXPECT_GE(elapsed, 2900ms);
    EXPECT_LT(elapsed, 4500ms);
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(FServer.Address() + " : "), std::string::npos) << lines[0];
}

TEST_F(VideoStatusTest, TheThreadChecksOnceAnIntervalHasPassedAndStopsAtOnce) {
    TManualClock clock(LocalFromSystem(std::chrono::system_clock::now()));
    const TScopedClock scopedClock(clock);
    FServer.SetAnswer({200, "camera ok", 0ms});
    std::optional<TVideoStatusThread> thread;
    thread.emplace(FServer.Address(), 2, cstHttp);
    EXPECT_EQ(thread->CheckStatusType(), cstHttp);

    // Until the interval has passed nothing is asked, and there is no picture.
    clock.Advance(2000ms);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(FServer.Requests(), 0);
    EXPECT_FALSE(thread->VideoStatus());
    clock.Advance(1ms);
    EXPECT_TRUE(WaitUntil([&] { return thread->VideoStatus(); }));
    EXPECT_EQ(FServer.Requests(), 1);

    FServer.SetAnswer({200, "no video", 0ms});
    clock.Advance(2001ms);
    EXPECT_TRUE(WaitUntil([&] { return !thread->VideoStatus(); }));
    EXPECT_EQ(FServer.Requests(), 2);

    // A stop while the camera holds its reply ends the check without waiting for it.
    FServer.SetAnswer({200, "camera ok", 5000ms});
    clock.Advance(2001ms);
    ASSERT_TRUE(WaitUntil([&] { return FServer.Requests() == 3; }));
    const steady_clock::time_point stopping = steady_clock::now();
    thread.reset();
    EXPECT_LT(steady_clock::now() - stopping, 200ms);
    EXPECT_TRUE(Lines().empty());
}

}  // namespace

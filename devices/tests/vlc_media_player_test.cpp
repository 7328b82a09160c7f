#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "clock.h"
#include "log_file.h"
#include "log_lines.h"
#include "paths.h"
#include "process_state.h"
#include "scripted_vlc_backend.h"
#include "temp_folder.h"
#include "vlc_media_player.h"

namespace {

using namespace std::chrono_literals;
using pelk_test::TScriptedVlc;
using pelk_test::TScriptedVlcBackend;
using pelk_test::TTempFolder;
using std::chrono::steady_clock;
using TLines = std::vector<std::string>;

TDateTime At(int hour, int minute, int second) {
    return *TryEncodeDateTime({2026, 3, 9, hour, minute, second, 0});
}

// Runs the GUI thread's calls (the player's hand-overs) while it waits.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit = 3000ms) {
    const steady_clock::time_point deadline = steady_clock::now() + limit;
    while (!condition() && steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(2ms);
    }
    return condition();
}

// Whether expected appears in lines in this order, other lines between them allowed.
::testing::AssertionResult InOrder(const TLines& lines, const TLines& expected) {
    auto at = lines.begin();
    for (const std::string& line : expected) {
        at = std::find(at, lines.end(), line);
        if (at == lines.end()) {
            std::string all;
            for (const std::string& l : lines)
                all += "\n  " + l;
            return ::testing::AssertionFailure()
                   << "\"" << line << "\" missing in order in:" << all;
        }
        ++at;
    }
    return ::testing::AssertionSuccess();
}

bool IsCreationCall(const std::string& call) {
    return call == "Bind" || call == "NewInstance" || call.starts_with("NewMedia ") ||
           call == "NewPlayer" || call == "ReleaseMedia";
}

// libvlc's start-up ran on the player's worker, and the panel and the play on the GUI thread
// (the test's own).
::testing::AssertionResult CallsOnTheirThreads(const TScriptedVlc& vlc) {
    const TLines calls = vlc.Calls();
    const std::vector<std::thread::id> threads = vlc.CallThreads();
    const std::thread::id gui = std::this_thread::get_id();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const bool onGui = threads[i] == gui;
        if (IsCreationCall(calls[i]) && onGui)
            return ::testing::AssertionFailure() << calls[i] << " ran on the GUI thread";
        if ((calls[i] == "SetWindow" || calls[i] == "Play") && !onGui)
            return ::testing::AssertionFailure() << calls[i] << " ran off the GUI thread";
    }
    return ::testing::AssertionSuccess();
}

// The crew camera: an address with a password, no status check.
RCameraSettings CrewCamera() {
    RCameraSettings camera;
    camera.name = "crew";
    camera.url = "rtsp://user:secret@cam.local/live";
    camera.top = 10;
    camera.left = 20;
    camera.width = 320;
    camera.height = 240;
    return camera;
}

// A player on the scripted libvlc and a manual clock, its panel on a window of the test, its
// lines read from "MediaPlayer_Debug".
class PlayerTest : public testing::Test {
  protected:
    PlayerTest() : FClock(At(10, 0, 30)), FScopedClock(FClock) {
        SetProgramFolder(FRoot.Folder());
        FWriter.emplace();
    }
    ~PlayerTest() override { FPlayer.reset(); }

    // Made, given the camera and the test's window, video allowed; with handedOver, once the
    // creation has handed its libvlc player over.
    TVLCMediaPlayer& Create(const RCameraSettings& camera = CrewCamera(), bool handedOver = true) {
        FPlayer = std::make_unique<TVLCMediaPlayer>(camera.playerType,
                                                    std::make_unique<TScriptedVlcBackend>(FVlc));
        FPlayer->SetParent(&FWindow);
        FPlayer->SetVideoSettings(camera);
        FPlayer->SetAllowPlay(true);
        if (handedOver) {
            EXPECT_TRUE(WaitForHandOver());
        }
        return *FPlayer;
    }

    TVLCMediaPlayer& Player() { return *FPlayer; }
    TScriptedVlc& Vlc() { return *FVlc; }

    std::string LogFile() const { return FRoot / "Debug/MediaPlayer_Debug260309.log"; }
    // Waits until the lines written since the last NewLines hold the line count times.
    bool WaitForLine(const std::string& line, std::size_t count = 1) {
        return WaitUntil([&] {
            const TLines lines = pelk_test::LogLineTexts(LogFile());
            if (lines.size() < FLinesSeen)
                return false;
            return static_cast<std::size_t>(
                       std::count(lines.begin() + static_cast<std::ptrdiff_t>(FLinesSeen),
                                  lines.end(), line)) >= count;
        });
    }
    bool WaitForStatus(TPlayerStatus status) {
        return WaitUntil([&] { return Player().PlayerStatus() == status; });
    }
    bool WaitForHandOver() {
        return WaitUntil([&] { return Player().PlayerStatus() != ps_OnInstanciate; });
    }
    // The lines written since the last call.
    TLines NewLines() {
        FWriter.reset();
        TLines lines = pelk_test::LogLineTexts(LogFile());
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(FLinesSeen));
        FLinesSeen += lines.size();
        FWriter.emplace();
        return lines;
    }
    // The libvlc calls since the last call.
    TLines NewCalls() {
        TLines calls = Vlc().Calls();
        calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(FCallsSeen));
        FCallsSeen += calls.size();
        return calls;
    }
    bool PanelShown() const {
        return FPlayer->ContainerPanel() != nullptr && !FPlayer->ContainerPanel()->isHidden();
    }

    TTempFolder FRoot;
    TManualClock FClock;
    TScopedClock FScopedClock;
    std::optional<TLogWriter> FWriter;
    std::shared_ptr<TScriptedVlc> FVlc = std::make_shared<TScriptedVlc>();
    QWidget FWindow;
    std::unique_ptr<TVLCMediaPlayer> FPlayer;
    std::size_t FLinesSeen = 0;
    std::size_t FCallsSeen = 0;
};

const std::string LiveAddress = "rtsp://user:secret@cam.local/live";
const std::string ShownAddress = "rtsp://user:***@cam.local/live";

const TLines CreationCalls = {"NewInstance", "NewMedia " + LiveAddress, "NewPlayer", "ReleaseMedia",
                              "SetWindow"};
const TLines CreationLines = {
    "VLC statsus = ps_OnInstanciate",      "VLC Start instanciating", "VLC instance created",
    "VLC location loaded " + ShownAddress, "VLC new player loaded",   "VLC statsus = ps_OK"};

TLines Joined(std::initializer_list<TLines> parts) {
    TLines all;
    for (const TLines& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST_F(PlayerTest, CreationAtTheSettingsAndItsFailures) {
    const struct {
        const char* Name;
        std::function<void(TScriptedVlc&)> Script;
        bool NoBackend;
        TLines Calls;
        TLines Lines;
        std::size_t LiveHandles;
    } cases[] = {
        {"a player",
         {},
         false,
         Joined({{"Bind"}, CreationCalls}),
         Joined({{"VLC statsus = ps_OK"}, CreationLines}),
         2},
        {"no instance",
         [](TScriptedVlc& vlc) { vlc.InstanceThrows = true; },
         false,
         {"Bind", "NewInstance"},
         {"VLC Start instanciating", "VLC Exception on new instance: no instance today",
          "VLC statsus = ps_OK"},
         0},
        {"no media",
         [](TScriptedVlc& vlc) { vlc.MediaThrows = true; },
         false,
         {"Bind", "NewInstance", "NewMedia " + LiveAddress},
         {"VLC instance created",
          "VLC Exception on set location: unreadable location " + ShownAddress,
          "VLC statsus = ps_OK"},
         1},
        {"libvlc does not bind",
         [](TScriptedVlc& vlc) { vlc.Binds = false; },
         false,
         {"Bind"},
         {"VLC statsus = ps_OK", "VLC Start instanciating", "VLC statsus = ps_OK"},
         0},
        {"no backend", {}, true, {}, {"VLC Start instanciating", "VLC statsus = ps_OK"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FVlc = std::make_shared<TScriptedVlc>();
        FCallsSeen = 0;
        if (c.Script)
            c.Script(*FVlc);
        if (c.NoBackend) {
            FPlayer = std::make_unique<TVLCMediaPlayer>(mpt_Vlc, nullptr);
            FPlayer->SetVideoSettings(CrewCamera());
            EXPECT_TRUE(WaitForHandOver());
        } else {
            Create();
        }
        EXPECT_EQ(Player().PlayerStatus(), ps_Ok);
        EXPECT_EQ(NewCalls(), c.Calls);
        EXPECT_TRUE(CallsOnTheirThreads(Vlc()));
        EXPECT_EQ(Vlc().LiveHandles(), c.LiveHandles);
        const TLines lines = NewLines();
        EXPECT_TRUE(InOrder(lines, c.Lines));
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "VLC instance created"),
                  c.LiveHandles > 0 ? 1 : 0);
        FPlayer.reset();
        EXPECT_EQ(Vlc().LiveHandles(), 0u);
        EXPECT_FALSE(Vlc().Misuse());
        NewLines();
    }
}

TEST_F(PlayerTest, LibvlcGetsElevenArgumentsWithTheLoggingOnesOnlyForDebug) {
    RCameraSettings camera = CrewCamera();
    camera.networkCaching = 300;
    camera.videoFilter = "croppadd";
    camera.cropLeft = 1;
    camera.cropRight = 2;
    camera.cropTop = 3;
    camera.cropBottom = 4;
    Create(camera);
    EXPECT_EQ(Vlc().Arguments(),
              (TLines{"--network-caching=300", "--video-filter=croppadd", "--croppadd-cropleft=1",
                      "--croppadd-cropright=2", "--croppadd-croptop=3", "--croppadd-cropbottom=4",
                      "", "", "", "", "--quiet"}));

    camera.debug = 2;
    FPlayer.reset();
    Create(camera);
    const std::string logFile = LogPath() + "vlcdebug_260309100030.log";
    EXPECT_EQ(Vlc().Arguments(),
              (TLines{"--network-caching=300", "--video-filter=croppadd", "--croppadd-cropleft=1",
                      "--croppadd-cropright=2", "--croppadd-croptop=3", "--croppadd-cropbottom=4",
                      "--file-logging", "--verbose=2", "--logfile=" + logFile, "--logmode=text",
                      "--quiet"}));
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(logFile).parent_path()));
}

TEST_F(PlayerTest, StartAndStopFollowTheStatus) {
    using TSteps = std::function<void()>;
    const struct {
        const char* Name;
        std::function<void(TScriptedVlc&, RCameraSettings&)> Script;
        TSteps Steps;
        TPlayerStatus Status;
        TLines Calls;
        TLines Lines;
        bool PanelShown;
    } cases[] = {
        {"plays after 200 ms",
         {},
         [&] {
             Player().Start();
             FClock.Advance(200ms);
             Vlc().Playing = true;
             ASSERT_TRUE(WaitForLine("Started OK new"));
             Player().Start();
         },
         ps_Ok,
         {"Play"},
         {"Try start! VLC status = 0", "VLC statsus = ps_Wait", "VLC statsus = ps_OK",
          "Started OK new", "Try start but already active"},
         true},
        {"never plays: released, refused for 10 s, then made anew",
         {},
         [&] {
             Player().Start();
             FClock.Advance(10s);
             ASSERT_TRUE(WaitForLine("Started OK new"));
             EXPECT_EQ(Player().PlayerStatus(), ps_MustRelease);
             Player().Start();
             ASSERT_TRUE(WaitForLine("VLC end release thread"));
             ASSERT_TRUE(WaitForStatus(ps_Ok));
             EXPECT_EQ(Vlc().LiveHandles(), 0u);
             FClock.Advance(2s);
             Player().Start();
             EXPECT_EQ(Player().PlayerStatus(), ps_Wait);
             Player().Start();
             FClock.Advance(10s);
             ASSERT_TRUE(WaitForLine("Started OK new", 2));
             ASSERT_TRUE(WaitForStatus(ps_Ok));
             Player().Start();
             ASSERT_TRUE(WaitForStatus(ps_Wait));
         },
         ps_Wait,
         Joined({{"Play", "ReleasePlayer", "ReleaseInstance"}, CreationCalls, {"Play"}}),
         Joined(
             {{"Try start! VLC status = 0", "VLC statsus = ps_Wait",
               "10 seconds wait and no video. REINITIALISING VLC!", "VLC statsus = ps_MustRelease",
               "Started OK new", "Try start! VLC status = 4", "VLC statsus = ps_OK",
               "VLC statsus = ps_OnRelease", "VLC start release thread", "VLC end release thread",
               "VLC statsus = ps_OK", "Try start! VLC status = 0", "VLC statsus = ps_Wait",
               "VLC Exception on start play!", "Try start! VLC status = 3", "VLC statsus = ps_OK",
               "Started OK new", "Try start! VLC status = 0"},
              CreationLines,
              {"VLC statsus = ps_Wait"}}),
         true},
        {"video not allowed",
         {},
         [&] {
             Player().SetAllowPlay(false);
             Player().Start();
         },
         ps_Ok,
         {},
         {"Allowvideo changed to :False", "Try start but AllowVideo is false"},
         false},
        {"stop while playing",
         [](TScriptedVlc& vlc, RCameraSettings&) { vlc.PlayStartsPlaying = true; },
         [&] {
             Player().Start();
             ASSERT_TRUE(WaitForLine("Started OK new"));
             Player().Stop();
             ASSERT_TRUE(WaitForLine("stopped OK"));
             // The stop job logs its end before it sets the status.
             ASSERT_TRUE(WaitForStatus(ps_Ok));
         },
         ps_Ok,
         {"Play", "Stop"},
         {"Started OK new", "stopping  play", "VLC statsus = ps_OnStop", "start stop thread",
          "stopped OK", "VLC statsus = ps_OK"},
         false},
        {"stop while nothing plays",
         {},
         [&] { Player().Stop(); },
         ps_Ok,
         {},
         {"stopping  play"},
         false},
        {"stop while waiting for the picture",
         {},
         [&] {
             Player().Start();
             Player().Stop();
         },
         ps_Wait,
         {"Play"},
         {"VLC statsus = ps_Wait", "stopping  play"},
         false},
        {"stop and start while a stop is under way",
         [](TScriptedVlc& vlc, RCameraSettings&) {
             vlc.PlayStartsPlaying = true;
             vlc.StopEndsPlaying = false;
         },
         [&] {
             Player().Start();
             ASSERT_TRUE(WaitForLine("Started OK new"));
             Player().Stop();
             Player().Stop();
             Player().Start();
             EXPECT_EQ(Player().PlayerStatus(), ps_OnStop);
             Vlc().Playing = false;
             ASSERT_TRUE(WaitForLine("stopped OK"));
             ASSERT_TRUE(WaitForStatus(ps_Ok));
         },
         ps_Ok,
         {"Play", "Stop"},
         {"stopping  play", "VLC statsus = ps_OnStop", "start stop thread",
          "stopping  play - Leave CS", "stopping  play", "stopping  play - Leave CS",
          "Try start but already active", "stopped OK", "VLC statsus = ps_OK"},
         true},
        {"a delayed stop cancelled by a start at 3 s, then done",
         [](TScriptedVlc& vlc, RCameraSettings& camera) {
             vlc.PlayStartsPlaying = true;
             camera.delayStop = 5;
         },
         [&] {
             Player().Start();
             ASSERT_TRUE(WaitForLine("Started OK new"));
             const QTimer* timer = Player().ThreadTimerStop();
             ASSERT_NE(timer, nullptr);
             EXPECT_EQ(timer->interval(), 5000);
             EXPECT_TRUE(timer->isSingleShot());
             EXPECT_FALSE(timer->isActive());
             Player().Stop();
             EXPECT_TRUE(timer->isActive());
             EXPECT_FALSE(PanelShown());
             Player().Stop();
             FClock.Advance(3s);
             Player().Start();
             EXPECT_FALSE(timer->isActive());
             EXPECT_TRUE(PanelShown());
             Player().Stop();
             EXPECT_TRUE(timer->isActive());
             Player().DelayedStop();
             EXPECT_FALSE(timer->isActive());
             ASSERT_TRUE(WaitForLine("stopped OK"));
             ASSERT_TRUE(WaitForStatus(ps_Ok));
         },
         ps_Ok,
         {"Play", "Stop"},
         {"Started OK new", "Try start but already active", "stopping  play",
          "VLC statsus = ps_OnStop", "start stop thread", "stopped OK"},
         false},
        {"creation fails again at a start after 10 s",
         [](TScriptedVlc& vlc, RCameraSettings&) { vlc.InstanceThrows = true; },
         [&] {
             Player().Start();
             FClock.Advance(10s);
             ASSERT_TRUE(WaitForLine("Started OK new"));
             ASSERT_TRUE(WaitForStatus(ps_Ok));
             Player().Start();
             ASSERT_TRUE(WaitForStatus(ps_Wait));
         },
         ps_Wait,
         {"NewInstance"},
         {"VLC statsus = ps_Wait", "VLC Exception on start play!", "Started OK new",
          "VLC Start instanciating", "VLC Exception on new instance: no instance today",
          "VLC statsus = ps_Wait", "VLC Exception on start play!"},
         true},
        {"without libvlc",
         [](TScriptedVlc& vlc, RCameraSettings&) { vlc.Binds = false; },
         [&] { Player().Start(); },
         ps_Wait,
         {},
         {"Try start! VLC status = 0", "VLC statsus = ps_Wait", "VLC Exception on start play!"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FVlc = std::make_shared<TScriptedVlc>();
        FCallsSeen = 0;
        RCameraSettings camera = CrewCamera();
        if (c.Script)
            c.Script(*FVlc, camera);
        Create(camera);
        NewCalls();
        NewLines();
        c.Steps();
        EXPECT_EQ(Player().PlayerStatus(), c.Status);
        EXPECT_EQ(NewCalls(), c.Calls);
        EXPECT_TRUE(CallsOnTheirThreads(Vlc()));
        EXPECT_TRUE(InOrder(NewLines(), c.Lines));
        EXPECT_EQ(PanelShown(), c.PanelShown);
        FPlayer.reset();
        EXPECT_FALSE(Vlc().Misuse());
        EXPECT_EQ(Vlc().LiveHandles(), 0u);
        NewLines();
    }
}

TEST_F(PlayerTest, ThePanelAndANewCameraWrittenOverTheOld) {
    RCameraSettings camera = CrewCamera();
    camera.width = -5;
    TVLCMediaPlayer& player = Create(camera);
    QWidget* panel = player.ContainerPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->parentWidget(), &FWindow);
    EXPECT_EQ(panel->objectName(), "playerPanel");
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(panel->geometry(), QRect(20, 10, 0, 240));
    EXPECT_TRUE(player.VideoStatus());
    NewCalls();
    NewLines();

    // The door camera's creation is held while the crew camera is written over it.
    Vlc().ShutGate();
    RCameraSettings door = CrewCamera();
    door.url = "rtsp://door.local/live";
    door.statusUrl = "http://127.0.0.1:1/status";
    door.checkStatusType = cstHttp;
    door.delayStop = 2;
    player.SetVideoSettings(door);
    EXPECT_EQ(player.PlayerStatus(), ps_OnInstanciate);
    EXPECT_EQ(player.VideoSettings()->url, door.url);
    EXPECT_EQ(panel->geometry(), QRect(20, 10, 320, 240));
    // The status thread has not asked yet: no picture.
    EXPECT_FALSE(player.VideoStatus());
    ASSERT_NE(player.ThreadTimerStop(), nullptr);
    EXPECT_EQ(player.ThreadTimerStop()->interval(), 2000);
    ASSERT_TRUE(Vlc().WaitForHeldInstance());

    // The write waits for the door's creation, which another thread lets go.
    std::jthread gateOpener([&] { Vlc().OpenGate(); });
    player.SetVideoSettings(CrewCamera());
    EXPECT_EQ(player.PlayerStatus(), ps_OnInstanciate);
    EXPECT_TRUE(player.VideoStatus());
    EXPECT_EQ(player.ThreadTimerStop(), nullptr);
    ASSERT_TRUE(WaitForHandOver());
    EXPECT_EQ(NewCalls(), Joined({{"ReleasePlayer", "ReleaseInstance", "NewInstance",
                                   "NewMedia rtsp://door.local/live", "NewPlayer", "ReleaseMedia",
                                   "SetWindow", "ReleasePlayer", "ReleaseInstance"},
                                  CreationCalls}));
    EXPECT_TRUE(CallsOnTheirThreads(Vlc()));
    const TLines lines = NewLines();
    EXPECT_TRUE(InOrder(
        lines, Joined({{"VLC statsus = ps_OnRelease", "VLC start release thread",
                        "VLC end release thread", "VLC statsus = ps_OK", "VLC Start instanciating",
                        "VLC location loaded rtsp://door.local/live", "VLC statsus = ps_OK",
                        "VLC statsus = ps_OnRelease"},
                       CreationLines})));
    // The door's own hand-over, posted before the crew's, did nothing; nothing played.
    QCoreApplication::processEvents();
    EXPECT_TRUE(NewLines().empty());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "VLC statsus = ps_OK"), 4);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "VLC statsus = ps_Wait"), 0);
    EXPECT_EQ(Vlc().LiveHandles(), 2u);
}

// libvlc's start-up runs on the worker while the GUI thread goes on; one posted call hands the
// player over, and finishes the start that asked for it.
TEST_F(PlayerTest, CreationRunsOnTheWorkerAndHandsOverToTheGuiThread) {
    const struct {
        const char* Name;
        std::function<void(TScriptedVlc&)> Script;
        std::function<void()> Steps;
    } cases[] = {
        {"settings write, NewInstance held",
         {},
         [&] {
             Vlc().ShutGate();
             Create(CrewCamera(), false);
             EXPECT_EQ(Player().PlayerStatus(), ps_OnInstanciate);
             ASSERT_TRUE(Vlc().WaitForHeldInstance());
             NewLines();
             Player().Start();
             EXPECT_EQ(NewLines(), TLines{"Try start! VLC status = 2"});
             Vlc().OpenGate();
             ASSERT_TRUE(WaitForHandOver());
             EXPECT_EQ(Player().PlayerStatus(), ps_Ok);
             EXPECT_EQ(NewCalls(), Joined({{"Bind"}, CreationCalls}));
             const TLines lines = NewLines();
             EXPECT_TRUE(InOrder(lines, TLines(CreationLines.begin() + 2, CreationLines.end())));
             EXPECT_EQ(std::count(lines.begin(), lines.end(), "VLC statsus = ps_Wait"), 0);
         }},
        {"start after a dead camera's release, NewInstance held",
         {},
         [&] {
             Create();
             Player().Start();
             FClock.Advance(10s);
             ASSERT_TRUE(WaitForLine("Started OK new"));
             ASSERT_EQ(Player().PlayerStatus(), ps_MustRelease);
             Player().Start();
             ASSERT_TRUE(WaitForLine("VLC end release thread"));
             ASSERT_TRUE(WaitForStatus(ps_Ok));
             FClock.Advance(6s);
             NewLines();
             NewCalls();

             Vlc().ShutGate();
             Player().Start();
             EXPECT_EQ(Player().PlayerStatus(), ps_OnInstanciate);
             ASSERT_TRUE(Vlc().WaitForHeldInstance());
             Vlc().OpenGate();
             ASSERT_TRUE(WaitForStatus(ps_Wait));
             EXPECT_EQ(NewCalls(), Joined({CreationCalls, {"Play"}}));
             EXPECT_EQ(
                 NewLines(),
                 Joined({{"Try start! VLC status = 0"}, CreationLines, {"VLC statsus = ps_Wait"}}));
             // The watchdog of that start sees the picture.
             Vlc().Playing = true;
             ASSERT_TRUE(WaitForLine("Started OK new"));
             ASSERT_TRUE(WaitForStatus(ps_Ok));
         }},
        {"InstanceThrows", [](TScriptedVlc& vlc) { vlc.InstanceThrows = true; },
         [&] {
             Create();
             FClock.Advance(6s);
             NewLines();
             Player().Start();
             ASSERT_TRUE(WaitForStatus(ps_Wait));
             EXPECT_TRUE(InOrder(
                 NewLines(),
                 {"VLC Start instanciating", "VLC Exception on new instance: no instance today",
                  "VLC statsus = ps_OK", "VLC statsus = ps_Wait", "VLC Exception on start play!"}));
         }},
        {"MediaThrows", [](TScriptedVlc& vlc) { vlc.MediaThrows = true; },
         [&] {
             Create();
             FClock.Advance(6s);
             NewLines();
             Player().Start();
             ASSERT_TRUE(WaitForStatus(ps_Wait));
             EXPECT_TRUE(InOrder(NewLines(), {"VLC Start instanciating",
                                              "VLC Exception on set location: unreadable "
                                              "location " +
                                                  ShownAddress,
                                              "VLC statsus = ps_OK", "VLC statsus = ps_Wait",
                                              "VLC Exception on start play!"}));
         }},
        {"player destroyed with NewInstance held",
         {},
         [&] {
             Vlc().ShutGate();
             Create(CrewCamera(), false);
             ASSERT_TRUE(Vlc().WaitForHeldInstance());
             {
                 // The destructor waits for the creation, which another thread lets go.
                 std::jthread gateOpener([&] { Vlc().OpenGate(); });
                 FPlayer.reset();
             }
             EXPECT_EQ(NewCalls(),
                       (TLines{"Bind", "NewInstance", "NewMedia " + LiveAddress, "NewPlayer",
                               "ReleaseMedia", "ReleasePlayer", "ReleaseInstance"}));
             NewLines();
             // The posted hand-over finds the player gone.
             QCoreApplication::processEvents();
             EXPECT_TRUE(NewCalls().empty());
             EXPECT_TRUE(NewLines().empty());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FVlc = std::make_shared<TScriptedVlc>();
        FCallsSeen = 0;
        if (c.Script)
            c.Script(*FVlc);
        NewLines();
        c.Steps();
        EXPECT_TRUE(CallsOnTheirThreads(Vlc()));
        FPlayer.reset();
        EXPECT_FALSE(Vlc().Misuse());
        EXPECT_EQ(Vlc().LiveHandles(), 0u);
        NewLines();
    }
}

TEST_F(PlayerTest, TheSwitchTellsOnlyItsChanges) {
    TVLCMediaPlayer& player = Create();
    int changes = 0;
    player.AllowVideoChanged = [&](void* sender) {
        EXPECT_EQ(sender, &player);
        ++changes;
    };
    player.SetAllowPlay(true);
    player.SetAllowPlay(false);
    player.SetAllowPlay(false);
    player.SetAllowPlay(true);
    EXPECT_EQ(changes, 2);
    const TLines lines = NewLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Allowvideo changed to :False"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Allowvideo changed to :True"), 2);
}

TEST_F(PlayerTest, AnAxisCameraPlaysThroughLibvlc) {
    RCameraSettings camera = CrewCamera();
    camera.playerType = mpt_Axis;
    EXPECT_EQ(Create(camera).MpType(), mpt_Vlc);
    EXPECT_EQ(Vlc().Count("NewPlayer"), 1u);
    EXPECT_TRUE(
        InOrder(NewLines(), {"VLC statsus = ps_OK", "Axis Media Control not available, using VLC",
                             "VLC Start instanciating"}));
}

TEST_F(PlayerTest, DestroyingThePlayerJoinsAWatchdogOrAStopAtOnce) {
    const struct {
        const char* Name;
        bool Stopping;
    } cases[] = {{"during the watchdog", false}, {"during a stop", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FVlc = std::make_shared<TScriptedVlc>();
        const std::size_t threadsBefore = pelk_test::ProcessThreadCount();
        RCameraSettings camera = CrewCamera();
        camera.statusUrl = "http://127.0.0.1:1/status";
        camera.checkStatusType = cstHttp;
        Create(camera);
        Player().Start();
        if (c.Stopping) {
            Vlc().StopEndsPlaying = false;
            Vlc().Playing = true;
            ASSERT_TRUE(WaitForLine("Started OK new"));
            Player().Stop();
            ASSERT_TRUE(WaitUntil([&] { return Vlc().Count("Stop") == 1; }));
        } else {
            EXPECT_EQ(Player().PlayerStatus(), ps_Wait);
        }
        const steady_clock::time_point start = steady_clock::now();
        FPlayer.reset();
        EXPECT_LT(steady_clock::now() - start, 200ms);
        EXPECT_EQ(pelk_test::ProcessThreadCount(), threadsBefore);
        EXPECT_FALSE(Vlc().Misuse());
        const TLines calls = Vlc().Calls();
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(TLines(calls.end() - 2, calls.end()),
                  (TLines{"ReleasePlayer", "ReleaseInstance"}));
        // Nothing runs any more that could call: the record stays as it is.
        std::this_thread::sleep_for(150ms);
        EXPECT_EQ(Vlc().Calls().size(), calls.size());
        NewLines();
    }
}

}  // namespace

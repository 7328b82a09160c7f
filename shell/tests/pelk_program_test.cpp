// PELK run as a program on copies of the sample site, offscreen.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "log_files.h"
#include "pelk_process.h"
#include "sample_site.h"
#include "temp_folder.h"

namespace {

using namespace std::chrono_literals;
using pelk_test::ReadLogCategory;
using pelk_test::TPelkProcess;
using pelk_test::TTempFolder;
using pelk_test::WaitForLogText;

// StartLimit bounds each wait for a start-up log line; ExitLimit bounds each wait for the program
// to end.
constexpr auto StartLimit = 20s;
constexpr auto ExitLimit = 15s;

// Each program run gets its own program folder and runtime folder (the single-instance lock).
class PelkProgramTest : public testing::Test {
  protected:
    // The fixture's site is a lane 5 copy of the sample site; the runtime folder holds the
    // single-instance lock and is made owner-only for Qt.
    PelkProgramTest() {
        pelk_test::CopySampleSiteForLane(FSite, 5);
        std::filesystem::permissions(FRuntime.Path(), std::filesystem::perms::owner_all);
    }

    // PELK_HOME picks the given site, while the runtime folder is the fixture's, so two sites
    // given here still share one lock; offscreen lets Qt run without a display.
    std::map<std::string, std::string> Environment(const TTempFolder& site) const {
        return {{"PELK_HOME", site.Folder()},
                {"XDG_RUNTIME_DIR", FRuntime.Path().string()},
                {"QT_QPA_PLATFORM", "offscreen"}};
    }

    TTempFolder FSite;
    TTempFolder FRuntime;
};

TEST_F(PelkProgramTest, StartsTicksPaintsAndStopsCleanlyOnTermAndInt) {
    // Each signal gets a fresh site, so log lines from the first run cannot satisfy the checks of
    // the second.
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const TTempFolder site;
        pelk_test::CopySampleSiteForLane(site, 5);
        // The script writes the value of PELK_HOME into guard-started in its working folder; the
        // expected "\n" shows it ran in the program folder with that variable empty.
        const std::string guard =
            site.WriteFile("plqguard", "#!/bin/sh\necho \"$PELK_HOME\" > guard-started\n");
        // Without the execute bit the script could not be started.
        chmod(guard.c_str(), 0755);

        TPelkProcess pelk(PELK_PROGRAM, Environment(site));
        // The tick line and then the draw line show that the second thread runs and painting has
        // happened before the signal is sent.
        ASSERT_TRUE(
            WaitForLogText(site.Folder(), "ZuvDebug_", "TickSecond NeedRepaint:", StartLimit));
        ASSERT_TRUE(WaitForLogText(site.Folder(), "ZuvDebug_", "Draw time (ms): ", StartLimit));
        pelk.Signal(signal);
        // Exit code 0 for both signals shows the signal was handled for a normal shutdown rather
        // than ending the process as 128 + signal.
        ASSERT_EQ(pelk.WaitForExit(ExitLimit), 0);

        const std::string log = ReadLogCategory(site, "ZuvDebug_");
        for (const char* line :
             {"] STARTING PELK ver 1.0.0.1 Pelk (zm)\r\n", "] WebServer initialized\r\n",
              "] Dax2 initialized\r\n", "] TickSecond thread created\r\n",
              "] Render time (ms): ", "] STOPPING PELK ver 1.0.0.1\r\n"}) {
            EXPECT_NE(log.find(line), std::string::npos) << line;
        }
        // The shutdown line must be the log's last line, so nothing is logged after it.
        EXPECT_TRUE(log.ends_with("] STOPPING PELK \r\n"));
        EXPECT_EQ(ReadLogCategory(site, "Errors_"), "");
        // plq_bkp.ini is expected to exist after a normal run.
        EXPECT_TRUE(std::filesystem::exists(site / "plq_bkp.ini"));
        // The guard was started in the program folder, without PELK_HOME.
        EXPECT_EQ(pelk_test::ReadFile(site / "guard-started"), "\n");
    }
}

TEST_F(PelkProgramTest, ASecondInstanceEndsAtOnceWithoutALogLine) {
    TPelkProcess first(PELK_PROGRAM, Environment(FSite));
    ASSERT_TRUE(
        WaitForLogText(FSite.Folder(), "ZuvDebug_", "TickSecond thread created", StartLimit));

    const TTempFolder secondSite;
    pelk_test::CopySampleSiteForLane(secondSite, 5);
    const std::string errors = secondSite / "stderr.txt";
    // Standard error goes to a file so the refused second instance can be shown to print nothing.
    TPelkProcess second(PELK_PROGRAM, Environment(secondSite), {}, "", errors);
    EXPECT_EQ(second.WaitForExit(ExitLimit), 0);
    // No Debug folder means the second instance wrote no log at all.
    EXPECT_FALSE(std::filesystem::exists(secondSite / "Debug"));
    EXPECT_EQ(pelk_test::ReadFile(errors), "");

    first.Signal(SIGTERM);
    EXPECT_EQ(first.WaitForExit(ExitLimit), 0);
}

TEST_F(PelkProgramTest, ALockThatCannotBeCreatedEndsTheProgramWithItsReasonOnStandardError) {
    const std::string lockFile = FRuntime / "VORQ_ZUV_IPC.lock";
    const std::string target = FRuntime.WriteFile("target", "");
    // plant puts something unusable at the lock path; reason is the system error text expected
    // after the path.
    const struct {
        std::function<void()> plant;
        std::string reason;
    } cases[] = {
        {[&] { std::filesystem::create_directory(lockFile); }, "Is a directory"},
        {[&] { std::filesystem::create_symlink(target, lockFile); },
         "Too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        // Clears the previous case's obstacle; removing a symlink removes the link, not target.
        std::filesystem::remove(lockFile);
        c.plant();
        const std::string errors = FSite / "stderr.txt";
        TPelkProcess pelk(PELK_PROGRAM, Environment(FSite), {}, "", errors);
        // The program still ends with code 0 when the lock cannot be created.
        EXPECT_EQ(pelk.WaitForExit(ExitLimit), 0);
        // The whole of standard error must be exactly this one line.
        EXPECT_EQ(pelk_test::ReadFile(errors),
                  "Single instance lock failed: " + lockFile + ": " + c.reason + "\n");
        EXPECT_FALSE(std::filesystem::exists(FSite / "Debug"));
    }
}

TEST_F(PelkProgramTest, TheHostsRefusalEndsTheProgramWithExitCodeOne) {
    // The host library is copied into the program folder, and the script that host.json gives it
    // answers false to InitializeApp.
    std::filesystem::copy_file(QUARN_STANDIN_LIBRARY, FSite / "libQuarnSDK.so");
    const std::string script = FSite.WriteFile("host.json", R"({"InitializeApp": false})");
    std::map<std::string, std::string> environment = Environment(FSite);
    environment["QUARN_STANDIN_SCRIPT"] = script;

    TPelkProcess pelk(PELK_PROGRAM, environment);
    // The refusal must end the program with exit code 1.
    ASSERT_EQ(pelk.WaitForExit(ExitLimit), 1);
    EXPECT_NE(ReadLogCategory(FSite, "ZuvQuarn_")
                  .find("] ZUV cannot start - communication with Quarn impossible.\r\n"),
              std::string::npos);
    // No shutdown line: the refusal ends the program without the normal stop sequence.
    EXPECT_EQ(ReadLogCategory(FSite, "ZuvDebug_").find("STOPPING PELK"), std::string::npos);
}

TEST_F(PelkProgramTest, AnUnreadableProgramFileEndsTheProgramWithExitCodeTwoAfterANormalStart) {
    // The program file is malformed XML, with ZuvTypes never closed.
    FSite.WriteFile("data/program.xml", "<Program><ZuvTypes></Program>");

    TPelkProcess pelk(PELK_PROGRAM, Environment(FSite));
    // Exit code 2 comes only after a start that otherwise ran to its end, as the log lines below
    // show.
    ASSERT_EQ(pelk.WaitForExit(ExitLimit), 2);
    EXPECT_NE(ReadLogCategory(FSite, "Errors_").find("] Error reading XML program file: "),
              std::string::npos);
    const std::string log = ReadLogCategory(FSite, "ZuvDebug_");
    // The fallback skin was loaded and start-up ran to its end before the normal shutdown.
    for (const char* line : {"] Program loaded\r\n", "] TickSecond thread created\r\n",
                             "] STOPPING PELK ver 1.0.0.1\r\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
    EXPECT_TRUE(log.ends_with("] STOPPING PELK \r\n"));
}

TEST_F(PelkProgramTest, AStartThatEndsTheProgramSaysWhyOnStandardError) {
    const struct {
        std::string Name;
        std::function<void(TTempFolder&, std::map<std::string, std::string>&)> Prepare;
        int ExitCode;
        std::string Line;
    } cases[] = {
        {"an empty folder",
         [](TTempFolder&, std::map<std::string, std::string>&) {}, 2,
         "PELK: Error reading XML program file: File "},
        {"an unreadable program file",
         [](TTempFolder& site, std::map<std::string, std::string>&) {
             pelk_test::CopySampleSiteForLane(site, 5);
             site.WriteFile("data/program.xml", "<Program><ZuvTypes></Program>");
         },
         2, "PELK: Error reading XML program file: "},
        {"the host's refusal",
         [](TTempFolder& site, std::map<std::string, std::string>& environment) {
             pelk_test::CopySampleSiteForLane(site, 5);
             std::filesystem::copy_file(QUARN_STANDIN_LIBRARY, site / "libQuarnSDK.so");
             environment["QUARN_STANDIN_SCRIPT"] =
                 site.WriteFile("host.json", R"({"InitializeApp": false})");
         },
         1, "PELK: ZUV cannot start - communication with Quarn impossible.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The site is left empty unless Prepare fills it, as in the empty-folder case.
        TTempFolder site;
        std::map<std::string, std::string> environment = Environment(site);
        c.Prepare(site, environment);
        // Standard error goes to a separate folder so the empty-folder case keeps its site truly
        // empty.
        const TTempFolder output;
        const std::string errors = output / "stderr.txt";
        TPelkProcess pelk(PELK_PROGRAM, environment, {}, "", errors);
        ASSERT_EQ(pelk.WaitForExit(ExitLimit), c.ExitCode);
        const std::string text = pelk_test::ReadFile(errors);
        // Qt and Chromium add lines of their own; ours stands on a line of its own.
        const std::size_t at = text.find(c.Line);
        ASSERT_NE(at, std::string::npos) << text;
        // Our line must start the output or follow a newline, whatever other lines surround it.
        EXPECT_TRUE(at == 0 || text[at - 1] == '\n') << text;
    }
}

}  // namespace

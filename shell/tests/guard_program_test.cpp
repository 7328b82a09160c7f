/*
 * Tests StartGuardProgram against a shell script written into a temporary folder that also serves
 * as PELK_HOME. The script writes its working folder, its PELK_HOME value and its session id to
 * "started.tmp", then renames it, so a reader never sees a half-written "started". The first test
 * checks that the guard runs in that folder, without PELK_HOME, in a session other than the
 * test's, and leaves no unreaped child behind. The second checks that a missing guard, a
 * non-executable guard and a folder with the guard's name each give false and start nothing.
 */
#include "guard_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "temp_folder.h"

namespace {

using namespace std::chrono_literals;
using pelk_test::ReadFile;
using pelk_test::TTempFolder;

// The guard writes its folder, its PELK_HOME and its session into "started".
constexpr const char* GuardScript =
    "#!/bin/sh\n"
    "{ pwd; echo \"home=${PELK_HOME:-none}\"; ps -o sid= -p $$; } > started.tmp\n"
    "mv started.tmp started\n";

// Polls every 10 ms for at most 5 s. After the deadline it reads the path anyway, and the caller's
// expectations then decide the outcome.
std::string WaitForFile(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    return ReadFile(path);
}

// Children of this process that have ended and were never reaped.
int ZombieChildren() {
    int zombies = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string stat = ReadFile(entry.path() / "stat");
        // The command name in /proc/<pid>/stat is in parentheses and may itself contain spaces or
        // ')'. Parsing therefore starts after the last ')', where the state and then the parent
        // pid follow. Entries whose text has no ')' are skipped.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
            parent == getpid() && state == 'Z')
            ++zombies;
    }
    return zombies;
}

class GuardProgramTest : public testing::Test {
  protected:
    // PELK_HOME points at the temp folder so the test can show that the guard does not inherit it.
    // TearDown removes it so later tests do not see it.
    void SetUp() override { setenv("PELK_HOME", FFolder.Folder().c_str(), 1); }
    void TearDown() override { unsetenv("PELK_HOME"); }

    std::string WriteGuard(mode_t mode) {
        const std::string path = FFolder.WriteFile(GuardProgramName, GuardScript);
        // The mode decides whether the script can run: 0755 is executable, and 0644 is expected to
        // be refused.
        chmod(path.c_str(), mode);
        return path;
    }

    TTempFolder FFolder;
};

TEST_F(GuardProgramTest, StartsTheGuardDetachedInItsFolderWithoutPelkHome) {
    WriteGuard(0755);
    ASSERT_TRUE(StartGuardProgram(FFolder.Folder()));

    const std::string started = WaitForFile(FFolder / "started");
    const std::string folder = FFolder.Path().string();
    EXPECT_EQ(started.substr(0, started.find('\n')), folder);
    EXPECT_NE(started.find("home=none"), std::string::npos);
    // A session of its own: a signal to our process group does not reach it.
    const std::string session = started.substr(started.rfind("home=none") + 10);
    EXPECT_NE(std::stoi(session), getsid(0));
    // Zero means the launch left no ended child of this process unreaped.
    EXPECT_EQ(ZombieChildren(), 0);
}

TEST_F(GuardProgramTest, NothingStartsWhenTheGuardIsMissingOrCannotRun) {
    EXPECT_FALSE(StartGuardProgram(FFolder.Folder()));

    WriteGuard(0644);
    EXPECT_FALSE(StartGuardProgram(FFolder.Folder()));

    std::filesystem::remove(FFolder / GuardProgramName);
    // A folder with the guard's name exists but cannot be run as a program.
    FFolder.MakeFolder(GuardProgramName);
    EXPECT_FALSE(StartGuardProgram(FFolder.Folder()));

    // Gives a guard that was started despite the false result 100 ms to write "started".
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(std::filesystem::exists(FFolder / "started"));
}

}  // namespace

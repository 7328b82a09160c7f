#include "process_utils.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "process_state.h"
#include "temp_folder.h"

using namespace std::chrono;
using pelk_test::ReadFile;
using pelk_test::TTempFolder;

namespace {

// Writes an executable shell script into the folder.
std::string WriteScript(const TTempFolder& folder, std::string_view name, std::string_view body) {
    const std::string path = folder.WriteFile(name, "#!/bin/sh\n" + std::string(body) + "\n");
    chmod(path.c_str(), 0755);
    return path;
}

TEST(ProcessUtilsTest, AProgramThatCannotStartFailsAtOnceWithItsErrorNumber) {
    TTempFolder folder;
    folder.WriteFile("not_executable.sh", "#!/bin/sh\n");
    const struct {
        const char* name;
        std::string workingFolder;
        std::vector<std::string> arguments;
        int expected;
    } cases[] = {
        {"missing program", folder.Folder(), {folder / "no_such_program"}, ENOENT},
        {"missing relative program", folder.Folder(), {"no_such_program"}, ENOENT},
        {"missing working folder", folder / "gone", {"/bin/true"}, ENOENT},
        {"not executable", folder.Folder(), {folder / "not_executable.sh"}, EACCES},
        {"no program", folder.Folder(), {}, EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = steady_clock::now();
        EXPECT_EQ(ExecuteAndWait(c.workingFolder, c.arguments), c.expected);
        EXPECT_LT(steady_clock::now() - before, seconds(2));
    }
    EXPECT_EQ(ENOENT, 2);
}

TEST(ProcessUtilsTest, TheProgramRunsInTheWorkingFolderAndIsFoundRelativeToIt) {
    TTempFolder folder;
    folder.MakeFolder("work");
    WriteScript(folder, "work/where.sh", "pwd > where.txt");
    EXPECT_EQ(ExecuteAndWait(folder / "work", {"where.sh"}), 0);
    EXPECT_EQ(ReadFile(folder / "work/where.txt"), (folder / "work") + "\n");
}

TEST(ProcessUtilsTest, ArgumentsArriveVerbatimAndNothingElseIsPassedOn) {
    TTempFolder folder;
    WriteScript(folder, "args.sh",
                "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > args.txt\n"
                "printf '%s' \"${PELK_HOME-unset}\" > home.txt\n"
                "cat > input.txt");
    setenv("PELK_HOME", folder.Folder().c_str(), 1);
    const int result = ExecuteAndWait(
        folder.Folder(), {folder / "args.sh", "say \"hi\"; rm -rf /", "$(id)", "", "-o x"});
    unsetenv("PELK_HOME");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadFile(folder / "args.txt"), "[say \"hi\"; rm -rf /]\n[$(id)]\n[]\n[-o x]\n");
    EXPECT_EQ(ReadFile(folder / "home.txt"), "unset");
    EXPECT_EQ(ReadFile(folder / "input.txt"), "");  // stdin is /dev/null, never ours
}

TEST(ProcessUtilsTest, TheChildsExitCodeIsNotReturned) {
    EXPECT_EQ(RunAndWait({"/bin/sh", "-c", "exit 3"}), 0);
    EXPECT_EQ(RunAndWait({"/bin/sh", "-c", "exit 259"}), 0);
    EXPECT_EQ(RunAndWait({"/bin/sh", "-c", "exit 0"}, seconds(10)), 0);
}

TEST(ProcessUtilsTest, ATimeLimitEndsAChildThatRunsOn) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;
    } cases[] = {
        {"ends on SIGTERM", {"/bin/sleep", "30"}},
        {"ignores SIGTERM", {"/bin/sh", "-c", "trap '' TERM; exec /bin/sleep 30"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = steady_clock::now();
        EXPECT_EQ(RunAndWait(c.arguments, milliseconds(200)), ETIMEDOUT);
        const auto took = steady_clock::now() - before;
        EXPECT_GE(took, milliseconds(200));
        EXPECT_LT(took, seconds(10));
    }
}

// The program leaves its pid in "pid" and waits for a background sleeper of its own.
constexpr std::string_view SleeperParent = "sleep 60 & echo $! > pid; wait";

TEST(ProcessUtilsTest, ATimeLimitOrAStopEndsWhatTheProgramStarted) {
    enum class Ending { TimeLimit, Stop };
    const struct {
        const char* name;
        Ending ending;
        std::string prefix;
    } cases[] = {
        {"time limit", Ending::TimeLimit, ""},
        {"time limit, TERM ignored", Ending::TimeLimit, "trap '' TERM; "},
        {"stop", Ending::Stop, ""},
        {"stop, TERM ignored", Ending::Stop, "trap '' TERM; "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTempFolder folder;
        const std::vector<std::string> arguments{"/bin/sh", "-c",
                                                 c.prefix + std::string(SleeperParent)};
        int result = 0;
        if (c.ending == Ending::TimeLimit) {
            result = ExecuteAndWait(folder.Folder(), arguments, seconds(3));
        } else {
            std::stop_source stop;
            std::thread runner(
                [&] { result = ExecuteAndWait(folder.Folder(), arguments, {}, stop.get_token()); });
            const bool started = pelk_test::WaitForPidFile(folder / "pid", seconds(10)).has_value();
            stop.request_stop();
            runner.join();
            ASSERT_TRUE(started);
        }
        EXPECT_EQ(result, c.ending == Ending::TimeLimit ? ETIMEDOUT : ECANCELED);
        const std::optional<pid_t> sleeper = pelk_test::WaitForPidFile(folder / "pid", seconds(1));
        ASSERT_TRUE(sleeper.has_value());
        EXPECT_TRUE(pelk_test::ProcessEndsWithin(*sleeper, seconds(10)));
        pelk_test::EndProcess(*sleeper);
    }
}

TEST(ProcessUtilsTest, AProgramThatEndsByItselfLeavesWhatItStartedRunning) {
    for (const std::optional<milliseconds> limit : {std::optional<milliseconds>(), {seconds(30)}}) {
        SCOPED_TRACE(limit ? "with a time limit" : "without one");
        TTempFolder folder;
        EXPECT_EQ(
            ExecuteAndWait(folder.Folder(), {"/bin/sh", "-c", "sleep 30 & echo $! > pid"}, limit),
            0);
        const std::optional<pid_t> sleeper = pelk_test::WaitForPidFile(folder / "pid", seconds(1));
        ASSERT_TRUE(sleeper.has_value());
        EXPECT_FALSE(pelk_test::ProcessEnded(*sleeper));
        pelk_test::EndProcess(*sleeper);
    }
}

}  // namespace

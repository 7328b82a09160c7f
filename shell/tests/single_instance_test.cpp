#include "single_instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "temp_folder.h"

extern char** environ;

namespace {

using pelk_test::TTempFolder;

// Whether another process could take the lock now ("flock -n" exits 1 when it cannot).
bool OtherProcessCanLock(const std::string& lockFile) {
    const std::string command = "flock -n '" + lockFile + "' true";
    return std::system(command.c_str()) == 0;
}

TEST(SingleInstanceTest, OneHolderAtATimeAcrossProcesses) {
    const TTempFolder folder;
    const std::string lockFile = folder / SingleInstanceLockName;
    {
        TSingleInstance first;
        ASSERT_TRUE(first.TryAcquire(folder.Folder()));
        EXPECT_TRUE(std::filesystem::is_regular_file(lockFile));

        TSingleInstance second;
        EXPECT_FALSE(second.TryAcquire(folder.Folder()));
        EXPECT_FALSE(OtherProcessCanLock(lockFile));
    }
    EXPECT_TRUE(OtherProcessCanLock(lockFile));
    TSingleInstance again;
    EXPECT_TRUE(again.TryAcquire(folder.Folder()));
}

TEST(SingleInstanceTest, AProgramStartedMeanwhileDoesNotKeepTheLock) {
    const TTempFolder folder;
    const std::string lockFile = folder / SingleInstanceLockName;
    TSingleInstance instance;
    ASSERT_TRUE(instance.TryAcquire(folder.Folder()));

    pid_t child;
    const char* argv[] = {"/bin/sleep", "30", nullptr};
    ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    instance.Release();
    const bool free = OtherProcessCanLock(lockFile);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(free);
}

TEST(SingleInstanceTest, ALockPathThatCannotBeOpenedRefuses) {
    const TTempFolder folder;
    // A folder where the lock file should be, and a link planted in its place.
    folder.MakeFolder(SingleInstanceLockName);
    TSingleInstance blocked;
    EXPECT_FALSE(blocked.TryAcquire(folder.Folder()));

    const TTempFolder other;
    const std::string target = other.WriteFile("target", "");
    std::filesystem::create_symlink(target, other / SingleInstanceLockName);
    TSingleInstance linked;
    EXPECT_FALSE(linked.TryAcquire(other.Folder()));
}

TEST(SingleInstanceTest, LockFolderIsTheRuntimeFolderElseRunLock) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string previous = saved != nullptr ? saved : "";
    setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
    EXPECT_EQ(SingleInstanceLockFolder(), "/run/user/1000/");
    setenv("XDG_RUNTIME_DIR", "", 1);
    EXPECT_EQ(SingleInstanceLockFolder(), "/run/lock/");
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(SingleInstanceLockFolder(), "/run/lock/");
    if (saved != nullptr)
        setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
}

}  // namespace

/*
 * Tests TSingleInstance's lock file in a lock folder, together with ForceOwnFolder and
 * SingleInstanceLockFolder. Another process's view of the lock is checked by running the flock
 * command, so a failed "flock -n" means the lock is really held across processes. The tests cover
 * release when the holder goes away, a spawned child that must not keep the lock, the messages
 * written to standard error when the lock file cannot be opened, and the folder rules: a directory
 * of mode 0700 owned by the effective user, and no link, open folder or plain file in its place.
 */
#include "single_instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "temp_folder.h"

// Passed to posix_spawn so the child gets the test's environment.
extern char** environ;

namespace {

using pelk_test::TTempFolder;

// Whether another process could take the lock now ("flock -n" exits 1 when it cannot).
bool OtherProcessCanLock(const std::string& lockFile) {
    // The path is single-quoted for the shell; "true" runs only if flock got the lock, so system
    // returns 0 only when the lock was free.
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
        // Besides the second object in this process, an outside process must also be refused.
        EXPECT_FALSE(OtherProcessCanLock(lockFile));
    }
    // Both objects are destroyed at the end of the block, so the lock must be free for other
    // processes again.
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
    // The child sleeps long enough to still be alive during the check; it is killed and reaped
    // afterwards so no zombie is left.
    ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    instance.Release();
    // Checked while the child still runs: with flock, a child holding an inherited open file of
    // the lock would keep it held after Release.
    const bool free = OtherProcessCanLock(lockFile);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(free);
}

TEST(SingleInstanceTest, ALockThatCannotBeTakenSaysWhyOnStandardError) {
    const TTempFolder folder;
    TSingleInstance holder;
    ASSERT_TRUE(holder.TryAcquire(folder.Folder()));
    const TTempFolder planted;
    // A folder where the lock file should be, and a link planted in its place.
    planted.MakeFolder(std::string("folder/") + SingleInstanceLockName);
    const std::string target = planted.WriteFile("target", "");
    planted.MakeFolder("link");
    std::filesystem::create_symlink(target,
                                    planted / (std::string("link/") + SingleInstanceLockName));
    for (const char* name : {"folder", "link"})
        std::filesystem::permissions(planted / name, std::filesystem::perms::owner_all);
    const struct {
        std::string folder;
        std::string line;
    } cases[] = {
        {folder.Folder(), ""},
        {planted.Folder() + "folder/", "Single instance lock failed: " + planted.Folder() +
                                           "folder/" + SingleInstanceLockName +
                                           ": Is a directory\n"},
        {planted.Folder() + "link/", "Single instance lock failed: " + planted.Folder() + "link/" +
                                         SingleInstanceLockName +
                                         ": Too many levels of symbolic links\n"},
    };
    for (const auto& c : cases) {
        TSingleInstance second;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(second.TryAcquire(c.folder));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.folder;
    }
}

TEST(SingleInstanceTest, TheLockFolderIsOneOfTheUsersOwn) {
    const TTempFolder root;
    const std::string own = root.Folder() + "own/";
    // Creates the folder; the checks below require a directory of mode 0700 owned by the effective
    // user, not a link.
    ForceOwnFolder(own);
    struct stat status {};
    ASSERT_EQ(lstat(own.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_EQ(status.st_uid, geteuid());
    // A second call on the folder it already made must not throw.
    ForceOwnFolder(own);
    TSingleInstance instance;
    EXPECT_TRUE(instance.TryAcquire(own));

    // What someone else may have put there is not used.
    root.MakeFolder("open");
    // perms::all gives mode 0777, which is writable by others and must be refused.
    std::filesystem::permissions(root / "open", std::filesystem::perms::all);
    root.MakeFolder("target");
    std::filesystem::create_directory_symlink(root / "target", root / "link");
    root.WriteFile("file", "");
    std::vector<std::string> refused = {root.Folder() + "open/", root.Folder() + "link/",
                                        root.Folder() + "file/"};
    // Only root can chown to uid 1, so the foreign-owner case runs only under root.
    if (geteuid() == 0) {
        root.MakeFolder("foreign");
        ASSERT_EQ(chown((root / "foreign").c_str(), 1, 1), 0);
        std::filesystem::permissions(root / "foreign", std::filesystem::perms::owner_all);
        refused.push_back(root.Folder() + "foreign/");
    }
    for (const std::string& folder : refused) {
        // Each refused folder is also refused by TryAcquire, which explains the failure on
        // standard error and creates no lock file inside it.
        EXPECT_THROW(ForceOwnFolder(folder), std::system_error) << folder;
        TSingleInstance refusedInstance;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(refusedInstance.TryAcquire(folder));
        EXPECT_TRUE(testing::internal::GetCapturedStderr().starts_with(
            "Single instance lock failed: " + folder + SingleInstanceLockName + ": folder "))
            << folder;
        EXPECT_FALSE(std::filesystem::exists(folder + SingleInstanceLockName)) << folder;
    }
}

TEST(SingleInstanceTest, LockFolderIsTheRuntimeFolderElseTheUsersOwnInRunLock) {
    // The variable is saved and restored so the tests that run after this one see the environment
    // unchanged.
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string previous = saved != nullptr ? saved : "";
    // The fallback is a per-user folder named by the effective uid, e.g. uid 1000 gives
    // "/run/lock/pelk-1000/".
    const std::string own = "/run/lock/pelk-" + std::to_string(geteuid()) + "/";
    setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
    // A trailing slash is added to the runtime folder.
    EXPECT_EQ(SingleInstanceLockFolder(), "/run/user/1000/");
    // An empty value is treated like an unset one and gives the fallback.
    setenv("XDG_RUNTIME_DIR", "", 1);
    EXPECT_EQ(SingleInstanceLockFolder(), own);
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(SingleInstanceLockFolder(), own);
    // If the variable was unset before, it stays unset.
    if (saved != nullptr)
        setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
}

}  // namespace

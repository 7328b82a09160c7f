/*
 * Tests the atomic file writers and the staging-file names. Each test works in its own
 * TTempFolder. It checks content, permission bits, owner and link targets, and that afterwards the
 * folder holds only the expected names.
 */
#include "atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "temp_folder.h"

namespace {

using pelk_test::ReadFile;
using pelk_test::TTempFolder;

// EXPECT is used instead of ASSERT, since gtest's ASSERT cannot be used in a function that returns
// a value. A failed stat returns the zeroed struct, so the checks that follow fail too.
struct stat StatOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

// Names in the folder, so that a left-over temporary file shows.
std::vector<std::string> FolderNames(const TTempFolder& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        names.push_back(entry.path().filename().string());
    // directory_iterator's order is unspecified; sorting makes the comparison with a fixed vector
    // deterministic.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AtomicFileTest, ReplacesContentKeepingModeAndOwner) {
    TTempFolder folder;
    const std::string file = folder.WriteFile("plq.ini", "old content that is longer");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    // Only root may give a file to another owner, so ownership is checked only under root. Other
    // users check only the mode.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(file.c_str(), 1234, 2345), 0);
    }

    WriteFileAtomically(file, "new");

    EXPECT_EQ(ReadFile(file), "new");
    const struct stat info = StatOf(file);
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits of
    // st_mode.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(info.st_uid, 1234u);
        EXPECT_EQ(info.st_gid, 2345u);
    }
    EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"plq.ini"});
}

TEST(AtomicFileTest, AGivenModeReplacesTheOldOne) {
    TTempFolder folder;
    const std::string file = folder.WriteFile("plq_bkp.ini", "old");
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);

    WriteFileAtomically(file, "secret", 0600);

    EXPECT_EQ(ReadFile(file), "secret");
    EXPECT_EQ(StatOf(file).st_mode & 07777, 0600u);
}

TEST(AtomicFileTest, ANewFileGetsTheUsualModeOfANewFile) {
    TTempFolder folder;
    // With umask 022 the expected mode is 0644. The old mask is restored at once, because the mask
    // is process-wide.
    const mode_t mask = ::umask(022);
    WriteFileAtomically(folder / "new.ini", "content");
    ::umask(mask);
    EXPECT_EQ(ReadFile(folder / "new.ini"), "content");
    EXPECT_EQ(StatOf(folder / "new.ini").st_mode & 07777, 0644u);
}

TEST(AtomicFileTest, ALinkKeepsPointingAtItsReplacedTarget) {
    TTempFolder folder;
    const std::string target = folder.WriteFile("real/plq.ini", "old");
    // Writing through the link must replace the target's content and leave the link itself in
    // place.
    std::filesystem::create_symlink(target, folder / "plq.ini");

    WriteFileAtomically(folder / "plq.ini", "new");

    EXPECT_TRUE(std::filesystem::is_symlink(folder / "plq.ini"));
    EXPECT_EQ(ReadFile(target), "new");
}

TEST(AtomicFileTest, FailuresThrowAndLeaveNothingBehind) {
    TTempFolder folder;
    // A folder in the file's place and a missing parent folder must each throw std::system_error
    // and leave no staging file behind.
    folder.MakeFolder("plq.ini");
    folder.WriteFile("plq.ini/inside", "kept");

    EXPECT_THROW(WriteFileAtomically(folder / "plq.ini", "new"), std::system_error);
    EXPECT_THROW(WriteFileAtomically(folder / "missing/plq.ini", "new"), std::system_error);

    EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"plq.ini"});
    EXPECT_EQ(ReadFile(folder / "plq.ini/inside"), "kept");
}

TEST(AtomicFileTest, ANewFileIsWrittenOnlyUnderAFreeName) {
    TTempFolder folder;
    WriteNewFileAtomically(folder / "fidOutError.html", "error page");
    EXPECT_EQ(ReadFile(folder / "fidOutError.html"), "error page");

    try {
        // A second write under a taken name must fail with errc::file_exists and keep the first
        // content.
        WriteNewFileAtomically(folder / "fidOutError.html", "second");
        ADD_FAILURE() << "an existing file was replaced";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::file_exists);
    }
    folder.MakeFolder("taken");
    EXPECT_THROW(WriteNewFileAtomically(folder / "taken", "x"), std::system_error);
    EXPECT_THROW(WriteNewFileAtomically(folder / "missing/page.html", "x"), std::system_error);

    EXPECT_EQ(ReadFile(folder / "fidOutError.html"), "error page");
    EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"fidOutError.html", "taken"}));
}

TEST(AtomicFileTest, StagingNamesAreKnownByTheirMakersProcess) {
    TTempFolder folder;
    const std::string target = folder / "items.xml";
    // While staged lives, its staging file is the folder's only entry, so names[0] is that file.
    TStagedFile staged(target);
    const std::vector<std::string> names = FolderNames(folder);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(StagingFileProcess(names[0]), static_cast<std::uint64_t>(::getpid()));
    EXPECT_EQ(StagingFileProcess(StagingFileName("received.zip", 42, 7)), 42u);
    EXPECT_EQ(StagingFileName("received.zip", 42, 7), ".received.zip.tmp-42-7");

    // As these cases show, a name needs a leading ".", a non-empty name, and two decimal fields
    // after the last ".tmp-". A process number wider than 64 bits gives the largest value, while a
    // sign or a trailing letter refuses the name.
    const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
        {".received.zip.tmp-1-0", 1},
        {".a.tmp-1.tmp-23-4", 23},
        {".x.tmp-99999999999999999999999-1", std::numeric_limits<std::uint64_t>::max()},
        {"received.zip.tmp-1-0", std::nullopt},
        {"..tmp-1-0", std::nullopt},
        {".received.zip.tmp-1", std::nullopt},
        {".received.zip.tmp--0", std::nullopt},
        {".received.zip.tmp-1-", std::nullopt},
        {".received.zip.tmp-1-0x", std::nullopt},
        {".received.zip.tmp-+1-0", std::nullopt},
        {".keep", std::nullopt},
    };
    for (const auto& [name, process] : cases)
        EXPECT_EQ(StagingFileProcess(name), process) << name;
}

}  // namespace

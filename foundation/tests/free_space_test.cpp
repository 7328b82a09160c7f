/*
 * Tests FreeSpaceAt against statvfs for an existing folder and for a path below folders not yet
 * made, which is answered through its nearest existing parent. A path that cannot be resolved
 * throws std::system_error. SpaceAboveReserve subtracts a reserve, by default FreeSpaceReserve,
 * and gives 0 when space does not exceed it.
 */
#include "free_space.h"

#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

TEST(FreeSpaceTest, AFolderNotYetMadeIsAskedThroughItsNearestParent) {
    const std::filesystem::path existing = std::filesystem::temp_directory_path();
    struct statvfs info {};
    ASSERT_EQ(statvfs(existing.c_str(), &info), 0);
    // Blocks available to unprivileged users times the fragment size, the figure FreeSpaceAt is
    // expected to match.
    const std::uint64_t expected = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    // Other writers may change the figure between two asks: a few MiB of slack.
    const std::uint64_t slack = 64ull * 1024 * 1024;
    for (const std::filesystem::path& asked :
         {existing, existing / "not-made" / "deeper" / "file.zip"}) {
        SCOPED_TRACE(asked.string());
        const std::uint64_t free = FreeSpaceAt(asked.string());
        EXPECT_LE(free, expected + slack);
        EXPECT_GE(free + slack, expected);
    }
}

TEST(FreeSpaceTest, APathThatCannotBeAskedGivesItsReason) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("free_space_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // The relative link "loop" points at itself, so resolving loop/x fails outright instead of
    // walking up to a parent.
    std::filesystem::create_symlink("loop", folder / "loop");
    EXPECT_THROW(FreeSpaceAt((folder / "loop" / "x").string()), std::system_error);
    std::filesystem::remove_all(folder);
}

TEST(FreeSpaceTest, NothingBelowTheReserveCountsAsFree) {
    EXPECT_EQ(SpaceAboveReserve(0), 0u);
    EXPECT_EQ(SpaceAboveReserve(FreeSpaceReserve), 0u);
    EXPECT_EQ(SpaceAboveReserve(FreeSpaceReserve + 1), 1u);
    // A given reserve replaces the default: 10 bytes minus 4 leaves 6.
    EXPECT_EQ(SpaceAboveReserve(10, 4), 6u);
}

}  // namespace

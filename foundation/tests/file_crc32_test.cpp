/*
 * Tests FileCRC32 against the standard CRC-32 check value of the nine ASCII digits and against a
 * file larger than several read blocks. It also covers the inputs that give 0 (a missing path, an
 * empty file, a folder) and the lookup of a backslash path without regard to case.
 */
#include "file_crc32.h"

#include <gtest/gtest.h>

#include "temp_folder.h"

namespace {

using pelk_test::TTempFolder;

TEST(FileCRC32Test, StandardCheckValue) {
    TTempFolder folder;
    EXPECT_EQ(FileCRC32(folder.WriteFile("check.bin", "123456789")), 0xCBF43926u);
}

TEST(FileCRC32Test, FileSpanningSeveralReadBlocks) {
    TTempFolder folder;
    std::string content(3 * 65521 + 17, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
        // A fixed, non-repeating byte pattern, so a slip at any offset or block boundary changes
        // the checksum.
        content[i] = static_cast<char>((i * 31 + (i >> 8)) & 0xFF);
    }
    // Reference value from an independent CRC-32 (gzip's trailer of the same bytes).
    EXPECT_EQ(FileCRC32(folder.WriteFile("big.bin", content)), 0xA0BE0E1Bu);
}

TEST(FileCRC32Test, UnreadableInputsGiveZero) {
    TTempFolder folder;
    EXPECT_EQ(FileCRC32(folder / "missing.zip"), 0u);
    EXPECT_EQ(FileCRC32(folder.WriteFile("empty.zip", "")), 0u);
    EXPECT_EQ(FileCRC32(folder.MakeFolder("a_folder.zip")), 0u);
}

TEST(FileCRC32Test, FindsTheFileWithoutRegardToCase) {
    TTempFolder folder;
    folder.WriteFile("Channel/Package.ZIP", "123456789");
    EXPECT_EQ(FileCRC32(folder.Folder() + "channel\\package.zip"), 0xCBF43926u);
}

}  // namespace

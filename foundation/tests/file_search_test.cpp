/*
 * Tests the Windows-style search layer over a POSIX file system. MatchesMask does the wildcard
 * matching, and FindEntries lists a folder in Windows order with "." and ".." first.
 * SplitSearchMask turns a backslash path into a folder found on disk without regard to case, plus
 * a mask. File types and permission bits map onto Windows attribute flags, and FileSetAttr and
 * FileGetAttr map read-only onto the write bits.
 */
#include "file_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "file_attributes.h"
#include "temp_folder.h"

namespace {

using pelk_test::TTempFolder;

// Reduces search records to their names so whole listings compare as plain vectors.
std::vector<std::string> NamesOf(const std::vector<TSearchRec>& entries) {
    std::vector<std::string> names;
    for (const TSearchRec& entry : entries)
        names.push_back(entry.Name);
    return names;
}

TEST(FileSearchTest, MaskMatcher) {
    const struct {
        const char* name;
        const char* mask;
        bool matches;
    } cases[] = {
        {"a.txt", "*.txt", true},
        {"A.TXT", "*.txt", true},
        {"a.txt.bak", "*.txt", false},
        {"readme", "*.*", true},
        {".hidden", "*", true},
        {"", "*", true},
        {"a", "", false},
        {"abc", "a?c", true},
        {"ac", "a?c", false},
        {"abbc", "a?c", false},
        {"file", "file?", false},
        {"\xC3\xA9.txt", "?.txt", true},  // one character of two bytes
        {"\xC3\xA9", "??", false},
        {"\xC3\xA4", "\xC3\x84", false},  // only ASCII letters fold
        {"template_12.xml", "template_*.xml", true},
        {"TEMPLATE_.XML", "template_*.xml", true},
        {"template.xml", "template_*.xml", false},
        {"abcabd", "*abd", true},
        {"aXbXbXc", "a*b*c", true},
        {"aXbXbXd", "a*b*c", false},
        {"ab", "a*b**", true},
        {"skin_100", "skin_*", true},
        {"Debug", "debug", true},
    };
    // The table pins the rules. "?" takes exactly one character, and a two-byte UTF-8 sequence
    // counts as one. Only ASCII letters fold case. "*" takes any run, also an empty one, and
    // backtracks, as "abcabd" against "*abd" shows. "*.*" also matches names without a dot, and an
    // empty mask matches no non-empty name.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " ~ " + c.mask);
        EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches);
    }
}

TEST(FileSearchTest, ListsDotEntriesFirstThenWindowsOrder) {
    TTempFolder root;
    for (const char* name : {"b.txt", "_x.txt", "B1.txt", "a.txt", "A.txt", "-first"}) {
        root.WriteFile(name, "");
    }
    // The expected order matches comparing upper-cased names. So "-" sorts before letters and "_"
    // after them, and b.txt precedes B1.txt because "." is below "1". A.txt and a.txt tie, and the
    // upper-case one comes first.
    EXPECT_EQ(NamesOf(FindEntries(root.Folder() + "*")),
              (std::vector<std::string>{".", "..", "-first", "A.txt", "a.txt", "b.txt", "B1.txt",
                                        "_x.txt"}));
    // "*.*" finds every entry, the dot entries included, so all eight come back.
    EXPECT_EQ(NamesOf(FindEntries(root.Folder() + "*.*")).size(), 8u);
    EXPECT_EQ(NamesOf(FindEntries(root.Folder() + "b*.TXT")),
              (std::vector<std::string>{"b.txt", "B1.txt"}));

    root.MakeFolder("empty");
    // An empty folder still lists "." and "..", while a mask those cannot match, or a missing
    // folder, gives an empty result rather than an error.
    EXPECT_EQ(NamesOf(FindEntries(root / "empty/*.*")), (std::vector<std::string>{".", ".."}));
    EXPECT_TRUE(FindEntries(root / "empty/*.txt").empty());
    EXPECT_TRUE(FindEntries(root / "missing/*.*").empty());
}

TEST(FileSearchTest, FolderPartIsWindowsStyleAndFoundWithoutRegardToCase) {
    TTempFolder root;
    root.WriteFile("Data/sub/Inner.txt", "x");
    // Backslashes become slashes and each folder part takes the case it has on disk, while the
    // mask keeps the case it was given.
    const TSearchMask search = SplitSearchMask(root.Folder() + "DATA\\SUB\\*.TXT");
    EXPECT_EQ(search.Folder, root.Folder() + "Data/sub/");
    EXPECT_EQ(search.Mask, "*.TXT");
    EXPECT_EQ(NamesOf(FindEntries(search)), (std::vector<std::string>{"Inner.txt"}));

    // With no delimiter the whole string is the mask and the folder is empty.
    const TSearchMask bare = SplitSearchMask("*.log");
    EXPECT_EQ(bare.Folder, "");
    EXPECT_EQ(bare.Mask, "*.log");
}

// A link gets faSymLink plus the kind of its target. A dangling link and a FIFO count as system
// files. Folders, hidden names and system files are not normal files, but links to files and
// read-only files are.
TEST(FileSearchTest, ReportsWindowsAttributes) {
    TTempFolder root;
    root.WriteFile("plain.txt", "12345");
    root.WriteFile(".hidden", "");
    root.WriteFile("ro.txt", "");
    chmod((root / "ro.txt").c_str(), 0444);
    root.MakeFolder("sub");
    ASSERT_EQ(mkfifo((root / "fifo").c_str(), 0644), 0);
    std::filesystem::create_symlink(root / "plain.txt", root / "link");
    std::filesystem::create_symlink(root / "sub", root / "dirlink");
    std::filesystem::create_symlink(root / "nowhere", root / "dangling");

    const struct {
        const char* name;
        int attr;
        bool normal;
    } expected[] = {
        {".", faDirectory, false},
        {"..", faDirectory, false},
        {".hidden", faHidden, false},
        {"dangling", faSymLink | faSysFile, false},
        {"dirlink", faSymLink | faDirectory, false},
        {"fifo", faSysFile, false},
        {"link", faSymLink, true},
        {"plain.txt", 0, true},
        {"ro.txt", faReadOnly, true},
        {"sub", faDirectory, false},
    };
    const std::vector<TSearchRec> entries = FindEntries(root.Folder() + "*.*");
    // The listing order is ".", "..", ".hidden", then the other names alphabetically, so results
    // are checked by position.
    ASSERT_EQ(entries.size(), std::size(expected));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(entries[i].Name, expected[i].name);
        EXPECT_EQ(entries[i].Attr, expected[i].attr);
        EXPECT_EQ(IsNormalFile(entries[i]), expected[i].normal);
    }
    // Index 7 is plain.txt, whose five bytes give its size.
    EXPECT_EQ(entries[7].Size, 5);
}

// Setting read-only removes every write bit (0664 becomes 0444), but clearing it restores only the
// owner's (0644). Paths are found without regard to case and delimiter, and a missing file gives
// -1 from FileGetAttr and a non-zero result from FileSetAttr.
TEST(FileAttributesTest, ReadOnlyIsTheOwnerWriteBit) {
    TTempFolder root;
    const std::string file = root.WriteFile("Data/a.txt", "");
    chmod(file.c_str(), 0664);

    EXPECT_EQ(FileSetAttr(root / "DATA/A.TXT", faReadOnly), 0);
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0444));
    EXPECT_EQ(FileGetAttr(root / "data\\a.txt"), faReadOnly);

    EXPECT_EQ(FileSetAttr(file, 0), 0);
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0644));
    EXPECT_EQ(FileGetAttr(file), 0);

    EXPECT_EQ(FileGetAttr(root / "missing"), -1);
    EXPECT_NE(FileSetAttr(root / "missing", 0), 0);
}

}  // namespace

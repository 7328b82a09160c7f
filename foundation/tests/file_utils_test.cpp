/*
 * Tests the file helpers built on the case-insensitive search layer: deleting by mask or by name,
 * sizes, listings, preparing a file for writing, clearing read-only, recursive copy with overwrite
 * questions, and tree deletion. Failures that root's permissions would never cause come from
 * RunWithBusyFiles, which mounts a file onto itself so that removing it fails. Tests skip when no
 * private mount namespace is allowed. The copy and delete helpers report through small integer
 * codes, which the tests pin case by case.
 */
#include "file_utils.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "private_mounts.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;
using pelk_test::ReadFile;
using pelk_test::TTempFolder;

// Runs body in a child process with private mounts in which each busy file is mounted onto
// itself: removing a mount point fails with EBUSY, also for root, where permissions would never
// refuse. Returns the body's result (0 to 99), or NoPrivateMounts when this machine does not
// allow a private mount namespace.
int RunWithBusyFiles(const std::vector<std::string>& busyFiles, const std::function<int()>& body) {
    return pelk_test::RunInPrivateMounts([&] {
        for (const std::string& file : busyFiles) {
            // One failed mount makes the whole run report NoPrivateMounts without calling body.
            if (!pelk_test::MountOntoItself(file))
                return pelk_test::NoPrivateMounts;
        }
        return body();
    });
}

// Every entry below folder as "relative/path" (folders end in "/"), links not followed.
std::vector<std::string> TreeOf(const fs::path& folder) {
    std::vector<std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        std::string name = fs::relative(entry.path(), folder).string();
        // A link to a folder gets no trailing slash, so tests can tell a copied link from a real
        // folder.
        if (entry.is_directory() && !entry.is_symlink())
            name += "/";
        entries.push_back(name);
    }
    // Plain byte order puts upper-case names before lower-case ones, and the expected vectors are
    // written that way.
    std::sort(entries.begin(), entries.end());
    return entries;
}

fs::perms PermissionsOf(const std::string& path) {
    // Masking with perms::all keeps only the nine permission bits, dropping set-id and sticky bits
    // from the comparison.
    return fs::status(path).permissions() & fs::perms::all;
}

TEST(DeleteFilesByMaskTest, DeletesOnlyNormalMatchingFiles) {
    TTempFolder root;
    root.WriteFile("Debug/a.log", "");
    root.WriteFile("Debug/B.LOG", "");
    root.WriteFile("Debug/.hidden.log", "");
    root.WriteFile("Debug/keep.txt", "");
    root.MakeFolder("Debug/folder.log");

    // No match gives 1. The *.log mask then deletes a.log and B.LOG without regard to case and
    // gives 0, leaving the hidden file and the folder because they are not normal files.
    EXPECT_EQ(DeleteFilesByMask(root.Folder() + "debug\\*.bak"), 1);
    EXPECT_EQ(DeleteFilesByMask(root.Folder() + "debug\\*.log"), 0);
    EXPECT_EQ(TreeOf(root / "Debug"),
              (std::vector<std::string>{".hidden.log", "folder.log/", "keep.txt"}));
    // Only non-normal matches remain, so the same mask now counts as matching nothing.
    EXPECT_EQ(DeleteFilesByMask(root.Folder() + "debug\\*.log"), 1);
}

TEST(DeleteFilesByMaskTest, FirstFailureStopsLaterFailureGoesOn) {
    TTempFolder root;
    const std::string a = root.WriteFile("first/a.log", "");
    const std::string b = root.WriteFile("first/b.log", "");
    // With a.log busy and first in listing order, deletion stops with 2 and b.log is never tried.
    int result = RunWithBusyFiles({a}, [&] { return DeleteFilesByMask(root / "first/*.log"); });
    if (result == pelk_test::NoPrivateMounts)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(result, 2);
    EXPECT_TRUE(fs::exists(b)) << "no other file is tried after the first failure";

    const std::string c = root.WriteFile("later/a.log", "");
    const std::string d = root.WriteFile("later/b.log", "");
    const std::string e = root.WriteFile("later/c.log", "");
    // When a later file (b.log) fails, the result is 3, and c.log after it is still deleted.
    result = RunWithBusyFiles({d}, [&] { return DeleteFilesByMask(root / "later/*.log"); });
    EXPECT_EQ(result, 3);
    EXPECT_FALSE(fs::exists(c));
    EXPECT_TRUE(fs::exists(d));
    EXPECT_FALSE(fs::exists(e)) << "the files after a later failure are still tried";
}

TEST(DeleteFileIfExistsTest, AbsentDeletedOrFailed) {
    TTempFolder root;
    // A missing file counts as success, and so does a deleted one whose path differs only in case
    // and delimiters, but a failed removal gives false.
    EXPECT_TRUE(DeleteFileIfExists(root / "missing.txt"));
    const std::string file = root.WriteFile("Data/a.txt", "");
    EXPECT_TRUE(DeleteFileIfExists(root / "DATA\\A.TXT"));
    EXPECT_FALSE(fs::exists(file));

    const std::string busy = root.WriteFile("busy.txt", "");
    const int result = RunWithBusyFiles({busy}, [&] { return DeleteFileIfExists(busy) ? 1 : 0; });
    if (result == pelk_test::NoPrivateMounts)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(result, 0);
}

TEST(FileSizeByNameTest, FirstNormalFileInListingOrder) {
    TTempFolder root;
    root.MakeFolder("a.bin");
    root.WriteFile(".b.bin", "1");
    root.WriteFile("d.bin", "12345");
    root.WriteFile("C.bin", "123");
    // The folder a.bin and the hidden .b.bin are skipped, and C.bin lists before d.bin, so the
    // size is 3. No match gives -1.
    EXPECT_EQ(FileSizeByName(root.Folder() + "*.BIN"), 3);
    EXPECT_EQ(FileSizeByName(root / "D.bin"), 5);
    EXPECT_EQ(FileSizeByName(root / "*.txt"), -1);
}

TEST(FileSizeByNameTest, SizesBeyondFourGiB) {
    TTempFolder root;
    const std::string file = root.WriteFile("big.bin", "");
    // 5 << 30 is 5368709120 bytes, past what 32 bits hold. truncate makes the file sparse, so no
    // disk space is used.
    constexpr std::int64_t kSize = 5LL << 30;
    if (truncate(file.c_str(), kSize) != 0)
        GTEST_SKIP() << "no sparse files here";
    EXPECT_EQ(FileSizeByName(file), kSize);
}

TEST(ListFilesTest, JoinsFolderAndMaskAsGiven) {
    TTempFolder root;
    root.WriteFile("Images/b.jpg", "");
    root.WriteFile("Images/A.JPG", "");
    root.WriteFile("Images/.c.jpg", "");
    root.WriteFile("Images/d.png", "");
    root.WriteFile("Imagesx.jpg", "");

    // Hidden .c.jpg and d.png are left out, and A.JPG lists before b.jpg.
    EXPECT_EQ(ListFiles(root.Folder() + "images\\", "*.jpg"),
              (std::vector<std::string>{root / "Images/A.JPG", root / "Images/b.jpg"}));
    // Folder and mask are joined as plain strings, so "Images" plus "*.jpg" searches the root for
    // "Images*.jpg" and finds only Imagesx.jpg.
    EXPECT_EQ(ListFiles(root / "Images", "*.jpg"),
              (std::vector<std::string>{root / "Imagesx.jpg"}));
    EXPECT_TRUE(ListFiles(root.Folder() + "Images/", "*.gif").empty());
}

TEST(PrepareFileTest, CreatesTheFolderAndMakesTheFileWritable) {
    TTempFolder root;
    // False means success here: the missing folders are created, with backslashes read as
    // delimiters.
    EXPECT_FALSE(PrepareFile(root / "Debug\\new\\pelk.log"));
    EXPECT_TRUE(fs::is_directory(root / "Debug/new"));

    const std::string file = root.WriteFile("Data/ro.txt", "");
    chmod(file.c_str(), 0444);
    // The existing read-only file gets back only the owner's write bit, and the existing Data
    // folder is reused rather than a DATA folder being created.
    EXPECT_FALSE(PrepareFile(root / "DATA/RO.TXT"));
    EXPECT_EQ(PermissionsOf(file), fs::perms(0644));
    EXPECT_EQ(TreeOf(root.Path()),
              (std::vector<std::string>{"Data/", "Data/ro.txt", "Debug/", "Debug/new/"}))
        << "existing folders are found without regard to case";
}

TEST(PrepareFileTest, TrueOnlyWhenTheFolderCannotBeCreated) {
    TTempFolder root;
    root.WriteFile("blocker", "");
    // A regular file named blocker stands where a folder must be created, which is the one case
    // that gives true.
    EXPECT_TRUE(PrepareFile(root / "blocker/sub/x.log"));
    EXPECT_FALSE(PrepareFile(root / "missing.log")) << "a missing file is not a failure";
}

TEST(CorrectAllAtributesTest, ClearsReadOnlyAndReportsMissingFiles) {
    TTempFolder root;
    const std::string file = root.WriteFile("ro.txt", "");
    // 0440 becomes 0640: only the owner's write bit is added.
    chmod(file.c_str(), 0440);
    EXPECT_EQ(CorrectAllAtributes(file), 0);
    EXPECT_EQ(PermissionsOf(file), fs::perms(0640));
    EXPECT_NE(CorrectAllAtributes(root / "missing.txt"), 0);
}

// Each test gets its own temporary root, removed with the fixture.
class CopyDirectoryTest : public ::testing::Test {
  protected:
    TTempFolder Root;
};

TEST_F(CopyDirectoryTest, CopiesANestedTreeAndSkipsLinks) {
    Root.WriteFile("src/a.txt", "A");
    Root.WriteFile("src/.hidden", "H");
    Root.WriteFile("src/sub/b.txt", "B");
    Root.WriteFile("src/sub/deep/c.txt", "C");
    chmod((Root / "src/sub/deep/c.txt").c_str(), 0755);
    Root.MakeFolder("src/sub/empty");
    Root.WriteFile("outside/secret.txt", "S");
    fs::create_symlink(Root / "outside/secret.txt", Root / "src/link.txt");
    fs::create_symlink(Root / "outside", Root / "src/sub/linkdir");
    Root.MakeFolder("dst");

    int mode = CopyModeYesToAll;
    // Hidden files, nested and empty folders are copied with their permission bits. Links to files
    // and to folders are skipped, and under CopyModeYesToAll the mode comes back unchanged.
    EXPECT_EQ(CopyDirectory(Root / "src\\*.*", Root / "dst\\", mode), 0);
    EXPECT_EQ(mode, CopyModeYesToAll);
    EXPECT_EQ(TreeOf(Root / "dst"),
              (std::vector<std::string>{".hidden", "a.txt", "sub/", "sub/b.txt", "sub/deep/",
                                        "sub/deep/c.txt", "sub/empty/"}));
    EXPECT_EQ(ReadFile(Root / "dst/sub/deep/c.txt"), "C");
    EXPECT_EQ(PermissionsOf(Root / "dst/sub/deep/c.txt"), fs::perms(0755));
}

TEST_F(CopyDirectoryTest, ReplacesTargetsFoundWithoutRegardToCase) {
    Root.WriteFile("src/data/readme.txt", "new");
    Root.WriteFile("dst/Data/README.TXT", "old");
    int mode = CopyModeYesToAll;
    // The target DST and the subfolder data resolve to the existing dst and Data, and README.TXT
    // is overwritten in place, keeping its own name.
    EXPECT_EQ(CopyDirectory(Root / "src/*.*", Root.Folder() + "DST/", mode), 0);
    EXPECT_EQ(TreeOf(Root / "dst"), (std::vector<std::string>{"Data/", "Data/README.TXT"}));
    EXPECT_EQ(ReadFile(Root / "dst/Data/README.TXT"), "new");
}

TEST_F(CopyDirectoryTest, TargetWithoutTrailingDelimiterNamesItsParent) {
    Root.WriteFile("src/a.txt", "A");
    int mode = CopyModeYesToAll;
    // Without a trailing delimiter the last part is dropped like a file name, so files land in the
    // root and dst is never made.
    EXPECT_EQ(CopyDirectory(Root / "src/*.*", Root / "dst", mode), 0);
    EXPECT_EQ(ReadFile(Root / "a.txt"), "A");
    EXPECT_FALSE(fs::exists(Root / "dst"));
}

TEST_F(CopyDirectoryTest, ResultCodes) {
    // Entries are handled in listing order; the first failure ends the copy.
    Root.WriteFile("src/a.txt", "A");
    Root.WriteFile("src/m/b.txt", "B");
    Root.WriteFile("src/z.txt", "Z");
    // Listing order is a.txt, e.txt, m, z.txt. Sub-folders are searched with the same mask, so an
    // empty folder found by *.txt yields nothing, while under *.* it still lists "." and "..".
    Root.MakeFolder("src/e.txt");  // a folder that the mask *.txt finds, with nothing inside

    const struct {
        const char* name;
        const char* mask;
        std::function<void(const std::string& target)> prepare;
        int result;
        std::vector<std::string> copied;
    } cases[] = {
        {"nothing matches", "*.bak", [](const std::string&) {}, 1, {}},
        {"empty sub-folder search", "*.txt", [](const std::string&) {}, 1, {"a.txt", "e.txt/"}},
        {"file copy fails",
         "*.*",
         [](const std::string& target) { fs::create_directories(target + "a.txt"); },
         2,
         {"a.txt/"}},
        {"folder not created",
         "*.*",
         [](const std::string& target) { std::ofstream(target + "m"); },
         4,
         {"a.txt", "e.txt/", "m"}},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a separate target dstN so that earlier copies cannot affect later ones.
        const std::string target = Root.MakeFolder("dst" + std::to_string(++index)) + "/";
        c.prepare(target);
        int mode = CopyModeYesToAll;
        EXPECT_EQ(CopyDirectory(Root.Folder() + "src/" + c.mask, target, mode), c.result);
        EXPECT_EQ(TreeOf(target), c.copied);
    }
}

class CopyDirectoryAskTest : public CopyDirectoryTest {
  protected:
    // a.txt and b.txt already exist in dst with "old", while c.txt exists only in the source.
    void SetUp() override {
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            Root.WriteFile(std::string("src/") + name, "new");
        Root.WriteFile("dst/a.txt", "old");
        Root.WriteFile("dst/b.txt", "old");
    }
    std::string Contents(const char* name) const {
        const std::string path = Root / (std::string("dst/") + name);
        return fs::exists(path) ? ReadFile(path) : "-";
    }
};

TEST_F(CopyDirectoryAskTest, AnswersDecideForExistingTargets) {
    using A = TOverwriteAnswer;
    const struct {
        const char* name;
        // Only existing targets raise a question, so c.txt is copied without one unless a prior
        // answer ends or skips the rest.
        std::vector<A> answers;  // one per question, in listing order
        int result;
        int mode;
        const char* a;
        const char* b;
        const char* c;
    } cases[] = {
        {"yes then no", {A::Yes, A::No}, 0, CopyModeAsk, "new", "old", "new"},
        {"cancel ends the copy at once", {A::Cancel}, 5, CopyModeAsk, "old", "old", "-"},
        {"yes to all asks no more", {A::YesToAll}, 0, CopyModeYesToAll, "new", "new", "new"},
        {"no to all copies nothing more", {A::NoToAll}, 0, CopyModeNoToAll, "old", "old", "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp is run again to reset a.txt and b.txt to "old", and c.txt is removed since a
        // previous case may have copied it.
        SetUp();
        fs::remove(Root / "dst/c.txt");
        std::vector<std::string> questions;
        int mode = CopyModeAsk;
        const int result = CopyDirectory(Root / "src/*.*", Root.Folder() + "dst/", mode,
                                         [&](const std::string& q) {
                                             questions.push_back(q);
                                             // at() throws if more questions come than the case
                                             // has answers, which fails the case.
                                             return c.answers.at(questions.size() - 1);
                                         });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(questions.size(), c.answers.size());
        EXPECT_EQ(questions.front(), "OverWrite " + Root.Folder() + "dst/a.txt ?");
        EXPECT_EQ(Contents("a.txt"), c.a);
        EXPECT_EQ(Contents("b.txt"), c.b);
        EXPECT_EQ(Contents("c.txt"), c.c);
    }
}

TEST_F(CopyDirectoryAskTest, WithoutACallbackTheAnswerIsNo) {
    int mode = CopyModeAsk;
    // With no callback every question is answered No: existing targets keep "old" and only the new
    // c.txt is copied.
    EXPECT_EQ(CopyDirectory(Root / "src/*.*", Root.Folder() + "dst/", mode), 0);
    EXPECT_EQ(Contents("a.txt"), "old");
    EXPECT_EQ(Contents("b.txt"), "old");
    EXPECT_EQ(Contents("c.txt"), "new");
}

TEST(DeleteTreeTest, RemovesLinksButNeverTheirTargets) {
    TTempFolder root;
    root.WriteFile("tree/a.txt", "");
    root.WriteFile("tree/.hidden", "");
    root.WriteFile("tree/sub/deep/b.txt", "");
    root.MakeFolder("tree/sub/empty");
    chmod((root / "tree/sub/deep/b.txt").c_str(), 0444);
    const std::string secret = root.WriteFile("outside/secret.txt", "S");
    chmod(secret.c_str(), 0444);
    fs::create_symlink(secret, root / "tree/link.txt");
    fs::create_symlink(root / "outside", root / "tree/sub/linkdir");

    // The contents go, read-only files and links included, but the tree folder itself stays. The
    // file behind a link keeps its contents and its 0444 bits.
    EXPECT_EQ(DeleteTree(root / "TREE\\*.*"), 0);
    EXPECT_EQ(TreeOf(root / "tree"), std::vector<std::string>{});
    EXPECT_EQ(ReadFile(secret), "S");
    EXPECT_EQ(PermissionsOf(secret), fs::perms(0444)) << "a link's target keeps its attributes";
    // The emptied folder has nothing matching *.txt, which gives 1.
    EXPECT_EQ(DeleteTree(root / "tree/*.txt"), 1);
}

}  // namespace

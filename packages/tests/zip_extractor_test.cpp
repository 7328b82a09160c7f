/*
 * Drives ExtractZipArchive with archives built by the test_zip helpers in temporary folders, then
 * compares the whole resulting folder tree, as read by TreeOf, with what each case expects.
 * Parameterised suites cover byte-exact success, entries that fail while decoding, hostile names,
 * and the size and free-space limits. The failure suites take a snapshot of the tree before
 * extracting and expect it unchanged afterwards, so any file or folder left behind, temporary ones
 * included, shows up as a difference. Each case's Name serves as the gtest case name and, through
 * PrintTo, as its printout.
 */
#include "zip_extractor.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cerrno>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "temp_folder.h"
#include "test_zip.h"

namespace {

namespace fs = std::filesystem;
using pelk_test::Crc32Of;
using pelk_test::TTempFolder;
using pelk_test::TZipEntry;
using pelk_test::ZipFile;
using pelk_test::ZipFolder;
using pelk_test::ZipLink;
using pelk_test::ZipRaw;

// Every entry below folder: files with their content, folders as "<folder>", links as
// "-> target"; hidden temporary files show too.
using TTree = std::map<std::string, std::string>;

// Uses the iterator's default of not following folder links, so a linked folder appears once, as
// its "-> target" line, and its contents are not read through it. Checking is_symlink before
// is_directory matters because is_directory follows the link.
TTree TreeOf(const fs::path& folder) {
    TTree tree;
    for (auto it = fs::recursive_directory_iterator(folder);
         it != fs::recursive_directory_iterator(); ++it) {
        // Keys are relative, e.g. "sub/deeper/bzip2.bin", so trees taken in different temporary
        // folders can be compared.
        const std::string name = fs::relative(it->path(), folder).string();
        if (it->is_symlink())
            tree[name] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            tree[name] = "<folder>";
        else
            tree[name] = pelk_test::ReadFile(it->path());
    }
    return tree;
}

// Deterministic text whose characters run from seed to seed + 60. For example, i = 0 gives seed
// and i = 1 gives seed + 7, while i = 13 gives (91 + 1) % 61 = 31, so seed + 31. With seed '\x01'
// every byte is a control character.
std::string Text(std::size_t size, char seed) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i)
        text += static_cast<char>(seed + (i * 7 + i / 13) % 61);
    return text;
}

// Stores the WavPack encoding raw under method 97, the number the extractor treats as WavPack,
// while declaring the size and CRC of the WAV bytes. Extraction therefore passes only if decoding
// gives back exactly those bytes.
TZipEntry WavPackEntry(const std::string& name, const pelk_test::TWavFile& wav) {
    const std::string bytes = wav.Bytes();
    return ZipRaw(name, 97, pelk_test::EncodeWavPack(wav), bytes.size(), Crc32Of(bytes));
}

// One success case: the files present before extraction, the archive's entries, and the complete
// tree expected afterwards.
struct TSuccessCase {
    const char* Name;
    TTree Before;
    std::vector<TZipEntry> Entries;
    TTree After;
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const TSuccessCase& test, std::ostream* out) {
    *out << test.Name;
}

class ZipExtractorSuccessTest : public testing::TestWithParam<TSuccessCase> {};

TEST_P(ZipExtractorSuccessTest, ExtractsByteExact) {
    const TSuccessCase& test = GetParam();
    const TTempFolder archives;
    const TTempFolder target;
    // Existing files are written before the archive is made, so a case can check that entries
    // replace them.
    for (const auto& [name, content] : test.Before)
        target.WriteFile(name, content);
    const std::string zip = archives / "package.zip";
    pelk_test::WriteTestZip(zip, test.Entries);

    std::string failure;
    ASSERT_TRUE(ExtractZipArchive(zip, target.Folder(), failure)) << failure;
    // ExtractZipArchive clears failure at its start, so a success must leave it empty.
    EXPECT_EQ(failure, "");
    EXPECT_EQ(TreeOf(target.Path()), test.After);
}

// Big spans several of the extractor's 64 KiB read chunks (300000 bytes is about 4.6 of them), so
// reads past the first chunk are exercised.
const std::string Big = Text(300'000, 'A');
const std::string Binary = Text(70'000, '\x01');
const pelk_test::TWavFile Mono8 = pelk_test::SynthesiseWav(8, 1, false, 5000);
const pelk_test::TWavFile Stereo16 = pelk_test::SynthesiseWav(16, 2, false, 30000);
const pelk_test::TWavFile Stereo24 = pelk_test::SynthesiseWav(24, 2, false, 12000);
const pelk_test::TWavFile Float32 = pelk_test::SynthesiseWav(32, 2, true, 9000);

// In the Windows case, "Data\\Items.xml" lands on the existing data/items.xml, and "new/" and
// "New/" land in the NEW folder the first entry made. Of the two twice.txt entries, the later
// content wins under the first spelling. In the folder case, "./empty/" loses its "." and becomes
// "empty".
INSTANTIATE_TEST_SUITE_P(
    Cases, ZipExtractorSuccessTest,
    testing::Values(
        TSuccessCase{"EachMethodInANestedTree",
                     {},
                     {ZipFile("stored.txt", "as it is", ZIP_CM_STORE),
                      ZipFile("sub/deflated.txt", Big, ZIP_CM_DEFLATE),
                      ZipFile("sub/deeper/bzip2.bin", Binary, ZIP_CM_BZIP2)},
                     {{"stored.txt", "as it is"},
                      {"sub", "<folder>"},
                      {"sub/deflated.txt", Big},
                      {"sub/deeper", "<folder>"},
                      {"sub/deeper/bzip2.bin", Binary}}},
        TSuccessCase{"AnEmptyEntryAndFolderEntries",
                     {},
                     {ZipFolder("skins/"), ZipFolder("skins/skin_1/"), ZipFolder("./empty/"),
                      ZipFile("skins/skin_1/empty.xml", "", ZIP_CM_DEFLATE)},
                     {{"skins", "<folder>"},
                      {"skins/skin_1", "<folder>"},
                      {"skins/skin_1/empty.xml", ""},
                      {"empty", "<folder>"}}},
        TSuccessCase{
            "WindowsNamesLandInTheExistingFoldersAndFilesOfAnyCase",
            {{"data/items.xml", "old"}},
            {ZipFile("Data\\Items.xml", "new", ZIP_CM_DEFLATE),
             ZipFile("NEW/a.txt", "a", ZIP_CM_STORE), ZipFile("new/b.txt", "b", ZIP_CM_STORE),
             ZipFile("new/twice.txt", "first", ZIP_CM_STORE),
             ZipFile("New/TWICE.txt", "second", ZIP_CM_STORE)},
            {{"data", "<folder>"},
             {"data/items.xml", "new"},
             {"NEW", "<folder>"},
             {"NEW/a.txt", "a"},
             {"NEW/b.txt", "b"},
             {"NEW/twice.txt", "second"}}},
        TSuccessCase{"WavPackEntriesComeBackByteExact",
                     {},
                     {WavPackEntry("mono8.wav", Mono8), WavPackEntry("stereo16.wav", Stereo16),
                      WavPackEntry("sound/stereo24.wav", Stereo24),
                      WavPackEntry("sound/float32.wav", Float32)},
                     {{"mono8.wav", Mono8.Bytes()},
                      {"stereo16.wav", Stereo16.Bytes()},
                      {"sound", "<folder>"},
                      {"sound/stereo24.wav", Stereo24.Bytes()},
                      {"sound/float32.wav", Float32.Bytes()}}}),
    [](const testing::TestParamInfo<TSuccessCase>& info) { return info.param.Name; });

// One failure case: entries appended after the two good ones, and a fragment the failure text must
// contain.
struct TFailureCase {
    const char* Name;
    std::vector<TZipEntry> BadEntries;
    // A part of the failure message.
    std::string Failure;
};

// Flips one bit (0x10) of the byte at `at`; the WavPack case uses the middle of the stream.
std::string Flipped(std::string bytes, std::size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
    return bytes;
}

const std::string Content = Text(5000, 'a');
// The deflated bytes are kept raw, so ZipRaw can pair them with a false size or CRC that libzip
// does not recompute.
const std::string Deflated = pelk_test::RawDeflate(Content);
const std::string Wav = Stereo16.Bytes();
const std::string WavPack = pelk_test::EncodeWavPack(Stereo16);

void PrintTo(const TFailureCase& test, std::ostream* out) {
    *out << test.Name;
}

class ZipExtractorFailureTest : public testing::TestWithParam<TFailureCase> {};

// Good entries (one replacing a file, one in new folders) come first; the bad one fails the
// whole archive, and the target stays byte for byte as it was.
TEST_P(ZipExtractorFailureTest, NamesTheEntryAndChangesNothing) {
    const TFailureCase& test = GetParam();
    const TTempFolder archives;
    const TTempFolder target;
    target.WriteFile("data/items.xml", "old");
    target.WriteFile("keep.txt", "kept");
    // The snapshot includes any hidden files, so a temporary file left by staging would break the
    // final equality.
    const TTree before = TreeOf(target.Path());
    // "Data/Items.xml" would replace the existing file, and "fresh/sub" needs two new folders;
    // both must be undone when the bad entry fails.
    std::vector<TZipEntry> entries = {ZipFile("Data/Items.xml", "new", ZIP_CM_DEFLATE),
                                      ZipFile("fresh/sub/new.txt", "x", ZIP_CM_STORE)};
    entries.insert(entries.end(), test.BadEntries.begin(), test.BadEntries.end());
    const std::string zip = archives / "package.zip";
    pelk_test::WriteTestZip(zip, entries);

    std::string failure;
    EXPECT_FALSE(ExtractZipArchive(zip, target.Folder(), failure));
    EXPECT_NE(failure.find(test.Failure), std::string::npos) << failure;
    EXPECT_EQ(TreeOf(target.Path()), before);
}

// LongerThanItsSize declares 4999 bytes while decoding gives 5000, so the writer refuses the bytes
// beyond. AWavPackStreamOfAnotherLength decodes whole but declares 2 bytes more, so it ends
// "shorter". AnUnknownMethod uses 98, which the first pass refuses before anything is staged.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZipExtractorFailureTest,
    testing::Values(TFailureCase{"WrongCrc",
                                 {ZipRaw("bad.txt", ZIP_CM_DEFLATE, Deflated, Content.size(),
                                         Crc32Of(Content) ^ 1)},
                                 "entry \"bad.txt\": cannot read: CRC error"},
                    TFailureCase{"LongerThanItsSize",
                                 {ZipRaw("long.txt", ZIP_CM_DEFLATE, Deflated, Content.size() - 1,
                                         Crc32Of(Content))},
                                 "entry \"long.txt\": longer than its size 4999"},
                    TFailureCase{"ShorterThanItsSize",
                                 {ZipRaw("short.txt", ZIP_CM_DEFLATE, Deflated, Content.size() + 1,
                                         Crc32Of(Content))},
                                 "entry \"short.txt\": shorter (5000 bytes) than its size 5001"},
                    TFailureCase{"AByteFlippedInAWavPackStream",
                                 {ZipRaw("flipped.wav", 97, Flipped(WavPack, WavPack.size() / 2),
                                         Wav.size(), Crc32Of(Wav))},
                                 "entry \"flipped.wav\": WavPack stream damaged"},
                    TFailureCase{"ACutWavPackStream",
                                 {ZipRaw("cut.wav", 97, WavPack.substr(0, WavPack.size() / 2),
                                         Wav.size(), Crc32Of(Wav))},
                                 "entry \"cut.wav\": WavPack stream cut"},
                    TFailureCase{"AWavPackStreamOfAnotherLength",
                                 {ZipRaw("other.wav", 97, WavPack, Wav.size() + 2, Crc32Of(Wav))},
                                 "entry \"other.wav\": shorter"},
                    TFailureCase{"AnUnknownMethod",
                                 {ZipRaw("ppmd.bin", 98, "abc", 3, Crc32Of("abc"))},
                                 "entry \"ppmd.bin\": compression method 98 not supported"}),
    [](const testing::TestParamInfo<TFailureCase>& info) { return info.param.Name; });

TEST(ZipExtractorTest, ATruncatedArchiveOrNoArchiveFailsWithoutWriting) {
    const TTempFolder archives;
    const TTempFolder target;
    const std::string zip = archives / "package.zip";
    pelk_test::WriteTestZip(zip, {ZipFile("a.txt", Big, ZIP_CM_STORE)});
    // Cuts 30 bytes off the end of the file, where zip keeps its central directory, so libzip
    // cannot open it.
    fs::resize_file(zip, fs::file_size(zip) - 30);
    const std::string text = archives.WriteFile("notes.zip", "not an archive at all");

    // Covers a cut archive, a file that is not a zip, and a missing file, whose size query fails
    // before libzip is tried; all three share the same prefix.
    for (const std::string& file : {zip, text, archives / "missing.zip"}) {
        SCOPED_TRACE(file);
        std::string failure;
        EXPECT_FALSE(ExtractZipArchive(file, target.Folder(), failure));
        EXPECT_TRUE(failure.starts_with("cannot open the archive: ")) << failure;
        EXPECT_TRUE(fs::is_empty(target.Path()));
    }
}

TEST(ZipExtractorTest, AStopRequestEndsTheExtractionAsAFailure) {
    const TTempFolder archives;
    const TTempFolder target;
    const std::string zip = archives / "package.zip";
    pelk_test::WriteTestZip(zip, {ZipFile("new/a.txt", "a", ZIP_CM_STORE)});
    std::stop_source stop;
    stop.request_stop();
    std::string failure;
    // "data" does not exist yet. Run creates it before its first stop check, so the emptiness
    // check below shows that the rollback removes the folder again.
    EXPECT_FALSE(ExtractZipArchive(zip, target / "data", failure, stop.get_token()));
    EXPECT_EQ(failure, "extraction stopped");
    EXPECT_TRUE(fs::is_empty(target.Path()));
}

struct THostileCase {
    const char* Name;
    TZipEntry Entry;
};

void PrintTo(const THostileCase& test, std::ostream* out) {
    *out << test.Name;
}

class ZipExtractorHostileNameTest : public testing::TestWithParam<THostileCase> {};

// Beside the target lies a folder outside it, which a folder inside links to.
TEST_P(ZipExtractorHostileNameTest, RefusesTheWholeArchive) {
    const TTempFolder archives;
    const TTempFolder root;
    root.WriteFile("target/data/items.xml", "old");
    root.WriteFile("outside/keep.txt", "kept");
    // target/linked points at outside, so a name that resolves through it leaves the target
    // folder.
    fs::create_directory_symlink(root / "outside", root / "target/linked");
    const TTree before = TreeOf(root.Path());
    const std::string zip = archives / "package.zip";
    // The harmless entry comes first. Because every entry is checked before anything is written,
    // harmless.txt must not appear either.
    pelk_test::WriteTestZip(zip, {ZipFile("harmless.txt", "h", ZIP_CM_STORE), GetParam().Entry});

    std::string failure;
    EXPECT_FALSE(ExtractZipArchive(zip, root / "target", failure));
    // The message must name the hostile entry, not the harmless one before it.
    EXPECT_NE(failure.find("entry \"" + GetParam().Entry.Name + "\": "), std::string::npos)
        << failure;
    EXPECT_EQ(TreeOf(root.Path()), before);
}

// Any ".." component is refused, even one that would stay inside, and a backslash counts as a
// separator. "Linked" differs in case from the link "linked" and is still expected to be refused,
// as if it resolved through the link. LinkEntry is refused by its unix mode, whatever its target.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZipExtractorHostileNameTest,
    testing::Values(THostileCase{"Parent", ZipFile("../x", "x", ZIP_CM_STORE)},
                    THostileCase{"ParentBelowAFolder", ZipFile("a/../../x", "x", ZIP_CM_STORE)},
                    THostileCase{"WindowsParent", ZipFile("..\\x", "x", ZIP_CM_STORE)},
                    THostileCase{"Absolute", ZipFile("/x", "x", ZIP_CM_STORE)},
                    THostileCase{"Drive", ZipFile("C:x", "x", ZIP_CM_STORE)},
                    THostileCase{"DriveRoot", ZipFile("C:\\x", "x", ZIP_CM_STORE)},
                    THostileCase{"LinkEntry", ZipLink("data/link", "/etc/passwd")},
                    THostileCase{"ThroughALinkedFolder",
                                 ZipFile("Linked/x.txt", "x", ZIP_CM_STORE)}),
    [](const testing::TestParamInfo<THostileCase>& info) { return info.param.Name; });

}  // namespace

// The free space the query reports, or none when it fails.
struct TSizeCase {
    const char* Name;
    std::uint64_t MaxSize;
    std::uint64_t Reserve;
    std::optional<std::uint64_t> Free;
    std::vector<TZipEntry> Entries;
    // The failure's beginning; empty when the archive passes.
    std::string Failure;
};

void PrintTo(const TSizeCase& test, std::ostream* out) {
    *out << test.Name;
}

class ZipExtractorSizeTest : public testing::TestWithParam<TSizeCase> {};

TEST_P(ZipExtractorSizeTest, RefusesWhatTheLimitsDoNotAllowBeforeWriting) {
    const TSizeCase& test = GetParam();
    const TTempFolder archives;
    const TTempFolder target;
    target.WriteFile("keep.txt", "kept");
    const TTree before = TreeOf(target.Path());
    const std::string zip = archives / "package.zip";
    pelk_test::WriteTestZip(zip, test.Entries);
    std::vector<std::string> asked;
    // MaxSize and Reserve fill the first two limits. The callback records each path it is asked
    // about and throws a system_error when the case has no Free value.
    TExtractionLimits limits{test.MaxSize, test.Reserve, [&](const std::string& path) {
                                 asked.push_back(path);
                                 if (!test.Free)
                                     throw std::system_error(EIO, std::generic_category(),
                                                             "free space of " + path);
                                 return *test.Free;
                             }};

    std::string failure;
    const bool extracted = ExtractZipArchive(zip, target.Folder(), failure, {}, limits);
    // Every text starts with the empty string, so a passing case is checked only by the next line.
    EXPECT_TRUE(failure.starts_with(test.Failure)) << failure;
    EXPECT_EQ(extracted, test.Failure.empty()) << failure;
    if (extracted) {
        EXPECT_NE(TreeOf(target.Path()), before);
    } else {
        EXPECT_EQ(TreeOf(target.Path()), before);
    }
    // Limit failures are raised before free space is queried. In every other case the query must
    // happen exactly once, for the target folder.
    if (test.Failure.find("limit") == std::string::npos) {
        EXPECT_EQ(asked, std::vector<std::string>{target.Folder()});
    }
}

const std::string Four = "four";
const std::string Six = "sixsix";
// 2^62; four such sizes add up to 2^64, which wraps to zero in 64 bits.
const std::uint64_t Quarter = std::uint64_t{1} << 62;
const std::uint64_t Unlimited = std::numeric_limits<std::uint64_t>::max();

// 4 + 6 = 10 passes a limit of 10, since only sums above it are refused. The expected wrap message
// shows a limit of 4294967296, and the first entry of 2^62 already exceeds it. Free 60 less
// reserve 50 leaves exactly 10; 59 leaves 9. A folders-only archive declares 0 bytes, so little
// free space does not refuse it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZipExtractorSizeTest,
    testing::Values(
        TSizeCase{"ASumAtTheLimitPasses",
                  10,
                  0,
                  10,
                  {ZipFile("a.txt", Four, ZIP_CM_DEFLATE), ZipFile("b/b.txt", Six, ZIP_CM_STORE)},
                  ""},
        TSizeCase{"OneByteAboveIsRefused",
                  9,
                  0,
                  Unlimited,
                  {ZipFile("ten.txt", Four + Six, ZIP_CM_STORE)},
                  "Archive refused: 10 bytes declared, above the limit of 9 bytes"},
        TSizeCase{"EntriesThatOnlyTogetherPassItAreRefused",
                  9,
                  0,
                  Unlimited,
                  {ZipFile("a.txt", Four, ZIP_CM_STORE), ZipFile("b/b.txt", Six, ZIP_CM_STORE)},
                  "Archive refused: 10 bytes declared, above the limit of 9 bytes"},
        TSizeCase{"SizesThatWrapToZeroIn64BitsAreRefused",
                  MaxExtractedSize,
                  0,
                  Unlimited,
                  {ZipRaw("1", ZIP_CM_DEFLATE, "x", Quarter, 0),
                   ZipRaw("2", ZIP_CM_DEFLATE, "x", Quarter, 0),
                   ZipRaw("3", ZIP_CM_DEFLATE, "x", Quarter, 0),
                   ZipRaw("4", ZIP_CM_DEFLATE, "x", Quarter, 0)},
                  "Archive refused: 4611686018427387904 bytes declared, above the limit of "
                  "4294967296 bytes"},
        TSizeCase{"AtTheFreeSpaceLessTheReservePasses",
                  100,
                  50,
                  60,
                  {ZipFile("a.txt", Four, ZIP_CM_STORE), ZipFile("b.txt", Six, ZIP_CM_STORE)},
                  ""},
        TSizeCase{"AboveTheFreeSpaceLessTheReserveIsRefused",
                  100,
                  50,
                  59,
                  {ZipFile("a.txt", Four, ZIP_CM_STORE), ZipFile("b.txt", Six, ZIP_CM_STORE)},
                  "Archive refused: 10 bytes declared, above the 59 bytes free less the reserve "
                  "of 50 bytes"},
        TSizeCase{"AFailingQueryRefusesWithItsReason",
                  100,
                  0,
                  std::nullopt,
                  {ZipFile("a.txt", Four, ZIP_CM_STORE)},
                  "Archive refused: free space unknown: free space of /"},
        TSizeCase{"FoldersOnlyPassWithFreeSpaceBelowTheReserve",
                  100,
                  50,
                  10,
                  {ZipFolder("skins/"), ZipFolder("skins/skin_1/")},
                  ""}),
    [](const testing::TestParamInfo<TSizeCase>& info) { return info.param.Name; });

TEST(ZipExtractorTest, AtTheRealLimitTwoEntriesOf2Point5GiBAreRefusedBeforeAByteIsRead) {
    const TTempFolder archives;
    const TTempFolder target;
    const std::string zip = archives / "bomb.zip";
    // 5 × 512 MiB = 2684354560 bytes. The first entry fits under 4294967296, but the second
    // exceeds the 1610612736 left, so the sum named is 5368709120. The "not deflate" content would
    // fail to decode, so getting this message shows no entry was read.
    const std::uint64_t size = 5ull * 512 * 1024 * 1024;
    pelk_test::WriteTestZip(zip, {ZipRaw("a.bin", ZIP_CM_DEFLATE, "not deflate", size, 0),
                                  ZipRaw("b.bin", ZIP_CM_DEFLATE, "not deflate", size, 0)});
    std::string failure;
    EXPECT_FALSE(ExtractZipArchive(zip, target / "data", failure));
    EXPECT_EQ(failure,
              "Archive refused: 5368709120 bytes declared, above the limit of 4294967296 "
              "bytes");
    EXPECT_TRUE(fs::is_empty(target.Path()));
}

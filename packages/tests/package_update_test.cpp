/*
 * Tests for the package update and the channel package steps, run against a throwaway program
 * folder that `TPackageSite` builds for each test, with a fixed clock and a fresh settings store.
 * Each case lays out files and calls one entry point: `ProcessPackageUpdate`,
 * `ReleaseHeldPackage`, `RemoveUpdateLeftovers` or `ApplyChannelPackages`. It then compares the
 * numbered codes or full lines written to the dated "zupdate" log, plus the files left behind. Two
 * parameter tables drive most of the cases. The separate fixtures cover sequences of calls:
 * repeated failures that hold the descriptor or package, restarts that release them, and a
 * settings file that cannot be written.
 */
#include "package_update.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "clock.h"
#include "date_utils.h"
#include "file_crc32.h"
#include "log_file.h"
#include "log_lines.h"
#include "paths.h"
#include "private_mounts.h"
#include "settings_loader.h"
#include "temp_folder.h"
#include "test_zip.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pelk_test::ReadFile;
using pelk_test::TTempFolder;
using pelk_test::ZipFile;

// 6 May 2024, 10:20:30.
const TDateTime Moment{std::chrono::sys_days{2024y / 5 / 6}.time_since_epoch() + 10h + 20min + 30s};

// Builds a descriptor with a fixed Entry_date and the given Run_date and package name. For
// example, `DescriptorXml("", "missing.zip")` gives an empty Run_date pointing at a package that
// is never written.
std::string DescriptorXml(const std::string& runDate, const std::string& package) {
    return "<zupdate><Date Entry_date=\"240501\" Run_date=\"" + runDate +
           "\"/><Package Filename=\"" + package + "\"/></zupdate>";
}

// The three-digit codes of the numbered lines, in order.
std::vector<std::string> Codes(const std::vector<std::string>& lines) {
    // Keeps the first three characters of each line whose characters 0 and 2 are digits and whose
    // character 3 is a space. "803 Referal package..." yields "803", while "Leftover removed: ..."
    // and "SKIP. Archive..." are passed over.
    std::vector<std::string> codes;
    for (const std::string& line : lines) {
        if (line.size() > 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
            std::isdigit(static_cast<unsigned char>(line[2])) && line[3] == ' ')
            codes.push_back(line.substr(0, 3));
    }
    return codes;
}

// True if any line begins with the given text. Used where the rest of a line, such as an exception
// message, is not fixed.
bool HasLineStartingWith(const std::vector<std::string>& lines, const std::string& start) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.starts_with(start); });
}

// Two entries that declare 2.5 GiB each: refused before a byte is read.
std::vector<pelk_test::TZipEntry> BombEntries() {
    // Each entry declares 5 × 512 × 1024 × 1024 = 2684354560 bytes. Together the two give the
    // 5368709120 bytes quoted in `Refused`, above its limit of 4294967296.
    const std::uint64_t size = 5ull * 512 * 1024 * 1024;
    return {pelk_test::ZipRaw("data/a.bin", ZIP_CM_DEFLATE, "never read", size, 0),
            pelk_test::ZipRaw("data/b.bin", ZIP_CM_DEFLATE, "never read", size, 0)};
}

// The tail that follows "Error extracting archive <path>" in the error log, for both the package
// update and the channel pass.
const std::string Refused =
    " Exception: Archive refused: 5368709120 bytes declared, above the limit of 4294967296 bytes";

// A program folder "pelk/" inside a folder of its own, with its settings store, on the test's
// clock.
class TPackageSite {
  public:
    // Seeds an empty [QUARN] section and an existing data file, points the program folder here,
    // then creates the settings store and registers it. This runs after every member, including
    // `FProgram`, is initialised.
    TPackageSite() {
        Write("plq.ini", "[QUARN]\r\n");
        Write("data/items.xml", "old items");
        SetProgramFolder(FProgram);
        FSettings = std::make_unique<TSettingsLoader>(FProgram + "plq.ini");
        SetSettingsLoader(FSettings.get());
    }
    // Unregisters the store in the destructor body, before the members are destroyed, so nothing
    // is left pointing at the `FSettings` object being released.
    ~TPackageSite() { SetSettingsLoader(nullptr); }

    std::string Path(const std::string& relative) const { return FProgram + relative; }
    void Write(const std::string& relative, const std::string& content) const {
        // Writes under "pelk/" in the temp folder, which is the same place `Path(relative)` names,
        // because `FProgram` is the temp folder plus "pelk/".
        FRoot.WriteFile("pelk/" + relative, content);
    }
    void WriteZip(const std::string& relative,
                  const std::vector<pelk_test::TZipEntry>& entries) const {
        // `WriteTestZip` writes straight to the path, so the parent folders, such as "Packages/"
        // or "Channels/temp/", are made first.
        fs::create_directories(fs::path(Path(relative)).parent_path());
        pelk_test::WriteTestZip(Path(relative), entries);
    }
    bool Exists(const std::string& relative) const { return fs::exists(Path(relative)); }
    std::string Read(const std::string& relative) const { return ReadFile(Path(relative)); }

    // The package name defaults to "pkg.zip", the name `WritePackage` uses by default.
    void WriteDescriptor(const std::string& runDate, const std::string& package = "pkg.zip") const {
        Write("zupdate.xml", DescriptorXml(runDate, package));
    }
    // A package with a data file in another case than the program folder's and a new file.
    void WritePackage(const std::string& relative = "pkg.zip") const {
        // The first entry is stored as "Data/Items.xml" while the site holds "data/items.xml";
        // `ExpectApplied` checks that no separate "Data" folder appears.
        WriteZip(relative, {ZipFile("Data/Items.xml", "new items", ZIP_CM_DEFLATE),
                            ZipFile("skins/skin_1/new.png", "png", ZIP_CM_STORE)});
    }
    // Both files of `WritePackage` must carry the package's content: the replaced data file and
    // the new skin file.
    bool PackageApplied() const {
        return Read("data/items.xml") == "new items" && Read("skins/skin_1/new.png") == "png";
    }

    // Every line of the category so far; the log writer is restarted.
    std::vector<std::string> Lines(const std::string& category) {
        // The old writer is destroyed before a new one is made, so two writers never exist at
        // once. The file is then read whole, so a second call returns the earlier lines again.
        FLog.reset();
        FLog = std::make_unique<TLogWriter>();
        // The log is named after the category and the date of `Moment`, inside "Debug/" under the
        // program folder. "Errors_" reads the error log of the same day.
        return pelk_test::LogLineTexts(Path("Debug/" + category + DateToYYMMDD(Moment) + ".log"));
    }

    TTempFolder FRoot;
    // Declaration order matters: `FProgram` reads `FRoot`, and `FClockScope` refers to `FClock`,
    // so each must follow what it uses.
    const std::string FProgram = FRoot.Folder() + "pelk/";
    TManualClock FClock{Moment};
    TScopedClock FClockScope{FClock};
    // The writer is made after the clock scope, so it exists only while the test clock is
    // installed.
    std::unique_ptr<TLogWriter> FLog = std::make_unique<TLogWriter>();
    std::unique_ptr<TSettingsLoader> FSettings;
};

// ---- The update from the descriptor ----

struct TUpdateCase {
    // Also the generated test name, so it must be unique and made only of letters, digits and
    // underscores.
    const char* Name;
    std::function<void(TPackageSite&)> Arrange;
    // The expected three-digit codes of the zupdate log, in order.
    std::vector<std::string> Codes;
    // The expected return value of `ProcessPackageUpdate`.
    bool Result;
    // Runs after the log codes are compared, so it may read the logs again.
    std::function<void(TPackageSite&)> Check;
};

// Makes gtest print a case by its name instead of its raw bytes.
void PrintTo(const TUpdateCase& test, std::ostream* out) {
    *out << test.Name;
}

// `TPackageSite` is the first base, so the site is set up before the parameterised test part, and
// a fresh site exists for each case.
class PackageUpdateTableTest : public TPackageSite, public testing::TestWithParam<TUpdateCase> {};

TEST_P(PackageUpdateTableTest, LogsItsStepsAndLeavesTheFiles) {
    // Each case makes one call only; repeated calls are in `PackageUpdateTest`.
    GetParam().Arrange(*this);
    EXPECT_EQ(ProcessPackageUpdate(), GetParam().Result);
    EXPECT_EQ(Codes(Lines("zupdate")), GetParam().Codes);
    GetParam().Check(*this);
}

// Nothing consumed, the data file untouched, and no work folder left, even when one existed before
// the call.
void ExpectKeptForLater(TPackageSite& site) {
    EXPECT_TRUE(site.Exists("zupdate.xml"));
    EXPECT_TRUE(site.Exists("pkg.zip"));
    EXPECT_EQ(site.Read("data/items.xml"), "old items");
    EXPECT_FALSE(site.Exists("temp_update"));
}

// After success, the descriptor, the package, their ".held" copies and the work folder must all be
// gone.
void ExpectApplied(TPackageSite& site) {
    EXPECT_TRUE(site.PackageApplied());
    // The entry "Data/Items.xml" replaced the existing file instead of making a second folder.
    EXPECT_FALSE(site.Exists("Data"));
    for (const char* gone :
         {"zupdate.xml", "pkg.zip", "zupdate.xml.held", "pkg.zip.held", "temp_update"})
        EXPECT_FALSE(site.Exists(gone)) << gone;
}

// Seen with a Run_date that is today or earlier ("240506", "240101" → "104"). An empty or absent
// date gives "102" instead, and a later date gives "103".
const std::vector<std::string> Applied = {"100", "104", "201", "399", "400", "500", "199"};
const std::vector<std::string> AppliedAtOnce = {"100", "102", "201", "399", "400", "500", "199"};

INSTANTIATE_TEST_SUITE_P(
    Cases, PackageUpdateTableTest,
    testing::Values(
        TUpdateCase{"AFutureRunDateWaitsAndALeftoverFolderGoes",
                    [](TPackageSite& site) {
                        // One day after `Moment`, so the update waits and returns false. The
                        // leftover "temp_update" is still removed, as `ExpectKeptForLater` checks.
                        site.WriteDescriptor("240507");
                        site.WritePackage();
                        site.Write("temp_update/old.txt", "left");
                    },
                    {"100", "103", "200", "201", "500", "199"},
                    false,
                    ExpectKeptForLater},
        TUpdateCase{"TodaysRunDateIsApplied",
                    [](TPackageSite& site) {
                        site.WriteDescriptor("240506");
                        site.WritePackage();
                    },
                    Applied, true,
                    [](TPackageSite& site) {
                        ExpectApplied(site);
                        EXPECT_TRUE(site.Lines("Errors_").empty());
                    }},
        TUpdateCase{"AnEmptyRunDateIsAppliedAtOnce",
                    [](TPackageSite& site) {
                        // An empty Run_date behaves like a missing Date element, as the next case
                        // shows.
                        site.WriteDescriptor("");
                        site.WritePackage();
                    },
                    AppliedAtOnce, true, ExpectApplied},
        TUpdateCase{"WithoutADateElementThePackageIsAppliedAtOnce",
                    [](TPackageSite& site) {
                        site.Write("zupdate.xml", "<u><Package Filename=\"pkg.zip\"/></u>");
                        site.WritePackage();
                    },
                    AppliedAtOnce, true, ExpectApplied},
        TUpdateCase{"UpperCaseNamesAreFound",
                    [](TPackageSite& site) {
                        // Both the descriptor file name and its element and attribute names are
                        // upper case, yet the package is found. The upper-case descriptor is then
                        // deleted along with the package.
                        site.Write("ZUPDATE.XML",
                                   "<ZUPDATE><DATE RUN_DATE=\"240506\"/>"
                                   "<PACKAGE FILENAME=\"pkg.zip\"/></ZUPDATE>");
                        site.WritePackage();
                    },
                    Applied, true,
                    [](TPackageSite& site) {
                        ExpectApplied(site);
                        EXPECT_FALSE(site.Exists("ZUPDATE.XML"));
                        EXPECT_FALSE(site.Exists("ZUPDATE.XML.held"));
                    }},
        TUpdateCase{"APackageInAFolderIsFoundAndRemoved",
                    [](TPackageSite& site) {
                        // The descriptor uses a backslash and lower case while the file lies under
                        // "Packages/", so both the separator and the case are matched loosely.
                        site.WriteDescriptor("", "packages\\pkg.zip");
                        site.WritePackage("Packages/pkg.zip");
                    },
                    AppliedAtOnce, true,
                    [](TPackageSite& site) {
                        EXPECT_TRUE(site.PackageApplied());
                        EXPECT_FALSE(site.Exists("Packages/pkg.zip"));
                        EXPECT_FALSE(site.Exists("Packages/pkg.zip.held"));
                    }},
        // The connector's and the file receiver's folder is no business of the update.
        TUpdateCase{"TheReceiveFolderIsUntouched",
                    [](TPackageSite& site) {
                        site.WriteDescriptor("");
                        site.WritePackage();
                        // Files under "temp/" must neither be deleted nor moved up into the
                        // program folder.
                        site.Write("temp/240506-10203001.zip", "received");
                        site.Write("temp/pushed.xml", "pushed");
                    },
                    AppliedAtOnce, true,
                    [](TPackageSite& site) {
                        ExpectApplied(site);
                        EXPECT_EQ(site.Read("temp/240506-10203001.zip"), "received");
                        EXPECT_EQ(site.Read("temp/pushed.xml"), "pushed");
                        EXPECT_FALSE(site.Exists("240506-10203001.zip"));
                        EXPECT_FALSE(site.Exists("pushed.xml"));
                    }},
        TUpdateCase{"AMissingPackage",
                    [](TPackageSite& site) { site.WriteDescriptor("", "missing.zip"); },
                    {"100", "803", "201", "500", "199"},
                    false,
                    [](TPackageSite& site) {
                        const std::vector<std::string> lines = site.Lines("zupdate");
                        EXPECT_EQ(lines.at(1), "803 Referal package file does not exists: " +
                                                   site.Path("missing.zip"));
                        EXPECT_TRUE(site.Exists("zupdate.xml"));
                    }},
        // The package is removed once applied, so it must not lie outside the program folder.
        TUpdateCase{"APackageOutsideTheProgramFolderCountsAsMissing",
                    [](TPackageSite& site) {
                        // "..\\x.zip" resolves to the temp folder itself, one level above "pelk/".
                        // The 803 line keeps the name as written, and the file outside stays.
                        site.WriteDescriptor("", "..\\x.zip");
                        pelk_test::WriteTestZip(site.FRoot / "x.zip",
                                                {ZipFile("data/items.xml", "x", ZIP_CM_STORE)});
                    },
                    {"100", "803", "201", "500", "199"},
                    false,
                    [](TPackageSite& site) {
                        EXPECT_TRUE(fs::exists(site.FRoot / "x.zip"));
                        EXPECT_EQ(site.Read("data/items.xml"), "old items");
                        EXPECT_EQ(
                            site.Lines("zupdate").at(1),
                            "803 Referal package file does not exists: " + site.Path("..\\x.zip"));
                    }},
        TUpdateCase{
            "AnUnreadableDescriptor",
            [](TPackageSite& site) {
                // The stray "&" makes the XML ill-formed. The parser's message, which includes its
                // line position, is appended to the 801 line.
                site.Write("zupdate.xml", "<u><Package Filename=\"pkg.zip\"/>&</u>");
                site.WritePackage();
            },
            {"100", "801", "201", "500", "199"},
            false,
            [](TPackageSite& site) {
                const std::string line = site.Lines("zupdate").at(1);
                EXPECT_TRUE(line.starts_with("801 Attempt to load zupdate.xml file failed: "))
                    << line;
                EXPECT_NE(line.find("At Line:1"), std::string::npos) << line;
                ExpectKeptForLater(site);
            }},
        TUpdateCase{
            "ADescriptorWithoutAPackage",
            [](TPackageSite& site) { site.Write("zupdate.xml", "<u><Date Run_date=\"\"/></u>"); },
            {"100", "802", "201", "500", "199"},
            false,
            [](TPackageSite& site) {
                EXPECT_EQ(site.Lines("zupdate").at(1), "802 Package node not found in zupdate.xml");
            }},
        TUpdateCase{"ACorruptPackageStaysForTheNextTry",
                    [](TPackageSite& site) {
                        site.WriteDescriptor("240101");
                        // Starts with the zip local header signature but is cut short, so
                        // extraction fails with 388. No copy follows and the files stay for the
                        // next try.
                        site.Write("pkg.zip", "PK\x03\x04 cut short");
                    },
                    {"100", "104", "201", "388", "500", "199"},
                    false,
                    [](TPackageSite& site) {
                        ExpectKeptForLater(site);
                        EXPECT_TRUE(HasLineStartingWith(
                            site.Lines("Errors_"),
                            "Error extracting archive " + site.Path("pkg.zip") + " Exception: "));
                    }},
        TUpdateCase{"APackageDeclaringTooMuchIsRefusedAndKeptForLater",
                    [](TPackageSite& site) {
                        site.WriteDescriptor("");
                        // The sizes are refused from the entry headers alone, so no data file
                        // appears and the package is kept.
                        site.WriteZip("pkg.zip", BombEntries());
                    },
                    {"100", "102", "201", "388", "500", "199"},
                    false,
                    [](TPackageSite& site) {
                        ExpectKeptForLater(site);
                        EXPECT_FALSE(site.Exists("data/a.bin"));
                        const std::vector<std::string> errors = site.Lines("Errors_");
                        EXPECT_NE(
                            std::find(errors.begin(), errors.end(),
                                      "Error extracting archive " + site.Path("pkg.zip") + Refused),
                            errors.end());
                    }},
        // The conversion error ends the update before anything is deleted.
        TUpdateCase{"AnInvalidRunDateIsLoggedAndChangesNothing",
                    [](TPackageSite& site) {
                        // A YYMMDD value with month 13 and day 99 cannot be converted. Only "100"
                        // is logged before the exception reaches the error log, and even the
                        // leftover work folder survives, so date conversion comes before any
                        // removal.
                        site.WriteDescriptor("991399");
                        site.WritePackage();
                        site.Write("temp_update/old.txt", "left");
                    },
                    {"100"},
                    false,
                    [](TPackageSite& site) {
                        EXPECT_TRUE(site.Exists("zupdate.xml"));
                        EXPECT_TRUE(site.Exists("pkg.zip"));
                        EXPECT_TRUE(site.Exists("temp_update/old.txt"));
                        EXPECT_TRUE(HasLineStartingWith(site.Lines("Errors_"),
                                                        "Exception om Package Update: "));
                    }}),
    [](const testing::TestParamInfo<TUpdateCase>& info) { return info.param.Name; });

// For the tests that call the entry points several times on one site.
class PackageUpdateTest : public TPackageSite, public testing::Test {
  protected:
    // A file where the package needs the folder "skins": the copy fails with 404.
    void Obstruct() const { Write("skins", "in the way"); }
    // Removes the blocking file so the next call can create the "skins" folder.
    void Unobstruct() const { fs::remove(Path("skins")); }
};

// Code 404 follows 399: extraction succeeded and the copy failed. The descriptor and package are
// then back under their own names, ready for a second call.
TEST_F(PackageUpdateTest, AFailedCopyPutsDescriptorAndPackageBackForTheNextCall) {
    WriteDescriptor("");
    WritePackage();
    Obstruct();
    EXPECT_FALSE(ProcessPackageUpdate());
    EXPECT_EQ(Codes(Lines("zupdate")),
              (std::vector<std::string>{"100", "102", "201", "399", "404", "500", "199"}));
    // `ZupdateExists` is checked alongside plain files, so the held state shows up as its
    // returning false.
    EXPECT_TRUE(ZupdateExists());
    EXPECT_TRUE(Exists("pkg.zip"));
    EXPECT_FALSE(Exists("zupdate.xml.held"));
    EXPECT_FALSE(Exists("pkg.zip.held"));

    Unobstruct();
    EXPECT_TRUE(ProcessPackageUpdate());
    EXPECT_TRUE(PackageApplied());
    EXPECT_FALSE(ZupdateExists());
    EXPECT_FALSE(Exists("pkg.zip"));
}

TEST_F(PackageUpdateTest, APackageWhoseCopyKeepsFailingIsHeldUntilAnotherDelivery) {
    WriteDescriptor("");
    WritePackage();
    Obstruct();
    // `ASSERT_TRUE` stops at the first attempt where the descriptor is already gone, so a hold
    // that comes too early fails here.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(ZupdateExists());
        EXPECT_FALSE(ProcessPackageUpdate());
    }
    const std::vector<std::string> lines = Lines("zupdate");
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(), "399 Extraction of folders and files successfully"),
        5);
    // The hold line sits third from the end; only two lines ("500" and "199" in the fixed pattern)
    // follow it in the fifth call.
    EXPECT_EQ(lines.at(lines.size() - 3), "Package held after 5 failed copies: " + Path("pkg.zip"));
    EXPECT_FALSE(ZupdateExists());
    EXPECT_FALSE(Exists("pkg.zip"));
    EXPECT_TRUE(Exists("zupdate.xml.held"));
    EXPECT_TRUE(Exists("pkg.zip.held"));

    // The same package delivered again replaces the held files and is applied.
    Unobstruct();
    // Writing a fresh descriptor and package next to the ".held" pair is enough; a successful call
    // removes the ".held" files as well.
    WriteDescriptor("");
    WritePackage();
    EXPECT_TRUE(ProcessPackageUpdate());
    EXPECT_TRUE(PackageApplied());
    for (const char* gone : {"zupdate.xml", "pkg.zip", "zupdate.xml.held", "pkg.zip.held"})
        EXPECT_FALSE(Exists(gone)) << gone;
}

TEST_F(PackageUpdateTest, AHeldPackageIsTriedAgainAfterARestart) {
    WriteDescriptor("");
    WritePackage();
    Obstruct();
    // Five failing calls put the pair into the ".held" state, which the ASSERT below confirms
    // before the restart step.
    for (int attempt = 1; attempt <= 5; ++attempt)
        ProcessPackageUpdate();
    ASSERT_TRUE(Exists("pkg.zip.held"));

    // Renames both ".held" files back and logs one line naming the descriptor's path.
    ReleaseHeldPackage();
    EXPECT_EQ(Lines("zupdate").back(),
              "Held package put back to be tried again: " + Path("zupdate.xml"));
    EXPECT_TRUE(ZupdateExists());
    EXPECT_TRUE(Exists("pkg.zip"));
    EXPECT_FALSE(Exists("zupdate.xml.held"));
    EXPECT_FALSE(Exists("pkg.zip.held"));

    Unobstruct();
    EXPECT_TRUE(ProcessPackageUpdate());
    EXPECT_TRUE(PackageApplied());
}

// With no ".held" files, `ReleaseHeldPackage` writes no log line at all and leaves the live
// descriptor and package alone.
TEST_F(PackageUpdateTest, WithNothingHeldARestartChangesNothing) {
    WriteDescriptor("");
    WritePackage();
    ReleaseHeldPackage();
    EXPECT_TRUE(Lines("zupdate").empty());
    EXPECT_TRUE(ZupdateExists());
    EXPECT_TRUE(Exists("pkg.zip"));
}

// The package's own "zupdate.xml" overwrites the descriptor during the copy and is not deleted
// afterwards, so its far-off Run_date waits for a later call. The consumed package is removed, and
// the call still reports success.
TEST_F(PackageUpdateTest, APackageThatBringsADescriptorLeavesItInPlace) {
    WriteDescriptor("");
    WriteZip("pkg.zip",
             {ZipFile("zupdate.xml", DescriptorXml("991231", "next.zip"), ZIP_CM_STORE)});
    EXPECT_TRUE(ProcessPackageUpdate());
    EXPECT_EQ(Read("zupdate.xml"), DescriptorXml("991231", "next.zip"));
    EXPECT_FALSE(Exists("zupdate.xml.held"));
    EXPECT_FALSE(Exists("pkg.zip"));
}

TEST_F(PackageUpdateTest, ADescriptorThatLeadsNowhereIsHeldAfterFiveTriesUntilARestart) {
    WriteDescriptor("", "missing.zip");
    for (int attempt = 1; attempt <= 5; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(ZupdateExists());
        EXPECT_FALSE(ProcessPackageUpdate());
    }
    const std::vector<std::string> lines = Lines("zupdate");
    // Every attempt logs its 803, but the hold message appears only once, on the fifth.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.starts_with("803 "); }),
              5);
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [](const std::string& line) { return line.starts_with("Descriptor "); }),
        1);
    // Right after the fifth 803, before the temporary folder's steps.
    EXPECT_EQ(lines.at(lines.size() - 4),
              "Descriptor held after 5 failed updates: 803 " + Path("zupdate.xml"));
    EXPECT_FALSE(ZupdateExists());
    // The held copy keeps the descriptor's content unchanged.
    EXPECT_EQ(Read("zupdate.xml.held"), DescriptorXml("", "missing.zip"));

    ReleaseHeldPackage();
    EXPECT_TRUE(ZupdateExists());
    EXPECT_FALSE(Exists("zupdate.xml.held"));
    // A changed descriptor counts from the start.
    Write("zupdate.xml", "<u>&</u>");
    for (int attempt = 1; attempt <= 4; ++attempt)
        ProcessPackageUpdate();
    EXPECT_TRUE(ZupdateExists());
    ProcessPackageUpdate();
    EXPECT_FALSE(ZupdateExists());
    const std::vector<std::string> later = Lines("zupdate");
    EXPECT_EQ(later.at(later.size() - 4),
              "Descriptor held after 5 failed updates: 801 " + Path("zupdate.xml"));
}

TEST_F(PackageUpdateTest, AWorkFolderLeftBehindGoesAtTheStart) {
    Write("temp_update/data/items.xml", "left");
    // The first call removes the folder and logs it. The second finds nothing, and the expected
    // log has exactly one line, so nothing is logged when there is nothing to remove.
    RemoveUpdateLeftovers();
    EXPECT_FALSE(Exists("temp_update"));
    RemoveUpdateLeftovers();
    EXPECT_EQ(Lines("zupdate"),
              std::vector<std::string>{"Leftover removed: " + Path("temp_update/")});
    EXPECT_EQ(Read("data/items.xml"), "old items");
}

// ---- Channel packages ----

// A channel archive with one file of the given content.
void WriteChannelArchive(TPackageSite& site, const std::string& name, const std::string& content) {
    // Archive "a.zip" holds "data/a.zip.txt", so a copied archive can be recognised by that file.
    site.WriteZip("Channels/temp/" + name,
                  {ZipFile("data/" + name + ".txt", content, ZIP_CM_DEFLATE)});
}

// Marks the archive as applied, as an earlier start would have, and reloads the store.
void StoreAsApplied(TPackageSite& site, const std::string& name) {
    // The CRC is stored as a signed 32-bit value, so a CRC of 0x80000000 or more is written as a
    // negative number.
    site.FSettings->WriteInteger(
        "QUARN", name + ".CRC",
        static_cast<std::int32_t>(FileCRC32(site.Path("Channels/temp/" + name))));
    // Reloaded because the store sees values written through it only after a load, as the last
    // channel case shows.
    site.FSettings->LoadIniFile(site.Path("plq.ini"));
}

struct TChannelCase {
    const char* Name;
    std::function<void(TPackageSite&)> Arrange;
    // The result of each pass; the store is reloaded between passes when asked.
    std::vector<bool> Results;
    bool ReloadBetweenPasses;
    // The lines under "zupdate", "@" standing for the channel folder.
    std::vector<std::string> Lines;
    std::function<void(TPackageSite&)> Check;
};

void PrintTo(const TChannelCase& test, std::ostream* out) {
    *out << test.Name;
}

// Same layout as the update table, with a fresh site per case.
class ChannelPackagesTest : public TPackageSite, public testing::TestWithParam<TChannelCase> {};

TEST_P(ChannelPackagesTest, AppliesEachNewArchiveOnce) {
    GetParam().Arrange(*this);
    std::vector<bool> results;
    for (std::size_t pass = 0; pass < GetParam().Results.size(); ++pass) {
        // The first pass always runs on the store as arranged; reloads happen only between passes.
        if (pass > 0 && GetParam().ReloadBetweenPasses)
            FSettings->LoadIniFile(Path("plq.ini"));
        results.push_back(ApplyChannelPackages());
    }
    EXPECT_EQ(results, GetParam().Results);
    std::vector<std::string> expected;
    for (std::string line : GetParam().Lines) {
        if (const std::size_t at = line.find('@'); at != std::string::npos)
            line.replace(at, 1, Path("Channels/temp/"));
        expected.push_back(line);
    }
    EXPECT_EQ(Lines("zupdate"), expected);
    // The work folder inside the channel folder must be gone after every case.
    EXPECT_FALSE(Exists("Channels/temp/temp"));
    GetParam().Check(*this);
}

const std::string Extracted = "399 Extraction of folders and files successfully";
const std::string Failed =
    "388 Extraction failed. Probably the file was not uploaded completly or is corrupted.";
const std::string Copied = "400 All files copied successfully";
const std::string CleanedUp = "500 Deleting temporary folder and files after the copy operation";

INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelPackagesTest,
    testing::Values(
        // The pass reports the archive applied although the last one examined was skipped.
        TChannelCase{
            "ANewArchiveAndOneAppliedBefore",
            [](TPackageSite& site) {
                WriteChannelArchive(site, "a.zip", "a");
                WriteChannelArchive(site, "b.zip", "b");
                StoreAsApplied(site, "b.zip");
            },
            {true},
            false,
            {Extracted, Copied, CleanedUp, "SKIP. Archive already processed! @b.zip"},
            [](TPackageSite& site) {
                EXPECT_EQ(site.Read("data/a.zip.txt"), "a");
                EXPECT_FALSE(site.Exists("data/b.zip.txt"));
                const std::string crc = std::to_string(
                    static_cast<std::int32_t>(FileCRC32(site.Path("Channels/temp/a.zip"))));
                const std::string ini = site.Read("plq.ini");
                EXPECT_NE(ini.find("a.zip.CRC=" + crc + "\r\n"), std::string::npos) << ini;
                EXPECT_NE(ini.find("a.zip.Updated=2024-05-06 10:20:30\r\n"), std::string::npos)
                    << ini;
                // The archives stay in the channel folder.
                EXPECT_TRUE(site.Exists("Channels/temp/a.zip"));
            }},
        // Sub-folders (and "." and "..") are passed over without a line.
        TChannelCase{"ATextFileUnderAMaskOfEveryName",
                     [](TPackageSite& site) {
                         // The mask "*.*" takes every file name. A text file is then looked at and
                         // reported with 502, and the pass returns false.
                         site.Write("plq.ini", "[QUARN]\r\nUpdateFile=*.*\r\n");
                         site.FSettings->LoadIniFile(site.Path("plq.ini"));
                         site.Write("Channels/temp/readme.txt", "text");
                         // An empty "c.zip" inside a sub-folder; it yields no line, so it is never
                         // opened.
                         site.Write("Channels/temp/sub/c.zip", "");
                     },
                     {false},
                     false,
                     {"502 File is not an archive! @readme.txt"},
                     [](TPackageSite&) {}},
        TChannelCase{"ACorruptArchiveStopsTheCopiesOfThePass",
                     [](TPackageSite& site) {
                         // "a.zip" is handled before "b.zip". After the failure, "b.zip" is still
                         // extracted and cleaned up, but not copied, and no CRC of either is
                         // stored.
                         site.Write("Channels/temp/a.zip", "PK\x03\x04 cut short");
                         WriteChannelArchive(site, "b.zip", "b");
                     },
                     {false},
                     false,
                     {Failed, CleanedUp, Extracted, CleanedUp},
                     [](TPackageSite& site) {
                         EXPECT_FALSE(site.Exists("data/b.zip.txt"));
                         EXPECT_EQ(site.Read("plq.ini"), "[QUARN]\r\n");
                     }},
        TChannelCase{
            "AnArchiveDeclaringTooMuchStoresNoCrc",
            [](TPackageSite& site) { site.WriteZip("Channels/temp/a.zip", BombEntries()); },
            {false},
            false,
            {Failed, CleanedUp},
            [](TPackageSite& site) {
                EXPECT_EQ(site.Read("plq.ini"), "[QUARN]\r\n");
                const std::vector<std::string> errors = site.Lines("Errors_");
                EXPECT_NE(std::find(errors.begin(), errors.end(),
                                    "Error extracting archive " + site.Path("Channels/temp/a.zip") +
                                        Refused),
                          errors.end());
            }},
        // Whatever an abnormal end left in the work folder is not copied with the next archive.
        TChannelCase{"AWorkFolderLeftBehindGoesBeforeTheArchives",
                     [](TPackageSite& site) {
                         // A file already inside the work folder; it is removed and logged before
                         // "a.zip" is extracted, so it never reaches "data/".
                         site.Write("Channels/temp/temp/data/left.txt", "left");
                         WriteChannelArchive(site, "a.zip", "a");
                     },
                     {true},
                     false,
                     {"Leftover removed: @temp/", Extracted, Copied, CleanedUp},
                     [](TPackageSite& site) {
                         EXPECT_EQ(site.Read("data/a.zip.txt"), "a");
                         EXPECT_FALSE(site.Exists("data/left.txt"));
                     }},
        // Stored as a negative number, it still matches after the reload.
        TChannelCase{"AnArchiveWithAHighCrcIsSkippedAfterAReload",
                     [](TPackageSite& site) {
                         // Rewrites "a.zip" with new content until its CRC has the top bit set, so
                         // the stored value is negative.
                         for (int variant = 0;
                              FileCRC32(site.Path("Channels/temp/a.zip")) < 0x80000000u; ++variant)
                             WriteChannelArchive(site, "a.zip", std::to_string(variant));
                     },
                     {true, false},
                     true,
                     {Extracted, Copied, CleanedUp, "SKIP. Archive already processed! @a.zip"},
                     [](TPackageSite& site) {
                         EXPECT_NE(site.Read("plq.ini").find("a.zip.CRC=-"), std::string::npos);
                     }},
        // The store reads the written CRC only at the next start.
        TChannelCase{"TheSameArchiveIsAppliedAgainInOneRun",
                     [](TPackageSite& site) { WriteChannelArchive(site, "a.zip", "a"); },
                     {true, true},
                     false,
                     {Extracted, Copied, CleanedUp, Extracted, Copied, CleanedUp},
                     [](TPackageSite&) {}}),
    [](const testing::TestParamInfo<TChannelCase>& info) { return info.param.Name; });

// plq.ini becomes read-only in a private mount namespace of a child process, where even root
// cannot replace it; the child applies the channel and reports the pass's result.
TEST(ChannelPackagesWriteTest, AFailedSettingsWriteIsLoggedAndTheArchiveStillCounts) {
    // Uses its own temp folder and no `TPackageSite`, because the settings store and log must be
    // built inside the child process.
    const TTempFolder site;
    const std::string ini = site.WriteFile("plq.ini", "[QUARN]\r\n");
    site.MakeFolder("Channels/temp");
    pelk_test::WriteTestZip(site / "Channels/temp/a.zip",
                            {ZipFile("data/a.txt", "a", ZIP_CM_STORE)});
    // The child's exit code carries the result: 0 applied, 1 not applied, or `NoPrivateMounts`
    // when the read-only mount could not be made.
    const int exitCode = pelk_test::RunInPrivateMounts([&] {
        if (!pelk_test::MountReadOnly(ini))
            return pelk_test::NoPrivateMounts;
        SetProgramFolder(site.Folder());
        bool applied = false;
        {
            // Destroyed in reverse order at the end of the block: the settings store first, then
            // the log writer, then the clock scope. All are gone before the child returns its
            // code.
            const TManualClock clock(Moment);
            const TScopedClock clockScope(clock);
            const TLogWriter log;
            TSettingsLoader settings(ini);
            // Registered only for the duration of the pass and unregistered before `settings`
            // leaves the block.
            SetSettingsLoader(&settings);
            applied = ApplyChannelPackages();
            SetSettingsLoader(nullptr);
        }
        return applied ? 0 : 1;
    });
    // Where the mount namespace cannot be made, the test is skipped, not failed.
    if (exitCode == pelk_test::NoPrivateMounts)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(exitCode, 0);

    const std::string date = DateToYYMMDD(Moment);
    // The zupdate log shows a normal pass, and the failed settings write appears only in the error
    // log.
    EXPECT_EQ(pelk_test::LogLineTexts(site / ("Debug/zupdate" + date + ".log")),
              (std::vector<std::string>{Extracted, Copied, CleanedUp}));
    EXPECT_TRUE(
        HasLineStartingWith(pelk_test::LogLineTexts(site / ("Debug/Errors_" + date + ".log")),
                            "Exception om Save Channel Package: "));
    EXPECT_EQ(ReadFile(site / "data/a.txt"), "a");
    // The read-only mount kept plq.ini unchanged, while the archive's file was still copied.
    EXPECT_EQ(ReadFile(ini), "[QUARN]\r\n");
    EXPECT_FALSE(fs::exists(site / "Channels/temp/temp"));
}

}  // namespace

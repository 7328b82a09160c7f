/*
 * Tests that ParsePackageDate reads a date-time by fixed character positions and rejects malformed
 * text, and that LoadPackageUpdateSettings fills the shared settings that PackageUpdateSettings
 * returns from the PACKAGEUPDATE section of an ini file. Before each test, the fixture points the
 * program folder at a fresh temporary folder and clears the shared settings. Load writes plq.ini
 * there and loads it. ErrorsLog ends the log writer before reading the Errors_ category, so it
 * belongs at the end of a test.
 */
#include "package_update_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "log_file.h"
#include "log_files.h"
#include "paths.h"
#include "settings_loader.h"
#include "temp_folder.h"

namespace {

using pelk_test::TTempFolder;

// Expected values carry zero milliseconds, because the parser reads whole seconds only.
TDateTime Moment(int year, int month, int day, int hour, int minute, int second) {
    return *TryEncodeDateTime({year, month, day, hour, minute, second, 0});
}

TEST(PackageDateTest, ReadsTheFixedPositions) {
    EXPECT_EQ(ParsePackageDate("2019-04-08 13:45:10"), Moment(2019, 4, 8, 13, 45, 10));
    // The separators are not looked at.
    EXPECT_EQ(ParsePackageDate("2019/04/08T13.45.10"), Moment(2019, 4, 8, 13, 45, 10));
    // An empty string is not an error: it gives PackageDateZero, which decodes to year 1899.
    EXPECT_EQ(ParsePackageDate(""), PackageDateZero);
    EXPECT_EQ(DecodeDateTime(PackageDateZero).Year, 1899);

    // The bad cases are digits shifted by single-digit fields, a date with no time, month 13,
    // February 30, hour 24, and letters where digits belong; SCOPED_TRACE names whichever one
    // fails.
    for (const char* bad : {"2019-4-8 13:45:10", "2019-04-08", "2019-13-08 13:45:10",
                            "2019-02-30 10:00:00", "2019-04-08 24:00:00", "yyyy-mm-dd hh:nn:ss"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ParsePackageDate(bad), std::invalid_argument);
    }
}

class PackageUpdateSettingsTest : public testing::Test {
  protected:
    PackageUpdateSettingsTest() {
        SetProgramFolder(FFolder.Folder());
        // Clearing the settings keeps a value loaded by an earlier test from making Loaded true in
        // a test without the section.
        SetPackageUpdateSettings({});
    }

    void Load(const std::string& ini) {
        FFolder.WriteFile("plq.ini", ini);
        const TSettingsLoader settings(FFolder / "plq.ini");
        LoadPackageUpdateSettings(settings);
    }

    std::string ErrorsLog() {
        FLog.reset();
        return pelk_test::ReadLogCategory(FFolder, "Errors_");
    }

    TTempFolder FFolder;
    std::unique_ptr<TLogWriter> FLog = std::make_unique<TLogWriter>();
};

TEST_F(PackageUpdateSettingsTest, ReadsTheSectionWhenItExists) {
    Load(
        "[PACKAGEUPDATE]\n"
        "LastPackageDate=2019-04-08 13:45:10\n"
        "PackagePath=\\\\srv\\packages\n"
        "PackagePath_UserName=lane\n"
        "PackagePath_Password=secret\n");
    const TPackageUpdateSettings settings = PackageUpdateSettings();
    EXPECT_TRUE(settings.Loaded);
    EXPECT_EQ(settings.LastPackageDate, Moment(2019, 4, 8, 13, 45, 10));
    // A trailing backslash is appended to the path as read.
    EXPECT_EQ(settings.PackagePath, "\\\\srv\\packages\\");
    EXPECT_EQ(settings.UserName, "lane");
    EXPECT_EQ(settings.Password, "secret");
}

TEST_F(PackageUpdateSettingsTest, EmptyValuesGiveDateZeroAndALoneBackslash) {
    Load("[PACKAGEUPDATE]\nPackagePath=\\\\srv\\packages\\\n");
    // A path that already ends in a backslash does not get a second one.
    EXPECT_EQ(PackageUpdateSettings().PackagePath, "\\\\srv\\packages\\");

    Load("[PACKAGEUPDATE]\nLastPackageDate=\n");
    const TPackageUpdateSettings settings = PackageUpdateSettings();
    EXPECT_TRUE(settings.Loaded);
    EXPECT_EQ(settings.LastPackageDate, PackageDateZero);
    // With no PackagePath key the path is just the appended backslash, and this empty date logs no
    // error.
    EXPECT_EQ(settings.PackagePath, "\\");
    EXPECT_EQ(ErrorsLog(), "");
}

TEST_F(PackageUpdateSettingsTest, ABadDateIsLoggedAndGivesDateZero) {
    Load("[PACKAGEUPDATE]\nLastPackageDate=08.04.2019 13:45\nPackagePath=\\\\srv\\p\n");
    const TPackageUpdateSettings settings = PackageUpdateSettings();
    EXPECT_EQ(settings.LastPackageDate, PackageDateZero);
    EXPECT_EQ(settings.PackagePath, "\\\\srv\\p\\");
    // An unparsable date is logged and replaced by date zero, while the rest of the section is
    // still read.
    EXPECT_NE(ErrorsLog().find("Exception om Get LastPackage Update: "), std::string::npos);
}

TEST_F(PackageUpdateSettingsTest, WithoutTheSectionNothingIsRead) {
    Load("[GENERAL]\nZUV_ID=1\n");
    EXPECT_FALSE(PackageUpdateSettings().Loaded);
}

}  // namespace

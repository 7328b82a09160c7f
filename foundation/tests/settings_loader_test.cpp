#include "settings_loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "clock.h"
#include "log_file.h"
#include "paths.h"
#include "temp_folder.h"

namespace {

using nlohmann::ordered_json;
using pelk_test::ReadFile;
using pelk_test::TTempFolder;
using Lines = std::vector<std::string>;

TDateTime At(int y, int m, int d, int h, int n, int s) {
    return *TryEncodeDateTime({y, m, d, h, n, s, 0});
}

// A program folder of its own with a running log writer, whose "Errors_" lines a test can read
// once the writer has stopped.
class SettingsLoaderTest : public testing::Test {
  protected:
    SettingsLoaderTest() : FClock(At(2026, 3, 9, 10, 0, 0)), FScopedClock(FClock) {
        SetProgramFolder(FRoot.Folder());
        FWriter.emplace();
    }

    std::string IniFile() const { return FRoot / "plq.ini"; }
    void WriteIni(std::string_view content) const { FRoot.WriteFile("plq.ini", content); }

    std::string ErrorsLog() {
        FWriter.reset();
        return ReadFile(FRoot.Path() / "Debug" / "Errors_260309.log");
    }

    TTempFolder FRoot;
    TManualClock FClock;
    TScopedClock FScopedClock;
    std::optional<TLogWriter> FWriter;
};

TEST_F(SettingsLoaderTest, AMissingFileIsLoggedAndEveryReadGivesItsDefault) {
    const TSettingsLoader settings(IniFile());
    EXPECT_EQ(settings.ReadString("GENERAL", "Name", "def"), "def");
    EXPECT_EQ(settings.ReadInteger("QUARN", "WatchDogTimeOut", 20), 20);
    EXPECT_TRUE(settings.ReadBool("HTTP", "Active", true));
    EXPECT_TRUE(settings.ReadSections().empty());
    EXPECT_TRUE(settings.ReadSectionValues("GENERAL").empty());
    EXPECT_FALSE(settings.SectionExists("GENERAL"));
    EXPECT_NE(ErrorsLog().find("] Settings file not found!\r\n"), std::string::npos);
}

TEST_F(SettingsLoaderTest, ASectionWithABlankIsReadWithAnUnderscoreInAnyCase) {
    WriteIni("[CAR PRESENCE]\r\nActive=true\r\n");
    const TSettingsLoader settings(IniFile());
    EXPECT_TRUE(settings.ReadBool("CAR_PRESENCE", "Active", false));
    EXPECT_TRUE(settings.ReadBool("car_presence", "active", false));
    EXPECT_EQ(settings.ReadSections(), Lines{"CAR_PRESENCE"});
}

TEST_F(SettingsLoaderTest, WritesGoToTheFileAndShowAfterTheNextLoad) {
    WriteIni("; car detector\r\n[CAR PRESENCE]\r\nActive=false\r\n\r\n[QUARN]\r\n");
    TSettingsLoader settings(IniFile());
    const auto crc = static_cast<std::int32_t>(0xCBF43926u);

    settings.WriteString("CAR_PRESENCE", "Active", "true");
    settings.WriteInteger("QUARN", "package.zip.CRC", crc);
    settings.WriteDateTime("QUARN", "package.zip.Updated", At(2019, 4, 8, 13, 45, 10));

    EXPECT_FALSE(settings.ReadBool("CAR_PRESENCE", "Active", true));
    EXPECT_EQ(settings.ReadInteger("QUARN", "package.zip.CRC", 0), 0);
    EXPECT_EQ(ReadFile(IniFile()),
              "; car detector\r\n[CAR PRESENCE]\r\nActive=true\r\n\r\n[QUARN]\r\n"
              "package.zip.CRC=-873187034\r\npackage.zip.Updated=2019-04-08 13:45:10\r\n");

    settings.LoadIniFile(settings.FileName());
    EXPECT_TRUE(settings.ReadBool("CAR_PRESENCE", "Active", false));
    EXPECT_EQ(settings.ReadInteger("QUARN", "package.zip.CRC", 0), crc);
    EXPECT_EQ(static_cast<std::uint32_t>(settings.ReadInteger("QUARN", "package.zip.CRC", 0)),
              0xCBF43926u);
}

TEST_F(SettingsLoaderTest, AWriteIntoARepeatedSectionIsReadByTheNextStore) {
    WriteIni("[A]\r\nx=1\r\n[A]\r\nk=2\r\n");
    TSettingsLoader(IniFile()).WriteString("A", "k", "5");
    EXPECT_EQ(TSettingsLoader(IniFile()).ReadString("A", "k", ""), "5");
}

TEST_F(SettingsLoaderTest, AWriteThatFailsReachesTheCaller) {
    FRoot.MakeFolder("plq.ini");
    const TSettingsLoader settings(IniFile());
    EXPECT_THROW(settings.WriteString("GENERAL", "Name", "x"), std::system_error);
    EXPECT_THROW(settings.WriteInteger("GENERAL", "Count", 1), std::system_error);
}

TEST_F(SettingsLoaderTest, HostMemberNamesSplitAtTheLastDot) {
    WriteIni("[QUARN]\r\nWatchDogTimeOut=20\r\n");
    TSettingsLoader settings(IniFile());
    const std::string longKey(1500, 'k');
    settings.WriteQuarnSettingsToIni(ordered_json::parse(R"({
        "QUARN.WatchDogTimeOut": 30,
        "RTSP_1.cam.local.URL": "rtsp://cam.local/1",
        "NoDotAtAll": "ignored",
        "GENERAL.": "empty key",
        ".Key": "empty section",
        "LONG.)" + longKey + R"(": "long"
    })"));

    struct {
        const char* Section;
        std::string Key;
        const char* Value;
    } const cases[] = {
        {"QUARN", "WatchDogTimeOut", "30"},
        {"RTSP_1.cam.local", "URL", "rtsp://cam.local/1"},
        {"GENERAL", "", "empty key"},
        {"", "Key", "empty section"},
        {"LONG", longKey.substr(0, 1024), "long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Section) + " / " + c.Key.substr(0, 20));
        EXPECT_EQ(settings.ReadString(c.Section, c.Key, "missing"), c.Value);
    }
    EXPECT_EQ(settings.ReadInteger("QUARN", "WatchDogTimeOut", 20), 30);
    EXPECT_EQ(settings.ReadString("LONG", longKey, "missing"), "missing");
    EXPECT_EQ(settings.ReadSections(), (Lines{"QUARN", "RTSP_1.cam.local", "GENERAL", "", "LONG"}));
}

TEST_F(SettingsLoaderTest, HostValuesAreWrittenByTheirJsonType) {
    WriteIni("[S]\r\nUntouched=from file\r\n");
    TSettingsLoader settings(IniFile());
    settings.WriteQuarnSettingsToIni(ordered_json::parse(R"({
        "S.True": true,
        "S.False": false,
        "S.Integer": -42,
        "S.Unsigned": 4294967295,
        "S.Float": 1.5,
        "S.WholeFloat": 30.0,
        "S.Object": {"b": [1, "two", null], "a": {}},
        "S.Array": [true, 2.5],
        "S.String": "text with \"quotes\" and é",
        "S.Untouched": null
    })"));

    EXPECT_EQ(settings.ReadSectionValues("S"),
              (Lines{"Untouched=from file", "True=True", "False=False", "Integer=-42",
                     "Unsigned=4294967295", "Float=1.5", "WholeFloat=30",
                     R"(Object={"b":[1,"two",null],"a":{}})", "Array=[true,2.5]",
                     "String=text with \"quotes\" and é"}));
    EXPECT_TRUE(settings.ReadBool("S", "True", false));
    EXPECT_FALSE(settings.ReadBool("S", "False", true));
    EXPECT_EQ(settings.ReadInteger("S", "WholeFloat", 0), 30);
}

TEST_F(SettingsLoaderTest, BundleOverKioskOverStoreOverTheFile) {
    WriteIni("[X]\r\nA=file\r\nD=file\r\n");
    TSettingsLoader settings(IniFile());
    int fetches = 0;
    const auto text = [&fetches](std::string json) {
        return [&fetches, json] {
            ++fetches;
            return json;
        };
    };
    settings.LoadQuarnSettings({
        .Store = text(R"({"X.A": "store", "X.B": "store", "N.z": 1})"),
        .Kiosk = text(R"({"X.A": "kiosk", "X.C": "kiosk", "N.a": 2})"),
        .Bundle = text(R"({"X.A": "bundle", "X.B": null, "N.m": 3})"),
    });

    EXPECT_EQ(fetches, 3);
    EXPECT_EQ(settings.ReadSectionValues("X"), (Lines{"A=bundle", "D=file", "B=store", "C=kiosk"}));
    EXPECT_EQ(settings.ReadSectionValues("N"), (Lines{"z=1", "a=2", "m=3"}));
    EXPECT_EQ(TIniFile::Load(settings.BackupFileName()).ReadSectionValues("X"),
              settings.ReadSectionValues("X"));
    EXPECT_EQ(ReadFile(IniFile()), "[X]\r\nA=file\r\nD=file\r\n");
}

TEST_F(SettingsLoaderTest, AFailedHostFetchIsLoggedWithoutTheSettingsText) {
    WriteIni("[QUARN]\r\nQuarnAppKey=0\r\n");
    TSettingsLoader settings(IniFile());
    const std::string secret = R"({"QUARN.QuarnAppKey": "k-3f9a-secret"})";
    int storeFetches = 0;
    int kioskFetches = 0;
    settings.LoadQuarnSettings({
        .Store = [&]() -> std::string {
            ++storeFetches;
            throw std::runtime_error("host refused");
        },
        .Kiosk =
            [&] {
                ++kioskFetches;
                return secret;
            },
        .Bundle = [] { return std::string("not json {"); },
    });

    EXPECT_EQ(storeFetches, 1);
    EXPECT_EQ(kioskFetches, 1);
    EXPECT_EQ(settings.ReadString("QUARN", "QuarnAppKey", ""), "k-3f9a-secret");
    EXPECT_TRUE(std::filesystem::exists(settings.BackupFileName()));
    const std::string log = ErrorsLog();
    EXPECT_NE(log.find("] Store settings not loaded host refused\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("k-3f9a-secret"), std::string::npos) << log;
    EXPECT_EQ(log.find("Kiosk"), std::string::npos) << log;
    EXPECT_EQ(log.find("Bundle"), std::string::npos) << log;
}

TEST_F(SettingsLoaderTest, TheBackupIsPrivateAndMasksPasswordsAndKeys) {
    WriteIni(
        "[PACKAGEUPDATE]\r\nPackagePath=\\\\srv\\pkg\r\nPackagePath_Password=pw1\r\n"
        "[QUARN]\r\nQuarnAppIdentifier=app\r\nQuarnAppKey=0\r\nKeyboardLayout=fr\r\n"
        "[RTSP_crew]\r\nURL=rtsp://cam:secret@10.0.0.5/live\r\nStatusURL=http://10.0.0.5/s\r\n");
    FRoot.WriteFile("plq_bkp.ini", "old");
    ASSERT_EQ(::chmod((FRoot / "plq_bkp.ini").c_str(), 0644), 0);
    TSettingsLoader settings(IniFile());
    settings.LoadQuarnSettings({
        .Store = [] { return std::string(R"({"API.MasterPASSWORD2": "pw2", "API.ApiKEY": "k"})"); },
        .Kiosk = [] { return std::string("{}"); },
        .Bundle = [] { return std::string("{}"); },
    });

    EXPECT_EQ(settings.BackupFileName(), FRoot / "plq_bkp.ini");
    struct stat info {};
    ASSERT_EQ(::stat(settings.BackupFileName().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(
        ReadFile(settings.BackupFileName()),
        "[PACKAGEUPDATE]\r\nPackagePath=\\\\srv\\pkg\r\nPackagePath_Password=***\r\n\r\n"
        "[QUARN]\r\nQuarnAppIdentifier=app\r\nQuarnAppKey=***\r\nKeyboardLayout=fr\r\n\r\n"
        "[RTSP_crew]\r\nURL=rtsp://cam:***@10.0.0.5/live\r\nStatusURL=http://10.0.0.5/s\r\n\r\n"
        "[API]\r\nMasterPASSWORD2=***\r\nApiKEY=***\r\n");
    EXPECT_EQ(settings.ReadString("API", "MasterPASSWORD2", ""), "pw2");
    EXPECT_EQ(settings.ReadString("RTSP_crew", "URL", ""), "rtsp://cam:secret@10.0.0.5/live");
}

TEST_F(SettingsLoaderTest, ReadsSeeWholeCopiesWhileTheHostSettingsAreMerged) {
    WriteIni("[A]\r\nX=0\r\nY=0\r\n");
    TSettingsLoader settings(IniFile());
    constexpr int Merges = 200;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<long> reads{0};
    {
        std::vector<std::jthread> readers;
        for (int r = 0; r < 4; ++r) {
            readers.emplace_back([&] {
                while (!done) {
                    const Lines values = settings.ReadSectionValues("A");
                    if (values.size() != 2 || values[0].substr(2) != values[1].substr(2))
                        ++torn;
                    settings.ReadInteger("A", "X", 0);
                    settings.SectionExists("B");
                    ++reads;
                }
            });
        }
        for (int i = 1; i <= Merges; ++i) {
            const std::string value = std::to_string(i);
            const std::string json = R"({"A.X": )" + value + R"(, "A.Y": )" + value + "}";
            if (i % 50 == 0) {
                settings.LoadQuarnSettings({.Store = [&] { return json; },
                                            .Kiosk = [] { return std::string("{}"); },
                                            .Bundle = [] { return std::string("{}"); }});
            } else {
                settings.WriteQuarnSettingsToIni(ordered_json::parse(json));
            }
        }
        done = true;
    }
    EXPECT_EQ(torn, 0);
    EXPECT_GT(reads, 0);
    EXPECT_EQ(settings.ReadInteger("A", "X", 0), Merges);
}

}  // namespace

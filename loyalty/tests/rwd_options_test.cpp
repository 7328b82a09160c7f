/*
 * Table-driven tests of the module's pure helpers: command-line option lookup and its defaults,
 * reading the GENERAL ini section, file-extension replacement for page and log names, folder
 * containment through dots and links, and REST path normalisation. Each case runs under
 * SCOPED_TRACE, so a failure names its row.
 */
#include "rwd_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ini_file.h"
#include "file_utils.h"
#include "page_files.h"
#include "rest_client.h"
#include "rwd_settings.h"
#include "temp_folder.h"

namespace {

using pelk_test::TTempFolder;

// The cases pin down how an option is found. It must start with a dash, and its name matches in
// any letter case. The value follows a colon, is glued straight onto the name, or comes from the
// next parameter. The next parameter is not taken when it starts with a dash or is empty, and the
// first match wins.
TEST(RwdOptionsTest, FindsEachOptionAsTheCommandLineGivesIt) {
    struct TCase {
        const char* What;
        std::vector<std::string> Parameters;
        const char* Name;
        std::optional<std::string> Expected;
    };
    const TCase cases[] = {
        {"value in the next parameter", {"-uid", "12345"}, "uid", "12345"},
        {"name in any letter case", {"-UID", "12345"}, "uid", "12345"},
        {"colon after the name", {"-uid:12345"}, "uid", "12345"},
        {"value right after the name", {"-uid12345"}, "uid", "12345"},
        {"prefix of a longer parameter", {"-htmlPageOut.html"}, "htmlPage", "Out.html"},
        {"colon and nothing more", {"-uid:"}, "uid", ""},
        {"first match wins", {"-uid", "1", "-uid:2"}, "uid", "1"},
        {"last parameter", {"-htmlPage", "p.html", "-uid"}, "uid", ""},
        {"next parameter is an option", {"-uid", "-htmlPage", "p.html"}, "uid", ""},
        {"next parameter is empty", {"-uid", "", "7"}, "uid", ""},
        {"absent", {"-htmlPage", "p.html", "-InfoText", "12"}, "uid", std::nullopt},
        {"value starting with a slash",
         {"-htmlPage", "/srv/lane/fidOut.html"},
         "htmlPage",
         "/srv/lane/fidOut.html"},
        {"a slash introduces no option", {"/UID:12345"}, "uid", std::nullopt},
        {"plain parameters are no options", {"uid", "7", "-uid", "8"}, "uid", "8"},
        {"a dash alone", {"-", "uid"}, "uid", std::nullopt},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(FindOptionValue(c.Parameters, c.Name), c.Expected);
    }
}

TEST(RwdOptionsTest, DefaultsApplyOnlyToAbsentOptions) {
    // With no parameters, each option falls back to its default.
    const TRwdOptions defaults = ReadRwdOptions({});
    EXPECT_EQ(defaults.outPage, "fidOut.html");
    EXPECT_EQ(defaults.errorTemplatePage, "fidError.html");
    EXPECT_EQ(defaults.ExternalIdentifier, DefaultCustomerId);
    // Only the length of the built-in identifier is fixed here; its value comes from
    // DefaultCustomerId.
    EXPECT_EQ(DefaultCustomerId.size(), 10u);

    // An option that is present but empty gives "", not its default.
    const TRwdOptions empty = ReadRwdOptions({"-htmlPage:", "-errorTemplate", "-uid"});
    EXPECT_EQ(empty.outPage, "");
    EXPECT_EQ(empty.errorTemplatePage, "");
    EXPECT_EQ(empty.ExternalIdentifier, "");

    // The display's command line.
    const TRwdOptions display =
        ReadRwdOptions({"-htmlPage", "/srv/lane/fidOut.html", "-errorTemplate", "fidError.html",
                        "-uid", "0420 77", "-InfoText", "12"});
    EXPECT_EQ(display.outPage, "/srv/lane/fidOut.html");
    EXPECT_EQ(display.errorTemplatePage, "fidError.html");
    EXPECT_EQ(display.ExternalIdentifier, "0420 77");
}

// Section and key names match in any letter case. "$1F90" is read as hexadecimal: 0x1F90 = 8080. A
// port of "80x", an empty TimeOut and the unknown connector "xml-rpc" fall back to 8006, 1000 and
// json. Keys outside [GENERAL] are ignored.
TEST(RwdSettingsTest, ReadsGeneralWithDefaultsForMissingKeysAndBadNumbers) {
    struct TCase {
        const char* Ini;
        std::string Host;
        std::int32_t Port;
        std::string RestUrlPath;
        TConnectorType Connector;
        std::int32_t TimeOut;
    };
    const TCase cases[] = {
        {"", "localhost", 8006, "", TConnectorType::jsonCall, 1000},
        {"[GENERAL]\r\nHost=10.1.2.3\r\nPort=9000\r\nRestUrlPath=api/\r\nConnector=json\r\n"
         "TimeOut=3000\r\n",
         "10.1.2.3", 9000, "api/", TConnectorType::jsonCall, 3000},
        {"[general]\nconnector=XML\nport=$1F90\n", "localhost", 8080, "", TConnectorType::xmlCall,
         1000},
        {"[GENERAL]\nPort=80x\nTimeOut=\nConnector=xml-rpc\n", "localhost", 8006, "",
         TConnectorType::jsonCall, 1000},
        {"[OTHER]\nHost=elsewhere\n", "localhost", 8006, "", TConnectorType::jsonCall, 1000},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Ini);
        const TRwdSettings settings = ReadRwdSettings(TIniFile::Parse(c.Ini));
        EXPECT_EQ(settings.Host, c.Host);
        EXPECT_EQ(settings.Port, c.Port);
        EXPECT_EQ(settings.RestUrlPath, c.RestUrlPath);
        EXPECT_EQ(settings.Connector, c.Connector);
        EXPECT_EQ(settings.TimeOut, c.TimeOut);
    }
}

// Only the part from the last dot of the file name is replaced. Dots in folder names stay
// ("/srv/lane.d/fidOut"), and "page.v2.htm" loses only ".htm".
TEST(PageFilesTest, FileExtensionsAreReplacedAsTheDisplayNamesItsPages) {
    struct TCase {
        const char* Name;
        const char* Ext;
        const char* Expected;
    };
    const TCase cases[] = {
        {"fidOut.html", "Error.html", "fidOutError.html"},
        {"/srv/lane/fidOut.html", "Error.html", "/srv/lane/fidOutError.html"},
        {"fidOut", "Error.html", "fidOutError.html"},
        {"/srv/lane.d/fidOut", "Error.html", "/srv/lane.d/fidOutError.html"},
        {"page.v2.htm", "Error.html", "page.v2Error.html"},
        {"", "Error.html", "Error.html"},
        {"/opt/site/rwd_module/rwd_module", "_", "/opt/site/rwd_module/rwd_module_"},
        {"rwd_module.exe", "_", "rwd_module_"},
        {"/opt/site/rwd_module/rwd_module", ".ini", "/opt/site/rwd_module/rwd_module.ini"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ChangeFileExt(c.Name, c.Ext), c.Expected);
    }
    EXPECT_EQ(ErrorPageName("fidOut.html"), "fidOutError.html");
}

// Paths are resolved through ".." and symbolic links before comparison. The folder itself, with or
// without a trailing slash, does not count as inside. A sibling such as "sitecopy" that only
// shares the prefix is not inside either, while subfolders that don't exist yet are.
TEST(PageFilesTest, InsideFolderFollowsDotsAndLinks) {
    TTempFolder folder;
    folder.MakeFolder("site/rwd_module");
    folder.MakeFolder("elsewhere");
    // The link lies under site/ but leads to elsewhere/, so a page through it falls outside.
    std::filesystem::create_symlink(folder / "elsewhere", folder / "site/link");
    const std::string site = folder / "site/";
    struct TCase {
        std::string Path;
        bool Inside;
    };
    const TCase cases[] = {
        {folder / "site/fidOut.html", true},
        {folder / "site/rwd_module/../fidOut.html", true},
        {folder / "site/new/folder/page.html", true},
        {folder / "site/rwd_module/../../fidOut.html", false},
        {folder / "site", false},
        {folder / "site/", false},
        {folder / "sitecopy/fidOut.html", false},
        {folder / "site/link/fidOut.html", false},
        {"/etc/passwd", false},
        {"", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path);
        EXPECT_EQ(IsInsideFolder(c.Path, site), c.Inside);
    }
}

// Runs of slashes become one slash, a single leading slash is dropped, and a trailing slash is
// kept: "//" → "".
TEST(RestPathTest, RunsOfSlashesCollapseAndOneLeadingSlashGoes) {
    const std::pair<const char*, const char*> cases[] = {
        {"/api//customer/7", "api/customer/7"},
        {"a///b", "a/b"},
        {"api/customer/", "api/customer/"},
        {"//", ""},
        {"", ""},
        {"customer/7", "customer/7"},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(GetCorrectPath(path), expected);
    }
}

}  // namespace

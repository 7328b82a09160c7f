// Runs the built program in a site laid out as the display's, with the sample templates and
// data, against a loyalty service on 127.0.0.1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "loopback_port.h"
#include "loyalty_test_support.h"
#include "test_http_server.h"

// posix_spawn passes this environment to the child, so the PELK_HOME set in the first test reaches
// the program.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using pelk_test::ReadFile;
using pelk_test::TTempFolder;
using pelk_test::TTestHttpServer;

// ExitCode stays -1 when the spawn fails, waitpid fails or the child does not exit normally, so a
// test expecting 0 or 1 then fails.
struct TRunResult {
    int ExitCode = -1;
    std::string ErrorOutput;
};

// Builds a temporary site. site/rwd_module holds the sample module folder plus the built program,
// site/data holds the sample data, and site/graphics/items holds three placeholder pictures. A
// TTestHttpServer on the loopback address answers as the loyalty service.
class RwdModuleProgramTest : public testing::Test {
  protected:
    RwdModuleProgramTest() {
        const fs::path samples = PELK_SAMPLES_DIR;
        // The site folder must exist before the two fs::copy calls, which create only the last
        // folder of their targets.
        fs::create_directories(FRoot / "site/graphics/items");
        fs::copy(samples / "rwd_module", FModule, fs::copy_options::recursive);
        fs::copy(samples / "data", FRoot / "site/data", fs::copy_options::recursive);
        // The program sits in its module folder beside the ini file and templates that it reads.
        fs::copy_file(RWD_MODULE_PROGRAM, FModule + "rwd_module");
        for (const char* picture : {"cola.jpg", "burger.jpg", "fries.jpg"})
            FRoot.WriteFile("site/graphics/items/" + std::string(picture), "picture");
        // Tests that need another connector or an unused port rewrite the file.
        WriteSettings("json", FServer.Port());
    }

    void WriteSettings(std::string_view connector, int port) const {
        // The ini uses CRLF line endings. RestUrlPath "api/" is why the first test expects the
        // target /api/customer/….
        FRoot.WriteFile("site/rwd_module/rwd_module.ini",
                        "[GENERAL]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(port) +
                            "\r\nRestUrlPath=api/\r\nConnector=" + std::string(connector) + "\r\n");
    }

    // Starts the program as the display does: in its own folder, the page in the site folder.
    TRunResult RunProgram(std::string_view uid) const {
        // Standard error goes to a file, so a failing check can print the program's messages;
        // O_TRUNC drops those of an earlier run.
        const std::string errors = FRoot / "stderr.txt";
        std::vector<std::string> arguments = {FModule + "rwd_module", "-htmlPage",     Page(),
                                              "-errorTemplate",       "fidError.html", "-uid",
                                              std::string(uid),       "-InfoText",     "12"};
        // The pointers point into `arguments`, which must outlive the posix_spawn call. The final
        // nullptr ends the list.
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child starts in the module folder, so the bare template name and its logs resolve
        // there, while the page path is absolute.
        posix_spawn_file_actions_addchdir_np(&actions, FModule.c_str());
        // Descriptor 2 is reopened only in the child; the test's own stderr stays as it is.
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        pid_t child = 0;
        TRunResult result;
        // argv[0] is a full path because posix_spawn, unlike posix_spawnp, does not search PATH.
        const int started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(started, 0);
        int status = 0;
        // Only a normal exit sets ExitCode; a signal leaves it at -1.
        if (started == 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
            result.ExitCode = WEXITSTATUS(status);
        result.ErrorOutput = ReadFile(errors);
        return result;
    }

    std::string Page() const { return FRoot / "site/fidOut.html"; }
    // The error page is the page name with "Error" before its extension, as ChangeFileExt gives
    // it.
    std::string ErrorPage() const { return FRoot / "site/fidOutError.html"; }

    TTempFolder FRoot;
    // Members are built in declaration order, so FModule must stay after FRoot. FServer exists
    // before the constructor body asks for its port.
    const std::string FModule = FRoot / "site/rwd_module/";
    TTestHttpServer FServer;
};

TEST_F(RwdModuleProgramTest, WritesTheCustomersPageFromTheService) {
    FServer.SetAnswer({.Body = R"({"firstName": "Ana", "customerRewards": {"balance": 120,
        "rewards": [{"rewardType": "POINT", "points": 50, "choices": [
            {"label": "Drinks", "pmixs": [101, 102]},
            {"label": "Menus", "pmixs": [9001, 203]}]}]}})"});

    // The display's home is not the program's.
    setenv("PELK_HOME", (FRoot / "display").c_str(), 1);
    // The space in the identifier shows up as %20 in the request target.
    const TRunResult run = RunProgram("0042 77");
    // Unset straight after the run so that later tests in this process do not inherit the
    // variable.
    unsetenv("PELK_HOME");
    EXPECT_EQ(run.ExitCode, 0) << run.ErrorOutput;

    ASSERT_EQ(FServer.Requests().size(), 1u);
    EXPECT_EQ(FServer.Requests()[0].Target, "/api/customer/0042%2077");
    EXPECT_EQ(FServer.Requests()[0].Header("Accept"), "application/json");

    const std::string page = ReadFile(Page());
    // Picture paths come out relative to the program folder, with "..", not resolved.
    const std::string items = FModule + "../graphics/items/";
    EXPECT_TRUE(
        page.starts_with("<!DOCTYPE html>\r\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"))
        << page;
    EXPECT_TRUE(page.ends_with("</html>\r\n"));
    // The page must contain no occurrence of the word "template".
    EXPECT_EQ(page.find("template"), std::string::npos);
    EXPECT_NE(page.find("Welcome back, Ana!"), std::string::npos) << page;
    EXPECT_NE(page.find("Your balance: 120 points"), std::string::npos);
    EXPECT_NE(page.find(">50 PTS<"), std::string::npos);
    EXPECT_NE(page.find("src=\"" + items + "cola.jpg\" alt=\"\" /><div>101</div>"),
              std::string::npos);
    EXPECT_EQ(page.find("<div>102</div>"), std::string::npos);  // out of stock
    // The menu's picture is that of its first product.
    EXPECT_NE(page.find("<img class=\"group\" src=\"" + items + "burger.jpg\""), std::string::npos);
    EXPECT_NE(page.find("src=\"" + items + "fries.jpg\" alt=\"\" /><div>203</div>"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(ErrorPage()));
    // The module's log file names start with the program name plus "_", and the REST client's with
    // "RestLog_".
    EXPECT_NE(pelk_test::ReadLog(FModule, "rwd_module_").find("Response: "), std::string::npos);
    EXPECT_NE(pelk_test::ReadLog(FModule, "RestLog_").find("Response-Code: 200"),
              std::string::npos);
    // The program never creates the folder named by PELK_HOME.
    EXPECT_FALSE(fs::exists(FRoot / "display"));
}

TEST_F(RwdModuleProgramTest, ALatin1AnswerAndPicturesSpeltOtherwiseOnDiskGiveTheWholePage) {
    // Renaming the pictures to another letter case checks that they are still found and referenced
    // by their names on disk.
    const std::pair<const char*, const char*> spellings[] = {{"cola.jpg", "Cola.JPG"},
                                                             {"burger.jpg", "Burger.Jpg"}};
    for (const auto& [data, disk] : spellings)
        fs::rename(FRoot / ("site/graphics/items/" + std::string(data)),
                   FRoot / ("site/graphics/items/" + std::string(disk)));
    // The Latin-1 "é" in the body must come out as UTF-8 in the page. The numbers 120.0 and 1e2
    // must print as 120 and 100.
    FServer.SetAnswer({.Headers = {"Content-Type: application/json; charset=ISO-8859-1"},
                       .Body = "{\"firstName\": \"Ren\xE9\", \"customerRewards\": {\"balance\": "
                               "120.0, \"rewards\": [{\"rewardType\": \"POINT\", \"points\": 1e2, "
                               "\"choices\": [{\"label\": \"Drinks\", \"pmixs\": [101]}, "
                               "{\"label\": \"Menus\", \"pmixs\": [9001]}]}]}}"});
    const TRunResult run = RunProgram("7");
    EXPECT_EQ(run.ExitCode, 0) << run.ErrorOutput;

    const std::string page = ReadFile(Page());
    const std::string items = FModule + "../graphics/items/";
    EXPECT_NE(page.find("Welcome back, Ren\u00E9!"), std::string::npos) << page;
    EXPECT_NE(page.find("Your balance: 120 points"), std::string::npos);
    EXPECT_NE(page.find(">100 PTS<"), std::string::npos);
    EXPECT_NE(page.find("src=\"" + items + "Cola.JPG\" alt=\"\" /><div>101</div>"),
              std::string::npos);
    EXPECT_NE(page.find("<img class=\"group\" src=\"" + items + "Burger.Jpg\""), std::string::npos);
    EXPECT_FALSE(fs::exists(ErrorPage()));
}

TEST_F(RwdModuleProgramTest, AStoppedServiceGivesTheErrorPage) {
    // With no service listening, the run still exits with 0 and the error page is an exact copy of
    // the template.
    WriteSettings("json", pelk_test::UnusedPort());
    const TRunResult run = RunProgram("7");
    EXPECT_EQ(run.ExitCode, 0) << run.ErrorOutput;
    EXPECT_EQ(ReadFile(ErrorPage()), ReadFile(FModule + "fidError.html"));
    EXPECT_FALSE(fs::exists(Page()));
}

TEST_F(RwdModuleProgramTest, AMissingErrorTemplateEndsWithExitCodeOne) {
    WriteSettings("json", pelk_test::UnusedPort());
    // Without its error template the program exits with 1 and names the template on stderr.
    fs::remove(FModule + "fidError.html");
    const TRunResult run = RunProgram("7");
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.ErrorOutput.find("fidError.html"), std::string::npos) << run.ErrorOutput;
    EXPECT_FALSE(fs::exists(Page()));
    EXPECT_FALSE(fs::exists(ErrorPage()));
}

TEST_F(RwdModuleProgramTest, AnXmlRpcRunLeavesNeitherPage) {
    // With the XML connector the program POSTs once and writes neither page.
    WriteSettings("xml", FServer.Port());
    FServer.SetAnswer({.Body = "<methodResponse/>"});
    const TRunResult run = RunProgram("7");
    EXPECT_EQ(run.ExitCode, 0) << run.ErrorOutput;
    ASSERT_EQ(FServer.Requests().size(), 1u);
    EXPECT_EQ(FServer.Requests()[0].Method, "POST");
    EXPECT_FALSE(fs::exists(Page()));
    EXPECT_FALSE(fs::exists(ErrorPage()));
}

}  // namespace

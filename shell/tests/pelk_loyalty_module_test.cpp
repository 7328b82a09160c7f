// The loyalty program run by the PELK program (offscreen) on a copy of the sample site, with no
// loyalty service: a request must not choose the files the loyalty program copies, so the
// display's settings never turn up in the error page that the control server publishes.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "log_files.h"
#include "loopback_port.h"
#include "pelk_process.h"
#include "sample_site.h"
#include "settings_loader.h"
#include "temp_folder.h"
#include "web_client.h"

namespace {

using namespace std::chrono_literals;
using pelk_test::TTempFolder;

constexpr auto StartLimit = 20s;
constexpr auto ExitLimit = 15s;
// The module's time limit and page wait, and some more.
constexpr auto ModuleLimit = 45s;

class PelkLoyaltyModuleTest : public testing::Test {
  protected:
    PelkLoyaltyModuleTest() {
        pelk_test::CopySampleSiteForLane(FSite, 3);
        pelk_test::InstallLoyaltyModule(FSite, RWD_MODULE_PROGRAM, pelk_test::UnusedPort());
        const std::string settings = FSite / "plq.ini";
        pelk_test::ReplaceInFile(settings, "errorTemplate=fidError.html\n", "");
        FPort =
            static_cast<std::uint16_t>(TSettingsLoader(settings).ReadInteger("HTTP", "Port", 0));
        std::filesystem::permissions(FRuntime.Path(), std::filesystem::perms::owner_all);
        FPelk = std::make_unique<pelk_test::TPelkProcess>(
            PELK_PROGRAM,
            std::map<std::string, std::string>{{"PELK_HOME", FSite.Folder()},
                                               {"XDG_RUNTIME_DIR", FRuntime.Path().string()},
                                               {"QT_QPA_PLATFORM", "offscreen"}});
    }

    ~PelkLoyaltyModuleTest() override {
        FPelk->Signal(SIGTERM);
        EXPECT_EQ(FPelk->WaitForExit(ExitLimit), 0);
    }

    bool ServerAnswers() {
        const auto deadline = std::chrono::steady_clock::now() + StartLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            try {
                return pelk_test::HttpRequest(FPort, "GET", "/index.html", {}, {}, 1s).Status ==
                       200;
            } catch (const std::runtime_error&) {
                if (FPelk->WaitForExit(200ms))
                    return false;
            }
        }
        return false;
    }

    TTempFolder FSite;
    TTempFolder FRuntime;
    std::uint16_t FPort = 0;
    std::unique_ptr<pelk_test::TPelkProcess> FPelk;
};

TEST_F(PelkLoyaltyModuleTest, ARequestCannotMakeTheSettingsTheErrorPage) {
    ASSERT_TRUE(ServerAnswers());
    const std::string errorPage = FSite / "fidOutError.html";

    const pelk_test::THttpReply scan = pelk_test::HttpRequest(
        FPort, "GET", "/scanFID?code=-errorTemplate%3A..%2Fplq.ini", {}, {}, ModuleLimit);
    EXPECT_EQ(scan.Status, 200);
    EXPECT_FALSE(std::filesystem::exists(errorPage)) << "the refused code ran no module";

    // The option is dropped: the module runs with its default template, whose copy is served.
    pelk_test::HttpRequest(FPort, "GET",
                           "/loadWebModule?name=FIDELITY&errorTemplate%3A..%2Fplq.ini=1", {}, {},
                           ModuleLimit);
    const std::string page = pelk_test::ReadFile(errorPage);
    EXPECT_FALSE(page.empty());
    EXPECT_EQ(page.find("[QUARN]"), std::string::npos);
    const pelk_test::THttpReply served = pelk_test::HttpRequest(FPort, "GET", "/fidOutError.html");
    EXPECT_EQ(served.Body.find("[QUARN]"), std::string::npos);

    FPelk->Signal(SIGTERM);
    ASSERT_EQ(FPelk->WaitForExit(ExitLimit), 0);
    const std::string errors = pelk_test::ReadLogCategory(FSite, "Errors_");
    EXPECT_NE(errors.find("Loyalty code refused: -errorTemplate:../plq.ini"), std::string::npos)
        << errors;
    EXPECT_NE(errors.find("-- WebModule option from request ignored: errorTemplate:../plq.ini"),
              std::string::npos)
        << errors;
}

}  // namespace

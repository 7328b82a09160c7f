// PELK run as a program with its zip-package connector, driven by the dax2_send tool.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <zip.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "loopback_port.h"
#include "pelk_process.h"
#include "sample_site.h"
#include "temp_folder.h"
#include "test_zip.h"

namespace {

using namespace std::chrono_literals;
using pelk_test::TTempFolder;

// The tool's standard output.
std::string RunTool(const std::string& command) {
    // Returns whatever was read, empty if popen fails; the unique_ptr deleter runs pclose, which
    // waits for the command to finish.
    std::string output;
    const std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return output;
    std::array<char, 256> buffer;
    // The output is read in chunks of up to 255 characters plus the terminator and appended until
    // end of file.
    while (fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr)
        output += buffer.data();
    return output;
}

TEST(PelkDax2Test, AnArchiveSentWithDax2SendLandsInTheDataFolder) {
    const TTempFolder site;
    const TTempFolder runtime;
    const TTempFolder archives;
    // The runtime folder is limited to its owner, the permissions expected of XDG_RUNTIME_DIR.
    std::filesystem::permissions(runtime.Path(), std::filesystem::perms::owner_all);
    pelk_test::CopySampleSiteForLane(site, 5);
    const int port = pelk_test::UnusedPort();
    // The connector is switched on by replacing the inactive block's text, adding a port found
    // free just before.
    pelk_test::ReplaceInFile(site / "plq.ini", "[DAX2_Connector]\nActive=false",
                             "[DAX2_Connector]\nActive=true\nPort=" + std::to_string(port));
    const std::string zip = archives / "package.zip";
    pelk_test::WriteTestZip(zip, {pelk_test::ZipFile("Pushed.xml", "<pushed/>", ZIP_CM_DEFLATE)});

    pelk_test::TPelkProcess pelk(PELK_PROGRAM, {{"PELK_HOME", site.Folder()},
                                                {"XDG_RUNTIME_DIR", runtime.Path().string()},
                                                {"QT_QPA_PLATFORM", "offscreen"}});
    // Nothing is sent until the connector logs that it listens, which is allowed up to 20 seconds.
    ASSERT_TRUE(pelk_test::WaitForLogText(site.Folder(), "Dax2Communication_",
                                          "Instance created and activated on port", 20s));
    EXPECT_EQ(
        RunTool(std::string(DAX2_SEND_PROGRAM) + " 127.0.0.1 " + std::to_string(port) + " " + zip),
        "reply: 4F 03\n");

    // The package is unpacked asynchronously, so the data folder is polled every 100 ms for up to
    // 15 seconds.
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (!std::filesystem::exists(site / "data/Pushed.xml") &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(pelk_test::ReadFile(site / "data/Pushed.xml"), "<pushed/>");
    // The received archive stays in the receive folder.
    std::size_t kept = 0;
    // Every file in Temp is compared byte for byte with the sent zip, and exactly one copy must
    // match.
    for (const auto& entry : std::filesystem::directory_iterator(site / "Temp"))
        kept += pelk_test::ReadFile(entry.path()) == pelk_test::ReadFile(zip) ? 1 : 0;
    EXPECT_EQ(kept, 1u);

    // SIGTERM must end the program with exit code 0 within 15 seconds.
    pelk.Signal(SIGTERM);
    EXPECT_EQ(pelk.WaitForExit(15s), 0);
}

}  // namespace

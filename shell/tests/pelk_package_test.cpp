// PELK run as a program without the host library: start-up's minute handler applies the
// package that the copy from the share left in the program folder.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "log_files.h"
#include "pelk_process.h"
#include "sample_site.h"
#include "temp_folder.h"
#include "test_zip.h"

namespace {

using namespace std::chrono_literals;
using pelk_test::ReadFile;
using pelk_test::TTempFolder;

// Where each text first appears in the text, in the order given; npos for a missing one.
std::vector<std::size_t> Positions(const std::string& text, const std::vector<std::string>& parts) {
    // Each part is searched from the start of the text, so a part that also occurs earlier is
    // reported at that earlier place rather than after the part before it.
    std::vector<std::size_t> positions;
    for (const std::string& part : parts)
        positions.push_back(text.find(part));
    return positions;
}

TEST(PelkPackageTest, StartUpAppliesTheCopiedPackageThatReplacesASlide) {
    const TTempFolder site;
    const TTempFolder runtime;
    // The runtime folder is made owner-only (0700), as Qt expects of XDG_RUNTIME_DIR, before the
    // program is started with it.
    std::filesystem::permissions(runtime.Path(), std::filesystem::perms::owner_all);
    pelk_test::CopySampleSiteForLane(site, 5);
    // Appends a [PACKAGEUPDATE] section with an empty PackagePath to the copied settings, with
    // CRLF line ends.
    std::ofstream(site / "plq.ini", std::ios::app) << "\r\n[PACKAGEUPDATE]\r\nPackagePath=\r\n";
    // The new slide is another picture of the site.
    const std::string slide = ReadFile(site / "graphics/backgrounds/end_bg.jpg");
    // Without this guard the final comparison of the slide could pass even if no package had been
    // applied.
    ASSERT_NE(slide, ReadFile(site / "graphics/banners/slide_breakfast.jpg"));
    // The descriptor names slides.zip as its package and leaves Run_date empty.
    site.WriteFile("zupdate.xml", R"(<zupdate><Date Entry_date="240501" Run_date=""/>)"
                                  R"(<Package Filename="slides.zip"/></zupdate>)");
    // The archive holds one deflated entry at the slide's path relative to the program folder, so
    // unpacking it there overwrites the breakfast slide.
    pelk_test::WriteTestZip(
        site / "slides.zip",
        {pelk_test::ZipFile("graphics/banners/slide_breakfast.jpg", slide, ZIP_CM_DEFLATE)});

    pelk_test::TPelkProcess pelk(PELK_PROGRAM, {{"PELK_HOME", site.Folder()},
                                                {"XDG_RUNTIME_DIR", runtime.Path().string()},
                                                {"QT_QPA_PLATFORM", "offscreen"}});
    // The minute handler's last line is awaited for up to 20 s before the program is stopped.
    ASSERT_TRUE(
        pelk_test::WaitForLogText(site.Folder(), "ZuvDebug_", "Package Update applied", 20s));
    pelk.Signal(SIGTERM);
    EXPECT_EQ(pelk.WaitForExit(15s), 0);

    const std::string zupdate = pelk_test::ReadLogCategory(site, "zupdate");
    const std::vector<std::size_t> steps = Positions(
        zupdate, {"] 100 Start Package Update\r\n", "] 400 All files copied successfully\r\n",
                  "] 199 Package Update End\r\n"});
    // npos is the largest size_t, so in a sorted vector a missing part forces every later entry to
    // npos too; a sorted result whose last entry is not npos therefore means every step was found,
    // in order.
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()) && steps.back() != std::string::npos)
        << zupdate;
    const std::vector<std::size_t> minute = Positions(
        pelk_test::ReadLogCategory(site, "ZuvDebug_"),
        {"] Start package update\r\n", "] End package update\r\n", "] Package Update applied\r\n"});
    EXPECT_TRUE(std::is_sorted(minute.begin(), minute.end()) && minute.back() != std::string::npos);
    EXPECT_EQ(ReadFile(site / "graphics/banners/slide_breakfast.jpg"), slide);
    // Applying the package also removes the descriptor and the archive from the program folder.
    EXPECT_FALSE(std::filesystem::exists(site / "zupdate.xml"));
    EXPECT_FALSE(std::filesystem::exists(site / "slides.zip"));
}

}  // namespace

// The screenshot tool on a real X server: Xvfb with a white root window of a known size.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <chrono>
#include <filesystem>
#include <string>

#include "process_utils.h"
#include "temp_folder.h"

namespace {

using namespace std::chrono_literals;

TEST(ScreenGrabTest, SavesTheWholeScreenOfTheXDisplayAsAPng) {
    if (!std::filesystem::exists("/usr/bin/xvfb-run"))
        GTEST_SKIP() << "xvfb-run is not installed";
    const pelk_test::TTempFolder folder;
    const std::string picture = folder / "screen.png";
    ASSERT_EQ(RunAndWait({"/usr/bin/xvfb-run", "--auto-servernum", "--server-args",
                          "-screen 0 320x240x24 -wr", "/usr/bin/env", "QT_QPA_PLATFORM=xcb",
                          SCREEN_GRAB_PROGRAM, picture},
                         60s),
              0);

    const QImage image(QString::fromStdString(picture), "PNG");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(320, 240));
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(319, 239), qRgb(255, 255, 255));
    // Only the finished picture is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()),
                            std::filesystem::directory_iterator()),
              1);
}

}  // namespace

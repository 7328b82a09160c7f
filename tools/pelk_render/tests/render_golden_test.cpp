// Renders the sample skin with the sample requests through pelk_render and compares each picture
// with its golden PNG in tests/golden, with a small tolerance for the image and font libraries.
// The renders run under a font configuration of their own that offers only the fonts of
// fonts-liberation2 and fonts-dejavu-core ("Arial" is Liberation Sans), on a copy of the sample
// site whose register listens on a port of its own.
//
// After a deliberate change of the drawing, the skin or a request, write the goldens again and
// look at every changed picture before committing it:
//   PELK_UPDATE_GOLDENS=1 build/tools/pelk_render/pelk_render_test --gtest_filter='RenderGolden*'
// A failing comparison leaves the render and a difference picture (differing pixels in red) in
// build/tools/pelk_render/golden-failures/.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "sample_site.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

const fs::path OrdersFolder = PELK_RENDER_ORDERS_DIR;
const fs::path GoldenFolder = PELK_RENDER_GOLDEN_DIR;
const fs::path FailuresFolder = PELK_RENDER_FAILURES_DIR;

// The requests whose renders are kept as goldens.
const std::vector<std::string> GoldenRequests = {
    "three_lines",  "twenty_five_lines", "grills_and_sides",
    "hidden_lines", "highlights",        "end_screen",
};

// A pixel differs when one of its channels differs by more than this; a picture passes with at
// most MaxDifferingPixels such pixels. One missing character of the smallest order-list text
// already differs in more pixels than that.
constexpr int ChannelTolerance = 48;
constexpr int MaxDifferingPixels = 40;

// The font files of fonts-liberation2 and fonts-dejavu-core.
const std::vector<fs::path> PinnedFontFiles = [] {
    std::vector<fs::path> files;
    for (const char* family : {"Sans", "Serif", "Mono"}) {
        for (const char* style : {"Regular", "Bold", "Italic", "BoldItalic"}) {
            files.push_back(fs::path("/usr/share/fonts/truetype/liberation2") /
                            (std::string("Liberation") + family + "-" + style + ".ttf"));
        }
    }
    for (const char* file :
         {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf",
          "DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf"}) {
        files.push_back(fs::path("/usr/share/fonts/truetype/dejavu") / file);
    }
    return files;
}();

// A font configuration that offers the pinned fonts only, through links in a folder of its own,
// with the metric-compatible names the skins use and fixed rendering settings.
std::string WriteFontConfiguration(const pelk_test::TTempFolder& folder) {
    const fs::path fonts = folder.MakeFolder("fonts");
    for (const fs::path& file : PinnedFontFiles) {
        if (!fs::exists(file))
            throw std::runtime_error("missing font " + file.string());
        fs::create_symlink(file, fonts / file.filename());
    }
    std::string aliases;
    const std::pair<const char*, const char*> names[] = {
        {"Arial", "Liberation Sans"},       {"Times New Roman", "Liberation Serif"},
        {"Courier New", "Liberation Mono"}, {"sans-serif", "DejaVu Sans"},
        {"serif", "DejaVu Serif"},          {"monospace", "DejaVu Sans Mono"},
    };
    for (const auto& [family, font] : names) {
        aliases += std::string("  <alias binding=\"same\"><family>") + family +
                   "</family><prefer><family>" + font + "</family></prefer></alias>\n";
    }
    return folder.WriteFile(
        "fonts.conf",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
        "  <dir>" +
            fonts.string() + "</dir>\n  <cachedir>" + (folder / "cache") + "</cachedir>\n" +
            aliases +
            "  <match target=\"pattern\"><test qual=\"all\" name=\"family\" compare=\"not_eq\">"
            "<string>sans-serif</string></test><edit name=\"family\" mode=\"append_last\">"
            "<string>sans-serif</string></edit></match>\n"
            "  <match target=\"font\">\n"
            "    <edit name=\"antialias\" mode=\"assign\"><bool>true</bool></edit>\n"
            "    <edit name=\"hinting\" mode=\"assign\"><bool>true</bool></edit>\n"
            "    <edit name=\"hintstyle\" mode=\"assign\"><const>hintslight</const></edit>\n"
            "    <edit name=\"autohint\" mode=\"assign\"><bool>false</bool></edit>\n"
            "    <edit name=\"rgba\" mode=\"assign\"><const>none</const></edit>\n"
            "    <edit name=\"embeddedbitmap\" mode=\"assign\"><bool>false</bool></edit>\n"
            "  </match>\n</fontconfig>\n");
}

struct TComparison {
    int DifferingPixels = 0;
    QImage Difference;
};

TComparison Compare(const QImage& actual, const QImage& expected) {
    TComparison result;
    result.Difference = expected.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < actual.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
        const auto* e = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
        auto* d = reinterpret_cast<QRgb*>(result.Difference.scanLine(y));
        for (int x = 0; x < actual.width(); ++x) {
            const int difference =
                std::max({std::abs(qRed(a[x]) - qRed(e[x])), std::abs(qGreen(a[x]) - qGreen(e[x])),
                          std::abs(qBlue(a[x]) - qBlue(e[x]))});
            if (difference > ChannelTolerance) {
                ++result.DifferingPixels;
                d[x] = qRgb(255, 0, 0);
            } else {
                d[x] = qRgb(qGray(e[x]) / 3, qGray(e[x]) / 3, qGray(e[x]) / 3);
            }
        }
    }
    return result;
}

class RenderGoldenTest : public testing::Test {
  protected:
    RenderGoldenTest() : FFontConfiguration(WriteFontConfiguration(FWork)) {
        pelk_test::CopySampleSiteForLane(FSiteCopy, 3);
    }

    // Runs pelk_render on the sample request; the picture, or a null image when it failed.
    QImage Render(const std::string& request) {
        const std::string output = FWork / (request + ".png");
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("FONTCONFIG_FILE", QString::fromStdString(FFontConfiguration));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        const std::string requestFile = (OrdersFolder / (request + ".json")).string();
        process.start(PELK_RENDER_PROGRAM,
                      {"--site", QString::fromStdString(FSiteCopy.Folder()),
                       QString::fromStdString(requestFile), QString::fromStdString(output)});
        const bool finished = process.waitForFinished(60'000);
        const std::string messages = process.readAll().toStdString();
        EXPECT_TRUE(finished) << messages;
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << messages;
        EXPECT_EQ(process.exitCode(), 0) << messages;
        return QImage(QString::fromStdString(output)).convertToFormat(QImage::Format_RGB32);
    }

    pelk_test::TTempFolder FSiteCopy;
    pelk_test::TTempFolder FWork;
    std::string FFontConfiguration;
};

TEST_F(RenderGoldenTest, TheSampleSkinRendersTheSampleRequestsAsTheGoldens) {
    const bool update = std::getenv("PELK_UPDATE_GOLDENS") != nullptr;
    for (const std::string& request : GoldenRequests) {
        SCOPED_TRACE(request);
        const QImage actual = Render(request);
        ASSERT_FALSE(actual.isNull());
        EXPECT_EQ(actual.size(), QSize(1920, 1080));
        const fs::path golden = GoldenFolder / (request + ".png");
        if (update) {
            ASSERT_TRUE(actual.save(QString::fromStdString(golden.string()), "PNG"));
            continue;
        }
        const QImage expected =
            QImage(QString::fromStdString(golden.string())).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(expected.isNull()) << "no golden " << golden;
        ASSERT_EQ(actual.size(), expected.size());
        const TComparison comparison = Compare(actual, expected);
        EXPECT_LE(comparison.DifferingPixels, MaxDifferingPixels);
        if (comparison.DifferingPixels > MaxDifferingPixels) {
            fs::create_directories(FailuresFolder);
            actual.save(QString::fromStdString((FailuresFolder / (request + ".png")).string()));
            comparison.Difference.save(
                QString::fromStdString((FailuresFolder / (request + "-diff.png")).string()));
        }
    }
}

}  // namespace

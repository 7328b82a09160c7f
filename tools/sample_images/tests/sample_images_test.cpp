// The committed pictures of the sample site are those that the generator draws: the same files
// and sizes and, within what encoders and font rasterisers may change, the same pictures.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "sample_images.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Both sources are read from this folder: the committed pictures and the list of files the
// generator's output must match.
const fs::path SiteFolder = PELK_SAMPLES_DIR;

// Converting to RGB32 gives PNG and JPEG files one pixel layout, so their channels can be compared
// directly.
QImage LoadPicture(const fs::path& path) {
    return QImage(QString::fromStdString(path.string())).convertToFormat(QImage::Format_RGB32);
}

// The mean difference per colour channel of two pictures reduced to a few pixels, 0 to 255.
double CoarseDifference(const QImage& a, const QImage& b) {
    // Shrinking to 64 × 36 averages away encoder and anti-aliasing noise. There are 64 × 36 × 3 =
    // 6912 channel values, so a summed difference of 20736 gives a mean of exactly 3.0.
    const QSize thumbnail(64, 36);
    const QImage small1 = a.scaled(thumbnail, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage small2 = b.scaled(thumbnail, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double sum = 0;
    for (int y = 0; y < thumbnail.height(); ++y) {
        for (int x = 0; x < thumbnail.width(); ++x) {
            const QRgb p = small1.pixel(x, y);
            const QRgb q = small2.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    }
    return sum / (thumbnail.width() * thumbnail.height() * 3);
}

// Paths are made relative to the site folder in generic "/" form, the same form WriteSampleImages
// returns, so the two sets compare directly.
std::set<std::string> CommittedPictures() {
    std::set<std::string> pictures;
    for (const fs::directory_entry& entry :
         fs::recursive_directory_iterator(SiteFolder / "graphics")) {
        if (entry.is_regular_file())
            pictures.insert(fs::relative(entry.path(), SiteFolder).generic_string());
    }
    return pictures;
}

TEST(SampleImagesTest, TheCommittedPicturesAreThoseTheGeneratorDraws) {
    const pelk_test::TTempFolder folder;
    const std::vector<std::string> written = WriteSampleImages(folder.Path());
    const std::set<std::string> drawn(written.begin(), written.end());
    // The set drops duplicates, so it is smaller than the list exactly when some path was written
    // twice.
    EXPECT_EQ(drawn.size(), written.size()) << "a picture was written twice";
    // One comparison catches both committed files the generator no longer draws and drawn files
    // that were never committed.
    EXPECT_EQ(drawn, CommittedPictures());

    for (const std::string& relative : written) {
        SCOPED_TRACE(relative);
        const QImage fresh = LoadPicture(folder.Path() / relative);
        const QImage committed = LoadPicture(SiteFolder / relative);
        // A failed ASSERT returns from the whole test, not just this iteration.
        ASSERT_FALSE(fresh.isNull());
        ASSERT_FALSE(committed.isNull());
        EXPECT_EQ(fresh.size(), committed.size());
        // The limit allows a mean of 3 out of 255 per channel on the reduced pictures.
        EXPECT_LE(CoarseDifference(fresh, committed), 3.0);
    }
}

TEST(SampleImagesTest, AFileWhereAFolderBelongsIsReported) {
    const pelk_test::TTempFolder folder;
    // A file placed where the graphics folder must go makes folder creation fail, which has to
    // surface as std::runtime_error.
    folder.WriteFile("graphics", "not a folder");
    EXPECT_THROW(WriteSampleImages(folder.Path()), std::runtime_error);
}

}  // namespace

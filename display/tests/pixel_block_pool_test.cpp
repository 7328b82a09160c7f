#include "pixel_block_pool.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cstddef>
#include <optional>

namespace {

const QSize FullScreen(1920, 1080);
constexpr std::size_t FullScreenBytes = 1920 * 1080 * 4;

TEST(PixelBlockPoolTest, ALargeImageLentOutReturnsItsBlockForTheNextOfItsSizeOnceLetGo) {
    TPixelBlockPool pool;
    QImage first = pool.NewImage(FullScreen, QImage::Format_RGB32);
    QImage second = pool.NewImage(FullScreen, QImage::Format_RGB32);
    ASSERT_FALSE(first.isNull());
    ASSERT_NE(first.constBits(), second.constBits());
    const uchar* const secondBlock = second.constBits();

    // Drawn on in place: a lent block is the image's own, not copied at the first write.
    QPainter(&second).fillRect(second.rect(), Qt::red);
    EXPECT_EQ(second.constBits(), secondBlock);
    EXPECT_EQ(second.pixel(1919, 1079), qRgb(255, 0, 0));

    // A copy holds the block as the image does.
    std::optional<QImage> copy = second;
    first = QImage();
    second = QImage();
    EXPECT_EQ(pool.KeptBytes(), FullScreenBytes);
    copy.reset();
    EXPECT_EQ(pool.KeptBytes(), 2 * FullScreenBytes);

    // The block given back last comes first; a smaller image never takes one.
    const QImage small = pool.NewImage(QSize(64, 64), QImage::Format_RGB32);
    const QImage next = pool.NewImage(FullScreen, QImage::Format_RGB32);
    EXPECT_EQ(next.constBits(), secondBlock);
    EXPECT_EQ(pool.KeptBytes(), FullScreenBytes);
    EXPECT_EQ(next.bytesPerLine(), 1920 * 4);
    EXPECT_EQ(next.format(), QImage::Format_RGB32);
}

TEST(PixelBlockPoolTest, OnlyTheBudgetIsKeptAndAnImageMayOutliveItsPool) {
    std::optional<QImage> survivor;
    {
        TPixelBlockPool pool(3 * FullScreenBytes);
        std::optional<QImage> images[5];
        for (auto& image : images)
            image = pool.NewImage(FullScreen, QImage::Format_RGB32);
        for (auto& image : images)
            image.reset();
        EXPECT_EQ(pool.KeptBytes(), 3 * FullScreenBytes);
        survivor = pool.NewImage(FullScreen, QImage::Format_RGB32);
        EXPECT_EQ(pool.KeptBytes(), 2 * FullScreenBytes);
    }
    survivor->fill(Qt::blue);
    EXPECT_EQ(survivor->pixel(0, 0), qRgb(0, 0, 255));
    survivor.reset();
}

}  // namespace

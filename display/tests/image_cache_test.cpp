/*
 * Tests the image cache that spares the display engine from decoding the same picture again, and
 * the file stamps that make up part of its keys. A key joins a file stamp (path, byte size,
 * modification time) with a box width, a box height and a resize mode. Find returns an empty
 * optional when nothing is stored under a key, and an optional holding null when a failed decode
 * was stored. Entries count against a byte budget and leave in least-recently-used order, except
 * prepared ones, which only Clear removes. The drawing fixture at the end goes through
 * TDisplayEngine::GD_ShowImage to show when a file is decoded again.
 */
#include "image_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "display_engine.h"
#include "drawing_test_support.h"
#include "paths.h"
#include "xml_dom_version.h"
#include "xml_element.h"

namespace {

using pelk_test::XmlElement;
namespace fs = std::filesystem;
using drawing_test::ExpectFilledExactly;
using drawing_test::TDrawingTest;
using drawing_test::WriteSolidImage;

// As the three values show, TColor keeps red in the low byte and blue in the high one.
constexpr TColor Red = 0x0000FF;
constexpr TColor Green = 0x00FF00;
constexpr TColor Blue = 0xFF0000;

// Only the bitmap's size matters to the cache's byte count, and the tests compare pointers, so the
// pixels are never filled.
std::shared_ptr<const TScaledImage> Picture(int width, int height) {
    auto image = std::make_shared<TScaledImage>();
    image->Bitmap.SetSize(width, height);
    return image;
}

// The bytes a stored picture of that size counts.
constexpr std::size_t Cost(int width, int height) {
    // Four bytes per pixel plus a fixed overhead per entry; the cast comes before the
    // multiplication so the product is a size_t. For example, Cost(20, 10) is 800 plus the
    // overhead.
    return static_cast<std::size_t>(width) * height * 4 + TImageCache::EntryOverheadBytes;
}

// The picture stored for the key; null when nothing is stored.
std::shared_ptr<const TScaledImage> Stored(TImageCache& cache, const TImageCacheKey& key) {
    // value_or folds "nothing stored" and "a failed decode stored" into the same null, so a test
    // that must tell them apart calls Find itself.
    return cache.Find(key).value_or(nullptr);
}

// The file size 100 is fixed, so a test changes a key only through its path, box or time.
TImageCacheKey Key(std::string path, int width = 10, int height = 10, std::int64_t time = 1) {
    TImageCacheKey key;
    key.File = {std::move(path), 100, time};
    key.Width = width;
    key.Height = height;
    key.Mode = iamStretchToFit;
    return key;
}

TEST(ImageCacheTest, APictureIsFoundOnlyUnderItsWholeKey) {
    TImageCache cache;
    const auto picture = Picture(10, 10);
    cache.Store(Key("/a.jpg"), picture);
    EXPECT_EQ(Stored(cache, Key("/a.jpg")), picture);

    // Each lambda changes exactly one field of an otherwise equal key; the picture must be missed
    // under every one, so every field takes part in the match, and the path's case counts.
    for (const auto& change : std::vector<void (*)(TImageCacheKey&)>{
             [](TImageCacheKey& k) { k.File.Path = "/A.jpg"; },
             [](TImageCacheKey& k) { k.File.FileSize = 101; },
             [](TImageCacheKey& k) { k.File.ModificationTime = 2; },
             [](TImageCacheKey& k) { k.Width = 11; },
             [](TImageCacheKey& k) { k.Height = 9; },
             [](TImageCacheKey& k) { k.Mode = iamOriginal; },
         }) {
        TImageCacheKey changed = Key("/a.jpg");
        change(changed);
        EXPECT_FALSE(cache.Find(changed));
    }
    cache.Clear();
    EXPECT_FALSE(cache.Find(Key("/a.jpg")));
    EXPECT_EQ(cache.Count(), 0u);
    EXPECT_EQ(cache.Bytes(), 0u);
}

// A newer time for the same path and box takes the old entry's place rather than adding a third,
// so the count stays 2 and the bytes are those of one 10 x 10 and one 20 x 10 picture; the entry
// for the other box of the same file is kept.
TEST(ImageCacheTest, AChangedFileReplacesItsPictureAndOtherBoxesStay) {
    TImageCache cache;
    cache.Store(Key("/a.jpg", 10, 10, 1), Picture(10, 10));
    cache.Store(Key("/a.jpg", 20, 10, 1), Picture(20, 10));
    const auto changed = Picture(10, 10);
    cache.Store(Key("/a.jpg", 10, 10, 2), changed);
    EXPECT_EQ(cache.Count(), 2u);
    EXPECT_EQ(cache.Bytes(), Cost(10, 10) + Cost(20, 10));
    EXPECT_EQ(Stored(cache, Key("/a.jpg", 10, 10, 2)), changed);
    EXPECT_FALSE(cache.Find(Key("/a.jpg", 10, 10, 1)));
    EXPECT_NE(Stored(cache, Key("/a.jpg", 20, 10, 1)), nullptr);
}

// A null picture marks a file that could not be decoded; it is found, costs only the entry
// overhead, and lasts until a key with a new stamp replaces it.
TEST(ImageCacheTest, AFileThatDoesNotDecodeIsRememberedUntilItChanges) {
    TImageCache cache;
    cache.Store(Key("/broken.bmp", 10, 10, 1), nullptr);
    const std::optional<std::shared_ptr<const TScaledImage>> found =
        cache.Find(Key("/broken.bmp", 10, 10, 1));
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, nullptr);
    EXPECT_EQ(cache.Bytes(), TImageCache::EntryOverheadBytes);

    const auto repaired = Picture(10, 10);
    cache.Store(Key("/broken.bmp", 10, 10, 2), repaired);
    EXPECT_FALSE(cache.Find(Key("/broken.bmp", 10, 10, 1)));
    EXPECT_EQ(Stored(cache, Key("/broken.bmp", 10, 10, 2)), repaired);
    EXPECT_EQ(cache.Count(), 1u);
}

// This Find makes a the most recently used, so the next Store pushes out b, now the oldest.
TEST(ImageCacheTest, TheLeastRecentlyUsedPicturesLeaveWhenTheBudgetIsFull) {
    // Room for three pictures of 10 x 10.
    TImageCache cache(3 * Cost(10, 10));
    cache.Store(Key("/a.jpg"), Picture(10, 10));
    cache.Store(Key("/b.jpg"), Picture(10, 10));
    cache.Store(Key("/c.jpg"), Picture(10, 10));
    ASSERT_TRUE(cache.Find(Key("/a.jpg")));
    cache.Store(Key("/d.jpg"), Picture(10, 10));
    EXPECT_FALSE(cache.Find(Key("/b.jpg")));
    EXPECT_TRUE(cache.Find(Key("/a.jpg")));
    EXPECT_TRUE(cache.Find(Key("/c.jpg")));
    EXPECT_TRUE(cache.Find(Key("/d.jpg")));
    EXPECT_EQ(cache.Bytes(), 3 * Cost(10, 10));

    // Two pictures' room taken at once: the two oldest go.
    cache.Store(Key("/e.jpg"), Picture(20, 10));
    // The recency order is now a, c, d; with O as the overhead the budget is 1200 + 3O, and e
    // costs 800 + O. Dropping a leaves 1600 + 3O, still too much; dropping c as well leaves 1200 +
    // 2O, which fits.
    EXPECT_EQ(cache.Count(), 2u);
    EXPECT_TRUE(cache.Find(Key("/d.jpg")));
    EXPECT_TRUE(cache.Find(Key("/e.jpg")));

    // Larger than the whole budget: drawn, never kept.
    cache.Store(Key("/huge.jpg"), Picture(50, 10));
    // At 2000 + O bytes the picture is more than the whole budget, so nothing is stored and
    // nothing is evicted to make room for it.
    EXPECT_FALSE(cache.Find(Key("/huge.jpg")));
    EXPECT_EQ(cache.Count(), 2u);
}

TEST(ImageCacheTest, PreparedPicturesStayUntilClearedWhileTheBudgetDropsTheOthers) {
    // Room for three pictures of 10 x 10; two of them prepared.
    TImageCache cache(3 * Cost(10, 10));
    // The third argument marks the entry as prepared, which keeps it out of reach of eviction.
    cache.Store(Key("/prepared1.jpg"), Picture(10, 10), true);
    cache.Store(Key("/prepared2.jpg"), Picture(10, 10), true);
    // With two prepared entries only one 10 x 10 slot is left, so each slide is found right after
    // storing and then pushed out by the next; only c remains.
    for (const char* slide : {"/a.jpg", "/b.jpg", "/c.jpg"}) {
        cache.Store(Key(slide), Picture(10, 10));
        EXPECT_TRUE(cache.Find(Key(slide)));
    }
    EXPECT_FALSE(cache.Find(Key("/a.jpg")));
    EXPECT_FALSE(cache.Find(Key("/b.jpg")));
    EXPECT_EQ(cache.Bytes(), 3 * Cost(10, 10));

    // Stored again without being prepared, or found, a prepared picture stays prepared.
    cache.Store(Key("/prepared1.jpg"), Picture(10, 10));
    // Storing d pushes out c, the only entry that is not prepared.
    cache.Store(Key("/d.jpg"), Picture(10, 10));
    EXPECT_TRUE(cache.Find(Key("/prepared1.jpg")));
    EXPECT_TRUE(cache.Find(Key("/prepared2.jpg")));

    // What does not fit beside the prepared pictures is drawn, never kept; nor is a prepared
    // picture beyond the budget.
    cache.Store(Key("/wide.jpg"), Picture(20, 10));
    // Neither 20 x 10 picture fits beside the two prepared ones, and d is not evicted in the
    // attempt; the byte count never goes above the budget.
    cache.Store(Key("/prepared3.jpg"), Picture(20, 10), true);
    EXPECT_FALSE(cache.Find(Key("/wide.jpg")));
    EXPECT_FALSE(cache.Find(Key("/prepared3.jpg")));
    EXPECT_TRUE(cache.Find(Key("/d.jpg")));
    EXPECT_LE(cache.Bytes(), 3 * Cost(10, 10));

    // Clear takes the prepared entries too, so three plain pictures fit again.
    cache.Clear();
    cache.Store(Key("/a.jpg"), Picture(10, 10));
    cache.Store(Key("/b.jpg"), Picture(10, 10));
    cache.Store(Key("/c.jpg"), Picture(10, 10));
    EXPECT_EQ(cache.Count(), 3u) << "the prepared pictures went with the clearing";
}

// Two misses: the Find on an empty cache and the Find under a width of 20; the hit in between adds
// none.
TEST(ImageCacheTest, AFindThatFindsNothingCountsAMiss) {
    TImageCache cache;
    EXPECT_FALSE(cache.Find(Key("/a.jpg")));
    cache.Store(Key("/a.jpg"), Picture(10, 10));
    EXPECT_TRUE(cache.Find(Key("/a.jpg")));
    EXPECT_FALSE(cache.Find(Key("/a.jpg", 20)));
    EXPECT_EQ(cache.Misses(), 2u);
}

TEST(ImageCacheTest, AStampIsTheRegularFileAsItIsNowFoundWithoutRegardToCase) {
    const pelk_test::TTempFolder root;
    const std::string file = root.WriteFile("Graphics/a.jpg", "12345");
    // The file is given a known time so that the 1000 ns step below is the only change.
    const fs::file_time_type time = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(file, time);
    const std::optional<TFileStamp> stamp = StampRegularFile(file);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->Path, file);
    EXPECT_EQ(stamp->FileSize, 5u);
    // A path with other case and backslash separators yields the same stamp, including the path of
    // the file as it exists on disk.
    EXPECT_EQ(StampRegularFile(root.Folder() + "GRAPHICS\\A.JPG"), stamp);

    // A one-microsecond change must give a new stamp, so the stamp keeps time finer than seconds.
    fs::last_write_time(file, time + std::chrono::nanoseconds(1000));
    EXPECT_NE(StampRegularFile(file)->ModificationTime, stamp->ModificationTime);
    root.WriteFile("Graphics/a.jpg", "123456");
    EXPECT_EQ(StampRegularFile(file)->FileSize, 6u);

    // A missing path, a folder, and a folder reached through a path of other case all give no
    // stamp.
    EXPECT_FALSE(StampRegularFile(root / "Graphics/missing.jpg"));
    EXPECT_FALSE(StampRegularFile(root.MakeFolder("Graphics/folder.jpg")));
    EXPECT_FALSE(StampRegularFile(root / "graphics/FOLDER.jpg"));
}

class ImageCacheDrawingTest : public TDrawingTest {
  protected:
    // The image box is 20 x 10 at 5,5 on a 40 x 30 canvas, so it covers x 5 to 24 and y 5 to 14.
    ImageCacheDrawingTest() : FCanvas(40, 30) {
        FEngine.Canvas = &FCanvas;
        FEngine.CanvasRect = FCanvas.ClientRect();
        FImage =
            XmlElement(R"(<Image File="picture.png" Left="5" Top="5" Width="20" Height="10"/>)");
    }

    // Draws the picture on a black canvas; true when its box shows the colour.
    bool Draws(TColor color) {
        FCanvas.FillRect(FCanvas.ClientRect(), clBlack);
        FEngine.GD_ShowImage(FImage, FRoot.Folder(), iamStretchToFit);
        // Two opposite corners inside the box must have the colour and the first pixel past the
        // bottom-right corner must stay black.
        return FCanvas.Pixel(5, 5) == color && FCanvas.Pixel(24, 14) == color &&
               FCanvas.Pixel(25, 15) == clBlack;
    }

    // Writes the picture in another colour with the size and time of the file before.
    void RepaintKeepingSizeAndTime(TColor color) {
        const std::string file = FRoot / "picture.png";
        const fs::file_time_type time = fs::last_write_time(file);
        const std::uintmax_t size = fs::file_size(file);
        // Two solid 8 x 8 PNGs of different colours are expected to encode to the same length; the
        // assert below checks this rather than relying on it.
        WriteSolidImage(FRoot, "picture.png", 8, 8, color, "PNG");
        // Restoring the old time leaves the stamp unchanged, so the cache cannot see that the
        // pixels changed.
        fs::last_write_time(file, time);
        ASSERT_EQ(fs::file_size(file), size);
    }

    TDisplayCanvas FCanvas;
    TDisplayEngine FEngine;
    TXmlNode FImage;
};

TEST_F(ImageCacheDrawingTest, APictureIsDecodedOnceUntilItsFileChangesOrTheCacheIsCleared) {
    const std::string file = WriteSolidImage(FRoot, "picture.png", 8, 8, Red, "PNG");
    ASSERT_TRUE(Draws(Red));

    // The same size and time: the picture in memory is drawn.
    RepaintKeepingSizeAndTime(Green);
    // The stamp is unchanged, so the red picture held in memory is drawn though the file is now
    // green.
    EXPECT_TRUE(Draws(Red));

    // A new modification time: decoded again.
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(1));
    EXPECT_TRUE(Draws(Green));

    // Cleared, as at a skin load: decoded again.
    RepaintKeepingSizeAndTime(Blue);
    // Blue is on disk, yet the cached green is drawn until the cache is cleared.
    EXPECT_TRUE(Draws(Green));
    FEngine.ClearImageCache();
    EXPECT_TRUE(Draws(Blue));

    // Gone: nothing is drawn, whatever is in memory.
    fs::remove(file);
    // Without a file there is no stamp, so the box stays black even though a picture is still
    // cached.
    FCanvas.FillRect(FCanvas.ClientRect(), clBlack);
    FEngine.GD_ShowImage(FImage, FRoot.Folder(), iamStretchToFit);
    ExpectFilledExactly(FCanvas, FCanvas.ClientRect(), clBlack);
}

// Each of three drawings of a file that does not decode writes its own log line, even though the
// cache holds the failure.
TEST_F(ImageCacheDrawingTest, APictureThatFailsIsLoggedAtEveryDrawing) {
    FRoot.WriteFile("picture.png", "no PNG at all");
    for (int drawing = 0; drawing < 3; ++drawing)
        EXPECT_TRUE(Draws(clBlack));
    EXPECT_EQ(LogLines("ImgResN_").size(), 3u);
}

}  // namespace

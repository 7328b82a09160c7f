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

namespace {

namespace fs = std::filesystem;
using drawing_test::ExpectFilledExactly;
using drawing_test::TDrawingTest;
using drawing_test::WriteSolidImage;

constexpr TColor Red = 0x0000FF;
constexpr TColor Green = 0x00FF00;
constexpr TColor Blue = 0xFF0000;

std::shared_ptr<const TScaledImage> Picture(int width, int height) {
    auto image = std::make_shared<TScaledImage>();
    image->Bitmap.SetSize(width, height);
    return image;
}

TImageCacheKey Key(std::string path, int width = 10, int height = 10, std::int64_t time = 1) {
    TImageCacheKey key;
    key.Path = std::move(path);
    key.FileSize = 100;
    key.ModificationTime = time;
    key.Width = width;
    key.Height = height;
    key.Mode = iamStretchToFit;
    return key;
}

TEST(ImageCacheTest, APictureIsFoundOnlyUnderItsWholeKey) {
    TImageCache cache;
    const auto picture = Picture(10, 10);
    cache.Store(Key("/a.jpg"), picture);
    EXPECT_EQ(cache.Find(Key("/a.jpg")), picture);

    for (const auto& change : std::vector<void (*)(TImageCacheKey&)>{
             [](TImageCacheKey& k) { k.Path = "/A.jpg"; },
             [](TImageCacheKey& k) { k.FileSize = 101; },
             [](TImageCacheKey& k) { k.ModificationTime = 2; },
             [](TImageCacheKey& k) { k.Width = 11; },
             [](TImageCacheKey& k) { k.Height = 9; },
             [](TImageCacheKey& k) { k.Mode = iamOriginal; },
         }) {
        TImageCacheKey changed = Key("/a.jpg");
        change(changed);
        EXPECT_EQ(cache.Find(changed), nullptr);
    }
    cache.Clear();
    EXPECT_EQ(cache.Find(Key("/a.jpg")), nullptr);
    EXPECT_EQ(cache.Count(), 0u);
    EXPECT_EQ(cache.Bytes(), 0u);
}

TEST(ImageCacheTest, AChangedFileReplacesItsPictureAndOtherBoxesStay) {
    TImageCache cache;
    cache.Store(Key("/a.jpg", 10, 10, 1), Picture(10, 10));
    cache.Store(Key("/a.jpg", 20, 10, 1), Picture(20, 10));
    const auto changed = Picture(10, 10);
    cache.Store(Key("/a.jpg", 10, 10, 2), changed);
    EXPECT_EQ(cache.Count(), 2u);
    EXPECT_EQ(cache.Bytes(), (100u + 200u) * 4);
    EXPECT_EQ(cache.Find(Key("/a.jpg", 10, 10, 2)), changed);
    EXPECT_EQ(cache.Find(Key("/a.jpg", 10, 10, 1)), nullptr);
    EXPECT_NE(cache.Find(Key("/a.jpg", 20, 10, 1)), nullptr);
}

TEST(ImageCacheTest, TheLeastRecentlyUsedPicturesLeaveWhenTheBudgetIsFull) {
    // Room for three pictures of 10 x 10.
    TImageCache cache(3 * 400);
    cache.Store(Key("/a.jpg"), Picture(10, 10));
    cache.Store(Key("/b.jpg"), Picture(10, 10));
    cache.Store(Key("/c.jpg"), Picture(10, 10));
    ASSERT_NE(cache.Find(Key("/a.jpg")), nullptr);
    cache.Store(Key("/d.jpg"), Picture(10, 10));
    EXPECT_EQ(cache.Find(Key("/b.jpg")), nullptr);
    EXPECT_NE(cache.Find(Key("/a.jpg")), nullptr);
    EXPECT_NE(cache.Find(Key("/c.jpg")), nullptr);
    EXPECT_NE(cache.Find(Key("/d.jpg")), nullptr);
    EXPECT_EQ(cache.Bytes(), 3u * 400);

    // Two pictures' room taken at once: the two oldest go.
    cache.Store(Key("/e.jpg"), Picture(20, 10));
    EXPECT_EQ(cache.Count(), 2u);
    EXPECT_NE(cache.Find(Key("/d.jpg")), nullptr);
    EXPECT_NE(cache.Find(Key("/e.jpg")), nullptr);

    // Larger than the whole budget: drawn, never kept.
    cache.Store(Key("/huge.jpg"), Picture(40, 10));
    EXPECT_EQ(cache.Find(Key("/huge.jpg")), nullptr);
    EXPECT_EQ(cache.Count(), 2u);
}

TEST(ImageCacheTest, TheKeyIsTheFileAsItIsNow) {
    const pelk_test::TTempFolder root;
    const std::string file = root.WriteFile("a.jpg", "12345");
    const fs::file_time_type time = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(file, time);
    const std::optional<TImageCacheKey> key =
        ImageCacheKey(file, 30, 20, iamStretchWithAspectRatio);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->Path, file);
    EXPECT_EQ(key->FileSize, 5u);
    EXPECT_EQ(key->Width, 30);
    EXPECT_EQ(key->Height, 20);
    EXPECT_EQ(key->Mode, iamStretchWithAspectRatio);

    fs::last_write_time(file, time + std::chrono::nanoseconds(1000));
    EXPECT_NE(ImageCacheKey(file, 30, 20, iamStretchWithAspectRatio)->ModificationTime,
              key->ModificationTime);
    root.WriteFile("a.jpg", "123456");
    EXPECT_EQ(ImageCacheKey(file, 30, 20, iamStretchWithAspectRatio)->FileSize, 6u);

    EXPECT_FALSE(ImageCacheKey(root / "missing.jpg", 1, 1, 0));
    EXPECT_FALSE(ImageCacheKey(root.MakeFolder("folder.jpg"), 1, 1, 0));
}

class ImageCacheDrawingTest : public TDrawingTest {
  protected:
    ImageCacheDrawingTest() : FCanvas(40, 30) {
        FEngine.Canvas = &FCanvas;
        FEngine.CanvasRect = FCanvas.ClientRect();
        FImage = Element(R"(<Image File="picture.png" Left="5" Top="5" Width="20" Height="10"/>)");
    }

    static TXmlNode Element(std::string_view xml) {
        TXmlDocument document = MyCoDOMDocument::Create();
        EXPECT_TRUE(document.LoadXml(xml)) << xml;
        return document.DocumentElement();
    }

    // Draws the picture on a black canvas; true when its box shows the colour.
    bool Draws(TColor color) {
        FCanvas.FillRect(FCanvas.ClientRect(), clBlack);
        FEngine.GD_ShowImage(FImage, FRoot.Folder(), iamStretchToFit);
        return FCanvas.Pixel(5, 5) == color && FCanvas.Pixel(24, 14) == color &&
               FCanvas.Pixel(25, 15) == clBlack;
    }

    // Writes the picture in another colour with the size and time of the file before.
    void RepaintKeepingSizeAndTime(TColor color) {
        const std::string file = FRoot / "picture.png";
        const fs::file_time_type time = fs::last_write_time(file);
        const std::uintmax_t size = fs::file_size(file);
        WriteSolidImage(FRoot, "picture.png", 8, 8, color, "PNG");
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
    EXPECT_TRUE(Draws(Red));

    // A new modification time: decoded again.
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(1));
    EXPECT_TRUE(Draws(Green));

    // Cleared, as at a skin load: decoded again.
    RepaintKeepingSizeAndTime(Blue);
    EXPECT_TRUE(Draws(Green));
    FEngine.ClearImageCache();
    EXPECT_TRUE(Draws(Blue));

    // Gone: nothing is drawn, whatever is in memory.
    fs::remove(file);
    FCanvas.FillRect(FCanvas.ClientRect(), clBlack);
    FEngine.GD_ShowImage(FImage, FRoot.Folder(), iamStretchToFit);
    ExpectFilledExactly(FCanvas, FCanvas.ClientRect(), clBlack);
}

TEST_F(ImageCacheDrawingTest, APictureThatFailsIsLoggedAtEveryDrawing) {
    FRoot.WriteFile("picture.png", "no PNG at all");
    for (int drawing = 0; drawing < 3; ++drawing)
        EXPECT_TRUE(Draws(clBlack));
    EXPECT_EQ(LogLines("ImgResN_").size(), 3u);
}

}  // namespace

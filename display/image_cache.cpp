#include "image_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

namespace {

std::size_t PixelBytes(const TScaledImage& image) {
    return static_cast<std::size_t>(image.Bitmap.Width()) *
           static_cast<std::size_t>(image.Bitmap.Height()) * 4;
}

bool SamePicture(const TImageCacheKey& a, const TImageCacheKey& b) {
    return a.Path == b.Path && a.Width == b.Width && a.Height == b.Height && a.Mode == b.Mode;
}

}  // namespace

std::optional<TImageCacheKey> ImageCacheKey(std::string_view resolvedPath, int width, int height,
                                            int mode) {
    TImageCacheKey key;
    key.Path = resolvedPath;
    struct stat info;
    if (stat(key.Path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    key.FileSize = static_cast<std::uintmax_t>(info.st_size);
    key.ModificationTime =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    key.Width = width;
    key.Height = height;
    key.Mode = mode;
    return key;
}

bool IsRegularFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

TImageCache::TImageCache(std::size_t budgetBytes) : FBudgetBytes(budgetBytes) {}

std::shared_ptr<const TScaledImage> TImageCache::Find(const TImageCacheKey& key) {
    for (TEntry& entry : FEntries) {
        if (entry.Key == key) {
            entry.LastUse = ++FUseCounter;
            return entry.Image;
        }
    }
    return nullptr;
}

void TImageCache::Store(const TImageCacheKey& key, std::shared_ptr<const TScaledImage> image) {
    for (std::size_t index = FEntries.size(); index-- > 0;) {
        if (SamePicture(FEntries[index].Key, key))
            Remove(index);
    }
    if (!image)
        return;
    const std::size_t bytes = PixelBytes(*image);
    if (bytes > FBudgetBytes)
        return;
    while (FBytes + bytes > FBudgetBytes) {
        const auto oldest = std::min_element(
            FEntries.begin(), FEntries.end(),
            [](const TEntry& a, const TEntry& b) { return a.LastUse < b.LastUse; });
        Remove(static_cast<std::size_t>(oldest - FEntries.begin()));
    }
    FEntries.push_back({key, std::move(image), bytes, ++FUseCounter});
    FBytes += bytes;
}

void TImageCache::Clear() {
    FEntries.clear();
    FBytes = 0;
}

void TImageCache::Remove(std::size_t index) {
    FBytes -= FEntries[index].Bytes;
    FEntries.erase(FEntries.begin() + static_cast<std::ptrdiff_t>(index));
}

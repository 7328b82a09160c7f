/*
 * Keeps scaled pictures in a vector searched linearly, each entry charged its pixel bytes plus a
 * fixed overhead against the budget. Find matches the whole key, stamp and background included,
 * and marks a hit with a rising use counter. Store first removes entries of the same path, box and
 * mode, then evicts the unprepared entry with the lowest counter until the new one fits. FBytes
 * stays the sum of the entries' Bytes because Remove and Store adjust it together.
 */
#include "image_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "paths.h"

namespace {

// Four bytes per pixel: a 100 by 50 picture costs 20000 + 256 = 20256 bytes, and a null picture
// only the overhead.
std::size_t EntryBytes(const std::shared_ptr<const TScaledImage>& image) {
    std::size_t bytes = TImageCache::EntryOverheadBytes;
    if (image) {
        bytes += static_cast<std::size_t>(image->Bitmap.Width()) *
                 static_cast<std::size_t>(image->Bitmap.Height()) * 4;
    }
    return bytes;
}

// Ignores the file's size and time and the background, so a changed file replaces its old entry
// instead of lying beside it.
bool SamePicture(const TImageCacheKey& a, const TImageCacheKey& b) {
    return a.File.Path == b.File.Path && a.Width == b.Width && a.Height == b.Height &&
           a.Mode == b.Mode;
}

}  // namespace

std::optional<TFileStamp> StampRegularFile(std::string_view path) {
    const auto stamp = [](std::string file) -> std::optional<TFileStamp> {
        struct stat info;
        if (stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return std::nullopt;
        return TFileStamp{
            std::move(file), static_cast<std::uintmax_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
    };
    // The normalized path is tried first; ResolvePath's result is tried only when it differs.
    std::string exact = NormalizePath(path);
    if (std::optional<TFileStamp> found = stamp(exact))
        return found;
    std::string resolved = ResolvePath(path);
    if (resolved == exact)
        return std::nullopt;
    return stamp(std::move(resolved));
}

TImageCache::TImageCache(std::size_t budgetBytes) : FBudgetBytes(budgetBytes) {}

std::optional<std::shared_ptr<const TScaledImage>> TImageCache::Find(const TImageCacheKey& key) {
    for (TEntry& entry : FEntries) {
        if (entry.Key == key) {
            entry.LastUse = ++FUseCounter;
            return entry.Image;
        }
    }
    ++FMisses;
    return std::nullopt;
}

void TImageCache::Store(const TImageCacheKey& key, std::shared_ptr<const TScaledImage> image,
                        bool prepared) {
    for (std::size_t index = FEntries.size(); index-- > 0;) {
        if (SamePicture(FEntries[index].Key, key)) {
            prepared = prepared || FEntries[index].Prepared;
            Remove(index);
        }
    }
    const std::size_t bytes = EntryBytes(image);
    // Past this check an unprepared entry always exists while the loop runs, since the excess over
    // the budget can only be unprepared bytes.
    if (PreparedBytes() + bytes > FBudgetBytes)
        return;
    while (FBytes + bytes > FBudgetBytes) {
        std::optional<std::size_t> oldest;
        for (std::size_t index = 0; index < FEntries.size(); ++index) {
            if (!FEntries[index].Prepared &&
                (!oldest || FEntries[index].LastUse < FEntries[*oldest].LastUse))
                oldest = index;
        }
        Remove(*oldest);
    }
    FEntries.push_back({key, std::move(image), bytes, ++FUseCounter, prepared});
    FBytes += bytes;
}

std::size_t TImageCache::PreparedBytes() const {
    std::size_t bytes = 0;
    for (const TEntry& entry : FEntries) {
        if (entry.Prepared)
            bytes += entry.Bytes;
    }
    return bytes;
}

void TImageCache::Clear() {
    FEntries.clear();
    FBytes = 0;
}

void TImageCache::Remove(std::size_t index) {
    FBytes -= FEntries[index].Bytes;
    FEntries.erase(FEntries.begin() + static_cast<std::ptrdiff_t>(index));
}

#pragma once

// Pictures as the drawing engine draws them, decoded and scaled to their box, kept from one
// drawing to the next so that a screen drawn again does not decode its pictures again. An entry
// serves a drawing only for the same file unchanged (same size and modification time) in a box
// of the same size and the same mode; the least recently used entries go once the pictures take
// more than the byte budget. A GUI-thread object, like the drawing engine that owns it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display_canvas.h"

// A picture ready to be drawn: its bitmap and where the bitmap goes inside its box.
struct TScaledImage {
    TDisplayCanvas Bitmap;
    int OffsetX = 0;
    int OffsetY = 0;
};

struct TImageCacheKey {
    // The file as ResolvePath finds it.
    std::string Path;
    std::uintmax_t FileSize = 0;
    // Nanoseconds of the file system's clock.
    std::int64_t ModificationTime = 0;
    // The box and the drawing mode (an EnumImageAlterModes value).
    int Width = 0;
    int Height = 0;
    int Mode = 0;
    bool operator==(const TImageCacheKey&) const = default;
};

// The key of the file (a path as ResolvePath gives it) as it is now, for a box and mode; none
// when no regular file is there.
std::optional<TImageCacheKey> ImageCacheKey(std::string_view resolvedPath, int width, int height,
                                            int mode);

// A regular file is at the path (taken as it is).
bool IsRegularFile(const std::string& path);

class TImageCache {
  public:
    static constexpr std::size_t DefaultBudgetBytes = 64 * 1024 * 1024;

    explicit TImageCache(std::size_t budgetBytes = DefaultBudgetBytes);

    // The picture stored for the key; null when there is none.
    std::shared_ptr<const TScaledImage> Find(const TImageCacheKey& key);
    // Keeps the picture in place of any of the same file, box and mode (the file has changed),
    // then drops the least recently used pictures until the budget holds. A picture larger than
    // the whole budget is not kept.
    void Store(const TImageCacheKey& key, std::shared_ptr<const TScaledImage> image);
    void Clear();

    std::size_t Count() const { return FEntries.size(); }
    std::size_t Bytes() const { return FBytes; }

  private:
    struct TEntry {
        TImageCacheKey Key;
        std::shared_ptr<const TScaledImage> Image;
        std::size_t Bytes = 0;
        std::uint64_t LastUse = 0;
    };

    void Remove(std::size_t index);

    std::size_t FBudgetBytes;
    std::size_t FBytes = 0;
    std::uint64_t FUseCounter = 0;
    std::vector<TEntry> FEntries;
};

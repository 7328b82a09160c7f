#pragma once

// Pictures as the drawing engine draws them, decoded and scaled to their box, kept from one
// drawing to the next so that a screen drawn again does not decode its pictures again. An entry
// serves a drawing only for the same file unchanged (same size and modification time) in a box
// of the same size and the same mode; the least recently used entries go once the pictures take
// more than the byte budget. Entries stored as prepared (filled ahead of a screen's first drawing)
// stay until Clear: the budget drops only the others, and a picture that does not fit beside
// the prepared ones is not kept. A GUI-thread object, like the drawing engine and the
// tray that own one each.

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

// A regular file as it is now.
struct TFileStamp {
    // The file as ResolvePath finds it.
    std::string Path;
    std::uintmax_t FileSize = 0;
    // Nanoseconds of the file system's clock.
    std::int64_t ModificationTime = 0;
    bool operator==(const TFileStamp&) const = default;
};

// The regular file that the path names, found as ResolvePath finds it (the path as it is when
// it names one, which saves the search); none when no regular file is there.
std::optional<TFileStamp> StampRegularFile(std::string_view path);

struct TImageCacheKey {
    TFileStamp File;
    // The box and the drawing mode.
    int Width = 0;
    int Height = 0;
    int Mode = 0;
    // The colour a fitted picture lies on, where it has one.
    TColor Background = 0;
    bool operator==(const TImageCacheKey&) const = default;
};

class TImageCache {
  public:
    static constexpr std::size_t DefaultBudgetBytes = 64 * 1024 * 1024;
    // What an entry costs besides its pixels, so that entries without pixels are bounded too.
    static constexpr std::size_t EntryOverheadBytes = 256;

    explicit TImageCache(std::size_t budgetBytes = DefaultBudgetBytes);

    // The picture stored for the key, a null picture when the file was stored as one that does
    // not decode; none when nothing is stored.
    std::optional<std::shared_ptr<const TScaledImage>> Find(const TImageCacheKey& key);
    // Keeps the picture (null: the file does not decode) in place of any of the same file, box
    // and mode (the file has changed), dropping the least recently used unprepared entries
    // until the budget holds; a picture that does not fit even then is not kept. An entry stored
    // as prepared stays prepared until Clear, also when it is stored again unprepared.
    void Store(const TImageCacheKey& key, std::shared_ptr<const TScaledImage> image,
               bool prepared = false);
    void Clear();
    // A new budget for the pictures stored from then on.
    void SetBudgetBytes(std::size_t budgetBytes) { FBudgetBytes = budgetBytes; }

    std::size_t Count() const { return FEntries.size(); }
    std::size_t Bytes() const { return FBytes; }
    // How many Finds found nothing since the cache was made.
    std::uint64_t Misses() const { return FMisses; }

  private:
    struct TEntry {
        TImageCacheKey Key;
        std::shared_ptr<const TScaledImage> Image;
        std::size_t Bytes = 0;
        std::uint64_t LastUse = 0;
        bool Prepared = false;
    };

    void Remove(std::size_t index);
    // The bytes of the prepared entries, which the budget never drops.
    std::size_t PreparedBytes() const;

    std::size_t FBudgetBytes;
    std::size_t FBytes = 0;
    std::uint64_t FUseCounter = 0;
    std::uint64_t FMisses = 0;
    std::vector<TEntry> FEntries;
};

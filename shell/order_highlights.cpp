#include "order_highlights.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <optional>
#include <unordered_map>

namespace {

// What a new line must share with a previous one to be matched with it.
struct TLineKey {
    std::int32_t PELKID = 0;
    std::int32_t Parent = 0;
    bool is_grill = false;
    bool is_sideitem = false;

    bool operator==(const TLineKey&) const = default;
};

TLineKey KeyOf(const TPelkItem& line) {
    return {line.PELKID, line.Parent, line.is_grill, line.is_sideitem};
}

struct TLineKeyHash {
    std::size_t operator()(const TLineKey& key) const {
        const std::uint64_t ids =
            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(key.PELKID)) << 32) |
            static_cast<std::uint32_t>(key.Parent);
        return std::hash<std::uint64_t>()(ids * 4 + (key.is_grill ? 2 : 0) +
                                          (key.is_sideitem ? 1 : 0));
    }
};

// The previous lines of one key in their order; those before Next are matched already.
struct TPreviousOfKey {
    std::vector<std::size_t> Indexes;
    std::size_t Next = 0;
};

TPelkItem AsRemoved(TPelkItem line) {
    line.Qty = 0;
    line.Flags = HighlightRemoved;
    return line;
}

// The previous lines as they are matched with the new ones, each matched once. A line left
// behind by a match (before it and not matched yet) counts as matched too, as it is shown
// removed there; so every line before the cursor is matched, and each new line costs only the
// lines it passes.
class TPreviousLines {
  public:
    explicit TPreviousLines(std::span<const TPelkItem> previous)
        : FPrevious(previous), FMatched(previous.size(), false) {
        for (std::size_t index = 0; index < previous.size(); ++index)
            FOfKey[KeyOf(previous[index])].Indexes.push_back(index);
    }

    // The first previous line not matched yet with the line's key, if any, now matched; the
    // lines it leaves behind are appended to shown as removed.
    std::optional<std::size_t> Match(const TPelkItem& line, std::vector<TPelkItem>& shown) {
        const auto ofKey = FOfKey.find(KeyOf(line));
        if (ofKey == FOfKey.end())
            return std::nullopt;
        TPreviousOfKey& candidates = ofKey->second;
        while (candidates.Next < candidates.Indexes.size() &&
               FMatched[candidates.Indexes[candidates.Next]])
            ++candidates.Next;
        if (candidates.Next == candidates.Indexes.size())
            return std::nullopt;
        const std::size_t found = candidates.Indexes[candidates.Next++];
        RemoveUpTo(found, shown);
        FMatched[found] = true;
        return found;
    }

    // The previous lines before end not matched yet, appended to shown as removed.
    void RemoveUpTo(std::size_t end, std::vector<TPelkItem>& shown) {
        for (; FCursor < end; ++FCursor) {
            if (!FMatched[FCursor]) {
                FMatched[FCursor] = true;
                shown.push_back(AsRemoved(FPrevious[FCursor]));
            }
        }
    }

  private:
    std::span<const TPelkItem> FPrevious;
    std::vector<bool> FMatched;
    std::unordered_map<TLineKey, TPreviousOfKey, TLineKeyHash> FOfKey;
    std::size_t FCursor = 0;
};

}  // namespace

std::vector<TPelkItem> HighlightOrderChanges(std::span<const TPelkItem> previous,
                                             std::span<const TPelkItem> lines,
                                             bool highLightNewItems) {
    if (previous.empty()) {
        std::vector<TPelkItem> shown(lines.begin(), lines.end());
        if (highLightNewItems) {
            for (TPelkItem& line : shown)
                line.Flags = HighlightChanged;
        }
        return shown;
    }

    const std::int32_t newLineFlags = highLightNewItems ? HighlightChanged : HighlightNone;
    TPreviousLines previousLines(previous);
    // Every line and at most every previous line, removed: the lines are never moved again.
    std::vector<TPelkItem> shown;
    shown.reserve(lines.size() + previous.size());
    for (TPelkItem line : lines) {
        const std::optional<std::size_t> found = previousLines.Match(line, shown);
        if (!found)
            line.Flags = newLineFlags;
        else if (line.Qty == previous[*found].Qty)
            line.Flags = HighlightNone;
        else
            line.Flags = line.Qty > 0 ? HighlightChanged : HighlightRemoved;
        shown.push_back(std::move(line));
    }
    previousLines.RemoveUpTo(previous.size(), shown);
    return shown;
}

std::vector<TPelkItem> OrderForNextComparison(std::span<const TPelkItem> shown) {
    std::vector<TPelkItem> kept;
    kept.reserve(shown.size());
    std::copy_if(shown.begin(), shown.end(), std::back_inserter(kept),
                 [](const TPelkItem& line) { return line.Flags != HighlightRemoved; });
    return kept;
}

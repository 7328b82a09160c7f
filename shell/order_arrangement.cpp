#include "order_arrangement.h"

#include <algorithm>
#include <map>
#include <utility>

#include "order_highlights.h"

namespace {

using GrillKey = std::pair<std::int32_t, std::int32_t>;

GrillKey KeyOf(const TPelkItem& grill) {
    return {grill.PELKID, grill.Parent};
}

template <typename TKey>
std::int32_t CountIn(const std::map<TKey, std::int32_t>& counts, const TKey& key) {
    const auto count = counts.find(key);
    return count == counts.end() ? 0 : count->second;
}

// The arranged line that is the occurrence-th (0-based) with the PELKID; end when none is.
std::vector<TPelkItem>::iterator FindOccurrence(std::vector<TPelkItem>& arranged,
                                                std::int32_t pelkId, std::int32_t occurrence) {
    return std::find_if(arranged.begin(), arranged.end(), [&](const TPelkItem& line) {
        return line.PELKID == pelkId && occurrence-- == 0;
    });
}

void PlaceGrill(std::vector<TPelkItem>& arranged, const TPelkItem& grill) {
    auto place = std::find_if(arranged.begin(), arranged.end(),
                              [&](const TPelkItem& line) { return line.PELKID == grill.Parent; });
    if (place == arranged.end())
        return;
    ++place;
    while (place != arranged.end() && place->is_grill)
        ++place;
    arranged.insert(place, grill);
}

// The version's lines split by what the arrangement does with them.
struct TArrangedLines {
    bool Highlighted = false;
    std::map<std::int32_t, std::int32_t> SentMainPerId;
    std::map<std::int32_t, std::int32_t> RemovedMainPerId;
    std::map<GrillKey, std::int32_t> SentGrillsPerKey;

    bool IsRemoved(const TPelkItem& line) const {
        return Highlighted && line.Flags == HighlightRemoved;
    }

    std::int32_t Sent(std::int32_t pelkId) const { return CountIn(SentMainPerId, pelkId); }
    std::int32_t Removed(std::int32_t pelkId) const { return CountIn(RemovedMainPerId, pelkId); }
    std::int32_t SentGrills(const GrillKey& key) const { return CountIn(SentGrillsPerKey, key); }
};

TArrangedLines CountLines(std::span<const TPelkItem> lines, bool highlighted) {
    TArrangedLines counts;
    counts.Highlighted = highlighted;
    for (const TPelkItem& line : lines) {
        if (line.is_grill) {
            if (!counts.IsRemoved(line))
                ++counts.SentGrillsPerKey[KeyOf(line)];
        } else if (counts.IsRemoved(line)) {
            ++counts.RemovedMainPerId[line.PELKID];
        } else {
            ++counts.SentMainPerId[line.PELKID];
        }
    }
    return counts;
}

// The grills of the arranged order before this version, by PELKID and Parent: the places a
// removed grill may be shown in once more.
std::map<GrillKey, std::int32_t> CountGrills(const std::vector<TPelkItem>& arranged) {
    std::map<GrillKey, std::int32_t> grills;
    for (const TPelkItem& line : arranged) {
        if (line.is_grill)
            ++grills[KeyOf(line)];
    }
    return grills;
}

void RemoveLinesNoLongerSent(std::vector<TPelkItem>& arranged, const TArrangedLines& counts) {
    std::map<std::int32_t, std::int32_t> keptPerId;
    std::erase_if(arranged, [&](const TPelkItem& line) {
        if (line.is_grill)
            return true;
        const std::int32_t shown = counts.Sent(line.PELKID) + counts.Removed(line.PELKID);
        return keptPerId[line.PELKID]++ >= shown;
    });
}

void TakePlace(TPelkItem& place, const TPelkItem& line) {
    const std::int32_t position = place.ArrangePosition;
    place = line;
    place.ArrangePosition = position;
}

void Append(std::vector<TPelkItem>& arranged, const TPelkItem& line, std::int32_t& nextId) {
    TPelkItem added = line;
    added.ArrangePosition = nextId++;
    arranged.push_back(std::move(added));
}

void ArrangeMainLines(std::vector<TPelkItem>& arranged, std::span<const TPelkItem> lines,
                      const TArrangedLines& counts, std::int32_t& nextId) {
    std::map<std::int32_t, std::int32_t> seenSent;
    std::map<std::int32_t, std::int32_t> seenRemoved;
    for (const TPelkItem& line : lines) {
        if (line.is_grill)
            continue;
        const std::int32_t sent = counts.Sent(line.PELKID);
        const bool removed = counts.IsRemoved(line);
        const std::int32_t occurrence =
            removed ? sent + seenRemoved[line.PELKID]++ : seenSent[line.PELKID]++;
        const auto place = FindOccurrence(arranged, line.PELKID, occurrence);
        if (place != arranged.end())
            TakePlace(*place, line);
        else if (!removed || sent == 0)
            Append(arranged, line, nextId);
    }
}

void ArrangeGrills(std::vector<TPelkItem>& arranged, std::span<const TPelkItem> lines,
                   const TArrangedLines& counts,
                   const std::map<GrillKey, std::int32_t>& previousGrills) {
    std::map<GrillKey, std::int32_t> seenRemoved;
    for (const TPelkItem& line : lines) {
        if (!line.is_grill)
            continue;
        if (counts.IsRemoved(line)) {
            const GrillKey key = KeyOf(line);
            const std::int32_t sent = counts.SentGrills(key);
            if (sent > 0 && sent + seenRemoved[key]++ >= CountIn(previousGrills, key))
                continue;
        }
        PlaceGrill(arranged, line);
    }
}

}  // namespace

void ArrangeOrder(std::vector<TPelkItem>& arranged, std::span<const TPelkItem> lines,
                  std::int32_t& nextId, bool highlighted) {
    const TArrangedLines counts = CountLines(lines, highlighted);
    const std::map<GrillKey, std::int32_t> previousGrills = CountGrills(arranged);
    RemoveLinesNoLongerSent(arranged, counts);
    ArrangeMainLines(arranged, lines, counts, nextId);
    ArrangeGrills(arranged, lines, counts, previousGrills);
}

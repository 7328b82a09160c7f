#include "order_arrangement.h"

#include <algorithm>
#include <map>
#include <unordered_map>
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

// The places of the arranged lines per PELKID, in their order.
using TPlacesPerId = std::unordered_map<std::int32_t, std::vector<std::size_t>>;

TPlacesPerId PlacesPerId(const std::vector<TPelkItem>& arranged) {
    TPlacesPerId places;
    for (std::size_t index = 0; index < arranged.size(); ++index)
        places[arranged[index].PELKID].push_back(index);
    return places;
}

// Main lines take their places or are appended; nothing moves, so the places stay valid.
void ArrangeMainLines(std::vector<TPelkItem>& arranged, std::span<const TPelkItem> lines,
                      const TArrangedLines& counts, std::int32_t& nextId) {
    TPlacesPerId places = PlacesPerId(arranged);
    std::map<std::int32_t, std::int32_t> seenSent;
    std::map<std::int32_t, std::int32_t> seenRemoved;
    for (const TPelkItem& line : lines) {
        if (line.is_grill)
            continue;
        const std::int32_t sent = counts.Sent(line.PELKID);
        const bool removed = counts.IsRemoved(line);
        const std::int32_t occurrence =
            removed ? sent + seenRemoved[line.PELKID]++ : seenSent[line.PELKID]++;
        std::vector<std::size_t>& ofId = places[line.PELKID];
        if (static_cast<std::size_t>(occurrence) < ofId.size()) {
            TakePlace(arranged[ofId[occurrence]], line);
        } else if (!removed || sent == 0) {
            ofId.push_back(arranged.size());
            Append(arranged, line, nextId);
        }
    }
}

// Which grills follow which main line. A grill follows the first arranged line whose PELKID is
// its Parent, after the grills already there; that line may be a grill placed before, and then
// the grill joins the same main line's grills.
class TGrillPlaces {
  public:
    explicit TGrillPlaces(const std::vector<TPelkItem>& mainLines) : FGrillsOf(mainLines.size()) {
        for (std::size_t index = 0; index < mainLines.size(); ++index)
            FFirstLineOf.try_emplace(mainLines[index].PELKID, index);
    }

    void Place(const TPelkItem& grill) {
        const auto owner = FFirstLineOf.find(grill.Parent);
        if (owner == FFirstLineOf.end())
            return;
        const std::size_t mainLine = owner->second;
        FGrillsOf[mainLine].push_back(grill);
        // The grill's PELKID now first appears here when no line before did.
        const auto [first, added] = FFirstLineOf.try_emplace(grill.PELKID, mainLine);
        if (!added)
            first->second = std::min(first->second, mainLine);
    }

    const std::vector<TPelkItem>& GrillsOf(std::size_t mainLine) const {
        return FGrillsOf[mainLine];
    }

  private:
    // For each PELKID, the main line that its first arranged line is or follows.
    std::unordered_map<std::int32_t, std::size_t> FFirstLineOf;
    std::vector<std::vector<TPelkItem>> FGrillsOf;
};

void ArrangeGrills(std::vector<TPelkItem>& arranged, std::span<const TPelkItem> lines,
                   const TArrangedLines& counts,
                   const std::map<GrillKey, std::int32_t>& previousGrills) {
    TGrillPlaces places(arranged);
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
        places.Place(line);
    }
    std::vector<TPelkItem> withGrills;
    for (std::size_t mainLine = 0; mainLine < arranged.size(); ++mainLine) {
        withGrills.push_back(std::move(arranged[mainLine]));
        const std::vector<TPelkItem>& grills = places.GrillsOf(mainLine);
        withGrills.insert(withGrills.end(), grills.begin(), grills.end());
    }
    arranged = std::move(withGrills);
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

// The arrangement checked against the version it replaced, which searched the arranged list for
// every line and inserted each grill into its middle.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "order_arrangement.h"
#include "order_highlights.h"
#include "order_reference_lines.h"

namespace {

using order_test::FullText;
using Lines = std::vector<TPelkItem>;

using ReferenceGrillKey = std::pair<std::int32_t, std::int32_t>;

// A grill is keyed by its own id and its parent's id, so the same grill under two parents is
// counted separately.
ReferenceGrillKey ReferenceKeyOf(const TPelkItem& grill) {
    return {grill.PELKID, grill.Parent};
}

// Looks up a count without inserting, unlike operator[]; a missing key gives 0.
template <typename TKey>
std::int32_t ReferenceCountIn(const std::map<TKey, std::int32_t>& counts, const TKey& key) {
    const auto count = counts.find(key);
    return count == counts.end() ? 0 : count->second;
}

// Finds the zero-based occurrence of a line with the given id: the predicate decrements occurrence
// only on lines that match the id. For example, an occurrence of 1 passes over the first match and
// returns the second.
Lines::iterator ReferenceFindOccurrence(Lines& arranged, std::int32_t pelkId,
                                        std::int32_t occurrence) {
    return std::find_if(arranged.begin(), arranged.end(), [&](const TPelkItem& line) {
        return line.PELKID == pelkId && occurrence-- == 0;
    });
}

// Inserts the grill after the first line of its parent and after any grills already following that
// line, so the parent's grills keep their arrival order. A grill whose parent is not in the list
// is dropped.
void ReferencePlaceGrill(Lines& arranged, const TPelkItem& grill) {
    auto place = std::find_if(arranged.begin(), arranged.end(),
                              [&](const TPelkItem& line) { return line.PELKID == grill.Parent; });
    if (place == arranged.end())
        return;
    ++place;
    while (place != arranged.end() && place->is_grill)
        ++place;
    arranged.insert(place, grill);
}

// Lines marked as removed count only when highlighting is on. The method counts the new version,
// strips the arranged list, updates it line by line, and then places the grills again.
void ReferenceArrange(Lines& arranged, const Lines& lines, std::int32_t& nextId, bool highlighted) {
    const auto isRemoved = [&](const TPelkItem& line) {
        return highlighted && line.Flags == HighlightRemoved;
    };
    std::map<std::int32_t, std::int32_t> sentMain;
    std::map<std::int32_t, std::int32_t> removedMain;
    std::map<ReferenceGrillKey, std::int32_t> sentGrills;
    for (const TPelkItem& line : lines) {
        if (line.is_grill) {
            if (!isRemoved(line))
                ++sentGrills[ReferenceKeyOf(line)];
        } else if (isRemoved(line)) {
            ++removedMain[line.PELKID];
        } else {
            ++sentMain[line.PELKID];
        }
    }
    std::map<ReferenceGrillKey, std::int32_t> previousGrills;
    for (const TPelkItem& line : arranged) {
        if (line.is_grill)
            ++previousGrills[ReferenceKeyOf(line)];
    }
    std::map<std::int32_t, std::int32_t> keptPerId;
    // Every grill is erased because all of them are placed again at the end. Main lines of each id
    // are kept only up to the number now sent plus the number removed. For example, three arranged
    // lines of id 7 against one sent and one removed line of that id lose the third.
    std::erase_if(arranged, [&](const TPelkItem& line) {
        if (line.is_grill)
            return true;
        const std::int32_t shown =
            ReferenceCountIn(sentMain, line.PELKID) + ReferenceCountIn(removedMain, line.PELKID);
        return keptPerId[line.PELKID]++ >= shown;
    });
    std::map<std::int32_t, std::int32_t> seenSent;
    std::map<std::int32_t, std::int32_t> seenRemoved;
    for (const TPelkItem& line : lines) {
        if (line.is_grill)
            continue;
        const std::int32_t sent = ReferenceCountIn(sentMain, line.PELKID);
        const bool removed = isRemoved(line);
        // Sent lines take occurrences 0 to sent-1, and removed lines take the ones after those. A
        // matched line is overwritten but keeps its ArrangePosition. An unmatched removed line is
        // appended only when no line of its id was sent.
        const std::int32_t occurrence =
            removed ? sent + seenRemoved[line.PELKID]++ : seenSent[line.PELKID]++;
        const auto place = ReferenceFindOccurrence(arranged, line.PELKID, occurrence);
        if (place != arranged.end()) {
            const std::int32_t position = place->ArrangePosition;
            *place = line;
            place->ArrangePosition = position;
        } else if (!removed || sent == 0) {
            TPelkItem added = line;
            added.ArrangePosition = nextId++;
            arranged.push_back(std::move(added));
        }
    }
    std::map<ReferenceGrillKey, std::int32_t> seenRemovedGrills;
    for (const TPelkItem& line : lines) {
        if (!line.is_grill)
            continue;
        // A removed grill is skipped once the sent grills plus the removed grills seen so far
        // reach the earlier count. For example, with 2 earlier grills and 1 sent, the first
        // removed grill gives 1 + 0 < 2 and is placed, while the second gives 1 + 1 >= 2 and is
        // skipped.
        if (isRemoved(line)) {
            const ReferenceGrillKey key = ReferenceKeyOf(line);
            const std::int32_t sent = ReferenceCountIn(sentGrills, key);
            if (sent > 0 &&
                sent + seenRemovedGrills[key]++ >= ReferenceCountIn(previousGrills, key))
                continue;
        }
        ReferencePlaceGrill(arranged, line);
    }
}

// One order through its versions as the order handler takes them, arranged both ways.
struct TBothArrangements {
    bool Highlighted = false;
    // This is the comparison form of the last highlighted version, against which the next version
    // is diffed.
    Lines Previous;
    Lines Arranged;
    Lines ReferenceArranged;
    std::int32_t NextId = 1;
    std::int32_t ReferenceNextId = 1;

    // Both arrangements receive the same lines, highlighted first when Highlighted is on, so any
    // difference comes from the arranging alone.
    void Apply(const Lines& version) {
        Lines lines = version;
        if (Highlighted) {
            lines = HighlightOrderChanges(Previous, version, true);
            Previous = OrderForNextComparison(lines);
        }
        ArrangeOrder(Arranged, lines, NextId, Highlighted);
        ReferenceArrange(ReferenceArranged, lines, ReferenceNextId, Highlighted);
    }
};

// The fixed seed makes the versions repeatable. Rounds alternate highlighting, each round sends
// three versions of 16 random lines, and the test stops at the first failure.
TEST(OrderArrangementReferenceTest, SeededRandomVersionsAreArrangedAsBefore) {
    std::mt19937 random(4406);
    for (int round = 0; round < 2000; ++round) {
        TBothArrangements order{.Highlighted = round % 2 == 0};
        for (int message = 0; message < 3; ++message) {
            SCOPED_TRACE("round " + std::to_string(round) + ", message " + std::to_string(message));
            order.Apply(order_test::RandomLines(random, 16, "m" + std::to_string(message) + "."));
            EXPECT_EQ(FullText(order.Arranged), FullText(order.ReferenceArranged));
            EXPECT_EQ(order.NextId, order.ReferenceNextId);
            if (HasFailure())
                return;
        }
    }
}

}  // namespace

#include "order_visibility.h"

#include <cstddef>

namespace {

constexpr std::int32_t VisHidden = 1;
constexpr std::int32_t VisForceShow = 4;
constexpr std::int32_t VisKeepGrills = 8;

bool IsHidden(std::int32_t visibility) {
    return (visibility & VisHidden) != 0;
}

bool IsMainLine(const TPelkItem& line) {
    return !line.is_grill && !line.is_sideitem;
}

void ShowForcedMainLine(TPelkItem& line) {
    const std::int32_t forced = VisHidden | VisForceShow;
    if ((line.Visibility & forced) == forced && IsMainLine(line) && line.grill_level == 0)
        line.Visibility &= ~VisHidden;
}

void ApplyHidingPolicy(std::vector<TPelkItem>& lines, std::int32_t policy) {
    if (policy != hpHideChildren && policy != hpPromoteChildren)
        return;
    // Lines before the first main line belong to a visible one.
    bool mainLineHidden = false;
    for (TPelkItem& line : lines) {
        if (IsMainLine(line)) {
            mainLineHidden = IsHidden(line.Visibility);
            continue;
        }
        if (!mainLineHidden)
            continue;
        if (policy == hpHideChildren) {
            line.Visibility |= VisHidden;
        } else {
            if (line.grill_level >= 1)
                --line.grill_level;
            if (line.is_sideitem && line.grill_level == 0)
                line.is_sideitem = false;
        }
    }
}

// A grill follows the lines above it: the list holds, per level, the Visibility of the last
// line that is not a grill at that level.
void ApplyLevels(std::vector<TPelkItem>& lines) {
    std::vector<std::int32_t> levels;
    for (TPelkItem& line : lines) {
        ShowForcedMainLine(line);
        const std::size_t level = line.grill_level;
        if (!line.is_grill) {
            levels.resize(level + 1, 0);
            levels[level] = line.Visibility;
            continue;
        }
        if (level == 0) {
            line.Visibility |= VisHidden;
            continue;
        }
        if (level <= levels.size()) {
            const std::int32_t parent = levels[level - 1];
            if (IsHidden(parent) && (parent & VisKeepGrills) == 0)
                line.Visibility |= VisHidden;
        }
        // Hidden when everything above it is hidden; levels that no line above it gave are
        // left out, so a grill with nothing above it is hidden.
        bool everyLevelHidden = true;
        for (std::size_t i = 0; i < level && i < levels.size(); ++i)
            everyLevelHidden = everyLevelHidden && IsHidden(levels[i]);
        if (everyLevelHidden)
            line.Visibility |= VisHidden;
        if (level >= 2 && level == levels.size() && (levels[level - 1] & VisKeepGrills) != 0)
            --line.grill_level;
    }
}

}  // namespace

void ApplyVisibilityPasses(std::vector<TPelkItem>& lines, std::int32_t itemshiddingpolicy) {
    for (TPelkItem& line : lines)
        ShowForcedMainLine(line);
    ApplyHidingPolicy(lines, itemshiddingpolicy);
    ApplyLevels(lines);
    for (TPelkItem& line : lines)
        line.Visibility &= ~(VisForceShow | VisKeepGrills);
}

#include "order_highlights.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace {

bool SameOrderLine(const TPelkItem& a, const TPelkItem& b) {
    return a.PELKID == b.PELKID && a.Parent == b.Parent && a.is_grill == b.is_grill &&
           a.is_sideitem == b.is_sideitem;
}

TPelkItem AsRemoved(TPelkItem line) {
    line.Qty = 0;
    line.Flags = HighlightRemoved;
    return line;
}

}  // namespace

std::vector<TPelkItem> HighlightOrderChanges(std::span<const TPelkItem> previous,
                                             std::span<const TPelkItem> lines,
                                             bool highLightNewItems) {
    std::vector<TPelkItem> shown(lines.begin(), lines.end());
    if (previous.empty()) {
        if (highLightNewItems) {
            for (TPelkItem& line : shown)
                line.Flags = HighlightChanged;
        }
        return shown;
    }

    const std::int32_t newLineFlags = highLightNewItems ? HighlightChanged : HighlightNone;
    std::vector<bool> matched(previous.size(), false);
    shown.clear();
    for (TPelkItem line : lines) {
        std::size_t found = 0;
        while (found < previous.size() && (matched[found] || !SameOrderLine(previous[found], line)))
            ++found;
        if (found == previous.size()) {
            line.Flags = newLineFlags;
        } else {
            for (std::size_t before = 0; before < found; ++before) {
                if (!matched[before]) {
                    matched[before] = true;
                    shown.push_back(AsRemoved(previous[before]));
                }
            }
            matched[found] = true;
            if (line.Qty == previous[found].Qty)
                line.Flags = HighlightNone;
            else
                line.Flags = line.Qty > 0 ? HighlightChanged : HighlightRemoved;
        }
        shown.push_back(std::move(line));
    }
    for (std::size_t index = 0; index < previous.size(); ++index) {
        if (!matched[index])
            shown.push_back(AsRemoved(previous[index]));
    }
    return shown;
}

std::vector<TPelkItem> OrderForNextComparison(std::span<const TPelkItem> shown) {
    std::vector<TPelkItem> kept;
    std::copy_if(shown.begin(), shown.end(), std::back_inserter(kept),
                 [](const TPelkItem& line) { return line.Flags != HighlightRemoved; });
    return kept;
}

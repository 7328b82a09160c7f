#pragma once

// Highlighting of what changed in an order since its previous version. Every POS message
// carries the whole order, so the changes are found by comparing the new lines with the lines
// shown last: the Flags of each line then select its font on the order screen.

#include <cstdint>
#include <span>
#include <vector>

#include "pelk_types.h"

// TPelkItem.Flags as the order handlers set them.
constexpr std::int32_t HighlightNone = 0;
// A line that joined the order (when new lines are highlighted) or whose quantity changed.
constexpr std::int32_t HighlightChanged = 1;
// A line that left the order, shown once more with quantity 0; also a line whose quantity
// dropped to 0 or less.
constexpr std::int32_t HighlightRemoved = 2;

// The lines to show for the new version of the order.
//
// Without a previous version every line is marked changed when highLightNewItems is set and
// keeps its own Flags otherwise. With one, each new line is matched with the first previous
// line not matched yet that has the same PELKID, Parent, is_grill and is_sideitem: an equal
// quantity is no change, another quantity a change (a removal at 0 or less), no match a new
// line. Previous lines left behind by a match, and those never matched, are shown as removed
// (quantity 0) where they stood.
std::vector<TPelkItem> HighlightOrderChanges(std::span<const TPelkItem> previous,
                                             std::span<const TPelkItem> lines,
                                             bool highLightNewItems);

// The version the next one is compared with: the shown lines that are still in the order.
std::vector<TPelkItem> OrderForNextComparison(std::span<const TPelkItem> shown);

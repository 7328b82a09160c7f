#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pelk_types.h"

// How a conversion treats the voided quantity of a POS line. NewPOS 6 lines are already net of
// voided units, so their rows show none; the generic POS keeps them, scaled like the quantity.
enum class TVoidedQtyRule { Dropped, Kept };

// Rewrites converted from the adapter's POS lines: each line becomes the rows of every
// conversion entry with its code, in table order (none for an entry without display items), or
// one row copied from the line when no entry has the code. A line converted into several display
// items shows each under the item's identifier with the quantities scaled by the item's Qty; a
// line converted into one keeps its code and quantities. Prices, parent and kind always stay
// the POS line's. Throws std::out_of_range when a scaled quantity does not fit 32 bits; converted
// is then incomplete.
void ApplyConversionTable(std::span<const TPelkItem> posLines,
                          std::span<const TConversionItem> conversionTable,
                          std::int32_t defaultVisibility, TVoidedQtyRule voidedQtyRule,
                          std::vector<TPelkItem>& converted);

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sim_order.h"

// The message of a register that speaks the display's generic XML order format, built from a
// neutral order description.

// The message as UTF-8 XML text (no declaration): a Header with the order's state, totals,
// numbers and recall flag, and Items with one Item per line of the order. An item's sides
// become its sub-items (Items/Item) and its grills its Modifier children; a side's grills are
// the sub-item's Modifiers (deeper lines are not part of this format). Amounts are integers in
// minor units; a line's Price is its unit price times its quantity. Throws
// std::invalid_argument for an amount that is no decimal text and std::out_of_range for one
// that does not fit 32 bits.
std::string BuildGenericMessage(const TSimOrder& order);

// A decimal text ("3.50", "-2", ".5") in minor units, rounded half away from zero at the
// second decimal. Throws as BuildGenericMessage does.
std::int32_t MinorUnitsOfDecimalText(std::string_view text);

#pragma once

#include <string>

#include "sim_order.h"

// The lines a MICROS register sends, built from a neutral order description. Each line of the
// order becomes an item of type "M": an item, its grills (condiments), then each of its sides
// followed by the side's grills. Prices are the unit price times the quantity in minor units.

struct TMicrosMessageOptions {
    // The order's cancel instead of its items.
    bool Cancel = false;
    // The items in the description's order as they are written. The display reads them from
    // the last to the first, so by default they are written the other way round and it reads
    // them in the description's order.
    bool DocumentOrder = false;
};

// One XML document on one line, ended by CR LF, as UTF-8: the root Order with the order's
// Total, an Item per line, in state 2 a Total with Reason 1, in states 3 to 5 a Total with
// Reason 2 and the amount; a cancel is an Events element with Reason 10. Throws as
// BuildGenericMessage does for amounts.
std::string BuildMicrosMessage(const TSimOrder& order, const TMicrosMessageOptions& options);

// One data block on one line, as UTF-8: STX, group 1 ("IsRecalled=" and the order's recall
// flag), the group separator, the item records (seven fields separated by 31: "ITEM", "M", code,
// quantity, price as a decimal text with a trailing "-" when negative, name, flags) joined by
// 30, the group separator, group 3 ("EVENT=10" for a cancel, "TOTAL=2" in states 3 to 5), ETX,
// one character, CR LF.
std::string BuildMicrosDataBlock(const TSimOrder& order, const TMicrosMessageOptions& options);

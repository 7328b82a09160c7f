#pragma once

#include <string>

#include "sim_order.h"

// The XML order message of a NewPOS 3 register, as registers write it: declared ISO-8859-1,
// texts as they are ("&" not escaped), amounts in minor units. Per line an Item (its name split
// at the first "/" into DTName before and LongName and Desc after; one without "/" is all three),
// then its grills as GRILL_<grillCode> elements (the grill's code without one) and its sides as
// further Items; the order's Sale totals (SaleTotal the total, TotalDue the total less the
// discount). The text is UTF-8, as the description's.
std::string BuildNewpos3Message(const TSimOrder& order);

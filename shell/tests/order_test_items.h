/*
 * Builders for order lines in tests, plus a compact text form for comparing orders. Line sets the
 * id, quantity and flags and names the line after its id. GrillOf builds on Line, and Summary
 * reduces each line to "id:qty:flags", with "g" after the id of a grill.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pelk_types.h"

namespace order_test {

inline TPelkItem Line(std::int32_t id, std::int32_t qty, std::int32_t flags = 0) {
    TPelkItem line;
    line.PELKID = id;
    line.Qty = qty;
    line.Flags = flags;
    // The name carries only the id, so two lines with the same id get the same name.
    line.NameLong = "item " + std::to_string(id);
    return line;
}

// A level-1 grill under the given parent line, with a quantity of 1 unless one is given.
inline TPelkItem GrillOf(std::int32_t id, std::int32_t parent, std::int32_t qty = 1) {
    TPelkItem line = Line(id, qty);
    line.Parent = parent;
    line.is_grill = true;
    line.grill_level = 1;
    return line;
}

// "id:qty:flags" per line, to compare whole orders at a glance.
inline std::vector<std::string> Summary(const std::vector<TPelkItem>& lines) {
    std::vector<std::string> summary;
    for (const TPelkItem& line : lines) {
        summary.push_back(std::to_string(line.PELKID) + (line.is_grill ? "g" : "") + ":" +
                          std::to_string(line.Qty) + ":" + std::to_string(line.Flags));
    }
    return summary;
}

}  // namespace order_test

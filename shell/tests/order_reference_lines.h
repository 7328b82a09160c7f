#pragma once

// Lines for comparing the order handlers with the versions they replaced: every field that the
// handlers read or set shows in the text, and each line's name tells where it came from.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pelk_types.h"

namespace order_test {

inline std::string FullText(const std::vector<TPelkItem>& lines) {
    std::string text;
    for (const TPelkItem& line : lines) {
        text += line.NameLong + " id" + std::to_string(line.PELKID) + " p" +
                std::to_string(line.Parent) + (line.is_grill ? " grill" : "") +
                (line.is_sideitem ? " side" : "") + " q" + std::to_string(line.Qty) + " f" +
                std::to_string(line.Flags) + " a" + std::to_string(line.ArrangePosition) + "\n";
    }
    return text;
}

// A random order over a few ids, so that keys repeat: grills under one of a few parents (some
// of them grills, one never sent), a few side items, quantities that change and drop to 0.
// Lines are named with the prefix and their index.
inline std::vector<TPelkItem> RandomLines(std::mt19937& random, std::size_t maxLines,
                                          const std::string& prefix) {
    const auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    std::vector<TPelkItem> lines(static_cast<std::size_t>(pick(0, static_cast<int>(maxLines))));
    for (std::size_t index = 0; index < lines.size(); ++index) {
        TPelkItem& line = lines[index];
        line.PELKID = pick(1, 5);
        line.Qty = pick(0, 6) == 0 ? 0 : pick(1, 2);
        line.is_grill = pick(0, 2) == 0;
        if (line.is_grill) {
            line.PELKID += 5;
            line.Parent = pick(1, 11);
            line.grill_level = 1;
        }
        line.is_sideitem = pick(0, 5) == 0;
        line.NameLong = prefix + std::to_string(index);
    }
    return lines;
}

}  // namespace order_test

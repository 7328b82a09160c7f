#pragma once

#include <cstdint>
#include <vector>

#include "pelk_types.h"

// Which lines of an order are shown, from the Visibility bits that the POS side sets on each line
// and the skin's hiding policy for the lines that belong to a hidden line:
//   bit 0 (1)  the line is hidden;
//   bit 1 (2)  no effect: a line whose value is exactly 2 is shown;
//   bit 2 (4)  a hidden main line is shown all the same;
//   bit 3 (8)  the grills of the hidden line stay shown, those two or more levels deep one
//              level higher.
// A line that is neither grill nor side item is a main line; grills and side items belong to
// the last main line before them.

// Hiding policies for the grills and side items of a hidden main line.
enum : std::int32_t {
    hpHideChildren = 1,
    // They move one level up; a side item that reaches level 0 becomes a main line.
    hpPromoteChildren = 2,
};

// Rewrites bit 0 of every line, the levels of grills and side items that move up and the
// side-item flag of those promoted, and clears bits 2 and 3. Meant to run once on the lines as
// the POS delivered them: running it again on its own result can change them further.
void ApplyVisibilityPasses(std::vector<TPelkItem>& lines, std::int32_t itemshiddingpolicy);

// A line whose Visibility after the passes is this is listed on the order screen.
constexpr bool IsListedVisibility(std::int32_t visibility) {
    return visibility == 0 || visibility == 2;
}

// The highlighting checked against the version it replaced, which scanned the previous lines
// from the start for every new line.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "order_highlights.h"
#include "order_reference_lines.h"
#include "order_test_items.h"

namespace {

using order_test::FullText;
using order_test::GrillOf;
using order_test::Line;
using Lines = std::vector<TPelkItem>;

// Lines are the same order line when id, parent and both the grill and side flags match. Quantity,
// name and flags are not compared, so one line can change quantity and still match.
bool ReferenceSameOrderLine(const TPelkItem& a, const TPelkItem& b) {
    return a.PELKID == b.PELKID && a.Parent == b.Parent && a.is_grill == b.is_grill &&
           a.is_sideitem == b.is_sideitem;
}

// Works on its own copy, so the previous version is left untouched.
TPelkItem ReferenceAsRemoved(TPelkItem line) {
    line.Qty = 0;
    line.Flags = HighlightRemoved;
    return line;
}

Lines ReferenceHighlight(const Lines& previous, const Lines& lines, bool highLightNewItems) {
    Lines shown(lines.begin(), lines.end());
    // Without a previous version nothing can be removed or compared, so lines keep their own flags
    // unless new items are highlighted.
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
    // Taken by value so its flags can be set without touching the input.
    for (TPelkItem line : lines) {
        std::size_t found = 0;
        while (found < previous.size() &&
               (matched[found] || !ReferenceSameOrderLine(previous[found], line)))
            ++found;
        if (found == previous.size()) {
            line.Flags = newLineFlags;
        } else {
            // Only untaken lines are emitted, so each previous line appears at most once.
            for (std::size_t before = 0; before < found; ++before) {
                if (!matched[before]) {
                    matched[before] = true;
                    shown.push_back(ReferenceAsRemoved(previous[before]));
                }
            }
            matched[found] = true;
            // A new quantity above 0 counts as a change; 0 or below counts as a removal.
            if (line.Qty == previous[found].Qty)
                line.Flags = HighlightNone;
            else
                line.Flags = line.Qty > 0 ? HighlightChanged : HighlightRemoved;
        }
        shown.push_back(std::move(line));
    }
    // Previous lines that no new line matched come after everything else, in their old order.
    for (std::size_t index = 0; index < previous.size(); ++index) {
        if (!matched[index])
            shown.push_back(ReferenceAsRemoved(previous[index]));
    }
    return shown;
}

// Distinct names such as old0 and new1 make FullText show which version each line came from, since
// names play no part in matching.
Lines Named(Lines lines, const std::string& prefix) {
    for (std::size_t index = 0; index < lines.size(); ++index)
        lines[index].NameLong = prefix + std::to_string(index);
    return lines;
}

TPelkItem SideOf(std::int32_t id, std::int32_t qty) {
    TPelkItem line = Line(id, qty);
    line.is_sideitem = true;
    return line;
}

// Both settings of new-item highlighting must give identical full text.
void ExpectSameAsReference(const Lines& previous, const Lines& lines) {
    for (const bool highLightNewItems : {true, false}) {
        SCOPED_TRACE(highLightNewItems ? "new items highlighted" : "new items plain");
        EXPECT_EQ(FullText(HighlightOrderChanges(previous, lines, highLightNewItems)),
                  FullText(ReferenceHighlight(previous, lines, highLightNewItems)));
    }
}

TEST(OrderHighlightsReferenceTest, TableOfVersionsIsHighlightedAsBefore) {
    const struct {
        const char* name;
        Lines previous;
        Lines lines;
    } cases[] = {
        {"no previous order", {}, {Line(1, 1), Line(2, 2, 4)}},
        {"reordered", {Line(1, 1), Line(2, 1), Line(3, 1)}, {Line(3, 1), Line(1, 2), Line(2, 1)}},
        {"a line removed in the middle",
         {Line(1, 1), Line(2, 1), Line(3, 1)},
         {Line(1, 1), Line(3, 1)}},
        {"repeated keys",
         {Line(1, 1), Line(2, 1), Line(1, 2), Line(1, 3), Line(2, 2)},
         {Line(1, 3), Line(2, 2), Line(1, 1), Line(1, 5), Line(2, 1)}},
        {"grills under different parents",
         {Line(1, 1), GrillOf(7, 1), Line(2, 1), GrillOf(7, 2), GrillOf(7, 1)},
         {Line(2, 1), GrillOf(7, 2), GrillOf(7, 1, 2), Line(1, 1), GrillOf(7, 3)}},
        {"a side item is not the main line of its id",
         {Line(4, 1), SideOf(4, 1)},
         {SideOf(4, 1), Line(4, 2)}},
        {"everything new", {Line(1, 1), Line(2, 1)}, {Line(3, 1), Line(4, 1)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Names are applied here, so table entries can use Line without caring about names.
        ExpectSameAsReference(Named(c.previous, "old"), Named(c.lines, "new"));
    }
}

TEST(OrderHighlightsReferenceTest, SeededRandomVersionsAreHighlightedAsBefore) {
    // A fixed seed makes any failing round repeat. The loop stops at the first failure, so a fault
    // is reported once rather than thousands of times.
    std::mt19937 random(4405);
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const Lines previous = order_test::RandomLines(random, 14, "old");
        const Lines lines = order_test::RandomLines(random, 14, "new");
        ExpectSameAsReference(previous, lines);
        if (HasFailure())
            return;
    }
}

}  // namespace

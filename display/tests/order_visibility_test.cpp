/*
 * Table-driven tests of ApplyVisibilityPasses and IsListedVisibility. Each case writes its order
 * as TLine triples of kind, level and visibility; Lines turns them into TPelkItems with only those
 * fields set, the passes run with the case's policy, and Shown maps the items back so the
 * comparison covers exactly kind, level and visibility. PrintTo makes gtest print a mismatch in
 * the same terms, and SCOPED_TRACE names the failing case.
 */
#include "order_visibility.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

enum TKind { Main, Side, Grill };

// A compact order line for the case table; Level goes into grill_level whatever the kind.
struct TLine {
    TKind Kind;
    std::uint8_t Level;
    std::int32_t Visibility;
};

// What a line looks like after the passes.
struct TShown {
    TKind Kind;
    std::uint8_t Level;
    std::int32_t Visibility;
    bool operator==(const TShown&) const = default;
};

void PrintTo(const TShown& line, std::ostream* out) {
    // Indexed by TKind, so the strings must stay in the enum's order.
    static const char* const kinds[] = {"main", "side", "grill"};
    *out << "{" << kinds[line.Kind] << " level " << int(line.Level) << " vis " << line.Visibility
         << "}";
}

std::vector<TPelkItem> Lines(const std::vector<TLine>& lines) {
    std::vector<TPelkItem> items;
    for (const TLine& line : lines) {
        TPelkItem item;
        item.is_grill = line.Kind == Grill;
        item.is_sideitem = line.Kind == Side;
        item.grill_level = line.Level;
        item.Visibility = line.Visibility;
        items.push_back(item);
    }
    return items;
}

std::vector<TShown> Shown(const std::vector<TPelkItem>& items) {
    std::vector<TShown> shown;
    for (const TPelkItem& item : items) {
        // An item flagged both grill and side item reads as Grill; Lines never sets both.
        const TKind kind = item.is_grill ? Grill : item.is_sideitem ? Side : Main;
        shown.push_back({kind, item.grill_level, item.Visibility});
    }
    return shown;
}

// Visibility values combine bits: 5 is 1 plus 4 and 9 is 1 plus 8. Traced in the bit 3 case, the
// side item with 9 ends as 1 while the two level-2 grills under it move to level 1 keeping 0 and
// 2; in the first policy 2 case each level-1 side item becomes a level-0 main line and its level-2
// grill drops to level 1.
TEST(OrderVisibilityTest, PassesFollowTheBitsAndThePolicy) {
    const struct {
        const char* name;
        std::int32_t policy;
        std::vector<TLine> lines;
        std::vector<TShown> expected;
    } cases[] = {
        {"a forced hidden main line is shown", 0, {{Main, 0, 5}}, {{Main, 0, 0}}},
        {"force-show does nothing for a grill or a side item",
         0,
         {{Main, 0, 0}, {Grill, 1, 5}, {Side, 1, 5}},
         {{Main, 0, 0}, {Grill, 1, 1}, {Side, 1, 1}}},
        {"value 2 stays listed, 16 stays unlisted",
         0,
         {{Main, 0, 2}, {Main, 0, 16}},
         {{Main, 0, 2}, {Main, 0, 16}}},
        {"policy 0: a hidden line's grills hide, its side items stay",
         0,
         {{Main, 0, 1}, {Grill, 1, 0}, {Side, 1, 0}},
         {{Main, 0, 1}, {Grill, 1, 1}, {Side, 1, 0}}},
        {"policy 1 hides grills and side items of a hidden line",
         1,
         {{Main, 0, 1}, {Grill, 1, 0}, {Side, 1, 0}, {Grill, 2, 0}, {Main, 0, 0}, {Side, 1, 0}},
         {{Main, 0, 1}, {Grill, 1, 1}, {Side, 1, 1}, {Grill, 2, 1}, {Main, 0, 0}, {Side, 1, 0}}},
        {"policy 2 makes side items main lines and moves their grills up",
         2,
         {{Main, 0, 1}, {Side, 1, 0}, {Grill, 2, 0}, {Side, 1, 0}},
         {{Main, 0, 1}, {Main, 0, 0}, {Grill, 1, 0}, {Main, 0, 0}}},
        {"policy 2 takes a hidden line's own grills to level 0, where they hide",
         2,
         {{Main, 0, 1}, {Grill, 1, 0}},
         {{Main, 0, 1}, {Grill, 0, 1}}},
        {"policy 2 leaves the children of a shown line",
         2,
         {{Main, 0, 0}, {Side, 1, 0}, {Grill, 2, 0}},
         {{Main, 0, 0}, {Side, 1, 0}, {Grill, 2, 0}}},
        {"a forced main line keeps its children under policy 1",
         1,
         {{Main, 0, 5}, {Grill, 1, 0}},
         {{Main, 0, 0}, {Grill, 1, 0}}},
        {"a grill at level 0 is never shown",
         0,
         {{Main, 0, 0}, {Grill, 0, 0}},
         {{Main, 0, 0}, {Grill, 0, 1}}},
        {"a hidden side item with bit 3 passes its level-2 grills up to level 1",
         0,
         {{Main, 0, 0}, {Side, 1, 9}, {Grill, 2, 0}, {Grill, 2, 2}},
         {{Main, 0, 0}, {Side, 1, 1}, {Grill, 1, 0}, {Grill, 1, 2}}},
        {"bit 3 on a hidden main line does not keep its level-1 grills",
         0,
         {{Main, 0, 9}, {Grill, 1, 0}},
         {{Main, 0, 1}, {Grill, 1, 1}}},
        {"bit 3 with the main line shown keeps deeper grills at their level",
         0,
         {{Main, 0, 8}, {Side, 1, 0}, {Grill, 2, 0}},
         {{Main, 0, 0}, {Side, 1, 0}, {Grill, 2, 0}}},
        {"a grill under a hidden side item without bit 3 hides",
         0,
         {{Main, 0, 0}, {Side, 1, 1}, {Grill, 2, 0}},
         {{Main, 0, 0}, {Side, 1, 1}, {Grill, 2, 1}}},
        {"a grill before any other line hides",
         0,
         {{Grill, 1, 0}, {Main, 0, 0}},
         {{Grill, 1, 1}, {Main, 0, 0}}},
        {"a grill deeper than the lines above it follows the levels there are",
         0,
         {{Main, 0, 0}, {Grill, 3, 0}, {Main, 0, 1}, {Grill, 3, 0}},
         {{Main, 0, 0}, {Grill, 3, 0}, {Main, 0, 1}, {Grill, 3, 1}}},
        {"a shallower line shortens the levels",
         0,
         {{Main, 0, 0}, {Side, 1, 9}, {Main, 0, 0}, {Grill, 2, 0}},
         {{Main, 0, 0}, {Side, 1, 1}, {Main, 0, 0}, {Grill, 2, 0}}},
        {"an unknown policy is no policy",
         7,
         {{Main, 0, 1}, {Side, 1, 0}},
         {{Main, 0, 1}, {Side, 1, 0}}},
    };
    // Each case gets fresh items from Lines, so one case's passes never carry into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TPelkItem> items = Lines(c.lines);
        ApplyVisibilityPasses(items, c.policy);
        EXPECT_EQ(Shown(items), c.expected);
    }
}

TEST(OrderVisibilityTest, OnlyZeroAndTwoAreListed) {
    // Runs from -1 through 31, a negative value and every combination of the low five bits; only 0
    // and 2 may give true.
    for (std::int32_t visibility = -1; visibility < 32; ++visibility) {
        SCOPED_TRACE(visibility);
        EXPECT_EQ(IsListedVisibility(visibility), visibility == 0 || visibility == 2);
    }
}

}  // namespace

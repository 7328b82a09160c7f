/*
 * Checks HighlightOrderChanges against fixed expectations written as Summary strings. Each string
 * is id (with "g" for a grill), quantity and flags; by the expected results, flag 1 marks a
 * changed or new line and 2 a removed one. One test feeds each result back through
 * OrderForNextComparison to show how removed lines fall away between versions. The last test
 * checks that only Flags is taken from the comparison and every other field comes from the new
 * line.
 */
#include "order_highlights.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "order_test_items.h"

namespace {

using order_test::GrillOf;
using order_test::Line;
using order_test::Summary;
using Lines = std::vector<TPelkItem>;
using Texts = std::vector<std::string>;

TEST(OrderHighlightsTest, AFirstOrderIsAllNewOrKeepsItsOwnFlags) {
    const Lines lines = {Line(1, 1, 4), Line(2, 3, 0)};
    // With no previous version, every line gets flag 1 when new items are highlighted; otherwise
    // each keeps the flags it came with, here 4 and 0.
    EXPECT_EQ(Summary(HighlightOrderChanges({}, lines, true)), (Texts{"1:1:1", "2:3:1"}));
    EXPECT_EQ(Summary(HighlightOrderChanges({}, lines, false)), (Texts{"1:1:4", "2:3:0"}));
}

TEST(OrderHighlightsTest, ComparesEachVersionWithThePrevious) {
    const struct {
        const char* name;
        Lines previous;
        Lines lines;
        bool highLightNewItems;
        Texts shown;
    } cases[] = {
        {"quantity raised, a line removed, one unchanged",
         {Line(1, 1), Line(2, 1), Line(3, 1)},
         {Line(1, 2), Line(3, 1)},
         true,
         {"1:2:1", "2:0:2", "3:1:0"}},
        {"removed lines stay where they stood, the last ones at the end",
         {Line(1, 1), Line(2, 1), Line(3, 1), Line(4, 1)},
         {Line(3, 1)},
         false,
         {"1:0:2", "2:0:2", "3:1:0", "4:0:2"}},
        {"a new line with and without new-item highlighting",
         {Line(1, 1)},
         {Line(1, 1), Line(5, 1)},
         true,
         {"1:1:0", "5:1:1"}},
        {"a new line without new-item highlighting",
         {Line(1, 1)},
         {Line(1, 1), Line(5, 1)},
         false,
         {"1:1:0", "5:1:0"}},
        {"quantity 0 counts as removed",
         {Line(1, 1), Line(2, 2)},
         {Line(1, 0), Line(2, -1)},
         true,
         {"1:0:2", "2:-1:2"}},
        {"a grill is not the main line of the same id",
         {Line(7, 1)},
         {GrillOf(7, 1)},
         false,
         {"7g:1:0", "7:0:2"}},
        {"repeated ids match in turn",
         {Line(1, 1), Line(1, 2)},
         {Line(1, 2)},
         false,
         {"1:2:1", "1:0:2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Summary(HighlightOrderChanges(c.previous, c.lines, c.highLightNewItems)),
                  c.shown);
    }
}

TEST(OrderHighlightsTest, ARemovedLineIsShownOnceAndThenForgotten) {
    // A first order with highlighting on has every line flagged 1, and OrderForNextComparison
    // keeps those flags.
    Lines previous = OrderForNextComparison(
        HighlightOrderChanges({}, Lines{Line(1, 1), Line(2, 1), Line(3, 1)}, true));
    EXPECT_EQ(Summary(previous), (Texts{"1:1:1", "2:1:1", "3:1:1"}));

    const Lines second = HighlightOrderChanges(previous, Lines{Line(1, 2), Line(3, 1)}, true);
    EXPECT_EQ(Summary(second), (Texts{"1:2:1", "2:0:2", "3:1:0"}));
    previous = OrderForNextComparison(second);
    EXPECT_EQ(Summary(previous), (Texts{"1:2:1", "3:1:0"}));

    const Lines third = HighlightOrderChanges(previous, Lines{Line(1, 2), Line(3, 1)}, true);
    // Same lines and quantities as the version before, so both come out with flag 0.
    EXPECT_EQ(Summary(third), (Texts{"1:2:0", "3:1:0"}));
}

TEST(OrderHighlightsTest, KeepsEveryOtherFieldOfTheNewLine) {
    TPelkItem before = Line(1, 1);
    before.Price_s = "1.00";
    TPelkItem after = Line(1, 2);
    after.Price_s = "2.00";
    after.NameLong = "renamed";
    const Lines shown = HighlightOrderChanges(Lines{before}, Lines{after}, false);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Price_s, "2.00");
    EXPECT_EQ(shown[0].NameLong, "renamed");
}

}  // namespace

/*
 * Checks ArrangeOrder, which folds each new version of an order into the list arranged from the
 * earlier versions. Main lines are matched by id, occurrence by occurrence. A matched line keeps
 * the place and ArrangePosition it first had and takes every other field from the new version. A
 * line that left is dropped, and if it comes back it is numbered from NextId and put at the end.
 * Grills are rebuilt from each version behind their main line, in the order received, and a grill
 * whose main line is absent is left out.
 */
#include "order_arrangement.h"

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

// Lists the ArrangePosition of each line in list order, so a test can see which numbers survived a
// merge.
std::vector<std::int32_t> Positions(const Lines& lines) {
    std::vector<std::int32_t> positions;
    for (const TPelkItem& line : lines)
        positions.push_back(line.ArrangePosition);
    return positions;
}

// Applies the versions of an order in turn, as the order handler does.
struct TArrangement {
    // Kept between calls: each Apply merges into what the previous Apply left, so a fresh
    // TArrangement starts from an empty order.
    Lines Arranged;
    std::int32_t NextId = 1;

    const Lines& Apply(const Lines& lines) {
        ArrangeOrder(Arranged, lines, NextId, false);
        return Arranged;
    }
};

TEST(OrderArrangementTest, MainLinesKeepThePlaceWhereTheyFirstAppeared) {
    TArrangement order;
    order.Apply({Line(10, 1), Line(20, 1)});
    // 20 keeps its second place although it is sent first, and it takes quantity 2; 30 is new and
    // gets position 3 from NextId.
    EXPECT_EQ(Summary(order.Apply({Line(20, 2), Line(10, 1), Line(30, 1)})),
              (Texts{"10:1:0", "20:2:0", "30:1:0"}));
    EXPECT_EQ(Positions(order.Arranged), (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(order.NextId, 4);

    EXPECT_EQ(Summary(order.Apply({Line(30, 1), Line(10, 1)})), (Texts{"10:1:0", "30:1:0"}))
        << "a line that left the order loses its place";
    EXPECT_EQ(Summary(order.Apply({Line(20, 1), Line(30, 1), Line(10, 1)})),
              (Texts{"10:1:0", "30:1:0", "20:1:0"}))
        << "and comes back at the end";
    EXPECT_EQ(order.Arranged.back().ArrangePosition, 4);
}

TEST(OrderArrangementTest, RepeatedIdsMatchOccurrenceByOccurrence) {
    TArrangement order;
    order.Apply({Line(10, 1), Line(10, 2)});
    // The two new 10s map to the old ones in turn, keeping positions 1 and 2, and 20 is new at 3,
    // so the second 10 stays ahead of 20.
    EXPECT_EQ(Summary(order.Apply({Line(10, 3), Line(20, 1), Line(10, 4)})),
              (Texts{"10:3:0", "10:4:0", "20:1:0"}));
    EXPECT_EQ(Positions(order.Arranged), (std::vector<std::int32_t>{1, 2, 3}));

    EXPECT_EQ(Summary(order.Apply({Line(20, 1), Line(10, 5)})), (Texts{"10:5:0", "20:1:0"}))
        << "the last occurrence goes when the order holds one line less of the id";
    // Positions 1 and 3 remain: 10:5 takes the place of the first occurrence, and the one at
    // position 2 is gone.
    EXPECT_EQ(Positions(order.Arranged), (std::vector<std::int32_t>{1, 3}));

    EXPECT_EQ(Summary(order.Apply({Line(10, 5), Line(20, 1), Line(10, 6)})),
              (Texts{"10:5:0", "20:1:0", "10:6:0"}));
    // The second 10 is new again and takes NextId 4, so it follows 20.
    EXPECT_EQ(order.Arranged.back().ArrangePosition, 4);
}

TEST(OrderArrangementTest, GrillsFollowTheirMainLineInTheOrderReceived) {
    TArrangement order;
    EXPECT_EQ(Summary(order.Apply({GrillOf(91, 20), Line(10, 1), Line(20, 1), GrillOf(92, 20),
                                   GrillOf(93, 10), GrillOf(94, 77)})),
              (Texts{"10:1:0", "93g:1:0", "20:1:0", "91g:1:0", "92g:1:0"}))
        << "a grill sent before its main line, and one whose main line is missing";

    EXPECT_EQ(Summary(order.Apply({Line(20, 1), GrillOf(92, 20), Line(10, 1)})),
              (Texts{"10:1:0", "20:1:0", "92g:1:0"}))
        << "grills are placed anew from each version";
}

TEST(OrderArrangementTest, AnUpdatedLineTakesEveryFieldButItsPosition) {
    TArrangement order;
    TPelkItem first = Line(10, 1);
    first.Price = 100;
    first.Price_s = "1.00";
    first.PU = 100;
    first.Visibility = 0;
    order.Apply({first});

    TPelkItem second = Line(10, 2, 1);
    second.Price = 200;
    second.Price_s = "2.00";
    second.PU = 100;
    second.Visibility = 4;
    second.PromoQty = 1;
    // A position sent with the line is overwritten by the kept one, 1, just as the old fields are
    // replaced by the new ones.
    second.ArrangePosition = 77;
    order.Apply({second});

    ASSERT_EQ(order.Arranged.size(), 1u);
    const TPelkItem& line = order.Arranged[0];
    EXPECT_EQ(line.ArrangePosition, 1);
    TPelkItem expected = second;
    expected.ArrangePosition = 1;
    EXPECT_EQ(Summary({line}), Summary({expected}));
    EXPECT_EQ(line.Price, 200);
    EXPECT_EQ(line.Price_s, "2.00");
    EXPECT_EQ(line.Visibility, 4);
    EXPECT_EQ(line.PromoQty, 1);
    EXPECT_EQ(line.Flags, 1);
}

}  // namespace

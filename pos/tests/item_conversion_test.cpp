/*
 * Checks ApplyConversionTable, which turns POS order lines into display rows through a table that
 * maps a POS code to zero or more display items. A code with one display item keeps the POS code
 * and the POS quantities. A code with several display items gives one row per display item, with
 * the quantities scaled by that item's Qty. A code with no display items hides the line, and an
 * unknown code passes the POS line through. DisplayItem and PosLine fill their fields with
 * distinct values, so each test can tell which side a row's field came from.
 */
#include "item_conversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Family is derived from the id: 110 gives 1, and 210 or 220 give 2. The tests rely on this to see
// the display item's Family in a row.
TAffichageItem DisplayItem(std::int32_t id, std::int32_t qty, const std::string& name) {
    TAffichageItem item;
    item.PELKID = id;
    item.Qty = qty;
    item.PromoQty = 7;  // never used by the conversion
    item.NameLong = name + " long";
    item.NameDesc = name + " desc";
    item.NameDT = name + " dt";
    item.Image = name + ".png";
    item.Family = id / 100;
    item.PU = 55;
    item.Price = 66;
    item.Price_s = "0.66";
    item.Visibility = 1;
    return item;
}

// ArrangePosition, Flags, FamilyGroups and Visibility get non-default values, so the tests can
// check that a row does not carry them over.
TPelkItem PosLine(std::int32_t code, std::int32_t qty, std::int32_t promoQty) {
    TPelkItem line;
    line.PELKID = code;
    line.Qty = qty;
    line.QtyVoided = 1;
    line.PromoQty = promoQty;
    line.ArrangePosition = 4;
    line.Parent = 0;
    line.NameLong = "POS long";
    line.NameDesc = "POS desc";
    line.NameDT = "POS dt";
    line.Image = "pos.png";
    line.Family = 9;
    line.Price = 300;
    line.Price_s = "3.00";
    line.Visibility = 2;
    line.Flags = 4;
    line.FamilyGroups = {"group"};
    return line;
}

std::vector<TPelkItem> Convert(const std::vector<TPelkItem>& lines,
                               const std::vector<TConversionItem>& table,
                               TVoidedQtyRule rule = TVoidedQtyRule::Dropped) {
    std::vector<TPelkItem> converted = {TPelkItem{}};  // left over from an earlier message
    // The 3 is the visibility given to rows of unknown codes, as the unknown-code test shows. The
    // leftover row never appears in any result, so the output is replaced rather than appended to.
    ApplyConversionTable(lines, table, 3, rule, converted);
    return converted;
}

class ItemConversionTest : public testing::Test {
  protected:
    // 10: one display item of Qty 3; 20: two display items; 30: no display item; 40 is listed
    // twice with one display item each.
    std::vector<TConversionItem> FTable = {
        {10, {DisplayItem(110, 3, "one")}},
        {20, {DisplayItem(210, 1, "first"), DisplayItem(220, 3, "second")}},
        {30, {}},
        {40, {DisplayItem(410, 1, "forty a")}},
        {40, {DisplayItem(420, 2, "forty b")}},
    };
};

TEST_F(ItemConversionTest, AnEmptyOrderGivesNoRows) {
    EXPECT_TRUE(Convert({}, FTable).empty());
}

// Code 20 with POS Qty 2 and PromoQty 1 gives row 210 with 2x1=2 and 1, and row 220 with 2x3=6 and
// 3. Names, image, Family, PU and Visibility come from the display item, while Price and Price_s
// stay the POS line's 300 and 3.00. QtyVoided, ArrangePosition, Flags and FamilyGroups stay at
// their defaults.
TEST_F(ItemConversionTest, SeveralDisplayItemsScaleTheQuantitiesAndKeepThePrice) {
    const std::vector<TPelkItem> rows = Convert({PosLine(20, 2, 1)}, FTable);
    ASSERT_EQ(rows.size(), 2u);
    const struct {
        std::int32_t id, qty, promoQty;
        const char* name;
    } expected[] = {{210, 2, 1, "first"}, {220, 6, 3, "second"}};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const TPelkItem& row = rows[i];
        EXPECT_EQ(row.PELKID, expected[i].id);
        EXPECT_EQ(row.Qty, expected[i].qty);
        EXPECT_EQ(row.PromoQty, expected[i].promoQty);
        EXPECT_EQ(row.QtyVoided, 0);
        EXPECT_EQ(row.NameLong, std::string(expected[i].name) + " long");
        EXPECT_EQ(row.NameDesc, std::string(expected[i].name) + " desc");
        EXPECT_EQ(row.NameDT, std::string(expected[i].name) + " dt");
        EXPECT_EQ(row.Image, std::string(expected[i].name) + ".png");
        EXPECT_EQ(row.Family, 2);
        EXPECT_EQ(row.PU, 55);
        EXPECT_EQ(row.Price, 300);
        EXPECT_EQ(row.Price_s, "3.00");
        EXPECT_EQ(row.Visibility, 1);
        EXPECT_EQ(row.ArrangePosition, 0);
        EXPECT_EQ(row.Flags, 0);
        EXPECT_TRUE(row.FamilyGroups.empty());
    }
}

// Code 10's single display item has Qty 3, yet the quantities stay 2 and 1: with only one display
// item, its Qty is not a multiplier.
TEST_F(ItemConversionTest, OneDisplayItemKeepsThePosCodeAndQuantities) {
    const std::vector<TPelkItem> rows = Convert({PosLine(10, 2, 1)}, FTable);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].PELKID, 10);
    EXPECT_EQ(rows[0].Qty, 2);
    EXPECT_EQ(rows[0].PromoQty, 1);
    EXPECT_EQ(rows[0].QtyVoided, 0);
    EXPECT_EQ(rows[0].NameLong, "one long");
    EXPECT_EQ(rows[0].Image, "one.png");
    EXPECT_EQ(rows[0].Family, 1);
    EXPECT_EQ(rows[0].Visibility, 1);
    EXPECT_EQ(rows[0].Price, 300);
}

// Code 30 maps to an empty list and yields no row. Only the unknown code 99 remains, with the POS
// names, no image, Family 0 and the default visibility.
TEST_F(ItemConversionTest, NoDisplayItemHidesTheLineAndAnUnknownCodeShowsThePosLine) {
    const std::vector<TPelkItem> rows = Convert({PosLine(30, 1, 0), PosLine(99, 2, 1)}, FTable);
    ASSERT_EQ(rows.size(), 1u);
    const TPelkItem& row = rows[0];
    EXPECT_EQ(row.PELKID, 99);
    EXPECT_EQ(row.Qty, 2);
    EXPECT_EQ(row.PromoQty, 1);
    EXPECT_EQ(row.QtyVoided, 0);
    EXPECT_EQ(row.NameLong, "POS long");
    EXPECT_EQ(row.NameDesc, "POS desc");
    EXPECT_EQ(row.NameDT, "POS dt");
    EXPECT_EQ(row.Image, "");
    EXPECT_EQ(row.Family, 0);
    EXPECT_EQ(row.Visibility, 3);  // the default visibility
    EXPECT_EQ(row.ArrangePosition, 0);
    EXPECT_EQ(row.Flags, 0);
    EXPECT_TRUE(row.FamilyGroups.empty());
}

TEST_F(ItemConversionTest, ACodeInTwoEntriesGivesTheRowsOfBothInTableOrder) {
    const std::vector<TPelkItem> rows = Convert({PosLine(40, 2, 0)}, FTable);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].NameLong, "forty a long");
    EXPECT_EQ(rows[1].NameLong, "forty b long");
    // Each entry has one display item, so neither multiplies.
    EXPECT_EQ(rows[0].Qty, 2);
    EXPECT_EQ(rows[1].Qty, 2);
    EXPECT_EQ(rows[1].PELKID, 40);
}

// Rows 0 and 1 come from code 20's two display items, so the grill line becomes row 2 and the
// unknown side item becomes row 3.
TEST_F(ItemConversionTest, AGrillLineKeepsItsKindAndParentAndTakesTheCatalogueNames) {
    TPelkItem grill = PosLine(10, 1, 1);
    grill.Parent = 20;
    grill.is_grill = true;
    grill.grill_level = 2;
    grill.Modifier = 3;
    TPelkItem side = PosLine(99, 1, 0);
    side.Parent = 20;
    side.is_sideitem = true;
    const std::vector<TPelkItem> rows = Convert({PosLine(20, 1, 0), grill, side}, FTable);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[2].PELKID, 10);
    EXPECT_EQ(rows[2].Parent, 20);  // never translated: no row carries 20 as its identifier
    EXPECT_TRUE(rows[2].is_grill);
    EXPECT_EQ(rows[2].grill_level, 2);
    EXPECT_EQ(rows[2].Modifier, 3);
    EXPECT_EQ(rows[2].NameLong, "one long");
    EXPECT_EQ(rows[2].Visibility, 1);
    EXPECT_TRUE(rows[3].is_sideitem);
    EXPECT_EQ(rows[3].Parent, 20);
    EXPECT_EQ(rows[3].Visibility, 3);
}

// Under the Kept rule, QtyVoided 2 on code 20 becomes 2x1 and 2x3. The unknown code keeps its 5,
// and the one-item code 10 still gets 0.
TEST_F(ItemConversionTest, TheGenericRuleScalesAndKeepsVoidedQuantities) {
    TPelkItem line = PosLine(20, 4, 0);
    line.QtyVoided = 2;
    TPelkItem unknown = PosLine(99, 1, 0);
    unknown.QtyVoided = 5;
    const std::vector<TPelkItem> rows =
        Convert({line, PosLine(10, 1, 0), unknown}, FTable, TVoidedQtyRule::Kept);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].QtyVoided, 2);
    EXPECT_EQ(rows[1].QtyVoided, 6);
    EXPECT_EQ(rows[2].QtyVoided, 0);  // one display item: never voided
    EXPECT_EQ(rows[3].QtyVoided, 5);
}

// big is 1073741823. Multiplied by code 20's second Qty of 3 it passes INT32_MAX, and so does -big
// as PromoQty, so both conversions throw out_of_range.
TEST_F(ItemConversionTest, AScaledQuantityBeyond32BitsIsRefused) {
    const std::int32_t big = std::numeric_limits<std::int32_t>::max() / 2;
    EXPECT_THROW(Convert({PosLine(20, big, 0)}, FTable), std::out_of_range);
    EXPECT_THROW(Convert({PosLine(20, 1, -big)}, FTable), std::out_of_range);
    // The same quantity without a multiplier passes.
    EXPECT_EQ(Convert({PosLine(10, big, 0)}, FTable).at(0).Qty, big);
}

}  // namespace

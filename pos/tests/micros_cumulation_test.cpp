// The cumulation of MICROS order items checked against the pairwise comparison it replaced:
// every item compared with each later one, condiments and side items paired by scanning.

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "int32_range.h"
#include "micros_cumulation.h"

namespace {

// ---- The pairwise comparison, kept as it was, on records that carry their pairing marks.

struct TMarkedGrill {
    RGrill Grill;
    // Set once this condiment has been taken as the partner of one in the other item. The scan in
    // ReferencePairConditions skips marked condiments, so no condiment is paired twice.
    bool deleted = false;
};

struct TMarkedSide {
    RSubitem Side;
    // The same mark for side items, set by ReferencePairItems.
    bool deleted = false;
    std::vector<TMarkedGrill> Conditions;
};

struct TMarkedItem {
    Rorderitem Item;
    std::vector<TMarkedGrill> Conditions;
    std::vector<TMarkedSide> Sides;
};

// Wraps each record with its mark cleared. Unmarked drops the marks again and writes the possibly
// summed values back into a plain Rorderitem.
std::vector<TMarkedGrill> Marked(const std::vector<RGrill>& grills) {
    std::vector<TMarkedGrill> marked;
    for (const RGrill& grill : grills)
        marked.push_back({grill});
    return marked;
}

TMarkedItem Marked(const Rorderitem& item) {
    TMarkedItem marked{item, Marked(item.conds_array), {}};
    for (const RSubitem& side : item.subs_array)
        marked.Sides.push_back({side, false, Marked(side.subconds_array)});
    return marked;
}

std::vector<RGrill> Unmarked(const std::vector<TMarkedGrill>& marked) {
    std::vector<RGrill> grills;
    for (const TMarkedGrill& grill : marked)
        grills.push_back(grill.Grill);
    return grills;
}

Rorderitem Unmarked(const TMarkedItem& marked) {
    Rorderitem item = marked.Item;
    item.conds_array = Unmarked(marked.Conditions);
    item.subs_array.clear();
    for (const TMarkedSide& side : marked.Sides) {
        item.subs_array.push_back(side.Side);
        item.subs_array.back().subconds_array = Unmarked(side.Conditions);
    }
    return item;
}

// Adds in 64 bits so the sum itself cannot wrap. CheckedInt32 then refuses a result outside int32,
// and the label starts the error text, as in "Quantity out of range".
std::int32_t ReferenceSum(std::int32_t a, std::int32_t b, const char* what) {
    return CheckedInt32(static_cast<std::int64_t>(a) + b, what);
}

// Pairs each condiment of first, in order, with the first unmarked condiment of second that has
// the same code, and records that index in partner. The sizes must match, and one unmatched
// condiment fails the whole pairing. With first c7,c8,c7 and second c7,c7,c8, the partners are 0,
// 2, 1.
bool ReferencePairConditions(const std::vector<TMarkedGrill>& first,
                             std::vector<TMarkedGrill>& second, std::vector<std::size_t>& partner) {
    if (first.size() != second.size())
        return false;
    // Marks left by an earlier comparison are cleared first. Without this, a condiment taken
    // during a comparison that later failed would block a later match.
    for (TMarkedGrill& grill : second)
        grill.deleted = false;
    partner.clear();
    for (const TMarkedGrill& grill : first) {
        std::size_t match = 0;
        while (match < second.size() &&
               (second[match].deleted || second[match].Grill.grillcode != grill.Grill.grillcode))
            ++match;
        if (match == second.size())
            return false;
        second[match].deleted = true;
        partner.push_back(match);
    }
    return true;
}

struct TReferenceSidePairing {
    std::size_t Partner = 0;
    std::vector<std::size_t> Conditions;
};

struct TReferencePairing {
    std::vector<std::size_t> Conditions;
    std::vector<TReferenceSidePairing> Sides;
};

// Two items pair when their codes and counts agree, their condiments pair, and each side item of
// first finds an unmarked side item of the same code whose condiments also pair. There is no
// backtracking: the first same-code side item is taken, and if its condiments do not pair, the
// items do not pair. That is why two sides of code 300 with swapped condiments never merge.
std::optional<TReferencePairing> ReferencePairItems(const TMarkedItem& first, TMarkedItem& second) {
    if (first.Item.itemcode != second.Item.itemcode ||
        first.Conditions.size() != second.Conditions.size() ||
        first.Sides.size() != second.Sides.size())
        return std::nullopt;
    TReferencePairing pairing;
    if (!ReferencePairConditions(first.Conditions, second.Conditions, pairing.Conditions))
        return std::nullopt;
    // Cleared for the same reason as the condiment marks. With three items of one side each,
    // comparing the first with the third marks the third's side before the comparison fails on
    // condiments. Only this reset lets the second and third items still merge.
    for (TMarkedSide& side : second.Sides)
        side.deleted = false;
    for (const TMarkedSide& side : first.Sides) {
        std::size_t match = 0;
        while (match < second.Sides.size() &&
               (second.Sides[match].deleted ||
                second.Sides[match].Side.subitemcode != side.Side.subitemcode))
            ++match;
        if (match == second.Sides.size())
            return std::nullopt;
        TMarkedSide& partner = second.Sides[match];
        partner.deleted = true;
        TReferenceSidePairing sidePairing{match, {}};
        if (!ReferencePairConditions(side.Conditions, partner.Conditions, sidePairing.Conditions))
            return std::nullopt;
        pairing.Sides.push_back(std::move(sidePairing));
    }
    return pairing;
}

// into[i] takes the quantity and price of its partner from[partner[i]]. A failing sum throws after
// the earlier condiments have already been updated.
void ReferenceAddConditions(std::vector<TMarkedGrill>& into, const std::vector<TMarkedGrill>& from,
                            const std::vector<std::size_t>& partner) {
    for (std::size_t i = 0; i < into.size(); ++i) {
        RGrill& grill = into[i].Grill;
        const RGrill& other = from[partner[i]].Grill;
        grill.grillqty = ReferenceSum(grill.grillqty, other.grillqty, "Quantity");
        grill.grillprice = ReferenceSum(grill.grillprice, other.grillprice, "Price");
    }
}

// The sums run in a fixed order: item quantity, item price, item condiments, then each side item's
// quantity, price and condiments. A throw leaves every earlier sum in place, and Outcome compares
// those partial values too.
void ReferenceAddItem(TMarkedItem& into, const TMarkedItem& from,
                      const TReferencePairing& pairing) {
    into.Item.itemqty = ReferenceSum(into.Item.itemqty, from.Item.itemqty, "Quantity");
    into.Item.itemprice = ReferenceSum(into.Item.itemprice, from.Item.itemprice, "Price");
    ReferenceAddConditions(into.Conditions, from.Conditions, pairing.Conditions);
    for (std::size_t i = 0; i < into.Sides.size(); ++i) {
        TMarkedSide& side = into.Sides[i];
        const TMarkedSide& partner = from.Sides[pairing.Sides[i].Partner];
        side.Side.subitemqty =
            ReferenceSum(side.Side.subitemqty, partner.Side.subitemqty, "Quantity");
        side.Side.subitemprice =
            ReferenceSum(side.Side.subitemprice, partner.Side.subitemprice, "Price");
        ReferenceAddConditions(side.Conditions, partner.Conditions, pairing.Sides[i].Conditions);
    }
}

// Compares each live item with every later live one. Each match is folded into the earlier item
// and the later one is marked deleted, so the first item absorbs all equal followers, even past an
// unequal item between them. On an overflow, the partly summed items are written back before the
// exception leaves, so both implementations can be compared in the state the error left.
void ReferenceCumulate(std::vector<Rorderitem>& order) {
    std::vector<TMarkedItem> items;
    for (const Rorderitem& item : order)
        items.push_back(Marked(item));
    const auto writeBack = [&] {
        for (std::size_t i = 0; i < items.size(); ++i)
            order[i] = Unmarked(items[i]);
    };
    try {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].Item.deleted)
                continue;
            for (std::size_t j = i + 1; j < items.size(); ++j) {
                if (items[j].Item.deleted)
                    continue;
                // Pairing is tried in this direction only: items[j] carries the marks, and its
                // values are added to items[i].
                if (const auto pairing = ReferencePairItems(items[i], items[j])) {
                    ReferenceAddItem(items[i], items[j], *pairing);
                    items[j].Item.deleted = true;
                }
            }
        }
    } catch (...) {
        writeBack();
        throw;
    }
    writeBack();
}

// ---- Orders and their outcome as text.

RGrill Grill(std::int32_t code, std::int32_t qty = 1, std::int32_t price = 10) {
    return {code, qty, price, "C" + std::to_string(code)};
}

RSubitem Side(std::int32_t code, std::vector<RGrill> conditions = {}, std::int32_t qty = 1,
              std::int32_t price = 100) {
    return {code, qty, price, "S" + std::to_string(code), std::move(conditions)};
}

Rorderitem Item(std::int32_t code, std::vector<RGrill> conditions = {},
                std::vector<RSubitem> sides = {}, std::int32_t qty = 1, std::int32_t price = 500) {
    return {code,
            qty,
            price,
            "I" + std::to_string(code),
            false,
            std::move(conditions),
            std::move(sides)};
}

std::string GrillsText(const std::vector<RGrill>& grills) {
    std::string text;
    for (const RGrill& grill : grills)
        text += " c" + std::to_string(grill.grillcode) + "x" + std::to_string(grill.grillqty) +
                "@" + std::to_string(grill.grillprice);
    return text;
}

// Every item with all its values, merged ones too, and the error that stopped the merges.
std::string Outcome(std::vector<Rorderitem> order, void (*cumulate)(std::vector<Rorderitem>&)) {
    // Only out_of_range is caught. Its message leads the text, followed by the order as the call
    // left it: + for kept items and - for merged-away ones, each with its condiments and then its
    // side items.
    std::string text;
    try {
        cumulate(order);
    } catch (const std::out_of_range& error) {
        text = std::string("error: ") + error.what() + "\n";
    }
    for (const Rorderitem& item : order) {
        text += (item.deleted ? "- " : "+ ") + std::to_string(item.itemcode) + "x" +
                std::to_string(item.itemqty) + "@" + std::to_string(item.itemprice) +
                GrillsText(item.conds_array);
        for (const RSubitem& side : item.subs_array)
            text += " | s" + std::to_string(side.subitemcode) + "x" +
                    std::to_string(side.subitemqty) + "@" + std::to_string(side.subitemprice) +
                    GrillsText(side.subconds_array);
        text += "\n";
    }
    return text;
}

// Comparing the whole text means both implementations must agree on the error, on which items
// merged and on every partial sum.
void ExpectSameAsReference(const std::vector<Rorderitem>& order) {
    EXPECT_EQ(Outcome(order, CumulateOrderItems), Outcome(order, ReferenceCumulate));
}

// In the first case the second 100 merges into the first, giving 100x2@1000 kept and 100x1@500
// deleted. With condiments in another order, c7 sums quantities 1+3 and prices 50+51 into
// c7x4@101, and c8 sums 1+2 and 30+31.
TEST(MicrosCumulationTest, OrdersOfTheTableMergeAsThePairwiseComparisonDid) {
    // Two of these sum to 4e9, beyond int32, so merging the 200 items throws after the 100 items
    // have already merged.
    constexpr std::int32_t huge = 2'000'000'000;
    struct TCase {
        std::string Name;
        std::vector<Rorderitem> Order;
        // The cumulated order's own outcome, where the case has one to show.
        std::string Expected;
    };
    const TCase cases[] = {
        {"identical", {Item(100), Item(100)}, "+ 100x2@1000\n- 100x1@500\n"},
        {"identical with condiments in another order",
         {Item(100, {Grill(7, 1, 50), Grill(8, 1, 30)}),
          Item(100, {Grill(8, 2, 31), Grill(7, 3, 51)})},
         "+ 100x2@1000 c7x4@101 c8x3@61\n- 100x1@500 c8x2@31 c7x3@51\n"},
        {"different condiments", {Item(100, {Grill(7)}), Item(100, {Grill(8)})}, ""},
        {"side items with their condiments",
         {Item(100, {Grill(7)}, {Side(300, {Grill(9)})}),
          Item(100, {Grill(7)}, {Side(300, {Grill(9)})}), Item(400)},
         ""},
        {"an earlier comparison leaves no marks",
         {Item(100, {}, {Side(300)}), Item(100, {}, {Side(300, {Grill(9)})}),
          Item(100, {}, {Side(300, {Grill(9)})})},
         ""},
        {"no quantity", {Item(100, {}, {}, 0, 0), Item(100, {}, {}, 0, 0), Item(400)}, ""},
        {"same-code side items with their condiments swapped",
         {Item(100, {}, {Side(300, {Grill(7)}), Side(300, {Grill(8)})}),
          Item(100, {}, {Side(300, {Grill(8)}), Side(300, {Grill(7)})})},
         "+ 100x1@500 | s300x1@100 c7x1@10 | s300x1@100 c8x1@10\n"
         "+ 100x1@500 | s300x1@100 c8x1@10 | s300x1@100 c7x1@10\n"},
        {"side items of other codes in another order",
         {Item(100, {}, {Side(300, {Grill(7)}, 1, 1), Side(301, {}, 1, 2)}),
          Item(100, {}, {Side(301, {}, 1, 4), Side(300, {Grill(7)}, 1, 8)})},
         "+ 100x2@1000 | s300x2@9 c7x2@20 | s301x2@6\n- 100x1@500 | s301x1@4 | s300x1@8 c7x1@10\n"},
        {"three equal items with an unequal one between",
         {Item(100, {Grill(7, 1, 1)}), Item(100, {Grill(7, 1, 2)}), Item(100),
          Item(100, {Grill(7, 1, 4)})},
         "+ 100x3@1500 c7x3@7\n- 100x1@500 c7x1@2\n+ 100x1@500\n- 100x1@500 c7x1@4\n"},
        {"many condiments of one code paired by their places",
         {Item(100, {Grill(7, 1, 1), Grill(8, 1, 2), Grill(7, 1, 3)}),
          Item(100, {Grill(7, 1, 10), Grill(7, 1, 20), Grill(8, 1, 30)})},
         "+ 100x2@1000 c7x2@11 c8x2@32 c7x2@23\n- 100x1@500 c7x1@10 c7x1@20 c8x1@30\n"},
        {"a merge beyond 32 bits in the second class",
         {Item(100), Item(200, {}, {}, huge), Item(100), Item(200, {}, {}, huge)},
         "error: Quantity out of range\n+ 100x2@1000\n+ 200x2000000000@500\n- 100x1@500\n"
         "+ 200x2000000000@500\n"},
        {"a price beyond 32 bits in a side item's condiment before a later quantity",
         {Item(100, {}, {Side(300, {Grill(9, 1, huge)})}), Item(200, {}, {}, huge),
          Item(100, {}, {Side(300, {Grill(9, 1, huge)})}), Item(200, {}, {}, huge)},
         ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ExpectSameAsReference(c.Order);
        if (!c.Expected.empty())
            EXPECT_EQ(Outcome(c.Order, CumulateOrderItems), c.Expected);
    }
}

// Few codes make equal items frequent; varied quantities and prices make a wrong pairing show in
// the sums, and now and then a huge one makes a sum overflow.
TEST(MicrosCumulationTest, SeededRandomOrdersMergeAsThePairwiseComparisonDid) {
    // A fixed seed makes every run draw the same orders.
    std::mt19937 random(4404);
    const auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    // About one amount in 61 is 1.5e9, and two of them sum past int32, so some rounds end in the
    // overflow error.
    const auto amount = [&] { return pick(0, 60) == 0 ? 1'500'000'000 : pick(0, 9); };
    const auto conditions = [&] {
        std::vector<RGrill> grills;
        for (int count = pick(0, 3); count > 0; --count)
            grills.push_back(Grill(pick(7, 9), amount(), amount()));
        return grills;
    };
    for (int round = 0; round < 2000; ++round) {
        std::vector<Rorderitem> order;
        for (int count = pick(0, 10); count > 0; --count) {
            std::vector<RSubitem> sides;
            for (int side = pick(0, 2); side > 0; --side)
                sides.push_back(Side(pick(300, 301), conditions(), amount(), amount()));
            order.push_back(
                Item(pick(100, 101), conditions(), std::move(sides), amount(), amount()));
        }
        SCOPED_TRACE("round " + std::to_string(round));
        ExpectSameAsReference(order);
        // Stops at the first round that differs, so the trace names that round without a flood of
        // failures from later rounds.
        if (HasFailure())
            return;
    }
}

}  // namespace

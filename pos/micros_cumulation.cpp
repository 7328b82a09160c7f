#include "micros_cumulation.h"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include "int32_range.h"

namespace {

std::int32_t Sum(std::int32_t a, std::int32_t b, std::string_view what) {
    return CheckedInt32(static_cast<std::int64_t>(a) + b, what);
}

std::int32_t CodeOf(const RGrill& grill) {
    return grill.grillcode;
}

std::int32_t CodeOf(const RSubitem& side) {
    return side.subitemcode;
}

// The indexes of the entries, stably sorted by code: the k-th entry of a code in the list comes
// k-th among those of its code.
template <typename TEntry>
std::vector<std::size_t> ByCode(const std::vector<TEntry>& entries) {
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::ranges::stable_sort(order, {}, [&](std::size_t index) { return CodeOf(entries[index]); });
    return order;
}

// For two lists with the same codes in any order: partner[i] is the index in second of the
// entry that first's i-th entry pairs with, the k-th of a code with the k-th of that code.
template <typename TEntry>
std::vector<std::size_t> PairByCode(const std::vector<TEntry>& first,
                                    const std::vector<TEntry>& second) {
    const std::vector<std::size_t> firstOrder = ByCode(first);
    const std::vector<std::size_t> secondOrder = ByCode(second);
    std::vector<std::size_t> partner(first.size());
    for (std::size_t rank = 0; rank < firstOrder.size(); ++rank)
        partner[firstOrder[rank]] = secondOrder[rank];
    return partner;
}

void AppendCode(std::string& key, std::int32_t code) {
    key.append(reinterpret_cast<const char*>(&code), sizeof code);
}

// A list's length; a MICROS line is far shorter than 2^31 entries.
void AppendCount(std::string& key, std::size_t count) {
    AppendCode(key, static_cast<std::int32_t>(count));
}

void AppendConditionCodes(std::string& key, const std::vector<RGrill>& conditions) {
    AppendCount(key, conditions.size());
    for (const std::size_t index : ByCode(conditions))
        AppendCode(key, conditions[index].grillcode);
}

// What two items share exactly when they are equal: the code, the sorted condiment codes and
// the side items in code order (stable, so that same-code side items keep their pairing), each
// with its sorted condiment codes; counts come before lists, so no two keys run together.
std::string ItemKey(const Rorderitem& item) {
    std::string key;
    AppendCode(key, item.itemcode);
    AppendConditionCodes(key, item.conds_array);
    AppendCount(key, item.subs_array.size());
    for (const std::size_t index : ByCode(item.subs_array)) {
        const RSubitem& side = item.subs_array[index];
        AppendCode(key, side.subitemcode);
        AppendConditionCodes(key, side.subconds_array);
    }
    return key;
}

// How a later order item pairs with an earlier one it equals.
struct TSidePairing {
    std::size_t Partner = 0;
    std::vector<std::size_t> Conditions;
};

struct TItemPairing {
    std::vector<std::size_t> Conditions;
    std::vector<TSidePairing> Sides;
};

TItemPairing PairEqualItems(const Rorderitem& first, const Rorderitem& second) {
    TItemPairing pairing{PairByCode(first.conds_array, second.conds_array), {}};
    for (std::size_t i = 0;
         const std::size_t partner : PairByCode(first.subs_array, second.subs_array)) {
        pairing.Sides.push_back({partner, PairByCode(first.subs_array[i].subconds_array,
                                                     second.subs_array[partner].subconds_array)});
        ++i;
    }
    return pairing;
}

void AddGrill(RGrill& into, const RGrill& from) {
    into.grillqty = Sum(into.grillqty, from.grillqty, "Quantity");
    into.grillprice = Sum(into.grillprice, from.grillprice, "Price");
}

void AddConditions(std::vector<RGrill>& into, const std::vector<RGrill>& from,
                   const std::vector<std::size_t>& partner) {
    for (std::size_t i = 0; i < into.size(); ++i)
        AddGrill(into[i], from[partner[i]]);
}

void AddItem(Rorderitem& into, const Rorderitem& from, const TItemPairing& pairing) {
    into.itemqty = Sum(into.itemqty, from.itemqty, "Quantity");
    into.itemprice = Sum(into.itemprice, from.itemprice, "Price");
    AddConditions(into.conds_array, from.conds_array, pairing.Conditions);
    for (std::size_t i = 0; i < into.subs_array.size(); ++i) {
        RSubitem& side = into.subs_array[i];
        const RSubitem& partner = from.subs_array[pairing.Sides[i].Partner];
        side.subitemqty = Sum(side.subitemqty, partner.subitemqty, "Quantity");
        side.subitemprice = Sum(side.subitemprice, partner.subitemprice, "Price");
        AddConditions(side.subconds_array, partner.subconds_array, pairing.Sides[i].Conditions);
    }
}

// The indexes of the items grouped by equality, the groups in the order of their first items.
std::vector<std::vector<std::size_t>> EqualItemClasses(const std::vector<Rorderitem>& items) {
    std::vector<std::vector<std::size_t>> classes;
    std::unordered_map<std::string, std::size_t> classOfKey;
    classOfKey.reserve(items.size());
    for (std::size_t index = 0; index < items.size(); ++index) {
        const auto [entry, added] = classOfKey.try_emplace(ItemKey(items[index]), classes.size());
        if (added)
            classes.emplace_back();
        classes[entry->second].push_back(index);
    }
    return classes;
}

}  // namespace

void CumulateOrderItems(std::vector<Rorderitem>& items) {
    // Merging into the first item of a class never changes its key, so merging class by class
    // adds the same pairs in the same order as comparing every item with each later one.
    for (const std::vector<std::size_t>& equal : EqualItemClasses(items)) {
        Rorderitem& first = items[equal.front()];
        for (std::size_t member = 1; member < equal.size(); ++member) {
            Rorderitem& later = items[equal[member]];
            AddItem(first, later, PairEqualItems(first, later));
            later.deleted = true;
        }
    }
}

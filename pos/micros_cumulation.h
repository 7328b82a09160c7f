#pragma once

// The cumulation of a MICROS order: identical order items, with identical condiments and side
// items, are folded into the first of them, their quantities and prices summed.

#include <cstdint>
#include <string>
#include <vector>

struct RGrill {
    std::int32_t grillcode = 0;
    std::int32_t grillqty = 0;
    std::int32_t grillprice = 0;
    std::string grillname;
};

struct RSubitem {
    std::int32_t subitemcode = 0;
    std::int32_t subitemqty = 0;
    std::int32_t subitemprice = 0;
    std::string subitemname;
    std::vector<RGrill> subconds_array;
};

// deleted marks an order item merged into an earlier one.
struct Rorderitem {
    std::int32_t itemcode = 0;
    std::int32_t itemqty = 0;
    std::int32_t itemprice = 0;
    std::string itemname;
    bool deleted = false;
    std::vector<RGrill> conds_array;
    std::vector<RSubitem> subs_array;
};

// Merges every item into the first earlier one it equals and marks it deleted. Two items are
// equal when their codes are, their condiments' codes are the same ones in any order, and their
// side items pair: the k-th side item of a code with the k-th side item of that code, each pair
// with the same condiment codes in any order. Merged condiments and side items pair the same
// way. The merges run in the order of the items, the first earlier one first; a sum beyond 32
// bits throws std::out_of_range ("Quantity out of range", "Price out of range") and leaves the
// items partly merged.
void CumulateOrderItems(std::vector<Rorderitem>& items);

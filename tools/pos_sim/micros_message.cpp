/*
 * Builds the two forms a MICROS register sends from a TSimOrder: an XML line and a data block
 * framed by control characters. WrittenItems flattens the order's lines into one list of items,
 * grills and sides, each tagged by kind. Both builders walk that same list, so the two forms list
 * items in the same sequence. LinePrice multiplies each line's unit price by its quantity. Unless
 * DocumentOrder is set, the list is reversed so that the display, which reads from the last item,
 * sees the description's order.
 */
#include "micros_message.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <vector>

#include "generic_message.h"
#include "sim_xml_writer.h"

namespace {

enum class TItemKind { Item, Grill, Side };

// Points into the TSimOrder's lines, so a list from WrittenItems must not outlive the order it was
// built from.
struct TMicrosItem {
    const TSimLine* Line = nullptr;
    TItemKind Kind = TItemKind::Item;
};

std::int32_t LinePrice(const TSimLine& line) {
    // The product is taken in 64 bits so an overflow can be caught rather than wrapped: "250.00"
    // (25000) times 100000 is 2500000000, above the 32-bit maximum, and throws.
    const std::int64_t price = std::int64_t{MinorUnitsOfDecimalText(line.Price)} * line.Qty;
    if (price < std::numeric_limits<std::int32_t>::min() ||
        price > std::numeric_limits<std::int32_t>::max())
        throw std::out_of_range("an amount does not fit 32 bits");
    return static_cast<std::int32_t>(price);
}

void AppendGrills(const TSimLine& line, std::vector<TMicrosItem>& items) {
    for (const TSimLine& grill : line.Grills)
        items.push_back({&grill, TItemKind::Grill});
}

// The items in the order the display should read them, then as they are written.
std::vector<TMicrosItem> WrittenItems(const TSimOrder& order, bool documentOrder) {
    std::vector<TMicrosItem> items;
    for (const TSimLine& line : order.Items) {
        items.push_back({&line, TItemKind::Item});
        AppendGrills(line, items);
        for (const TSimLine& side : line.Sides) {
            items.push_back({&side, TItemKind::Side});
            AppendGrills(side, items);
        }
    }
    // Reversal also puts each item's grills and sides before it, so an item X with a grill G is
    // written as G, then X.
    if (!documentOrder)
        std::reverse(items.begin(), items.end());
    return items;
}

bool IsTotalStop(const TSimOrder& order) {
    // States 3, 4 and 5 give the XML's Reason 2 total with its amount and the block's TOTAL=2;
    // state 2 is handled only in BuildMicrosMessage.
    return order.State >= 3 && order.State <= 5;
}

std::string BlockPrice(std::int32_t price) {
    // The magnitude is taken in 64 bits and the sign goes last: -1205 gives "12.05-" and 5 gives
    // "0.05", because the cents are padded to two digits.
    const std::int64_t magnitude = std::llabs(std::int64_t{price});
    std::string cents = std::to_string(magnitude % 100);
    if (cents.size() < 2)
        cents.insert(0, "0");
    return std::to_string(magnitude / 100) + "." + cents + (price < 0 ? "-" : "");
}

// A seven-character flag field: a grill sets the last digit, a side the fourth, and a plain item
// none.
std::string Flags(TItemKind kind) {
    switch (kind) {
        case TItemKind::Grill:
            return "0000001";
        case TItemKind::Side:
            return "0001000";
        default:
            return "0000000";
    }
}

}  // namespace

std::string BuildMicrosMessage(const TSimOrder& order, const TMicrosMessageOptions& options) {
    std::string xml;
    TElementWriter root(xml, "Order");
    // The root's Total is written before the cancel check, so a cancel also carries the order's
    // total.
    root.Attribute("Total", MinorUnitsOfDecimalText(order.Total)).Open();
    // A cancel holds only the Events element; no items and no Total element follow.
    if (options.Cancel) {
        TElementWriter(xml, "Events").Attribute("Reason", 10).Empty();
        root.Close();
        return xml + "\r\n";
    }
    std::string total;
    // States other than 2 to 5 leave the total empty, so appending it adds nothing.
    if (order.State == 2) {
        TElementWriter(total, "Total").Attribute("Reason", 1).Empty();
    } else if (IsTotalStop(order)) {
        TElementWriter(total, "Total")
            .Attribute("Reason", 2)
            .Attribute("Amount", MinorUnitsOfDecimalText(order.Total))
            .Empty();
    }
    // Read after the items: the display raises the total's events once it has them all.
    if (!options.DocumentOrder)
        xml += total;
    for (const TMicrosItem& item : WrittenItems(order, options.DocumentOrder)) {
        TElementWriter element(xml, "Item");
        element.Attribute("Type", std::string_view("M"))
            .Attribute("Code", item.Line->Code)
            .Attribute("Qty", item.Line->Qty)
            .Attribute("Name", std::string_view(item.Line->Name))
            .Attribute("Price", LinePrice(*item.Line));
        if (item.Kind == TItemKind::Grill)
            element.Attribute("IsGrill", 1);
        if (item.Kind == TItemKind::Side)
            element.Attribute("IsSideItem", 1);
        element.Empty();
    }
    if (options.DocumentOrder)
        xml += total;
    root.Close();
    return xml + "\r\n";
}

std::string BuildMicrosDataBlock(const TSimOrder& order, const TMicrosMessageOptions& options) {
    // STX opens the block, and 0x1d ends group 1.
    std::string block = "\x02IsRecalled=" + std::string(order.Recalled ? "1" : "0") + "\x1d";
    const std::vector<TMicrosItem> items = WrittenItems(order, options.DocumentOrder);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const TSimLine& line = *items[i].Line;
        // 0x1e goes before every record except the first, and 0x1f separates the seven fields
        // inside a record.
        block += (i > 0 ? "\x1e" : "") + std::string("ITEM\x1fM\x1f") + std::to_string(line.Code) +
                 "\x1f" + std::to_string(line.Qty) + "\x1f" + BlockPrice(LinePrice(line)) + "\x1f" +
                 line.Name + "\x1f" + Flags(items[i].Kind);
    }
    block += "\x1d";
    // Unlike the XML, a cancel still lists the items here; a cancel takes precedence over the
    // state, and state 2 writes no group 3 text.
    if (options.Cancel)
        block += "EVENT=10";
    else if (IsTotalStop(order))
        block += "TOTAL=2";
    // The literals are split because "\x030" would be read as a single hex escape, swallowing the
    // '0' that follows ETX.
    return block +
           "\x03"
           "0\r\n";
}

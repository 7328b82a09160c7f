/*
 * Expands POS lines into display rows by matching each line's PELKID against the POSID of every
 * conversion entry. RowFromPosLine copies the fields that every row shares. DisplayRow then adds
 * names, image, family and visibility from the matching display item, while UnconvertedRow takes
 * names from the line and uses the default visibility. Scaled quantities are multiplied in 64 bits
 * and checked against the 32-bit range.
 */
#include "item_conversion.h"

#include <string_view>

#include "int32_range.h"

namespace {

std::int32_t Scaled(std::int32_t value, std::int32_t factor, std::string_view what) {
    // Widening before the multiply means that, for example, 100000 × 50000 throws
    // std::out_of_range instead of overflowing silently.
    return CheckedInt32(std::int64_t{value} * factor, what);
}

// The fields every row takes from the POS line; the rest are set by kind.
TPelkItem RowFromPosLine(const TPelkItem& line) {
    TPelkItem row;
    row.PELKID = line.PELKID;
    row.Qty = line.Qty;
    row.PromoQty = line.PromoQty;
    row.Parent = line.Parent;
    row.PU = line.PU;
    row.Price = line.Price;
    row.Price_s = line.Price_s;
    row.is_grill = line.is_grill;
    row.grill_level = line.grill_level;
    row.is_sideitem = line.is_sideitem;
    row.Modifier = line.Modifier;
    return row;
}

// A row for one display item of the line's entry; one of several display items carries its own
// identifier and scales the line's quantities by its Qty.
TPelkItem DisplayRow(const TPelkItem& line, const TAffichageItem& item, bool oneOfSeveral,
                     TVoidedQtyRule voidedQtyRule) {
    TPelkItem row = RowFromPosLine(line);
    // A line with Qty 2 converted into items of Qty 3 and Qty 1 gives two rows, one with Qty 6 and
    // one with Qty 2, each under its item's PELKID.
    if (oneOfSeveral) {
        row.PELKID = item.PELKID;
        row.Qty = Scaled(line.Qty, item.Qty, "Quantity");
        row.PromoQty = Scaled(line.PromoQty, item.Qty, "Promotion quantity");
        if (voidedQtyRule == TVoidedQtyRule::Kept)
            row.QtyVoided = Scaled(line.QtyVoided, item.Qty, "Voided quantity");
    }
    row.NameLong = item.NameLong;
    row.NameDesc = item.NameDesc;
    row.NameDT = item.NameDT;
    row.Image = item.Image;
    row.Family = item.Family;
    // The item's PU replaces the line's PU copied by RowFromPosLine.
    row.PU = item.PU;
    row.Visibility = item.Visibility;
    return row;
}

TPelkItem UnconvertedRow(const TPelkItem& line, std::int32_t defaultVisibility,
                         TVoidedQtyRule voidedQtyRule) {
    TPelkItem row = RowFromPosLine(line);
    // Under Dropped, QtyVoided keeps the value of a newly constructed row.
    if (voidedQtyRule == TVoidedQtyRule::Kept)
        row.QtyVoided = line.QtyVoided;
    row.NameLong = line.NameLong;
    row.NameDesc = line.NameDesc;
    row.NameDT = line.NameDT;
    row.Visibility = defaultVisibility;
    return row;
}

}  // namespace

void ApplyConversionTable(std::span<const TPelkItem> posLines,
                          std::span<const TConversionItem> conversionTable,
                          std::int32_t defaultVisibility, TVoidedQtyRule voidedQtyRule,
                          std::vector<TPelkItem>& converted) {
    // Cleared first, so converted holds only this call's rows; after a throw it keeps the rows
    // pushed before the failing one.
    converted.clear();
    for (const TPelkItem& line : posLines) {
        // Several entries may share a code and each adds its rows. An entry with no items still
        // counts as a match, so the line then yields no row at all.
        bool matched = false;
        for (const TConversionItem& entry : conversionTable) {
            if (entry.POSID != line.PELKID)
                continue;
            matched = true;
            const bool oneOfSeveral = entry.PELKItem.size() > 1;
            for (const TAffichageItem& item : entry.PELKItem)
                converted.push_back(DisplayRow(line, item, oneOfSeveral, voidedQtyRule));
        }
        if (!matched)
            converted.push_back(UnconvertedRow(line, defaultVisibility, voidedQtyRule));
    }
}

/*
 * Builds NewPOS 6 order payloads in two layouts and wraps a payload in a frame. The standard
 * layout writes a Header, then an Order in which each item's grills and sides become flat Grill
 * elements one level deep. The extended layout nests Products and Grills recursively and adds
 * choices and grill information. Every element goes through TElementWriter into one output string,
 * opened before its children and closed after them. FrameNewpos6 puts signature, version, XOR
 * checksum and length before the payload, and SplitAt cuts bytes into pieces.
 */
#include "newpos6_message.h"

#include <cstdio>

#include "sim_xml_writer.h"

namespace {

void WriteStandardItem(std::string& out, const TSimLine& item) {
    TElementWriter element(out, "Item");
    element.Attribute("Qty", item.Qty)
        .Attribute("QtyVoided", item.QtyVoided)
        .Attribute("Zuv", item.Code)
        .Attribute("QtyPromo", item.QtyPromo)
        .Attribute("Name", item.Name)
        .Attribute("Price", item.Price)
        .Open();
    // Grills come first, then sides, both as Grill elements with the same attributes; lines below
    // a grill or side are not written in this layout.
    for (const auto* lines : {&item.Grills, &item.Sides}) {
        for (const TSimLine& line : *lines) {
            TElementWriter(out, "Grill")
                .Attribute("Type", line.Type)
                .Attribute("Zuv", line.Code)
                .Attribute("Name", line.Name)
                .Attribute("Price", line.Price)
                .Attribute("Level", line.Level)
                .Attribute("Qty", line.Qty)
                .Attribute("ModifiedQty", line.ModifiedQty)
                .Attribute("Modifier", line.Modifier)
                .Empty();
        }
    }
    element.Close();
}

// A Product (or, for a grill, a Grill) with the lines below it; depth 0 is the item's own.
void WriteExtendedLine(std::string& out, const TSimLine& line, bool isGrill, int depth) {
    // Grills write their name as "text" and carry no QtyVoided; products write "Name".
    TElementWriter element(out, isGrill ? "Grill" : "Product");
    element.Attribute("Zuv", line.Code)
        .Attribute("code", line.LookupCode)
        .Attribute("qty", line.Qty);
    if (!isGrill)
        element.Attribute("QtyVoided", line.QtyVoided);
    element.Attribute(isGrill ? "text" : "Name", line.Name).Attribute("Price", line.Price);
    // Only the item's own line carries QtyPromo; nested lines carry ModifiedQty and Modifier
    // instead.
    if (depth == 0) {
        element.Attribute("QtyPromo", line.QtyPromo);
    } else {
        element.Attribute("ModifiedQty", line.ModifiedQty).Attribute("Modifier", line.Modifier);
    }
    // A line with no grills or sides is written as an empty element; otherwise its children follow
    // at depth + 1, grills before sides.
    if (line.Grills.empty() && line.Sides.empty()) {
        element.Empty();
        return;
    }
    element.Open();
    for (const TSimLine& grill : line.Grills)
        WriteExtendedLine(out, grill, true, depth + 1);
    for (const TSimLine& side : line.Sides)
        WriteExtendedLine(out, side, false, depth + 1);
    element.Close();
}

}  // namespace

std::string BuildNewpos6Standard(const TSimOrder& order) {
    std::string out;
    TElementWriter root(out, "POSMessage");
    root.Open();
    // Amounts and other values are written as the description holds them, with no conversion to
    // minor units.
    TElementWriter(out, "Header")
        .Attribute("OrderState", order.State)
        .Attribute("TotalPrice", order.Total)
        .Attribute("OrderSeqNo", order.OrderNumber)
        .Attribute("OrderRecallTime", order.RecallTime)
        .Attribute("Workstation_Id", order.Register)
        .Attribute("PODType", order.PODType)
        .Attribute("MultiOrder", order.MultiOrder)
        .Empty();
    TElementWriter orderElement(out, "Order");
    orderElement.Attribute("OrderTotalTax", order.Tax).Open();
    for (const TSimLine& item : order.Items)
        WriteStandardItem(out, item);
    orderElement.Close();
    root.Close();
    return out;
}

std::string BuildNewpos6Extended(const TSimOrder& order) {
    std::string out;
    TElementWriter root(out, "POSMessage");
    root.Open();
    TElementWriter orderElement(out, "Order");
    // An explicit Status wins; otherwise it is mapped from State, e.g. State 3 gives 64.
    orderElement.Attribute("status", order.Status.value_or(ExtendedStatusOfState(order.State)))
        .Attribute("totalAmount", order.Total)
        .Attribute("totalTax", order.Tax)
        .Attribute("major", order.OrderNumber)
        .Attribute("minor", order.MultiOrder)
        .Attribute("OrderRecallTime", order.RecallTime)
        .Attribute("Workstation_Id", order.Register)
        .Attribute("PODType", order.PODType)
        .Open();
    for (const TSimLine& item : order.Items) {
        // Each Item wraps exactly one Product written at depth 0.
        TElementWriter itemElement(out, "Item");
        itemElement.Attribute("currentSelected", item.CurrentSelected)
            .Attribute("customizable", item.Customizable)
            .Open();
        WriteExtendedLine(out, item, false, 0);
        itemElement.Close();
    }
    for (const std::string& code : order.Choices)
        TElementWriter(out, "Choice").Attribute("code", code).Empty();
    // GrillInfo is left out when it has no codes, rather than written as an empty element.
    if (!order.GrillInfo.empty()) {
        TElementWriter grillInfo(out, "GrillInfo");
        grillInfo.Open();
        for (const std::string& code : order.GrillInfo)
            TElementWriter(out, "Component").Attribute("code", code).Empty();
        grillInfo.Close();
    }
    orderElement.Close();
    root.Close();
    return out;
}

// Maps states 1 to 9 and 21 to status values; any other state, e.g. 10, gives 0.
std::int32_t ExtendedStatusOfState(std::int32_t state) {
    switch (state) {
        case 1:
            return 1;
        case 2:
            return 2;
        case 3:
            return 64;
        case 4:
            return 16;
        case 5:
            return 128;
        case 6:
            return 1024;
        case 7:
            return 512;
        case 8:
            return 2048;
        case 9:
            return 4096;
        case 21:
            return 8192;
        default:
            return 0;
    }
}

// XOR of every byte, so the bytes' order does not matter and an empty payload gives 0.
std::uint8_t Newpos6Checksum(std::string_view payload) {
    std::uint8_t checksum = 0;
    for (const char c : payload)
        checksum ^= static_cast<std::uint8_t>(c);
    return checksum;
}

std::string FrameNewpos6(std::string_view payload, const TNewpos6FrameOptions& options) {
    // The signature is cut or blank-padded to exactly eight characters: "AB" becomes "AB" and six
    // blanks.
    std::string frame = options.Signature.substr(0, 8);
    frame.resize(8, ' ');
    frame += static_cast<char>(options.Version);
    const std::uint8_t checksum = Newpos6Checksum(payload);
    // A corrupted checksum is one more than the real one, in one byte, so 255 becomes 0.
    frame += static_cast<char>(options.CorruptChecksum ? checksum + 1 : checksum);
    // A given length text replaces the computed field as it stands, whatever its size.
    if (options.LengthText) {
        frame += *options.LengthText;
    } else {
        char length[16];
        // Eight uppercase hex digits, zero-padded: a 300-byte payload gives "0000012C", making an
        // 18-byte header before the payload.
        std::snprintf(length, sizeof length, "%08zX", payload.size());
        frame += length;
    }
    frame += payload;
    return frame;
}

std::vector<std::string> SplitAt(std::string_view bytes, const std::vector<std::size_t>& offsets) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Offsets not beyond the last cut, or at or past the end, are skipped: 10 bytes with offsets
    // {4, 2, 12} give pieces [0,4) and [4,10). At least one piece always results.
    for (const std::size_t offset : offsets) {
        if (offset <= start || offset >= bytes.size())
            continue;
        pieces.emplace_back(bytes.substr(start, offset - start));
        start = offset;
    }
    pieces.emplace_back(bytes.substr(start));
    return pieces;
}

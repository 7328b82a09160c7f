/*
 * Converts a simulated order into the GenericOrder XML message and converts decimal amount texts
 * into 32-bit minor units. BuildGenericMessage writes a Header with the order's totals, then an
 * Items element with one Item per line. Each item's sides nest in an inner Items element, and the
 * grills of an item or side follow as Modifier elements. Every amount passes through
 * MinorUnitsOfDecimalText and Checked, so an amount that is malformed or outside 32 bits throws
 * instead of being written.
 */
#include "generic_message.h"

#include <cctype>
#include <limits>
#include <stdexcept>

#include "sim_xml_writer.h"

namespace {

// More integer digits than this cannot give 32-bit minor units.
constexpr std::size_t MaxIntegerDigits = 10;

// Narrows a 64-bit result to 32 bits, throwing std::out_of_range instead of wrapping.
std::int32_t Checked(std::int64_t value) {
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        throw std::out_of_range("an amount does not fit 32 bits");
    return static_cast<std::int32_t>(value);
}

// An empty text counts as all digits, so "12." and ".5" pass this check.
bool IsDigits(std::string_view text) {
    for (const char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

std::int32_t LinePrice(const TSimLine& line) {
    // The line price is the unit price times the quantity, computed in 64 bits: "2.50" with Qty 3
    // gives 250 * 3 = 750.
    return Checked(std::int64_t{MinorUnitsOfDecimalText(line.Price)} * line.Qty);
}

TElementWriter& LineAttributes(TElementWriter& element, const TSimLine& line) {
    return element.Attribute("Code", line.Code)
        .Attribute("LongName", line.Name)
        .Attribute("ShortName", line.ShortName)
        .Attribute("Qty", line.Qty)
        .Attribute("QtyVoided", line.QtyVoided)
        .Attribute("Price", LinePrice(line));
}

void WriteModifiers(std::string& out, const TSimLine& line) {
    for (const TSimLine& grill : line.Grills) {
        TElementWriter modifier(out, "Modifier");
        LineAttributes(modifier, grill).Empty();
    }
}

void WriteItem(std::string& out, const TSimLine& item) {
    TElementWriter element(out, "Item");
    // Open leaves the Item unclosed, so its sides and modifiers nest inside it until Close.
    LineAttributes(element, item).Open();
    if (!item.Sides.empty()) {
        TElementWriter subItems(out, "Items");
        subItems.Open();
        for (const TSimLine& side : item.Sides) {
            TElementWriter subItem(out, "Item");
            LineAttributes(subItem, side).Open();
            WriteModifiers(out, side);
            subItem.Close();
        }
        subItems.Close();
    }
    // The item's own grills follow the block of its sides.
    WriteModifiers(out, item);
    element.Close();
}

}  // namespace

std::int32_t MinorUnitsOfDecimalText(std::string_view text) {
    const std::string original(text);
    // The sign is noted and then stripped, so that only digits and one point remain to check.
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+'))
        text.remove_prefix(1);
    const std::size_t point = text.find('.');
    const std::string_view integerPart = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    // At least one digit must stand on one side of the point, so "-" or "." alone is refused.
    if ((integerPart.empty() && fraction.empty()) || !IsDigits(integerPart) || !IsDigits(fraction))
        throw std::invalid_argument("\"" + original + "\" is no decimal amount");
    // Leading zeros do not count: "0000012.00" passes. Eleven significant digits are refused here,
    // before the loop could overflow 64 bits.
    const std::size_t firstNonZero = integerPart.find_first_not_of('0');
    if (firstNonZero != std::string_view::npos &&
        integerPart.size() - firstNonZero > MaxIntegerDigits)
        throw std::out_of_range("\"" + original + "\" does not fit 32 bits");

    std::int64_t minor = 0;
    for (const char c : integerPart)
        minor = minor * 10 + (c - '0');
    // Exactly two fraction digits are taken, padded with zeros: "12.5" gives 1250 and "12" gives
    // 1200.
    for (std::size_t i = 0; i < 2; ++i)
        minor = minor * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    // A third fraction digit of 5 or more rounds the magnitude up, so "1.005" gives 101 and
    // "-1.005" gives -101; any later digits are ignored.
    if (fraction.size() > 2 && fraction[2] >= '5')
        ++minor;
    // Ten significant digits pass the length check, yet "9999999999" would give 999999999900,
    // which Checked refuses.
    return Checked(negative ? -minor : minor);
}

std::string BuildGenericMessage(const TSimOrder& order) {
    // Both amounts are converted before any XML is written, so a bad total or tax throws first.
    const std::int32_t total = MinorUnitsOfDecimalText(order.Total);
    const std::int32_t tax = MinorUnitsOfDecimalText(order.Tax);
    std::string out;
    TElementWriter root(out, "GenericOrder");
    root.Open();
    TElementWriter(out, "Header")
        .Attribute("OrderState", order.State)
        .Attribute("Price", total)
        .Attribute("Tax", tax)
        .Attribute("PriceWithoutTax", Checked(std::int64_t{total} - tax))
        .Attribute("TotalDiscount", MinorUnitsOfDecimalText(order.Discount))
        .Attribute("ReceiptNumber", order.OrderNumber)
        .Attribute("WorkstationID", order.Register)
        .Attribute("OriginatorWorkstationID", order.Register)
        .Attribute("PODType", order.PODType)
        .Attribute("OrderIsRecalled", order.Recalled ? 1 : 0)
        .Empty();
    TElementWriter items(out, "Items");
    items.Open();
    for (const TSimLine& item : order.Items)
        WriteItem(out, item);
    items.Close();
    root.Close();
    return out;
}

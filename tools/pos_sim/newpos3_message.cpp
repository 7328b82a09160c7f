/*
 * Builds the NewPOS 3 XML order text by appending strings: a Header with event, number and date
 * (today's when the order has none), the Items written by the recursive AppendItem, then the Sale
 * totals. Amounts are parsed as doubles and rounded to minor units, and a text that does not parse
 * throws std::invalid_argument.
 */
#include "newpos3_message.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <stdexcept>
#include <string_view>

namespace {

// "2.45" as 245.
long long MinorUnits(const std::string& amount) {
    double value = 0.0;
    // The whole text must be consumed, so "2.45x" or "2.45 " is rejected.
    const auto [end, error] = std::from_chars(amount.data(), amount.data() + amount.size(), value);
    if (error != std::errc() || end != amount.data() + amount.size())
        throw std::invalid_argument("not an amount: \"" + amount + "\"");
    // llround rounds half away from zero, which absorbs binary error: 2.45 × 100 is not exactly
    // 245 as a double, yet the result is 245.
    return std::llround(value * 100.0);
}

std::string Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    // Eight digits, year then month then day, with no separators.
    std::strftime(text, sizeof text, "%Y%m%d", &local);
    return text;
}

void AppendElement(std::string& out, std::string_view name, std::string_view text) {
    out.append("<").append(name).append(">").append(text).append("</").append(name).append(">");
}

void AppendElement(std::string& out, std::string_view name, long long value) {
    AppendElement(out, name, std::to_string(value));
}

void AppendLine(std::string& out, std::string_view element, const TSimLine& line) {
    // The split uses the first "/": "A/B/C" gives DTName "A" and LongName "B/C"; without a slash,
    // substr(0, npos) gives the whole name.
    const std::size_t slash = line.Name.find('/');
    const std::string dtName = line.Name.substr(0, slash);
    // A name without "/" is all three names.
    const std::string longName =
        slash == std::string::npos ? line.Name : line.Name.substr(slash + 1);
    const long long unitPrice = MinorUnits(line.Price);
    out.append("<").append(element).append(">");
    AppendElement(out, "Plu", line.Code);
    AppendElement(out, "Qty", line.Qty);
    AppendElement(out, "PromoQty", line.QtyPromo);
    AppendElement(out, "DTName", dtName);
    AppendElement(out, "LongName", longName);
    AppendElement(out, "Desc", longName);
    AppendElement(out, "UnitPrice", unitPrice);
    // The unit price times the quantity: 245 with a quantity of 3 gives 735.
    AppendElement(out, "TotalPrice", unitPrice * line.Qty);
    out.append("</").append(element).append(">");
}

void AppendItem(std::string& out, const TSimLine& item) {
    AppendLine(out, "Item", item);
    for (const TSimLine& grill : item.Grills)
        AppendLine(
            out,
            "GRILL_" + (grill.GrillCode.empty() ? std::to_string(grill.Code) : grill.GrillCode),
            grill);
    // Sides recurse through AppendItem, so each side is written as another Item after its parent's
    // grills, followed by its own grills and sides.
    for (const TSimLine& side : item.Sides)
        AppendItem(out, side);
}

}  // namespace

std::string BuildNewpos3Message(const TSimOrder& order) {
    std::string out = R"(<?xml version="1.0" encoding="ISO-8859-1"?>)";
    out += "<Order><Header>";
    AppendElement(out, "Event", order.Event);
    AppendElement(out, "Number", order.OrderNumber);
    AppendElement(out, "Date", order.Date.empty() ? Today() : order.Date);
    out += "</Header><Items>";
    for (const TSimLine& item : order.Items)
        AppendItem(out, item);
    out += "</Items><Sale>";
    const long long total = MinorUnits(order.Total);
    const long long discount = MinorUnits(order.Discount);
    AppendElement(out, "SaleTotal", total);
    AppendElement(out, "TotalDiscounts", discount);
    AppendElement(out, "TotalTax", MinorUnits(order.Tax));
    // The amount due is the total less the discount: "10.00" and "1.50" give 1000 − 150 = 850.
    AppendElement(out, "TotalDue", total - discount);
    out += "</Sale></Order>";
    return out;
}

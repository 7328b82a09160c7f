/*
 * Turns a JSON order description into a TSimOrder: every key is optional and leaves its field's
 * default when absent, while amounts accept text or numbers. Lines nest, since each line's grills
 * and sides are read as lines of their own, typed "Grill" and "Component" unless they say
 * otherwise. LoadSimOrder adds the file name to any parse or format error.
 */
#include "sim_order.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// Text is kept exactly; a number is printed with two decimals, so 3.5 gives "3.50".
std::string AmountText(const json& value) {
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number()) {
        char text[64];
        std::snprintf(text, sizeof text, "%.2f", value.get<double>());
        return text;
    }
    throw std::invalid_argument("an amount must be a decimal text or a number");
}

// A key of the wrong JSON type makes get throw instead of being skipped.
template <typename T>
void Read(const json& object, const char* key, T& target) {
    if (const auto found = object.find(key); found != object.end())
        target = found->get<T>();
}

template <typename T>
void Read(const json& object, const char* key, std::optional<T>& target) {
    if (const auto found = object.find(key); found != object.end())
        target = found->get<T>();
}

void ReadAmount(const json& object, const char* key, std::string& target) {
    if (const auto found = object.find(key); found != object.end())
        target = AmountText(*found);
}

// Declared ahead because ReadLines and ParseLine call each other for nested lines.
TSimLine ParseLine(const json& object, const char* defaultType);

// A missing key leaves the list as it is; any other value than an array is rejected.
void ReadLines(const json& object, const char* key, const char* defaultType,
               std::vector<TSimLine>& lines) {
    const auto found = object.find(key);
    if (found == object.end())
        return;
    if (!found->is_array())
        throw std::invalid_argument(std::string("\"") + key + "\" must be a list");
    for (const json& line : *found)
        lines.push_back(ParseLine(line, defaultType));
}

// Lookup and grill codes default to the decimal code before their keys are read, so explicit keys
// win; code 42 without either key gives "42" for both.
TSimLine ParseLine(const json& object, const char* defaultType) {
    if (!object.is_object() || !object.contains("code"))
        throw std::invalid_argument("every line needs a \"code\"");
    TSimLine line;
    line.Type = defaultType;
    Read(object, "code", line.Code);
    line.LookupCode = std::to_string(line.Code);
    Read(object, "lookupCode", line.LookupCode);
    Read(object, "qty", line.Qty);
    Read(object, "qtyVoided", line.QtyVoided);
    Read(object, "qtyPromo", line.QtyPromo);
    ReadAmount(object, "price", line.Price);
    Read(object, "name", line.Name);
    Read(object, "shortName", line.ShortName);
    Read(object, "type", line.Type);
    Read(object, "level", line.Level);
    Read(object, "modifiedQty", line.ModifiedQty);
    Read(object, "modifier", line.Modifier);
    Read(object, "currentSelected", line.CurrentSelected);
    Read(object, "customizable", line.Customizable);
    ReadLines(object, "grills", "Grill", line.Grills);
    ReadLines(object, "sides", "Component", line.Sides);
    line.GrillCode = std::to_string(line.Code);
    Read(object, "grillCode", line.GrillCode);
    return line;
}

}  // namespace

TSimOrder ParseSimOrder(const json& description) {
    if (!description.is_object())
        throw std::invalid_argument("an order description is a JSON object");
    TSimOrder order;
    Read(description, "register", order.Register);
    Read(description, "pod", order.PODType);
    Read(description, "state", order.State);
    Read(description, "status", order.Status);
    Read(description, "orderNumber", order.OrderNumber);
    Read(description, "multiOrder", order.MultiOrder);
    Read(description, "recallTime", order.RecallTime);
    ReadAmount(description, "total", order.Total);
    ReadAmount(description, "tax", order.Tax);
    ReadAmount(description, "discount", order.Discount);
    Read(description, "recalled", order.Recalled);
    // Top-level items get an empty type unless a line names one.
    ReadLines(description, "items", "", order.Items);
    Read(description, "choices", order.Choices);
    Read(description, "grillInfo", order.GrillInfo);
    Read(description, "event", order.Event);
    Read(description, "date", order.Date);
    return order;
}

TSimOrder LoadSimOrder(const std::string& fileName) {
    std::ifstream file(fileName, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + fileName);
    try {
        return ParseSimOrder(json::parse(file));
    } catch (const std::exception& e) {
        // Wraps parse errors and type errors alike, with the file name in front.
        throw std::runtime_error(fileName + ": " + e.what());
    }
}

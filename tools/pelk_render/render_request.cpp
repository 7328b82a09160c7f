/*
 * Turns a JSON request into a TRenderRequest, checking it strictly. ReadObject walks an object's
 * members and hands each one to the reader registered under its key, failing on any key that has
 * no reader. Field makes such readers from a member pointer, Value converts and range-checks the
 * JSON value for the member's type, and EnumValue maps names to enumerators by table. Order lines
 * go through the same path with LineReaders. Both reader tables are built once, on first use, and
 * LoadRenderRequest adds file reading, JSON syntax errors and making Site absolute.
 */
#include "render_request.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cctype>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>

namespace {

using nlohmann::json;

// The message quotes the key and the offending JSON, as in "Qty": "two" is not of the expected
// type.
[[noreturn]] void WrongType(const json& value, std::string_view key) {
    throw std::invalid_argument("\"" + std::string(key) + "\": " + value.dump() +
                                " is not of the expected type");
}

// Integers must be whole numbers within the field's range; other values must have the field's
// JSON type.
template <typename T>
T Value(const json& value, std::string_view key) {
    // bool is kept out of the integer branch because a JSON true is no integer number and must go
    // through get<bool>.
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        if (!value.is_number_integer())
            WrongType(value, key);
        // An unsigned JSON number can only exceed the maximum, while a signed one is checked
        // against both bounds; for an int32_t field, 3000000000 and -3000000000 are both out of
        // range.
        if (value.is_number_unsigned()
                ? value.get<std::uint64_t>() >
                      static_cast<std::uint64_t>(std::numeric_limits<T>::max())
                : value.get<std::int64_t>() < std::numeric_limits<T>::min() ||
                      value.get<std::int64_t>() > std::numeric_limits<T>::max()) {
            throw std::invalid_argument("\"" + std::string(key) + "\": " + value.dump() +
                                        " is out of range");
        }
        return static_cast<T>(value.get<std::int64_t>());
    } else {
        // A type error from the JSON library is turned into invalid_argument naming the key.
        try {
            return value.get<T>();
        } catch (const json::exception&) {
            // WrongType never returns, so no value is needed after it.
            WrongType(value, key);
        }
    }
}

// Names are compared exactly with a linear search, case included: "plq_order" is an unknown name.
template <typename TEnum, std::size_t N>
TEnum EnumValue(const json& value, std::string_view key,
                const std::array<std::pair<std::string_view, TEnum>, N>& names) {
    const std::string name = Value<std::string>(value, key);
    for (const auto& [known, enumValue] : names) {
        if (name == known)
            return enumValue;
    }
    throw std::invalid_argument("\"" + std::string(key) + "\": unknown name \"" + name + "\"");
}

constexpr std::array<std::pair<std::string_view, TPELK_State>, 7> StateNames{{
    {"plq_Blackout", plq_Blackout},
    {"plq_SSV", plq_SSV},
    {"plq_CarDetected", plq_CarDetected},
    {"plq_Welcome", plq_Welcome},
    {"plq_Order", plq_Order},
    {"plq_EndScreen", plq_EndScreen},
    {"plq_Unknown", plq_Unknown},
}};

constexpr std::array<std::pair<std::string_view, TDriverType>, 5> DriverTypeNames{{
    {"dtNewpos3", dtNewpos3},
    {"dtMicros", dtMicros},
    {"dtNewpos6", dtNewpos6},
    {"dtGenericPOS", dtGenericPOS},
    {"dtCommunicator", dtCommunicator},
}};

// "hh:nn", from "00:00" to "23:59".
std::chrono::minutes TimeOfDay(const std::string& text) {
    // The cast to unsigned char keeps isdigit defined for bytes above 127.
    const auto digit = [&text](std::size_t index) {
        return std::isdigit(static_cast<unsigned char>(text[index])) != 0;
    };
    // Only two-digit fields pass: "9:30" and "09:30:00" are rejected, "24:00" fails the range
    // check, and "09:30" gives 570 minutes.
    if (text.size() == 5 && digit(0) && digit(1) && text[2] == ':' && digit(3) && digit(4)) {
        const int hours = (text[0] - '0') * 10 + (text[1] - '0');
        const int minutes = (text[3] - '0') * 10 + (text[4] - '0');
        if (hours < 24 && minutes < 60)
            return std::chrono::hours(hours) + std::chrono::minutes(minutes);
    }
    throw std::invalid_argument("\"Time\": \"" + text + "\" is no time of day hh:nn");
}

// Reads each member of the object through the reader of its key.
template <typename T>
using TReaders = std::map<std::string, std::function<void(T&, const json&)>, std::less<>>;

// Keys missing from the object leave the target's defaults; a key present without a reader ends
// the parse.
template <typename T>
void ReadObject(const json& object, std::string_view what, const TReaders<T>& readers, T& target) {
    if (!object.is_object())
        throw std::invalid_argument(std::string(what) + " is not a JSON object");
    for (const auto& [key, value] : object.items()) {
        const auto reader = readers.find(key);
        if (reader == readers.end())
            throw std::invalid_argument(std::string(what) + ": unknown key \"" + key + "\"");
        reader->second(target, value);
    }
}

template <typename T, typename TField>
std::pair<const std::string, std::function<void(T&, const json&)>> Field(std::string name,
                                                                         TField T::*field) {
    // The key is captured by value so that later errors still name it after the table is built.
    return {name, [name, field](T& target, const json& value) {
                target.*field = Value<TField>(value, name);
            }};
}

const TReaders<TPelkItem>& LineReaders() {
    // Built once on first call and shared by every later parse.
    static const TReaders<TPelkItem> readers = {
        Field("PELKID", &TPelkItem::PELKID),
        Field("Qty", &TPelkItem::Qty),
        Field("QtyVoided", &TPelkItem::QtyVoided),
        Field("PromoQty", &TPelkItem::PromoQty),
        Field("ArrangePosition", &TPelkItem::ArrangePosition),
        Field("Parent", &TPelkItem::Parent),
        Field("NameLong", &TPelkItem::NameLong),
        Field("NameDesc", &TPelkItem::NameDesc),
        Field("NameDT", &TPelkItem::NameDT),
        Field("Image", &TPelkItem::Image),
        Field("Family", &TPelkItem::Family),
        Field("PU", &TPelkItem::PU),
        Field("Price", &TPelkItem::Price),
        Field("Price_s", &TPelkItem::Price_s),
        Field("Visibility", &TPelkItem::Visibility),
        Field("is_grill", &TPelkItem::is_grill),
        Field("grill_level", &TPelkItem::grill_level),
        Field("is_sideitem", &TPelkItem::is_sideitem),
        Field("Modifier", &TPelkItem::Modifier),
        Field("Flags", &TPelkItem::Flags),
        Field("FamilyGroups", &TPelkItem::FamilyGroups),
    };
    return readers;
}

const TReaders<TRenderRequest>& RequestReaders() {
    static const TReaders<TRenderRequest> readers = {
        Field("Site", &TRenderRequest::Site),
        {"Time",
         [](TRenderRequest& request, const json& value) {
             // Time is stored only when the key is present; without it the optional stays empty
             // and the present time is used.
             request.Time = TimeOfDay(Value<std::string>(value, "Time"));
         }},
        {"State", [](TRenderRequest& request,
                     const json& value) { request.State = EnumValue(value, "State", StateNames); }},
        {"UseHighLights",
         [](TRenderRequest& request, const json& value) {
             request.UseHighLights = Value<bool>(value, "UseHighLights");
         }},
        {"itemshiddingpolicy",
         [](TRenderRequest& request, const json& value) {
             request.itemshiddingpolicy = Value<std::int32_t>(value, "itemshiddingpolicy");
         }},
        {"currentdrivertype",
         [](TRenderRequest& request, const json& value) {
             request.currentdrivertype = EnumValue(value, "currentdrivertype", DriverTypeNames);
         }},
        Field("total_doshow", &TRenderRequest::total_doshow),
        Field("OrderTotal_Initial", &TRenderRequest::OrderTotal_Initial),
        Field("OrderTotal_ToPay", &TRenderRequest::OrderTotal_ToPay),
        Field("OrderTotal_WithoutTax", &TRenderRequest::OrderTotal_WithoutTax),
        Field("OrderTotal_Tax", &TRenderRequest::OrderTotal_Tax),
        Field("OrderTotal_Discount", &TRenderRequest::OrderTotal_Discount),
        Field("OrderTotal_Calculated", &TRenderRequest::OrderTotal_Calculated),
        {"Order",
         [](TRenderRequest& request, const json& value) {
             // Each element must itself be an object, which ReadObject checks per line.
             if (!value.is_array())
                 throw std::invalid_argument("\"Order\" is not a JSON array");
             for (const json& line : value) {
                 const std::string what = "line " + std::to_string(request.Order.size() + 1);
                 // The line is appended first and filled in place; a failing line throws, which
                 // ends the whole parse.
                 ReadObject(line, what, LineReaders(), request.Order.emplace_back());
             }
         }},
        Field("InfoTag", &TRenderRequest::InfoTag),
    };
    return readers;
}

}  // namespace

TRenderRequest ParseRenderRequest(const json& json) {
    TRenderRequest request;
    ReadObject(json, "the request", RequestReaders(), request);
    return request;
}

TRenderRequest LoadRenderRequest(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    json parsed;
    try {
        // Syntax errors become invalid_argument prefixed with the file's path.
        parsed = json::parse(in);
    } catch (const json::exception& e) {
        throw std::invalid_argument(file.string() + ": " + e.what());
    }
    TRenderRequest request = ParseRenderRequest(parsed);
    // An empty Site stays empty so the caller can report that no site was given; a relative Site
    // is joined to the request file's folder, and an absolute one replaces it, as operator/ of
    // std::filesystem does.
    if (!request.Site.empty())
        request.Site = (std::filesystem::absolute(file).parent_path() / request.Site).string();
    return request;
}

/*
 * Turns values from the service's JSON answer into the text the page uses, and looks members up by
 * name. FindMember is the shared lookup for all three member functions. MemberText maps a missing
 * member to the empty text, while MemberArray and MemberObject throw std::runtime_error, so a
 * caller's catch treats an answer without the needed structure as an error. JsonText picks its
 * form from the value's type and sends floating-point numbers through FloatText.
 */
#include "json_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace {

// The member, or null when value is no object or lacks it.
const nlohmann::json* FindMember(const nlohmann::json& value, std::string_view name) {
    // Arrays and scalars have no members, so they give null here and callers need no type check of
    // their own.
    if (!value.is_object())
        return nullptr;
    const auto member = value.find(name);
    return member == value.end() ? nullptr : &*member;
}

// A number with no fractional part without ".0" (120.0 and 1e2 read "120" and "100"), others
// in their shortest form ("12.5").
std::string FloatText(double value) {
    // The largest finite double written in fixed notation has 309 digits, so 400 characters hold
    // any whole number that reaches this branch.
    std::array<char, 400> buffer;
    // The test trunc(value) == value holds only for whole numbers: 1e2 takes fixed notation and
    // reads "100", while 12.5 fails it and takes the shortest form that reads back to the same
    // double.
    const auto written = std::trunc(value) == value
                             ? std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                             std::chars_format::fixed)
                             : std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    // written.ptr marks the end of what to_chars wrote, so the text holds only those characters.
    return std::string(buffer.data(), written.ptr);
}

}  // namespace

std::string JsonText(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::string:
            // The stored string comes back without the quotes that dump would add.
            return value.get_ref<const std::string&>();
        case nlohmann::json::value_t::boolean:
            return value.get<bool>() ? "true" : "false";
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::discarded:
            return {};
        case nlohmann::json::value_t::number_float:
            return FloatText(value.get<double>());
        default:
            // What is left, integers, objects and arrays, goes through compact dump: 42 reads "42"
            // and [1,2] reads "[1,2]".
            return value.dump();
    }
}

std::string MemberText(const nlohmann::json& value, std::string_view name) {
    const nlohmann::json* member = FindMember(value, name);
    return member != nullptr ? JsonText(*member) : std::string();
}

const nlohmann::json& MemberArray(const nlohmann::json& value, std::string_view name) {
    const nlohmann::json* member = FindMember(value, name);
    if (member == nullptr || !member->is_array())
        throw std::runtime_error("the answer has no array " + std::string(name));
    return *member;
}

const nlohmann::json& MemberObject(const nlohmann::json& value, std::string_view name) {
    const nlohmann::json* member = FindMember(value, name);
    if (member == nullptr || !member->is_object())
        throw std::runtime_error("the answer has no object " + std::string(name));
    return *member;
}

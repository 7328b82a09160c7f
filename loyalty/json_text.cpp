#include "json_text.h"

#include <stdexcept>

namespace {

// The member, or null when value is no object or lacks it.
const nlohmann::json* FindMember(const nlohmann::json& value, std::string_view name) {
    if (!value.is_object())
        return nullptr;
    const auto member = value.find(name);
    return member == value.end() ? nullptr : &*member;
}

}  // namespace

std::string JsonText(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::string:
            return value.get_ref<const std::string&>();
        case nlohmann::json::value_t::boolean:
            return value.get<bool>() ? "true" : "false";
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::discarded:
            return {};
        default:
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

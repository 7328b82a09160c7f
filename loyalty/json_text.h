#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

// Members of the loyalty service's answer, read the way the page uses them.

// Any JSON value as text: a string as it is, a number in decimal (one with no fractional part
// without ".0", others in their shortest form), a boolean as "true" or
// "false", null as the empty text, an object or array as its JSON text.
std::string JsonText(const nlohmann::json& value);

// The member as text (JsonText); the empty text when value is no object or has no such member.
std::string MemberText(const nlohmann::json& value, std::string_view name);

// The member that must be an array; throws std::runtime_error naming it when value is no
// object, or the member is missing or no array.
const nlohmann::json& MemberArray(const nlohmann::json& value, std::string_view name);

// The member that must be an object; throws std::runtime_error naming it otherwise.
const nlohmann::json& MemberObject(const nlohmann::json& value, std::string_view name);

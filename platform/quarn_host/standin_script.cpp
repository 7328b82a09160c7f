/*
 * Builds a TStandInScript from a JSON object. FromJson starts from the defaults that the struct
 * declares, runs the setter of each member present and throws on any name it does not know, so a
 * member left out keeps its default. AnswersFromJson lets several members take either one answer
 * or a list handed out in turn. EntityFromJson and EntityToJson map the same three keys in each
 * direction.
 */
#include "standin_script.h"

#include <functional>
#include <map>
#include <stdexcept>

using nlohmann::json;

namespace {

// One answer, or a list of answers given in turn.
template <class T>
TAnswers<T> AnswersFromJson(const json& value, const std::function<T(const json&)>& convert) {
    // A lone value becomes a single answer that repeats on every call; for example
    // "RequestVisibility": [true, false] answers true, then false on every later call.
    if (!value.is_array())
        return TAnswers<T>(convert(value));
    // TAnswers relies on holding at least one answer, so an empty list is rejected here rather
    // than accepted.
    if (value.empty())
        throw std::invalid_argument("an answer list is empty");
    std::vector<T> answers;
    for (const json& answer : value)
        answers.push_back(convert(answer));
    return TAnswers<T>(std::move(answers));
}

std::string SettingsText(const json& value) {
    // A string is kept verbatim; any other JSON, such as {"a":1}, is stored as its compact dump,
    // the text {"a":1}.
    return value.is_string() ? value.get<std::string>() : value.dump();
}

TStandInScan ScanFromJson(const json& scan) {
    // ScanSuccedeed must be present and boolean or at/get throws; a missing ScanedContent gives an
    // empty string.
    return {scan.at("ScanSuccedeed").get<bool>(), scan.value("ScanedContent", std::string())};
}

std::optional<std::string> TweetAnswerFromJson(const json& answer) {
    // A JSON null is the empty optional, so one answer list may mix texts and nulls.
    if (answer.is_null())
        return std::nullopt;
    return answer.get<std::string>();
}

}  // namespace

TStandInEntity EntityFromJson(const json& entity) {
    // Each missing key gives an empty string; a key present with another type makes value throw.
    return {entity.value("EntityIp", std::string()), entity.value("AppIdentifier", std::string()),
            entity.value("Context", std::string())};
}

json EntityToJson(const TStandInEntity& entity) {
    return {{"EntityIp", entity.EntityIp},
            {"AppIdentifier", entity.AppIdentifier},
            {"Context", entity.Context}};
}

TStandInScript TStandInScript::FromJson(const json& script) {
    if (!script.is_object())
        throw std::invalid_argument("the script is not a JSON object");
    TStandInScript result;
    // The setters capture result by reference and each writes only its own fields, so the order in
    // which the object's members are visited does not change the outcome.
    const std::map<std::string, std::function<void(const json&)>> members = {
        {"InitializeApp", [&](const json& v) { result.InitializeApp = v.get<bool>(); }},
        {"RequestVisibility",
         [&](const json& v) {
             result.RequestVisibility =
                 AnswersFromJson<bool>(v, [](const json& a) { return a.get<bool>(); });
         }},
        {"VisibilityReportDelayMs",
         [&](const json& v) { result.VisibilityReportDelayMs = v.get<int>(); }},
        {"StoreSettings", [&](const json& v) { result.StoreSettings.Text = SettingsText(v); }},
        {"KioskSettings", [&](const json& v) { result.KioskSettings.Text = SettingsText(v); }},
        {"BundleSettings", [&](const json& v) { result.BundleSettings.Text = SettingsText(v); }},
        {"StoreSettingsError",
         [&](const json& v) { result.StoreSettings.Error = v.get<std::string>(); }},
        {"KioskSettingsError",
         [&](const json& v) { result.KioskSettings.Error = v.get<std::string>(); }},
        {"BundleSettingsError",
         [&](const json& v) { result.BundleSettings.Error = v.get<std::string>(); }},
        {"LookupFriendApps",
         [&](const json& v) {
             // Set even for null, so an explicit null (no lookup answer) is told apart from the
             // default empty list.
             result.LookupFriendAppsScripted = true;
             if (v.is_null()) {
                 result.LookupFriendApps = std::nullopt;
                 return;
             }
             std::vector<TStandInEntity> entities;
             for (const json& entity : v.get<json::array_t>()) {
                 entities.push_back(EntityFromJson(entity));
             }
             result.LookupFriendApps = std::move(entities);
         }},
        {"SendTweet",
         [&](const json& v) {
             result.SendTweet = AnswersFromJson<std::optional<std::string>>(v, TweetAnswerFromJson);
             result.SendTweetScripted = true;
         }},
        {"EntityIp", [&](const json& v) { result.EntityIp = v.get<std::string>(); }},
        {"RequestScan",
         [&](const json& v) {
             result.RequestScan = AnswersFromJson<TStandInScan>(v, ScanFromJson);
         }},
    };
    for (const auto& [name, value] : script.items()) {
        const auto member = members.find(name);
        if (member == members.end())
            throw std::invalid_argument("unknown script member " + name);
        member->second(value);
    }
    return result;
}

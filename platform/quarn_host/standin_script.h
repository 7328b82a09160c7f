#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Answers given in turn; the last one repeats.
template <class T>
class TAnswers {
  public:
    explicit TAnswers(T answer) : FAnswers{std::move(answer)} {}
    explicit TAnswers(std::vector<T> answers) : FAnswers(std::move(answers)) {}

    // By value: std::vector<bool> hands out proxies, not references.
    T Next() {
        T answer = FAnswers[FNext];
        if (FNext + 1 < FAnswers.size())
            ++FNext;
        return answer;
    }

  private:
    std::vector<T> FAnswers;  // never empty
    std::size_t FNext = 0;
};

struct TStandInEntity {
    std::string EntityIp;
    std::string AppIdentifier;
    std::string Context;
};

struct TStandInScan {
    bool ScanSuccedeed = false;
    std::string ScanedContent;
};

struct TStandInSettings {
    std::string Text = "{}";
    std::optional<std::string> Error;
};

// What the stand-in host answers; see quarn_standin.h for the script's members.
struct TStandInScript {
    bool InitializeApp = true;
    TAnswers<bool> RequestVisibility{true};
    std::optional<int> VisibilityReportDelayMs;
    TStandInSettings StoreSettings;
    TStandInSettings KioskSettings;
    TStandInSettings BundleSettings;
    std::optional<std::vector<TStandInEntity>> LookupFriendApps{std::vector<TStandInEntity>()};
    TAnswers<std::optional<std::string>> SendTweet{std::nullopt};
    // Named answers win over the sharing bus.
    bool LookupFriendAppsScripted = false;
    bool SendTweetScripted = false;
    // This host's address on the sharing bus.
    std::string EntityIp;
    TAnswers<TStandInScan> RequestScan{TStandInScan()};

    // Throws nlohmann::json::exception or std::invalid_argument for a script that is not
    // valid, unknown members included, so that a misspelt member does not pass unnoticed.
    static TStandInScript FromJson(const nlohmann::json& script);
};

TStandInEntity EntityFromJson(const nlohmann::json& entity);
nlohmann::json EntityToJson(const TStandInEntity& entity);

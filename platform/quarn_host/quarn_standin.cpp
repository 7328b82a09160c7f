// The stand-in for the kiosk host's SDK library: answers from a script, records every call and
// calls the app back from a thread of its own (see quarn_standin.h).
#include "quarn_standin.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "delivery_thread.h"
#include "standin_bus.h"
#include "standin_script.h"

using nlohmann::json;

namespace {

// Each call name keeps at most this many argument records, while its Count still counts every
// call.
constexpr std::size_t RecordedCallsKept = 100;
// How long Reset waits for a delivery that is already running before it clears the state anyway.
constexpr std::chrono::seconds ResetWaitLimit{10};

// The strdup copy is owned by the caller, who gives it back through the table's text-freeing
// function or QuarnStandInFreeText.
char* CopyText(const std::string& text) {
    return strdup(text.c_str());
}

std::string TextOf(const char* text) {
    return text == nullptr ? std::string() : text;
}

// The capabilities record that WillAppear hands over, with the texts it points to.
class TCapabilities {
  public:
    explicit TCapabilities(const json& source) {
        // A missing section or field takes its default, so an empty object gives an all-zero
        // record. A field of the wrong type throws a json exception, which Fire relies on to
        // reject bad arguments before posting.
        const json display = source.value("Display", json::object());
        FRecord.Display = {display.value("Height", 0),      display.value("Width", 0),
                           display.value("Top", 0),         display.value("Left", 0),
                           display.value("Orientation", 0), display.value("Touch", false),
                           display.value("Ratio", 0.0)};
        const json printer = source.value("Printer", json::object());
        FRecord.Printer = {printer.value("PaperWidth", 0), printer.value("PageWidth", 0),
                           printer.value("PageHeight", 0), printer.value("LabelSupport", false)};
        const json payment = source.value("Payment", json::object());
        FRecord.Payment = {
            payment.value("Cash", false),          payment.value("Refund", false),
            payment.value("ProgressCalls", false), payment.value("MarginCalls", false),
            payment.value("Electronic", false),    payment.value("PaymentApplications", false)};
        // Names and kinds are kept apart so that Record can build payment entries pointing at
        // names owned by this object.
        for (const json& method : source.value("Payments", json::array())) {
            FPaymentNames.push_back(method.value("Name", std::string()));
            FPaymentKinds.push_back(method.value("Kind", 0));
        }
        const json ioBoard = source.value("IOBoard", json::array());
        // Flags beyond QUARN_IOBOARD_FLAG_COUNT are ignored, and a shorter array leaves the
        // remaining flags false.
        for (std::size_t i = 0; i < QUARN_IOBOARD_FLAG_COUNT && i < ioBoard.size(); ++i) {
            FRecord.IOBoard[i] = ioBoard[i].get<bool>();
        }
        FLanguage = source.value("CustomerLanguage", std::string());
        FRecord.CustomerDisabilityOn = source.value("CustomerDisabilityOn", false);
        FRecord.SingleAppMode = source.value("SingleAppMode", false);
    }

    // Valid while this object is neither changed nor moved.
    const QuarnEnvironmentCapabilities& Record() {
        // Rebuilt on every call because the entries point at FPaymentNames' buffers, which a move
        // or change of this object may relocate.
        FPayments.clear();
        for (std::size_t i = 0; i < FPaymentNames.size(); ++i) {
            FPayments.push_back({FPaymentNames[i].c_str(), FPaymentKinds[i]});
        }
        // With no payments the count is 0 and the pointer is whatever an empty vector's data()
        // gives.
        FRecord.Payments = FPayments.data();
        FRecord.PaymentCount = FPayments.size();
        FRecord.CustomerLanguage = FLanguage.c_str();
        return FRecord;
    }

  private:
    QuarnEnvironmentCapabilities FRecord{};
    std::vector<std::string> FPaymentNames;
    std::vector<std::int32_t> FPaymentKinds;
    std::vector<QuarnPaymentMethod> FPayments;
    std::string FLanguage;
};

struct TRegistrations {
    std::optional<IQuarnCallbacks> Callbacks;
    std::optional<IQuarnChannelCallbacks> Channel;
    std::optional<IQuarnSharingCallbacks> Sharing;
    std::optional<IQuarnBundleSettingsCallbacks> BundleSettings;

    // Maps each callback name to the interface that carries it; an unknown name counts as
    // unregistered, so Fire rejects it.
    bool Has(const std::string& callback) const {
        if (callback == "WillAppear" || callback == "DidAppear" || callback == "WillTerminate" ||
            callback == "DidDisappear") {
            return Callbacks.has_value();
        }
        if (callback == "CanReceiveChannelContent" || callback == "ChannelContentReceived") {
            return Channel.has_value();
        }
        if (callback == "NewMessage")
            return Sharing.has_value();
        if (callback == "BundlesettingsChanged")
            return BundleSettings.has_value();
        return false;
    }
};

template <class TInterface>
void StoreRegistration(std::optional<TInterface>& slot, const TInterface* callbacks) {
    if (callbacks == nullptr) {
        slot.reset();
    } else {
        slot = *callbacks;
    }
}

class TStandIn {
  public:
    // When the environment variable names a file, its script is loaded at construction; otherwise
    // the default script applies.
    TStandIn() {
        if (const char* path = std::getenv(QUARN_STANDIN_SCRIPT_VARIABLE))
            LoadScriptFile(path);
    }

    bool SetScript(const std::string& text) {
        try {
            // Parsed before taking the lock; on any exception the current script stays in force.
            TStandInScript script = TStandInScript::FromJson(json::parse(text));
            std::lock_guard lock(FLock);
            FScript = std::move(script);
            return true;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "quarn stand-in: bad script: %s\n", e.what());
            return false;
        }
    }

    void Reset() {
        // The order matters. Leaving the bus first stops new messages, queued deliveries are then
        // dropped, and a running one gets up to ResetWaitLimit to finish before the registrations
        // it uses are cleared. The state is cleared even if that wait times out.
        LeaveBus();
        FDelivery.CancelPending();
        FDelivery.WaitIdle(ResetWaitLimit);
        std::lock_guard lock(FLock);
        FScript = TStandInScript();
        FCalls = json::object();
        FRegistrations = TRegistrations();
    }

    std::string Calls() {
        std::lock_guard lock(FLock);
        return FCalls.dump();
    }

    // False for an unregistered callback, for arguments that would fail at delivery, or when the
    // delivery queue is full.
    bool Fire(const std::string& callback, const json& arguments, std::int32_t delayMs) {
        {
            std::lock_guard lock(FLock);
            // The registration can change before the task runs, so Deliver checks it again.
            if (!FRegistrations.Has(callback))
                return false;
        }
        try {
            // The arguments are converted once now, so that a malformed one is rejected here
            // rather than throwing on the delivery thread.
            if (callback == "WillAppear")
                static_cast<void>(TCapabilities(arguments));
            if (callback == "NewMessage")
                EntityFromJson(arguments.at("Source"));
        } catch (const json::exception& e) {
            std::fprintf(stderr, "quarn stand-in: bad arguments for %s: %s\n", callback.c_str(),
                         e.what());
            return false;
        }
        // A negative delay is treated as zero; the callback name and arguments are captured by
        // copy for the delivery thread.
        return FDelivery.Post(std::chrono::milliseconds(std::max(delayMs, 0)),
                              [this, callback, arguments] { Deliver(callback, arguments); });
    }

    bool WaitIdle(std::chrono::milliseconds limit) { return FDelivery.WaitIdle(limit); }

    // The host's functions.

    void Record(const std::string& name, json arguments) {
        std::lock_guard lock(FLock);
        RecordLocked(name, std::move(arguments));
    }

    bool InitializeApp(const char* appIdentifier, const char* appKey, std::int32_t screen,
                       std::int32_t flags) {
        std::lock_guard lock(FLock);
        RecordLocked("InitializeApp", {{"AppIdentifier", TextOf(appIdentifier)},
                                       {"AppKey", TextOf(appKey)},
                                       {"Screen", screen},
                                       {"Flags", flags}});
        // Kept as this host's app identity for the sharing bus.
        FAppIdentifier = TextOf(appIdentifier);
        return FScript.InitializeApp;
    }

    bool RequestVisibility(bool visible) {
        std::lock_guard lock(FLock);
        RecordLocked("RequestVisibility", {{"Visible", visible}});
        const bool accepted = FScript.RequestVisibility.Next();
        // DidAppear or DidDisappear is posted only when the request is accepted and the script
        // gives a report delay.
        if (accepted && FScript.VisibilityReportDelayMs) {
            FDelivery.Post(std::chrono::milliseconds(*FScript.VisibilityReportDelayMs),
                           [this, visible] {
                               Deliver(visible ? "DidAppear" : "DidDisappear", json::object());
                           });
        }
        return accepted;
    }

    bool LookupFriendApps(const QuarnLookupFriendApp* apps, std::size_t appCount,
                          QuarnTweetEntity** entities, std::size_t* count) {
        std::lock_guard lock(FLock);
        json asked = json::array();
        for (std::size_t i = 0; i < appCount; ++i) {
            asked.push_back({{"AppIdentifier", TextOf(apps[i].AppIdentifier)},
                             {"Context", TextOf(apps[i].Context)}});
        }
        // The output list and count are cleared right after this, so every false return leaves
        // them null and zero.
        RecordLocked("LookupFriendApps", {{"Apps", asked}});
        *entities = nullptr;
        *count = 0;
        // The bus is asked only when the script does not script LookupFriendApps and this host has
        // joined; otherwise the script's list answers, or false when it has none.
        if (!FScript.LookupFriendAppsScripted && FBusMember) {
            std::vector<TStandInEntity> wanted;
            for (const json& app : asked)
                wanted.push_back(EntityFromJson(app));
            return ListEntities(SharingBus().Lookup(wanted), entities, count);
        }
        if (!FScript.LookupFriendApps)
            return false;
        return ListEntities(*FScript.LookupFriendApps, entities, count);
    }

    static bool ListEntities(const std::vector<TStandInEntity>& found, QuarnTweetEntity** entities,
                             std::size_t* count) {
        // An empty result succeeds with a null list and a zero count, which the table's
        // list-freeing function accepts.
        if (found.empty())
            return true;
        // Allocated with calloc so that the table's list-freeing function can free each text and
        // then the array with free.
        auto* list =
            static_cast<QuarnTweetEntity*>(std::calloc(found.size(), sizeof(QuarnTweetEntity)));
        // On allocation failure the outputs stay null and zero.
        if (list == nullptr)
            return false;
        for (std::size_t i = 0; i < found.size(); ++i) {
            list[i] = {CopyText(found[i].EntityIp), CopyText(found[i].AppIdentifier),
                       CopyText(found[i].Context)};
        }
        *entities = list;
        *count = found.size();
        return true;
    }

    char* SendTweet(const char* entityIp, const char* appIdentifier, const char* context,
                    const char* message, bool waitForAnswer) {
        std::optional<std::string> answer;
        TStandInEntity source;
        {
            std::lock_guard lock(FLock);
            RecordLocked("SendTweet", {{"EntityIp", TextOf(entityIp)},
                                       {"AppIdentifier", TextOf(appIdentifier)},
                                       {"Context", TextOf(context)},
                                       {"Message", TextOf(message)},
                                       {"WaitForAnswer", waitForAnswer}});
            // The script answers when SendTweet is scripted or this host is not on the bus, and it
            // does so while the lock is held.
            if (FScript.SendTweetScripted || !FBusMember) {
                answer = FScript.SendTweet.Next();
                return answer ? CopyText(*answer) : nullptr;
            }
            // The source identity is captured under the lock so that Send sees one consistent
            // view.
            source = {FScript.EntityIp, FAppIdentifier, FSharingContext};
        }
        // Not under the lock: the target may be an app of this same host.
        answer = SharingBus().Send(
            source, {TextOf(entityIp), TextOf(appIdentifier), TextOf(context)}, TextOf(message));
        return answer ? CopyText(*answer) : nullptr;
    }

    bool StartSharing(const char* context) {
        std::lock_guard lock(FLock);
        RecordLocked("StartSharing", {{"Context", TextOf(context)}});
        // A host without an address plays the single host of the older scripts.
        if (FBusMember || FScript.EntityIp.empty())
            return true;
        // The context is stored only on joining; a second StartSharing while already a member
        // returns true without rejoining or changing it.
        FSharingContext = TextOf(context);
        // The bus hands other members' messages to DeliverMessage, which takes FLock itself
        // through Registrations and Record.
        FBusMember =
            SharingBus().Join({FScript.EntityIp, FAppIdentifier, FSharingContext},
                              [this](const TStandInEntity& source, const std::string& message) {
                                  return DeliverMessage(source, message);
                              });
        return true;
    }

    bool GetSettings(const char* name, TStandInSettings TStandInScript::*settings, char** text,
                     char** errorMessage) {
        std::lock_guard lock(FLock);
        RecordLocked(name, json::object());
        // The pointer to member selects which of the script's three settings answers this call.
        const TStandInSettings& answer = FScript.*settings;
        *text = nullptr;
        *errorMessage = nullptr;
        // An error gives false, a null text and a copied error message; otherwise the result is
        // true, a copied text and a null message, and the caller frees either one.
        if (answer.Error) {
            *errorMessage = CopyText(*answer.Error);
            return false;
        }
        *text = CopyText(answer.Text);
        return true;
    }

    QuarnScanResult RequestScan(std::int32_t source) {
        std::lock_guard lock(FLock);
        RecordLocked("RequestScan", {{"Source", source}});
        const TStandInScan scan = FScript.RequestScan.Next();
        // The scanned content is copied, so the caller owns and frees it.
        return {scan.ScanSuccedeed, CopyText(scan.ScanedContent)};
    }

    template <class TInterface>
    bool Register(const char* name, std::optional<TInterface> TRegistrations::*slot,
                  const TInterface* callbacks) {
        std::lock_guard lock(FLock);
        RecordLocked(name, json::object());
        // Records the call, then replaces or clears exactly one slot; the result is always true.
        StoreRegistration(FRegistrations.*slot, callbacks);
        return true;
    }

    // On a thread of the bus: the app's answer to a message from another member.
    std::optional<std::string> DeliverMessage(const TStandInEntity& source,
                                              const std::string& message) {
        // A copy of the registrations is taken under the lock, and the app is called without FLock
        // held, so it may call host functions from its handler.
        const TRegistrations target = Registrations();
        if (!target.Sharing)
            return std::nullopt;
        const json arguments = {
            {"Source", EntityToJson(source)}, {"Message", message}, {"WaitForAnswer", true}};
        json record = arguments;
        // The answer is null when the app gave none; the message is recorded as NewMessage, like
        // one delivered through Fire.
        record["Answer"] = NewMessage(*target.Sharing, arguments);
        Record("NewMessage", record);
        if (record["Answer"].is_null())
            return std::nullopt;
        return record["Answer"].get<std::string>();
    }

    void LeaveBus() {
        std::optional<TSharingBus::TMemberId> member;
        {
            std::lock_guard lock(FLock);
            // The swap clears FBusMember under the lock, so only the caller that took the id calls
            // Leave and two calls never leave twice; Leave itself runs without FLock held.
            member.swap(FBusMember);
        }
        if (member)
            SharingBus().Leave(*member);
    }

    void Destroy() {
        // Unlike Reset, it neither waits for a running task nor clears the script, calls or
        // registrations.
        Record("QuarnSDKDestroy", json::object());
        FDelivery.CancelPending();
    }

  private:
    void LoadScriptFile(const char* path) {
        std::ifstream file(path, std::ios::binary);
        // Reads the whole file as it stands.
        const std::string text((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
        // Catches a file that could not be opened, in which case the current script is kept.
        if (!file) {
            std::fprintf(stderr, "quarn stand-in: cannot read the script %s\n", path);
            return;
        }
        SetScript(text);
    }

    void RecordLocked(const std::string& name, json arguments) {
        // The first call of a name creates its entry with a zero count and an empty list.
        json& entry = FCalls[name];
        if (entry.is_null())
            entry = {{"Count", 0}, {"Calls", json::array()}};
        entry["Count"] = entry["Count"].get<int>() + 1;
        json& calls = entry["Calls"];
        calls.push_back(std::move(arguments));
        // The oldest record is dropped once there are more than RecordedCallsKept; after 101 calls
        // the list holds calls 2 to 101 and Count is 101.
        if (calls.size() > RecordedCallsKept)
            calls.erase(calls.begin());
    }

    TRegistrations Registrations() {
        std::lock_guard lock(FLock);
        return FRegistrations;
    }

    // Runs on the delivery thread; a callback no longer registered is skipped.
    void Deliver(const std::string& callback, const json& arguments) {
        // As in DeliverMessage, the registrations are copied under the lock and the callbacks run
        // without it.
        const TRegistrations target = Registrations();
        if (!target.Has(callback))
            return;
        // Non-object arguments are recorded as an empty object, to which Result or Answer is
        // added.
        json record = arguments.is_object() ? arguments : json::object();
        if (callback == "WillAppear") {
            // The capabilities object lives until WillAppear returns, so the record's pointers are
            // valid only during the callback.
            TCapabilities capabilities(arguments);
            target.Callbacks->WillAppear(target.Callbacks->Context, &capabilities.Record());
        } else if (callback == "DidAppear") {
            target.Callbacks->DidAppear(target.Callbacks->Context);
        } else if (callback == "WillTerminate") {
            target.Callbacks->WillTerminate(target.Callbacks->Context);
        } else if (callback == "DidDisappear") {
            target.Callbacks->DidDisappear(target.Callbacks->Context);
        } else if (callback == "CanReceiveChannelContent") {
            // The app's return value is recorded under Result.
            record["Result"] = target.Channel->CanReceiveChannelContent(target.Channel->Context);
        } else if (callback == "ChannelContentReceived") {
            target.Channel->ChannelContentReceived(target.Channel->Context);
        } else if (callback == "BundlesettingsChanged") {
            target.BundleSettings->BundlesettingsChanged(target.BundleSettings->Context);
        } else if (callback == "NewMessage") {
            record["Answer"] = NewMessage(*target.Sharing, arguments);
        }
        // Recorded only after the callback returns, so Calls shows each delivery once it has
        // finished.
        Record(callback, std::move(record));
    }

    // The app's answer, or null when it gave none.
    static json NewMessage(const IQuarnSharingCallbacks& sharing, const json& arguments) {
        // Throws when Source is missing; for fired messages Fire has already checked that it
        // converts.
        const TStandInEntity source = EntityFromJson(arguments.at("Source"));
        const QuarnTweetEntity record = {source.EntityIp.c_str(), source.AppIdentifier.c_str(),
                                         source.Context.c_str()};
        const std::string message = arguments.value("Message", std::string());
        // The answer is copied into the json before it goes back to the app's FreeAnswer, which
        // owns its release.
        char* answer = sharing.NewMessage(sharing.Context, &record, message.c_str(),
                                          arguments.value("WaitForAnswer", false));
        if (answer == nullptr)
            return nullptr;
        json result = std::string(answer);
        sharing.FreeAnswer(sharing.Context, answer);
        return result;
    }

    std::mutex FLock;
    TStandInScript FScript;
    json FCalls = json::object();
    TRegistrations FRegistrations;
    std::string FAppIdentifier;
    std::string FSharingContext;
    std::optional<TSharingBus::TMemberId> FBusMember;
    TDeliveryThread FDelivery;
};

// Set when the stand-in's state has been destroyed at process exit: the app's program-wide
// binding may still call QuarnSDKDestroy after that. Trivially destructible, so it outlives
// the state.
std::atomic<bool> StandInGone{false};

// The destructor body sets the flag before the StandIn member is destroyed, so QuarnSDKDestroy
// never reaches a destroyed object.
struct TStandInHolder {
    TStandIn StandIn;
    ~TStandInHolder() { StandInGone = true; }
} Holder;

// Every entry point reaches the single program-wide object through this function.
TStandIn& StandIn() {
    return Holder.StandIn;
}

// The initialiser's order must follow IQuarnSDK's fields: the ABI version, the two functions that
// free texts and entity lists, then the host functions in turn.
const IQuarnSDK Table = {
    QUARN_SDK_ABI_VERSION,
    [](char* text) { std::free(text); },
    [](QuarnTweetEntity* entities, std::size_t count) {
        // A null list frees nothing but the null pointer, whatever the count.
        for (std::size_t i = 0; entities != nullptr && i < count; ++i) {
            std::free(const_cast<char*>(entities[i].EntityIp));
            std::free(const_cast<char*>(entities[i].AppIdentifier));
            std::free(const_cast<char*>(entities[i].Context));
        }
        std::free(entities);
    },
    [](const char* appIdentifier, const char* appKey, std::int32_t screen, std::int32_t flags) {
        return StandIn().InitializeApp(appIdentifier, appKey, screen, flags);
    },
    [](std::uint64_t window, std::int32_t flags) {
        // AttachWindow and ReportHang only record their call.
        StandIn().Record("AttachWindow", {{"Window", window}, {"Flags", flags}});
    },
    [] { StandIn().Record("ReportHang", json::object()); },
    [](bool visible) { return StandIn().RequestVisibility(visible); },
    [](const QuarnLookupFriendApp* apps, std::size_t appCount, QuarnTweetEntity** entities,
       std::size_t* count) { return StandIn().LookupFriendApps(apps, appCount, entities, count); },
    [](const char* entityIp, const char* appIdentifier, const char* context, const char* message,
       bool waitForAnswer) {
        return StandIn().SendTweet(entityIp, appIdentifier, context, message, waitForAnswer);
    },
    [](const char* context) { return StandIn().StartSharing(context); },
    [](char** text, char** errorMessage) {
        return StandIn().GetSettings("GetBundleSettings", &TStandInScript::BundleSettings, text,
                                     errorMessage);
    },
    [](char** text, char** errorMessage) {
        return StandIn().GetSettings("GetStoreSettings", &TStandInScript::StoreSettings, text,
                                     errorMessage);
    },
    [](char** text, char** errorMessage) {
        return StandIn().GetSettings("GetKioskSettings", &TStandInScript::KioskSettings, text,
                                     errorMessage);
    },
    [](std::int32_t source) { return StandIn().RequestScan(source); },
    [](const IQuarnCallbacks* callbacks) {
        return StandIn().Register("RegisterCallbacks", &TRegistrations::Callbacks, callbacks);
    },
    [](const IQuarnChannelCallbacks* callbacks) {
        return StandIn().Register("RegisterChannelCallbacks", &TRegistrations::Channel, callbacks);
    },
    [](const IQuarnSharingCallbacks* callbacks) {
        return StandIn().Register("RegisterSharingCallbacks", &TRegistrations::Sharing, callbacks);
    },
    [](const IQuarnBundleSettingsCallbacks* callbacks) {
        return StandIn().Register("RegisterBundleSettingsCallbacks",
                                  &TRegistrations::BundleSettings, callbacks);
    },
};

}  // namespace

extern "C" {

// Each request for the table is recorded, so tests can count them.
QUARN_SDK_API const IQuarnSDK* QuarnSDKInterface(void) {
    StandIn().Record("QuarnSDKInterface", json::object());
    return &Table;
}

QUARN_SDK_API void QuarnSDKDestroy(void) {
    // After the holder's destruction at process exit the call does nothing.
    if (!StandInGone)
        StandIn().Destroy();
}

QUARN_SDK_API bool QuarnStandInSetScript(const char* script) {
    return StandIn().SetScript(TextOf(script));
}

QUARN_SDK_API void QuarnStandInReset(void) {
    StandIn().Reset();
}

QUARN_SDK_API char* QuarnStandInCalls(void) {
    return CopyText(StandIn().Calls());
}

QUARN_SDK_API void QuarnStandInFreeText(char* text) {
    std::free(text);
}

QUARN_SDK_API bool QuarnStandInFire(const char* callback, const char* arguments, int32_t delay_ms) {
    // Parsed without exceptions; a null text gives a discarded value that is allowed and replaced
    // by an empty object, so only non-null text that cannot be parsed is rejected.
    const json parsed = json::parse(TextOf(arguments), nullptr, false);
    if (arguments != nullptr && parsed.is_discarded())
        return false;
    return StandIn().Fire(TextOf(callback), arguments == nullptr ? json::object() : parsed,
                          delay_ms);
}

QUARN_SDK_API bool QuarnStandInWaitIdle(int32_t timeout_ms) {
    return StandIn().WaitIdle(std::chrono::milliseconds(timeout_ms));
}

QUARN_SDK_API bool QuarnStandInAddBusMember(const char* member) {
    try {
        const json parsed = json::parse(TextOf(member));
        TSharingBus::TScriptedMember scripted;
        scripted.Entity = EntityFromJson(parsed);
        // Answers may be an array or a single value, and null entries mean no answer; an empty
        // array becomes one empty answer. Without the key, the member keeps its default answers.
        if (const auto answers = parsed.find("Answers"); answers != parsed.end()) {
            scripted.Answers.clear();
            for (const json& answer : answers->is_array() ? *answers : json::array({*answers})) {
                scripted.Answers.push_back(
                    answer.is_null() ? std::nullopt : std::optional(answer.get<std::string>()));
            }
            if (scripted.Answers.empty())
                scripted.Answers.emplace_back();
        }
        // DelayMs, Unreachable and Held take 0 or false when they are missing.
        scripted.Delay = std::chrono::milliseconds(parsed.value("DelayMs", 0));
        scripted.Unreachable = parsed.value("Unreachable", false);
        scripted.Held = parsed.value("Held", false);
        SharingBus().AddScripted(std::move(scripted));
        return true;
    } catch (const json::exception& e) {
        std::fprintf(stderr, "quarn stand-in: bad bus member: %s\n", e.what());
        return false;
    }
}

QUARN_SDK_API void QuarnStandInReleaseHeldAnswers(void) {
    SharingBus().ReleaseHeldAnswers();
}

QUARN_SDK_API bool QuarnStandInLeaveBus(const char* entity_ip, const char* app_identifier) {
    return SharingBus().Leave(TextOf(entity_ip), TextOf(app_identifier));
}

QUARN_SDK_API char* QuarnStandInBusDeliver(const char* source, const char* target,
                                           const char* message) {
    // A source or target that does not parse as an object gives null without sending anything.
    const json from = json::parse(TextOf(source), nullptr, false);
    const json to = json::parse(TextOf(target), nullptr, false);
    if (!from.is_object() || !to.is_object())
        return nullptr;
    const std::optional<std::string> answer =
        SharingBus().Send(EntityFromJson(from), EntityFromJson(to), TextOf(message));
    // The answer is copied, and the caller frees it with QuarnStandInFreeText.
    return answer ? CopyText(*answer) : nullptr;
}

QUARN_SDK_API void QuarnStandInClearBus(void) {
    SharingBus().Clear();
}

}  // extern "C"

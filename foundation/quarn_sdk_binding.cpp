/*
 * Loads the kiosk host's SDK library once by absolute path, checks the function table it offers
 * and wraps that table in a TQuarnSDK for the rest of the program. Each outgoing call goes through
 * CallHost, which needs a pass from FGate and a table still set, and copies host-owned texts and
 * arrays into std::string and vectors before handing them back to the host. Incoming host calls
 * land on the static thunks, whose context is the TQuarnSDK, and reach the registered handler
 * through Deliver. DestroySDK runs once: it releases the TQuarnSDK, which closes the gate and
 * clears the table, then ends the host SDK.
 */
#include "quarn_sdk_binding.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>

#include "paths.h"

namespace {

// A NULL text from the host becomes the empty string, matching the header's rule that NULL reads
// as the empty text.
std::string TextOf(const char* text) {
    return text == nullptr ? std::string() : text;
}

// Copies a text that the host returned and hands it back to the host.
std::string TakeHostText(const IQuarnSDK& table, char* text) {
    // The copy is made while owned still holds the text; owned's destruction then calls
    // FreeString. unique_ptr skips its deleter for a null pointer, so a NULL text gives an empty
    // string without calling the host.
    std::unique_ptr<char, void (*)(char*)> owned(text, table.FreeString);
    return TextOf(owned.get());
}

TQuarnTweetEntity ToTweetEntity(const QuarnTweetEntity& entity) {
    return {TextOf(entity.EntityIp), TextOf(entity.AppIdentifier), TextOf(entity.Context)};
}

// A NULL record gives a default-constructed result.
TQuarnEnvironmentCapabilities ToCapabilities(const QuarnEnvironmentCapabilities* source) {
    TQuarnEnvironmentCapabilities result;
    if (source == nullptr)
        return result;
    result.Display = source->Display;
    result.Printer = source->Printer;
    result.Payment = source->Payment;
    // A NULL Payments array with a nonzero PaymentCount yields no payments instead of reading
    // through the null pointer.
    for (std::size_t i = 0; source->Payments != nullptr && i < source->PaymentCount; ++i) {
        result.Payments.push_back({TextOf(source->Payments[i].Name), source->Payments[i].Kind});
    }
    // Copies all QUARN_IOBOARD_FLAG_COUNT (13) flags into result.IOBoard starting at its first
    // element.
    std::copy(std::begin(source->IOBoard), std::end(source->IOBoard), result.IOBoard.begin());
    result.CustomerLanguage = TextOf(source->CustomerLanguage);
    result.CustomerDisabilityOn = source->CustomerDisabilityOn;
    result.SingleAppMode = source->SingleAppMode;
    return result;
}

// A table the program can call through: new enough and with every slot filled.
bool IsUsable(const IQuarnSDK& table) {
    // Every slot is checked here, so the calls through the table elsewhere need no null checks; a
    // table reporting AbiVersion 0 is rejected even with all slots filled.
    return table.AbiVersion >= QUARN_SDK_ABI_VERSION && table.FreeString &&
           table.FreeTweetEntities && table.InitializeApp && table.AttachWindow &&
           table.ReportHang && table.RequestVisibility && table.LookupFriendApps &&
           table.SendTweet && table.StartSharing && table.GetBundleSettings &&
           table.GetStoreSettings && table.GetKioskSettings && table.RequestScan &&
           table.RegisterCallbacks && table.RegisterChannelCallbacks &&
           table.RegisterSharingCallbacks && table.RegisterBundleSettingsCallbacks;
}

const char* const ReleasedMessage = "The host SDK was released";

}  // namespace

// The pass is held until the host call returns. A refused pass or a cleared table gives TResult():
// false for bool, an empty string, an empty optional, a default scan result, or nothing for void.
template <class TCall>
auto TQuarnSDK::CallHost(TCall&& call) {
    using TResult = std::invoke_result_t<TCall&, const IQuarnSDK&>;
    const TCallGate::TPass pass(FGate);
    const IQuarnSDK* table = FTable.load();
    if (!pass || table == nullptr)
        return TResult();
    return call(*table);
}

// noexcept and the catch keep any exception from reaching the host. A refused pass or a handler
// not yet registered gives TResult(): false for CanReceiveChannelContent and NULL, read as no
// answer, for NewMessage.
template <class THandler, class TDeliver>
auto TQuarnSDK::Deliver(const std::atomic<THandler*>& handler, TDeliver&& deliver) noexcept {
    using TResult = std::invoke_result_t<TDeliver&, THandler&>;
    try {
        const TCallGate::TPass pass(FGate);
        THandler* target = handler.load();
        if (!pass || target == nullptr)
            return TResult();
        return deliver(*target);
    } catch (...) {
        // Nothing may unwind into the host's code; the handler's owner logs its own errors.
        return TResult();
    }
}

// The functions that the host calls; each hands the call to the registered handler.
struct TQuarnSDKThunks {
    // context is the TQuarnSDK pointer that the constructor put into every callback record.
    static TQuarnSDK& Self(void* context) { return *static_cast<TQuarnSDK*>(context); }

    static void WillAppear(void* context, const QuarnEnvironmentCapabilities* capabilities) {
        Self(context).Deliver(Self(context).FCallbacksHandler, [&](auto& handler) {
            handler.WillAppear(ToCapabilities(capabilities));
        });
    }
    static void DidAppear(void* context) {
        Self(context).Deliver(Self(context).FCallbacksHandler,
                              [](auto& handler) { handler.DidAppear(); });
    }
    static void WillTerminate(void* context) {
        Self(context).Deliver(Self(context).FCallbacksHandler,
                              [](auto& handler) { handler.WillTerminate(); });
    }
    static void DidDisappear(void* context) {
        Self(context).Deliver(Self(context).FCallbacksHandler,
                              [](auto& handler) { handler.DidDisappear(); });
    }
    static bool CanReceiveChannelContent(void* context) {
        return Self(context).Deliver(Self(context).FChannelHandler, [](auto& handler) {
            return handler.CanReceiveChannelContent();
        });
    }
    static void ChannelContentReceived(void* context) {
        Self(context).Deliver(Self(context).FChannelHandler,
                              [](auto& handler) { handler.ChannelContentReceived(); });
    }
    static void BundlesettingsChanged(void* context) {
        Self(context).Deliver(Self(context).FBundleSettingsHandler,
                              [](auto& handler) { handler.BundlesettingsChanged(); });
    }
    static char* NewMessage(void* context, const QuarnTweetEntity* source, const char* message,
                            bool waitForAnswer) {
        // The answer is copied into malloc'd memory because the host hands it back to FreeAnswer,
        // which frees it. An empty answer still yields a one-byte text, not NULL; a failed malloc
        // yields NULL, which the host reads as no answer.
        return Self(context).Deliver(Self(context).FSharingHandler, [&](auto& handler) -> char* {
            const TQuarnTweetEntity sender =
                source == nullptr ? TQuarnTweetEntity{} : ToTweetEntity(*source);
            const std::string answer = handler.NewMessage(sender, TextOf(message), waitForAnswer);
            char* copy = static_cast<char*>(std::malloc(answer.size() + 1));
            if (copy != nullptr)
                std::memcpy(copy, answer.c_str(), answer.size() + 1);
            return copy;
        });
    }
    // Pairs with the malloc in NewMessage; free ignores NULL.
    static void FreeAnswer(void*, char* answer) { std::free(answer); }
};

// The host keeps this pointer as context until QuarnSDKDestroy has returned, so the object must
// stay at this address that long; the binding holds it in FSDK and never resets it.
TQuarnSDK::TQuarnSDK(const IQuarnSDK& table)
    : FTable(&table),
      FCallbacks{this, TQuarnSDKThunks::WillAppear, TQuarnSDKThunks::DidAppear,
                 TQuarnSDKThunks::WillTerminate, TQuarnSDKThunks::DidDisappear},
      FChannelCallbacks{this, TQuarnSDKThunks::CanReceiveChannelContent,
                        TQuarnSDKThunks::ChannelContentReceived},
      FSharingCallbacks{this, TQuarnSDKThunks::NewMessage, TQuarnSDKThunks::FreeAnswer},
      FBundleSettingsCallbacks{this, TQuarnSDKThunks::BundlesettingsChanged} {}

bool TQuarnSDK::InitializeApp(const std::string& appIdentifier, const std::string& appKey,
                              std::int32_t screen, std::int32_t flags) {
    return CallHost([&](const IQuarnSDK& table) {
        return table.InitializeApp(appIdentifier.c_str(), appKey.c_str(), screen, flags);
    });
}

void TQuarnSDK::AttachWindow(std::uint64_t window, std::int32_t flags) {
    CallHost([&](const IQuarnSDK& table) { table.AttachWindow(window, flags); });
}

void TQuarnSDK::ReportHang() {
    CallHost([](const IQuarnSDK& table) { table.ReportHang(); });
}

bool TQuarnSDK::RequestVisibility(bool visible) {
    return CallHost([&](const IQuarnSDK& table) { return table.RequestVisibility(visible); });
}

std::optional<std::vector<TQuarnTweetEntity>> TQuarnSDK::LookupFriendApps(
    const std::vector<TQuarnLookupFriendApp>& friendApps) {
    using TAnswer = std::optional<std::vector<TQuarnTweetEntity>>;
    // apps borrows the c_str pointers of friendApps, which stay valid for the whole host call.
    return CallHost([&](const IQuarnSDK& table) -> TAnswer {
        std::vector<QuarnLookupFriendApp> apps;
        apps.reserve(friendApps.size());
        for (const auto& app : friendApps) {
            apps.push_back({app.AppIdentifier.c_str(), app.Context.c_str()});
        }
        QuarnTweetEntity* entities = nullptr;
        std::size_t count = 0;
        if (!table.LookupFriendApps(apps.data(), apps.size(), &entities, &count)) {
            return std::nullopt;
        }
        // count is captured by reference, so the release uses the count the host filled in. owned
        // frees the host's array even if a copy below throws, and skips the host call when
        // entities is NULL.
        const auto release = [&](QuarnTweetEntity* list) { table.FreeTweetEntities(list, count); };
        const std::unique_ptr<QuarnTweetEntity, decltype(release)> owned(entities, release);
        std::vector<TQuarnTweetEntity> result;
        for (std::size_t i = 0; entities != nullptr && i < count; ++i) {
            result.push_back(ToTweetEntity(entities[i]));
        }
        return result;
    });
}

std::string TQuarnSDK::SendTweet(const TQuarnTweetEntity& entity, const std::string& message,
                                 bool waitForAnswer) {
    return CallHost([&](const IQuarnSDK& table) {
        // A NULL answer and an empty answer both come back as the empty string.
        return TakeHostText(
            table, table.SendTweet(entity.EntityIp.c_str(), entity.AppIdentifier.c_str(),
                                   entity.Context.c_str(), message.c_str(), waitForAnswer));
    });
}

bool TQuarnSDK::StartSharing(const std::string& context) {
    return CallHost([&](const IQuarnSDK& table) { return table.StartSharing(context.c_str()); });
}

std::optional<std::string> TQuarnSDK::GetSettings(TSettingsGetter IQuarnSDK::*getter,
                                                  std::string& errorMessage) {
    // Preset so that a call CallHost does not run leaves this message. A host call overwrites it,
    // with the empty string when the host gives no reason.
    errorMessage = ReleasedMessage;
    return CallHost([&](const IQuarnSDK& table) -> std::optional<std::string> {
        char* settings = nullptr;
        char* error = nullptr;
        const bool fetched = (table.*getter)(&settings, &error);
        // Both host texts are handed back on success and on failure; the settings text is returned
        // only when the host reports success.
        std::string settingsText = TakeHostText(table, settings);
        errorMessage = TakeHostText(table, error);
        if (!fetched)
            return std::nullopt;
        return settingsText;
    });
}

std::optional<std::string> TQuarnSDK::GetBundleSettings(std::string& errorMessage) {
    return GetSettings(&IQuarnSDK::GetBundleSettings, errorMessage);
}

std::optional<std::string> TQuarnSDK::GetStoreSettings(std::string& errorMessage) {
    return GetSettings(&IQuarnSDK::GetStoreSettings, errorMessage);
}

std::optional<std::string> TQuarnSDK::GetKioskSettings(std::string& errorMessage) {
    return GetSettings(&IQuarnSDK::GetKioskSettings, errorMessage);
}

TQuarnScanResult TQuarnSDK::RequestScan(std::int32_t source) {
    return CallHost([&](const IQuarnSDK& table) {
        const QuarnScanResult scan = table.RequestScan(source);
        return TQuarnScanResult{scan.ScanSuccedeed, TakeHostText(table, scan.ScanedContent)};
    });
}

bool TQuarnSDK::RegisterCallbacks(TQuarnCallbacksHandler& handler) {
    // The handler is stored before registering, so a callback that arrives during registration
    // already finds it. It stays stored when the host refuses, and it must stay valid for as long
    // as callbacks can arrive.
    FCallbacksHandler = &handler;
    return CallHost([&](const IQuarnSDK& table) { return table.RegisterCallbacks(&FCallbacks); });
}

bool TQuarnSDK::RegisterChannelCallbacks(TQuarnChannelCallbacksHandler& handler) {
    FChannelHandler = &handler;
    return CallHost(
        [&](const IQuarnSDK& table) { return table.RegisterChannelCallbacks(&FChannelCallbacks); });
}

bool TQuarnSDK::RegisterSharingCallbacks(TQuarnSharingCallbacksHandler& handler) {
    FSharingHandler = &handler;
    return CallHost(
        [&](const IQuarnSDK& table) { return table.RegisterSharingCallbacks(&FSharingCallbacks); });
}

bool TQuarnSDK::RegisterBundleSettingsCallbacks(TQuarnBundleSettingsCallbacksHandler& handler) {
    FBundleSettingsHandler = &handler;
    return CallHost([&](const IQuarnSDK& table) {
        return table.RegisterBundleSettingsCallbacks(&FBundleSettingsCallbacks);
    });
}

bool TQuarnSDK::Release(std::chrono::milliseconds limit) {
    // Close reports whether the gate drained within limit. Clearing the table afterwards makes
    // every later CallHost return its default result.
    const bool drained = FGate.Close(limit);
    FTable = nullptr;
    return drained;
}

TQuarnSDKBinding::TQuarnSDKBinding(std::string libraryPath,
                                   std::chrono::milliseconds callbackWaitLimit)
    : FLibraryPath(std::move(libraryPath)), FCallbackWaitLimit(callbackWaitLimit) {}

TQuarnSDKBinding::~TQuarnSDKBinding() {
    DestroySDK();
}

void TQuarnSDKBinding::LoadSDKLibrary() {
    // Runs at most once. RTLD_NODELETE keeps the library mapped, and its handle is never closed. A
    // missing symbol leaves its procedure NULL, which ObtainInterface and DestroySDK handle.
    std::call_once(FLoadOnce, [this] {
        // A bare or relative name would let the system's search path, or the current folder,
        // pick the library; only the program's own file is trusted.
        void* library = FLibraryPath.starts_with('/')
                            ? dlopen(FLibraryPath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)
                            : nullptr;
        if (library == nullptr) {
            FStatus = TQuarnSDKStatus::LibraryNotLoaded;
            return;
        }
        FInterfaceProc =
            reinterpret_cast<QuarnSDKInterfaceProc>(dlsym(library, "QuarnSDKInterface"));
        FDestroyProc = reinterpret_cast<QuarnSDKDestroyProc>(dlsym(library, "QuarnSDKDestroy"));
    });
}

void TQuarnSDKBinding::ObtainInterface() {
    LoadSDKLibrary();
    if (FStatus == TQuarnSDKStatus::LibraryNotLoaded)
        return;
    // No QuarnSDKInterface symbol, a NULL table, or a table failing IsUsable all give NoInterface.
    const IQuarnSDK* table = FInterfaceProc != nullptr ? FInterfaceProc() : nullptr;
    if (table == nullptr || !IsUsable(*table)) {
        FStatus = TQuarnSDKStatus::NoInterface;
        return;
    }
    FSDK = std::make_unique<TQuarnSDK>(*table);
    FStatus = TQuarnSDKStatus::Available;
}

TQuarnSDK* TQuarnSDKBinding::GetSDK() {
    // The interface is sought only once; the pointer is NULL unless the status became Available.
    // After DestroySDK the same pointer is still returned, but its calls give default results.
    std::call_once(FObtainOnce, [this] { ObtainInterface(); });
    return FSDK.get();
}

bool TQuarnSDKBinding::IsSDKAvailable() {
    return GetSDK() != nullptr;
}

void TQuarnSDKBinding::DestroySDK() {
    // Takes the chance to obtain an interface away when none was obtained yet.
    std::call_once(FObtainOnce, [] {});
    // Release comes before the host's destroy. Its result is ignored, so the destroy runs even
    // when calls outlast FCallbackWaitLimit.
    std::call_once(FDestroyOnce, [this] {
        if (FSDK == nullptr)
            return;
        FSDK->Release(FCallbackWaitLimit);
        if (FDestroyProc != nullptr)
            FDestroyProc();
    });
}

TQuarnSDKBinding& QuarnSDKBinding() {
    // Built on first use from the program folder and the library name; its destructor at program
    // exit runs DestroySDK.
    static TQuarnSDKBinding binding(ProgramFolder() + QuarnSDKLibraryName);
    return binding;
}

// These functions forward to the single binding shared by the whole program.
void LoadSDKLibrary() {
    QuarnSDKBinding().LoadSDKLibrary();
}

TQuarnSDK* GetSDK() {
    return QuarnSDKBinding().GetSDK();
}

bool IsSDKAvailable() {
    return QuarnSDKBinding().IsSDKAvailable();
}

void DestroySDK() {
    QuarnSDKBinding().DestroySDK();
}

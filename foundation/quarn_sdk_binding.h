#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "call_gate.h"
#include "quarn_sdk.h"

// The records of the host's interface with owned texts.

struct TQuarnTweetEntity {
    std::string EntityIp;
    std::string AppIdentifier;
    std::string Context;
};

struct TQuarnLookupFriendApp {
    std::string AppIdentifier;
    std::string Context;
};

struct TQuarnScanResult {
    bool ScanSuccedeed = false;
    std::string ScanedContent;
};

struct TQuarnPaymentMethod {
    std::string Name;
    std::int32_t Kind = 0;
};

struct TQuarnEnvironmentCapabilities {
    QuarnDisplayCapabilities Display{};
    QuarnPrinterCapabilities Printer{};
    QuarnPaymentCapabilities Payment{};
    std::vector<TQuarnPaymentMethod> Payments;
    std::array<bool, QUARN_IOBOARD_FLAG_COUNT> IOBoard{};
    std::string CustomerLanguage;
    bool CustomerDisabilityOn = false;
    bool SingleAppMode = false;
};

// The callback interfaces that the display implements. The host calls them on threads of its
// own. An exception that escapes a handler stops at the boundary: the host then gets the
// callback's refusal (false, no answer).

class TQuarnCallbacksHandler {
  public:
    virtual ~TQuarnCallbacksHandler() = default;
    virtual void WillAppear(const TQuarnEnvironmentCapabilities& capabilities) = 0;
    virtual void DidAppear() = 0;
    virtual void WillTerminate() = 0;
    virtual void DidDisappear() = 0;
};

class TQuarnChannelCallbacksHandler {
  public:
    virtual ~TQuarnChannelCallbacksHandler() = default;
    virtual bool CanReceiveChannelContent() = 0;
    virtual void ChannelContentReceived() = 0;
};

class TQuarnBundleSettingsCallbacksHandler {
  public:
    virtual ~TQuarnBundleSettingsCallbacksHandler() = default;
    virtual void BundlesettingsChanged() = 0;
};

class TQuarnSharingCallbacksHandler {
  public:
    virtual ~TQuarnSharingCallbacksHandler() = default;
    // The answer to send back; empty when the message needs none.
    virtual std::string NewMessage(const TQuarnTweetEntity& Source, const std::string& AMessage,
                                   bool WaitForAnswer) = 0;
};

struct TQuarnSDKThunks;

// The host's interface as the program uses it. Once released, every call is refused (it
// returns false, nothing or the empty answer without reaching the host) and every callback
// is refused before it reaches a handler.
class TQuarnSDK {
  public:
    explicit TQuarnSDK(const IQuarnSDK& table);
    TQuarnSDK(const TQuarnSDK&) = delete;
    TQuarnSDK& operator=(const TQuarnSDK&) = delete;

    bool InitializeApp(const std::string& appIdentifier, const std::string& appKey,
                       std::int32_t screen, std::int32_t flags);
    void AttachWindow(std::uint64_t window, std::int32_t flags);
    void ReportHang();
    bool RequestVisibility(bool visible);

    // No value when the host has no list (which is not the same as an empty list).
    std::optional<std::vector<TQuarnTweetEntity>> LookupFriendApps(
        const std::vector<TQuarnLookupFriendApp>& friendApps);
    // The peer's answer; empty when there is none.
    std::string SendTweet(const TQuarnTweetEntity& entity, const std::string& message,
                          bool waitForAnswer);
    bool StartSharing(const std::string& context);

    // The host's settings text; no value when the host failed, with its reason in
    // errorMessage.
    std::optional<std::string> GetBundleSettings(std::string& errorMessage);
    std::optional<std::string> GetStoreSettings(std::string& errorMessage);
    std::optional<std::string> GetKioskSettings(std::string& errorMessage);

    TQuarnScanResult RequestScan(std::int32_t source);

    // The handler must stay alive until the SDK is released.
    bool RegisterCallbacks(TQuarnCallbacksHandler& handler);
    bool RegisterChannelCallbacks(TQuarnChannelCallbacksHandler& handler);
    bool RegisterSharingCallbacks(TQuarnSharingCallbacksHandler& handler);
    bool RegisterBundleSettingsCallbacks(TQuarnBundleSettingsCallbacksHandler& handler);

    // Refuses further calls and callbacks, waits up to limit for those already running and
    // forgets the host's table. True when none was left running.
    bool Release(std::chrono::milliseconds limit);

  private:
    friend struct TQuarnSDKThunks;

    using TSettingsGetter = bool (*)(char**, char**);
    std::optional<std::string> GetSettings(TSettingsGetter IQuarnSDK::*getter,
                                           std::string& errorMessage);

    // Runs call with the host's table while the SDK is not released; refused, it gives the
    // empty value of call's result (false, no value, the empty text).
    template <class TCall>
    auto CallHost(TCall&& call);
    // Runs deliver with the registered handler while the SDK is not released and a handler
    // is registered; refused, and when the handler throws, it gives the empty value of
    // deliver's result.
    template <class THandler, class TDeliver>
    auto Deliver(const std::atomic<THandler*>& handler, TDeliver&& deliver) noexcept;

    TCallGate FGate;
    std::atomic<const IQuarnSDK*> FTable;

    std::atomic<TQuarnCallbacksHandler*> FCallbacksHandler{nullptr};
    std::atomic<TQuarnChannelCallbacksHandler*> FChannelHandler{nullptr};
    std::atomic<TQuarnSharingCallbacksHandler*> FSharingHandler{nullptr};
    std::atomic<TQuarnBundleSettingsCallbacksHandler*> FBundleSettingsHandler{nullptr};

    const IQuarnCallbacks FCallbacks;
    const IQuarnChannelCallbacks FChannelCallbacks;
    const IQuarnSharingCallbacks FSharingCallbacks;
    const IQuarnBundleSettingsCallbacks FBundleSettingsCallbacks;
};

enum class TQuarnSDKStatus : int {
    NotTried = -1,
    Available = 0,
    LibraryNotLoaded = 1,
    NoInterface = 2,
};

// Binds the host library at one absolute path. The library is loaded at most once and never
// unloaded (host threads may still run its code); the interface is asked for at most once, so
// a missing library or interface is never retried.
class TQuarnSDKBinding {
  public:
    static constexpr std::chrono::milliseconds DefaultCallbackWaitLimit{2000};

    explicit TQuarnSDKBinding(std::string libraryPath, std::chrono::milliseconds callbackWaitLimit =
                                                           DefaultCallbackWaitLimit);
    // Destroys the SDK when that has not been done.
    ~TQuarnSDKBinding();
    TQuarnSDKBinding(const TQuarnSDKBinding&) = delete;
    TQuarnSDKBinding& operator=(const TQuarnSDKBinding&) = delete;

    // Loads the library and looks up its two exports, once. A path that is not absolute is
    // never loaded.
    void LoadSDKLibrary();
    // The host's interface, or nullptr when there is none. After DestroySDK it stays the same
    // object, which refuses every call.
    TQuarnSDK* GetSDK();
    bool IsSDKAvailable();
    // Releases the interface (refusing further callbacks and waiting for running ones up to
    // the limit) and then calls the library's QuarnSDKDestroy, once. Must not be called from
    // inside a host callback. Without an interface nothing happens, and none is asked for
    // afterwards.
    void DestroySDK();

    TQuarnSDKStatus Status() const { return FStatus.load(); }
    const std::string& LibraryPath() const { return FLibraryPath; }

  private:
    void ObtainInterface();

    const std::string FLibraryPath;
    const std::chrono::milliseconds FCallbackWaitLimit;
    std::once_flag FLoadOnce;
    std::once_flag FObtainOnce;
    std::once_flag FDestroyOnce;
    QuarnSDKInterfaceProc FInterfaceProc = nullptr;
    QuarnSDKDestroyProc FDestroyProc = nullptr;
    std::unique_ptr<TQuarnSDK> FSDK;
    std::atomic<TQuarnSDKStatus> FStatus{TQuarnSDKStatus::NotTried};
};

inline constexpr const char* QuarnSDKLibraryName = "libQuarnSDK.so";

// The program's binding: "libQuarnSDK.so" in the program folder as it is at the first use.
TQuarnSDKBinding& QuarnSDKBinding();

void LoadSDKLibrary();
TQuarnSDK* GetSDK();
bool IsSDKAvailable();
void DestroySDK();

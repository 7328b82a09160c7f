#include "quarn_sdk_binding.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "paths.h"
#include "standin_control.h"
#include "temp_folder.h"

namespace {

using nlohmann::json;
using pelk_test::TTempFolder;
using namespace std::chrono_literals;

constexpr auto DeliveryLimit = 5s;

// Implements every callback interface; records each callback that completed, with its thread.
class TRecordingHandler : public TQuarnCallbacksHandler,
                          public TQuarnChannelCallbacksHandler,
                          public TQuarnBundleSettingsCallbacksHandler,
                          public TQuarnSharingCallbacksHandler {
  public:
    // Runs inside every callback before it is recorded; may block or throw.
    std::function<void(const std::string& callback)> During = [](const std::string&) {};
    std::atomic<bool> CanReceive{true};
    std::string Answer = "{\"event\":4}";

    void WillAppear(const TQuarnEnvironmentCapabilities& capabilities) override {
        Completed("WillAppear", [&] { FCapabilities = capabilities; });
    }
    void DidAppear() override { Completed("DidAppear"); }
    void WillTerminate() override { Completed("WillTerminate"); }
    void DidDisappear() override { Completed("DidDisappear"); }
    bool CanReceiveChannelContent() override {
        Completed("CanReceiveChannelContent");
        return CanReceive;
    }
    void ChannelContentReceived() override { Completed("ChannelContentReceived"); }
    void BundlesettingsChanged() override { Completed("BundlesettingsChanged"); }
    std::string NewMessage(const TQuarnTweetEntity& Source, const std::string& AMessage,
                           bool WaitForAnswer) override {
        Completed("NewMessage", [&] {
            FSource = Source;
            FMessage = AMessage;
            FWaitForAnswer = WaitForAnswer;
        });
        return Answer;
    }

    std::vector<std::string> Events() const {
        std::lock_guard lock(FLock);
        return FEvents;
    }
    std::set<std::thread::id> Threads() const {
        std::lock_guard lock(FLock);
        return FThreads;
    }
    TQuarnEnvironmentCapabilities Capabilities() const {
        std::lock_guard lock(FLock);
        return FCapabilities;
    }
    TQuarnTweetEntity Source() const {
        std::lock_guard lock(FLock);
        return FSource;
    }
    std::string Message() const {
        std::lock_guard lock(FLock);
        return FMessage;
    }
    bool WaitForAnswer() const {
        std::lock_guard lock(FLock);
        return FWaitForAnswer;
    }

  private:
    void Completed(
        const std::string& callback, const std::function<void()>& keep = [] {}) {
        During(callback);
        std::lock_guard lock(FLock);
        keep();
        FEvents.push_back(callback);
        FThreads.insert(std::this_thread::get_id());
    }

    mutable std::mutex FLock;
    std::vector<std::string> FEvents;
    std::set<std::thread::id> FThreads;
    TQuarnEnvironmentCapabilities FCapabilities;
    TQuarnTweetEntity FSource;
    std::string FMessage;
    bool FWaitForAnswer = false;
};

void RegisterAll(TQuarnSDK& sdk, TRecordingHandler& handler) {
    EXPECT_TRUE(sdk.RegisterCallbacks(handler));
    EXPECT_TRUE(sdk.RegisterChannelCallbacks(handler));
    EXPECT_TRUE(sdk.RegisterBundleSettingsCallbacks(handler));
    EXPECT_TRUE(sdk.RegisterSharingCallbacks(handler));
}

const json NewMessageArguments = {
    {"Source",
     {{"EntityIp", "10.0.0.7"}, {"AppIdentifier", "com.example.zuv"}, {"Context", "ZUV_V2_APP"}}},
    {"Message", "{\"event\":1,\"ip\":\"10.0.0.7\"}"},
    {"WaitForAnswer", true}};

const char* const AllCallbacks[] = {"WillAppear",
                                    "DidAppear",
                                    "WillTerminate",
                                    "DidDisappear",
                                    "CanReceiveChannelContent",
                                    "ChannelContentReceived",
                                    "BundlesettingsChanged",
                                    "NewMessage"};

json ArgumentsFor(const std::string& callback) {
    return callback == "NewMessage" ? NewMessageArguments : json::object();
}

std::string CopyOfStandIn(const TTempFolder& folder) {
    const std::string path = folder / QuarnSDKLibraryName;
    std::filesystem::copy_file(QUARN_STANDIN_LIBRARY, path);
    return path;
}

// Changes the current folder for the life of the object.
class TCurrentFolder {
  public:
    explicit TCurrentFolder(const std::filesystem::path& folder)
        : FPrevious(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~TCurrentFolder() { std::filesystem::current_path(FPrevious); }

  private:
    std::filesystem::path FPrevious;
};

TEST(QuarnSDKBindingTest, StatusTellsWhetherAndWhyThereIsNoHost) {
    TTempFolder folder;
    const std::string textFile = folder.WriteFile("text/libQuarnSDK.so", "not a library\n");
    const std::string aFolder = folder.MakeFolder("folder/libQuarnSDK.so");
    const std::filesystem::path standIn = QUARN_STANDIN_LIBRARY;
    // The system would load this one from the current folder; only absolute paths are taken.
    const TCurrentFolder current(standIn.parent_path());

    const struct {
        const char* name;
        std::string path;
        TQuarnSDKStatus status;
    } cases[] = {
        {"stand-in host", standIn.string(), TQuarnSDKStatus::Available},
        {"missing library", folder / "missing/libQuarnSDK.so", TQuarnSDKStatus::LibraryNotLoaded},
        {"text file", textFile, TQuarnSDKStatus::LibraryNotLoaded},
        {"folder", aFolder, TQuarnSDKStatus::LibraryNotLoaded},
        {"relative path", "./" + standIn.filename().string(), TQuarnSDKStatus::LibraryNotLoaded},
        {"no interface export", QUARN_NO_INTERFACE_LIBRARY, TQuarnSDKStatus::NoInterface},
        {"export gives no interface", QUARN_NULL_INTERFACE_LIBRARY, TQuarnSDKStatus::NoInterface},
        {"unusable table", QUARN_EMPTY_TABLE_LIBRARY, TQuarnSDKStatus::NoInterface},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TQuarnSDKBinding binding(c.path);
        EXPECT_EQ(binding.Status(), TQuarnSDKStatus::NotTried);
        const bool available = c.status == TQuarnSDKStatus::Available;
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_EQ(binding.IsSDKAvailable(), available);
            EXPECT_EQ(binding.Status(), c.status);
            EXPECT_EQ(binding.GetSDK() != nullptr, available);
        }
    }
}

TEST(QuarnSDKBindingTest, AMissingLibraryIsNotLookedForAgain) {
    TTempFolder folder;
    TQuarnSDKBinding binding(folder / QuarnSDKLibraryName);
    EXPECT_FALSE(binding.IsSDKAvailable());
    CopyOfStandIn(folder);
    EXPECT_FALSE(binding.IsSDKAvailable());
    EXPECT_EQ(binding.GetSDK(), nullptr);
    EXPECT_EQ(binding.Status(), TQuarnSDKStatus::LibraryNotLoaded);
}

TEST(QuarnSDKBindingTest, AMissingInterfaceIsAskedForOnce) {
    const THostLibrary host(QUARN_NULL_INTERFACE_LIBRARY);
    const auto interfaceCalls = host.Function<int()>("QuarnBrokenInterfaceCalls");
    const int before = interfaceCalls();
    TQuarnSDKBinding binding(QUARN_NULL_INTERFACE_LIBRARY);
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_FALSE(binding.IsSDKAvailable());
        EXPECT_EQ(binding.GetSDK(), nullptr);
    }
    binding.DestroySDK();
    EXPECT_EQ(interfaceCalls() - before, 1);
    EXPECT_EQ(binding.Status(), TQuarnSDKStatus::NoInterface);
}

// The program's binding takes its path once per process, so only this test may use it.
TEST(QuarnSDKBindingTest, TheProgramsBindingLoadsTheLibraryInTheProgramFolder) {
    TTempFolder folder;
    const std::string library = CopyOfStandIn(folder);
    SetProgramFolder(folder.Folder());
    EXPECT_EQ(QuarnSDKBinding().LibraryPath(), library);
    ASSERT_TRUE(IsSDKAvailable());
    EXPECT_TRUE(GetSDK()->InitializeApp("app", "key", -1, 0));
    DestroySDK();
    const TStandInControl host(library);
    EXPECT_EQ(host.Count("InitializeApp"), 1);
    EXPECT_EQ(host.Count("QuarnSDKDestroy"), 1);
    SetProgramFolder(ExecutableFolder());
}

TEST(QuarnSDKBindingTest, TheStandInTakesItsScriptFromTheFileNamedInTheEnvironment) {
    TTempFolder folder;
    const std::string script = folder.WriteFile(
        "script.json", R"({"InitializeApp": false, "StoreSettingsError": "store offline"})");
    const std::string library = CopyOfStandIn(folder);
    setenv(QUARN_STANDIN_SCRIPT_VARIABLE, script.c_str(), 1);
    TQuarnSDKBinding binding(library);
    TQuarnSDK* sdk = binding.GetSDK();
    unsetenv(QUARN_STANDIN_SCRIPT_VARIABLE);
    ASSERT_NE(sdk, nullptr);
    EXPECT_FALSE(sdk->InitializeApp("app", "key", -1, 0));
    std::string error;
    EXPECT_EQ(sdk->GetStoreSettings(error), std::nullopt);
    EXPECT_EQ(error, "store offline");
}

class QuarnStandInTest : public ::testing::Test {
  protected:
    void SetUp() override { Host.Reset(); }
    void TearDown() override { Host.Reset(); }

    TQuarnSDK& SDK() {
        TQuarnSDK* sdk = Binding.GetSDK();
        if (sdk == nullptr)
            throw std::runtime_error("the stand-in host was not bound");
        return *sdk;
    }

    const TStandInControl Host{QUARN_STANDIN_LIBRARY};
    TQuarnSDKBinding Binding{QUARN_STANDIN_LIBRARY};
};

TEST_F(QuarnStandInTest, HostCallsCarryTheirArgumentsAndAnswers) {
    ASSERT_TRUE(Host.SetScript({{"InitializeApp", false},
                                {"RequestVisibility", {false, true}},
                                {"RequestScan",
                                 {{{"ScanSuccedeed", false}, {"ScanedContent", ""}},
                                  {{"ScanSuccedeed", true}, {"ScanedContent", "4711"}}}}}));

    EXPECT_FALSE(SDK().InitializeApp("com.example.zuv", "k\xC3\xA9y", -1, 0));
    EXPECT_EQ(Host.LastCall("InitializeApp"), json({{"AppIdentifier", "com.example.zuv"},
                                                    {"AppKey", "k\xC3\xA9y"},
                                                    {"Screen", -1},
                                                    {"Flags", 0}}));

    EXPECT_FALSE(SDK().RequestVisibility(true));
    EXPECT_TRUE(SDK().RequestVisibility(false));
    EXPECT_TRUE(SDK().RequestVisibility(true));
    EXPECT_EQ(Host.Calls()["RequestVisibility"]["Calls"],
              json::parse(R"([{"Visible":true},{"Visible":false},{"Visible":true}])"));

    SDK().AttachWindow(0x1234567890ULL, 0);
    EXPECT_EQ(Host.LastCall("AttachWindow"), json({{"Window", 0x1234567890ULL}, {"Flags", 0}}));
    SDK().ReportHang();
    EXPECT_EQ(Host.Count("ReportHang"), 1);
    EXPECT_TRUE(SDK().StartSharing("ZUV_V2_APP"));
    EXPECT_EQ(Host.LastCall("StartSharing"), json({{"Context", "ZUV_V2_APP"}}));

    const TQuarnScanResult first = SDK().RequestScan(2);
    EXPECT_FALSE(first.ScanSuccedeed);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const TQuarnScanResult scan = SDK().RequestScan(2);
        EXPECT_TRUE(scan.ScanSuccedeed);
        EXPECT_EQ(scan.ScanedContent, "4711");
    }
    EXPECT_EQ(Host.LastCall("RequestScan"), json({{"Source", 2}}));
}

TEST_F(QuarnStandInTest, PeerLookupTellsNoListFromAnEmptyOne) {
    const std::vector<TQuarnLookupFriendApp> friendApps = {{"com.example.scan", "ZUV_V2_APP"},
                                                           {"com.example.zuv", "ZUV_V2_APP"}};
    const json twoPeers = json::parse(R"([
        {"EntityIp": "10.0.0.7", "AppIdentifier": "com.example.zuv", "Context": "ZUV_V2_APP"},
        {"EntityIp": "10.0.0.8", "AppIdentifier": "com.example.scan", "Context": ""}])");
    const struct {
        const char* name;
        json script;
        std::optional<std::vector<std::string>> addresses;
    } cases[] = {
        {"two peers", twoPeers, std::vector<std::string>{"10.0.0.7", "10.0.0.8"}},
        {"empty list", json::array(), std::vector<std::string>{}},
        {"no list", nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Host.SetScript({{"LookupFriendApps", c.script}}));
        const auto found = SDK().LookupFriendApps(friendApps);
        ASSERT_EQ(found.has_value(), c.addresses.has_value());
        if (found) {
            std::vector<std::string> addresses;
            for (const auto& entity : *found)
                addresses.push_back(entity.EntityIp);
            EXPECT_EQ(addresses, *c.addresses);
        }
        EXPECT_EQ(Host.LastCall("LookupFriendApps")["Apps"][1],
                  json({{"AppIdentifier", "com.example.zuv"}, {"Context", "ZUV_V2_APP"}}));
    }
    ASSERT_TRUE(Host.SetScript({{"LookupFriendApps", twoPeers}}));
    const auto found = SDK().LookupFriendApps(friendApps);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->at(1).AppIdentifier, "com.example.scan");
    EXPECT_EQ(found->at(0).Context, "ZUV_V2_APP");
}

TEST_F(QuarnStandInTest, TweetsCarryTheMessageAndBringBackTheAnswer) {
    ASSERT_TRUE(Host.SetScript({{"SendTweet", {"{\"event\":4,\"master\":true}", nullptr}}}));
    const TQuarnTweetEntity peer = {"10.0.0.8", "com.example.zuv", "ZUV_V2_APP"};
    const std::string message = R"({"message":"caf\u00e9 \"quoted\"","event":1})";

    EXPECT_EQ(SDK().SendTweet(peer, message, true), "{\"event\":4,\"master\":true}");
    EXPECT_EQ(Host.LastCall("SendTweet"), json({{"EntityIp", "10.0.0.8"},
                                                {"AppIdentifier", "com.example.zuv"},
                                                {"Context", "ZUV_V2_APP"},
                                                {"Message", message},
                                                {"WaitForAnswer", true}}));
    EXPECT_EQ(SDK().SendTweet(peer, "x", false), "");
    EXPECT_EQ(Host.LastCall("SendTweet")["WaitForAnswer"], false);
}

TEST_F(QuarnStandInTest, SettingsGettersGiveTheTextOrTheHostsReason) {
    using TGetter = std::optional<std::string> (TQuarnSDK::*)(std::string&);
    const struct {
        const char* name;
        TGetter getter;
    } getters[] = {
        {"Store", &TQuarnSDK::GetStoreSettings},
        {"Kiosk", &TQuarnSDK::GetKioskSettings},
        {"Bundle", &TQuarnSDK::GetBundleSettings},
    };
    for (const auto& g : getters) {
        SCOPED_TRACE(g.name);
        const std::string key = std::string(g.name) + "Settings";
        ASSERT_TRUE(Host.SetScript({{key, {{"QUARN.WatchDogTimeOut", 30}}}}));
        std::string error = "stale";
        EXPECT_EQ((SDK().*g.getter)(error), R"({"QUARN.WatchDogTimeOut":30})");
        EXPECT_EQ(error, "");

        ASSERT_TRUE(Host.SetScript({{key + "Error", "no " + key}}));
        EXPECT_EQ((SDK().*g.getter)(error), std::nullopt);
        EXPECT_EQ(error, "no " + key);
        EXPECT_EQ(Host.Count("Get" + key), 2);
    }
}

TEST_F(QuarnStandInTest, CallbacksFromTheHostsThreadReachTheHandlers) {
    TRecordingHandler handler;
    RegisterAll(SDK(), handler);
    const json capabilities = json::parse(R"({
        "Display": {"Width": 1080, "Height": 1920, "Touch": true, "Ratio": 1.5},
        "Printer": {"PaperWidth": 80},
        "Payments": [{"Name": "cash", "Kind": 1}, {"Name": "card", "Kind": 2}],
        "IOBoard": [false, false, false, false, false, false, false, false, false, false,
                    false, false, true],
        "CustomerLanguage": "nl", "SingleAppMode": true})");

    for (const char* callback : AllCallbacks) {
        const std::string name = callback;
        EXPECT_TRUE(Host.Fire(name, name == "WillAppear" ? capabilities : ArgumentsFor(name)))
            << name;
    }
    ASSERT_TRUE(Host.WaitIdle());

    EXPECT_EQ(handler.Events(),
              std::vector<std::string>(std::begin(AllCallbacks), std::end(AllCallbacks)));
    const std::set<std::thread::id> threads = handler.Threads();
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());

    const TQuarnEnvironmentCapabilities received = handler.Capabilities();
    EXPECT_EQ(received.Display.Width, 1080);
    EXPECT_TRUE(received.Display.Touch);
    EXPECT_DOUBLE_EQ(received.Display.Ratio, 1.5);
    EXPECT_EQ(received.Printer.PaperWidth, 80);
    ASSERT_EQ(received.Payments.size(), 2u);
    EXPECT_EQ(received.Payments[1].Name, "card");
    EXPECT_EQ(received.Payments[1].Kind, 2);
    EXPECT_TRUE(received.IOBoard[12]);
    EXPECT_FALSE(received.IOBoard[0]);
    EXPECT_EQ(received.CustomerLanguage, "nl");
    EXPECT_TRUE(received.SingleAppMode);

    EXPECT_EQ(handler.Source().EntityIp, "10.0.0.7");
    EXPECT_EQ(handler.Source().AppIdentifier, "com.example.zuv");
    EXPECT_EQ(handler.Message(), NewMessageArguments["Message"]);
    EXPECT_TRUE(handler.WaitForAnswer());
    EXPECT_EQ(Host.LastCall("NewMessage")["Answer"], handler.Answer);
    EXPECT_EQ(Host.LastCall("CanReceiveChannelContent")["Result"], true);
}

TEST_F(QuarnStandInTest, AnAcceptedVisibilityRequestIsConfirmedLater) {
    ASSERT_TRUE(Host.SetScript(
        {{"RequestVisibility", {true, false, true}}, {"VisibilityReportDelayMs", 10}}));
    TRecordingHandler handler;
    ASSERT_TRUE(SDK().RegisterCallbacks(handler));

    EXPECT_TRUE(SDK().RequestVisibility(true));
    ASSERT_TRUE(Host.WaitIdle());
    EXPECT_EQ(handler.Events(), std::vector<std::string>{"DidAppear"});
    EXPECT_FALSE(SDK().RequestVisibility(false));
    EXPECT_TRUE(SDK().RequestVisibility(false));
    ASSERT_TRUE(Host.WaitIdle());
    EXPECT_EQ(handler.Events(), (std::vector<std::string>{"DidAppear", "DidDisappear"}));
}

TEST_F(QuarnStandInTest, NothingCrossesAfterDestroy) {
    TRecordingHandler handler;
    RegisterAll(SDK(), handler);
    Binding.DestroySDK();
    Binding.DestroySDK();
    EXPECT_EQ(Host.Count("QuarnSDKDestroy"), 1);

    // A host thread that fires after it was destroyed reaches no handler.
    for (const char* callback : AllCallbacks) {
        EXPECT_TRUE(Host.Fire(callback, ArgumentsFor(callback))) << callback;
    }
    ASSERT_TRUE(Host.WaitIdle());
    EXPECT_TRUE(handler.Events().empty());
    EXPECT_EQ(Host.LastCall("CanReceiveChannelContent")["Result"], false);
    EXPECT_EQ(Host.LastCall("NewMessage")["Answer"], nullptr);

    // Calls are refused without reaching the host.
    EXPECT_TRUE(Binding.IsSDKAvailable());
    EXPECT_FALSE(SDK().InitializeApp("app", "key", -1, 0));
    EXPECT_EQ(SDK().LookupFriendApps({{"com.example.zuv", "ZUV_V2_APP"}}), std::nullopt);
    std::string error;
    EXPECT_EQ(SDK().GetStoreSettings(error), std::nullopt);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(Host.Count("InitializeApp"), 0);
    EXPECT_EQ(Host.Count("LookupFriendApps"), 0);
    EXPECT_EQ(Host.Count("GetStoreSettings"), 0);
}

TEST_F(QuarnStandInTest, DestroyBeforeUseNeverAsksForTheInterface) {
    Binding.DestroySDK();
    EXPECT_FALSE(Binding.IsSDKAvailable());
    EXPECT_EQ(Binding.Status(), TQuarnSDKStatus::NotTried);
    EXPECT_EQ(Host.Count("QuarnSDKInterface"), 0);
    EXPECT_EQ(Host.Count("QuarnSDKDestroy"), 0);
}

TEST_F(QuarnStandInTest, DestroyWaitsForARunningCallbackBeforeDestroyingTheHost) {
    TRecordingHandler handler;
    std::promise<void> entered;
    std::atomic<int> destroyedWhileRunning{-1};
    handler.During = [&](const std::string&) {
        entered.set_value();
        std::this_thread::sleep_for(100ms);
        destroyedWhileRunning = Host.Count("QuarnSDKDestroy");
    };
    ASSERT_TRUE(SDK().RegisterCallbacks(handler));
    ASSERT_TRUE(Host.Fire("DidAppear"));
    ASSERT_EQ(entered.get_future().wait_for(DeliveryLimit), std::future_status::ready);

    Binding.DestroySDK();
    EXPECT_EQ(handler.Events(), std::vector<std::string>{"DidAppear"});
    EXPECT_EQ(destroyedWhileRunning, 0);
    EXPECT_EQ(Host.Count("QuarnSDKDestroy"), 1);
}

TEST_F(QuarnStandInTest, DestroyWaitsForARunningCallbackOnlyUpToItsLimit) {
    TQuarnSDKBinding binding(QUARN_STANDIN_LIBRARY, 50ms);
    TRecordingHandler handler;
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    handler.During = [&](const std::string&) {
        entered.set_value();
        released.wait_for(DeliveryLimit);
    };
    ASSERT_TRUE(binding.GetSDK()->RegisterCallbacks(handler));
    ASSERT_TRUE(Host.Fire("DidAppear"));
    ASSERT_EQ(entered.get_future().wait_for(DeliveryLimit), std::future_status::ready);

    binding.DestroySDK();
    EXPECT_TRUE(handler.Events().empty());
    EXPECT_EQ(Host.Count("QuarnSDKDestroy"), 1);
    release.set_value();
    ASSERT_TRUE(Host.WaitIdle());
    EXPECT_EQ(handler.Events(), std::vector<std::string>{"DidAppear"});
}

TEST_F(QuarnStandInTest, AHandlersExceptionStopsAtTheBoundary) {
    TRecordingHandler handler;
    handler.During = [](const std::string& callback) {
        if (callback != "DidDisappear")
            throw std::runtime_error("handler failed");
    };
    RegisterAll(SDK(), handler);
    for (const char* callback :
         {"CanReceiveChannelContent", "NewMessage", "DidAppear", "DidDisappear"}) {
        EXPECT_TRUE(Host.Fire(callback, ArgumentsFor(callback))) << callback;
    }
    ASSERT_TRUE(Host.WaitIdle());
    EXPECT_EQ(Host.LastCall("CanReceiveChannelContent")["Result"], false);
    EXPECT_EQ(Host.LastCall("NewMessage")["Answer"], nullptr);
    EXPECT_EQ(handler.Events(), std::vector<std::string>{"DidDisappear"});
}

}  // namespace

#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "net_utils.h"
#include "quarn_sdk_binding.h"

class TSettingsLoader;

// The event of a message between displays.
enum TTweetEvents : int {
    teInfo = 0,
    teStartup = 1,
    teShutdown = 2,
    tePingMaster = 3,
    teReply = 4,
    tePingReply = 5,
};

// One known peer display.
struct TQuarnZUVIdentitiy {
    std::string ip;
    std::int32_t id = 0;
    bool isMaster = false;
    std::int32_t lastState = 0;
    std::string lastMessage;
    std::string myMaster;
};
using TQuarnZUVIdentities = std::vector<TQuarnZUVIdentitiy>;

// Our fixed application identifiers on the host: the site's companion scanning application
// and this display application (unless the settings name another).
inline constexpr const char* QuarnScannerAppIdentifier = "net.pelk.zuv.scanner";
inline constexpr const char* QuarnDisplayAppIdentifier = "net.pelk.zuv.display";
inline constexpr const char* QuarnSharingContext = "ZUV_V2_APP";
// The name of the sender thread (at most 15 characters).
inline constexpr const char* SenderThreadName = "TweetSender";

// The displays of a site find each other through the host's sharing service, exchange tweets
// and elect one master. Every host call that sends or looks up runs on the object's own sender
// thread, in call order, so that neither the GUI thread nor a host callback waits for a peer.
// One mutex guards the peer list and the master flag; it is never held across a host call.
// A peer may never answer: the stop waits a bounded time for the sender thread, then leaves it
// behind inside its host call, and from then on that thread touches nothing of the object.
class TZuvQuarnTweet final : public TQuarnSharingCallbacksHandler {
  public:
    static constexpr std::size_t SendQueueLimit = 16;
    static constexpr std::chrono::milliseconds CheckForMasterInterval{5000};
    static constexpr std::chrono::milliseconds SchedulePollInterval{100};
    // How long Stop waits for the sender thread before it leaves the thread behind.
    static constexpr std::chrono::milliseconds SenderStopWaitLimit{2000};

    using TStatusChangedEvent = std::function<void(void* Sender)>;

    TZuvQuarnTweet(TQuarnSDK& sdk, TSettingsLoader& settings,
                   std::string ownIp = GetHostIPAddress());
    // Stops the sender thread as Stop does; queued sends not yet made are dropped.
    ~TZuvQuarnTweet() override;
    TZuvQuarnTweet(const TZuvQuarnTweet&) = delete;
    TZuvQuarnTweet& operator=(const TZuvQuarnTweet&) = delete;

    void RegisterCallback();
    void StartCommunication();

    bool iAmMaster() const;
    void SetiAmMaster(bool value);

    // Send to every friend instance and wait; the last answer received, empty without one.
    // Meant for the sender thread: other callers queue with QueueTweet.
    std::string Tweet(TTweetEvents anEvent);
    std::string Tweet(const std::string& aMessage);

    // Queues a Tweet for the sender thread and returns at once; false when it was dropped.
    bool QueueTweet(TTweetEvents anEvent);
    bool QueueTweet(const std::string& aMessage);
    // Waits until every send queued so far has been made; false when limit passed first.
    bool WaitUntilSent(std::chrono::milliseconds limit);
    // Ends the sender thread; from then on messages are answered empty and change nothing
    // (as they are once a teShutdown tweet is being sent). A sender still inside a host call
    // after SenderStopWaitLimit is left behind with a line; one between two calls is waited
    // for until it enters the next one or ends.
    void Stop();

    std::string NewMessage(const TQuarnTweetEntity& Source, const std::string& AMessage,
                           bool WaitForAnswer) override;

    nlohmann::ordered_json LocalZUVInstances() const;
    std::string GetMasterIP() const;

    // Raised on the GUI thread once per change of the master flag. Set it on the GUI thread.
    TStatusChangedEvent StatusChangedEvent;

  private:
    struct TPendingSend {
        TTweetEvents Event = teInfo;
        std::optional<std::string> Message;  // the text form of Tweet
    };

    // What the sender thread shares with the object: the thread holds a reference of its own,
    // so the state outlives an object that left the thread behind.
    struct TSenderState {
        std::mutex Lock;
        std::condition_variable_any Changed;
        std::deque<TPendingSend> Queue;
        std::size_t QueuedCount = 0;
        std::size_t SentCount = 0;
        std::thread::id SenderThread;
        bool InHostCall = false;  // the sender thread is inside a host call
        bool Ended = false;       // the sender thread's body has returned
        bool LeftBehind = false;  // Stop gave up on the thread: it must touch nothing more
    };

    std::string Send(const TPendingSend& send);
    bool Queue(TPendingSend send);
    void SenderLoop(std::stop_token stop);
    // Runs one call of the host. On the sender thread the call is marked in the shared state,
    // and a thread left behind meanwhile unwinds from here without touching the object.
    template <class TCall>
    auto CallHost(TCall&& call);
    std::optional<std::vector<TQuarnTweetEntity>> LookupFriendApps();
    void RunDueCheck();
    void CheckForMaster();

    std::string OwnAppIdentifier() const;
    std::string BuildTweetLocked(TTweetEvents event, const std::string& message) const;
    // The answer to give; senderIp is the address the host reports for the message's peer.
    std::string ProcessTweetMessage(const std::string& text, const std::string& senderIp);
    void AddLocalZUV(const nlohmann::json& message, const std::string& text,
                     const std::string& senderIp);
    void RemoveLocalZUV(const std::string& senderIp);
    void SetMasterLocked(bool value);
    std::string GetMasterIPLocked() const;
    void PostStatusChanged();

    TQuarnSDK& FSDK;
    TSettingsLoader& FSettings;
    const std::string FOwnIp;

    mutable std::mutex FLock;  // the peer list, the master flag and the check schedule
    TQuarnZUVIdentities FLocalZUVInstances;
    const std::vector<TQuarnLookupFriendApp> FFriendApps;
    bool FiAmMaster = false;
    // When the next master check is due; no value while this display is master.
    std::optional<std::chrono::steady_clock::time_point> FCheckForMasterTimer;
    bool FStopped = false;  // stopped, or said goodbye

    const std::shared_ptr<TSenderState> FState = std::make_shared<TSenderState>();

    // Lets posted status events find out that the object has gone.
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);
    std::jthread FSender;
};

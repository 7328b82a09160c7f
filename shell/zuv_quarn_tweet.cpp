/*
 * Keeps peer displays running the same app identifier agreed on one master by exchanging JSON
 * tweets through TQuarnSDK. A sender thread takes queued sends from the shared FState and sends
 * each one to every friend-app instance except this one. It also periodically pings the known
 * master while this display is not master; Tweet sends on the caller's thread instead. Answers and
 * incoming NewMessage callbacks all go through ProcessTweetMessage under FLock, which updates the
 * peer list and the master flag. Stop waits for the sender and may leave it behind inside a host
 * call; CallHost then unwinds it with TLeftBehind.
 */
#include "zuv_quarn_tweet.h"

#include <pthread.h>

#include <algorithm>
#include <exception>

#include "clock.h"
#include "gui_thread.h"
#include "log_file.h"
#include "settings_loader.h"
#include "text_case.h"

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

constexpr const char* LogPrefix = "ZuvQuarn_";

const char* TrueFalse(bool value) {
    return value ? "True" : "False";
}

// Members read leniently: missing or of another type count as empty, 0 or false.
std::string TextMember(const json& message, const char* name) {
    const auto found = message.find(name);
    return found != message.end() && found->is_string() ? found->get<std::string>() : "";
}

std::int32_t IntegerMember(const json& message, const char* name) {
    const auto found = message.find(name);
    return found != message.end() && found->is_number_integer() ? found->get<std::int32_t>() : 0;
}

bool BoolMember(const json& message, const char* name) {
    const auto found = message.find(name);
    return found != message.end() && found->is_boolean() && found->get<bool>();
}

// Unwinds a sender thread that Stop left behind, touching nothing on the way out.
struct TLeftBehind {};

// A failing send or check (a settings text that is no UTF-8 fails the tweet's JSON) must not
// end the sender.
template <class TBody>
void CatchAndLog(TBody&& body) {
    // Only std::exception is caught, so TLeftBehind, which does not derive from it, still passes
    // through and unwinds the sender.
    try {
        body();
    } catch (const std::exception& e) {
        V_LogFile("Errors_", std::string("Exception in the tweet sender: ") + e.what());
    }
}

// Two lookup entries, both in the sharing context: the scanner app and the display app whose
// identifier comes from the settings, falling back to QuarnDisplayAppIdentifier.
std::vector<TQuarnLookupFriendApp> FriendApps(const TSettingsLoader& settings) {
    return {{QuarnScannerAppIdentifier, QuarnSharingContext},
            {settings.ReadString("QUARN", "QuarnAppIdentifier", QuarnDisplayAppIdentifier),
             QuarnSharingContext}};
}

}  // namespace

TZuvQuarnTweet::TZuvQuarnTweet(TQuarnSDK& sdk, TSettingsLoader& settings, std::string ownIp)
    : FSDK(sdk),
      FSettings(settings),
      FOwnIp(std::move(ownIp)),
      FFriendApps(FriendApps(settings)),
      FSender([this, state = FState](std::stop_token stop) {
          // Named, so that a sender left behind can be told apart among the process's threads.
          pthread_setname_np(pthread_self(), SenderThreadName);
          {
              std::lock_guard lock(state->Lock);
              // The thread id lets CallHost tell the sender's host calls from those of other
              // callers.
              state->SenderThread = std::this_thread::get_id();
          }
          try {
              SenderLoop(stop);
          } catch (const TLeftBehind&) {
              // A thread left behind returns without setting Ended, because Stop has already
              // detached it and no longer waits.
              return;
          }
          std::lock_guard lock(state->Lock);
          // Setting Ended and notifying wakes Stop, which then joins.
          state->Ended = true;
          state->Changed.notify_all();
      }) {}

TZuvQuarnTweet::~TZuvQuarnTweet() {
    Stop();
}

void TZuvQuarnTweet::RegisterCallback() {
    FSDK.RegisterSharingCallbacks(*this);
}

void TZuvQuarnTweet::StartCommunication() {
    FSDK.StartSharing(QuarnSharingContext);
    // Claiming master at once queues the teStartup announcement; a current master answers with a
    // reply that makes this display step down.
    SetiAmMaster(true);
}

bool TZuvQuarnTweet::iAmMaster() const {
    std::lock_guard lock(FLock);
    return FiAmMaster;
}

void TZuvQuarnTweet::SetiAmMaster(bool value) {
    std::lock_guard lock(FLock);
    SetMasterLocked(value);
}

// Callers hold FLock. Nothing changes when the value is the same or after Stop. Becoming master
// cancels the master check and announces itself; stepping down schedules the first ping one
// CheckForMasterInterval ahead. Queue takes state.Lock while FLock is held, and nothing here takes
// FLock while holding state.Lock.
void TZuvQuarnTweet::SetMasterLocked(bool value) {
    if (value == FiAmMaster || FStopped)
        return;
    FiAmMaster = value;
    if (value) {
        FCheckForMasterTimer.reset();
    } else {
        FCheckForMasterTimer = Clock().Monotonic() + CheckForMasterInterval;
    }
    V_LogFile(LogPrefix, std::string("Local ZUV is master:") + TrueFalse(value));
    if (value)
        Queue({teStartup, std::nullopt});
    PostStatusChanged();
}

void TZuvQuarnTweet::PostStatusChanged() {
    // The handler runs later on the GUI thread; the weak pointer to FAlive fails to lock once the
    // object is gone, so the event is skipped.
    PostToGuiThread([this, alive = std::weak_ptr<int>(FAlive)] {
        if (alive.lock() && StatusChangedEvent)
            StatusChangedEvent(this);
    });
}

// Sends on the caller's thread and returns the last non-empty answer, or "" when the host lookup
// fails.
std::string TZuvQuarnTweet::Tweet(TTweetEvents anEvent) {
    return Send({anEvent, std::nullopt});
}

std::string TZuvQuarnTweet::Tweet(const std::string& aMessage) {
    return Send({teInfo, aMessage});
}

bool TZuvQuarnTweet::QueueTweet(TTweetEvents anEvent) {
    return Queue({anEvent, std::nullopt});
}

bool TZuvQuarnTweet::QueueTweet(const std::string& aMessage) {
    return Queue({teInfo, aMessage});
}

// Only accepted sends raise QueuedCount; a dropped one is logged, the caller gets false and
// nothing waits for it.
bool TZuvQuarnTweet::Queue(TPendingSend send) {
    TSenderState& state = *FState;
    {
        std::lock_guard lock(state.Lock);
        if (state.Queue.size() >= SendQueueLimit) {
            V_LogFile(LogPrefix, "Tweet dropped, send queue full");
            return false;
        }
        state.Queue.push_back(std::move(send));
        ++state.QueuedCount;
    }
    state.Changed.notify_all();
    return true;
}

// Example: with QueuedCount at 7 when called, it waits until SentCount reaches 7, which covers
// everything queued so far but nothing queued later. A send that threw still counts as sent.
// Returns false on timeout.
bool TZuvQuarnTweet::WaitUntilSent(std::chrono::milliseconds limit) {
    TSenderState& state = *FState;
    std::unique_lock lock(state.Lock);
    const std::size_t target = state.QueuedCount;
    return state.Changed.wait_for(lock, limit, [&] { return state.SentCount >= target; });
}

void TZuvQuarnTweet::Stop() {
    {
        std::lock_guard lock(FLock);
        // FStopped is set first so that master changes and incoming callbacks stop even while the
        // sender is still busy.
        FStopped = true;
    }
    // Once the sender is joined or detached it is no longer joinable, so a second Stop, including
    // the destructor's, returns here.
    if (!FSender.joinable())
        return;
    FSender.request_stop();
    TSenderState& state = *FState;
    std::unique_lock lock(state.Lock);
    if (!state.Changed.wait_for(lock, SenderStopWaitLimit, [&] { return state.Ended; })) {
        // Between two host calls the thread may still read the settings and the peer list,
        // which go soon after the stop: it is left behind only inside a call.
        state.Changed.wait(lock, [&] { return state.Ended || state.InHostCall; });
    }
    if (state.Ended) {
        lock.unlock();
        FSender.join();
        return;
    }
    // LeftBehind is set under the lock, so CallHost sees it when the stuck call returns and throws
    // TLeftBehind without touching this object.
    state.LeftBehind = true;
    lock.unlock();
    FSender.detach();
    V_LogFile(LogPrefix, "Tweet sender left behind: a peer does not answer");
}

template <class TCall>
auto TZuvQuarnTweet::CallHost(TCall&& call) {
    // Taken before the call: once the thread can be left behind, the object may go.
    TSenderState& state = *FState;
    TQuarnSDK& sdk = FSDK;
    // Only the sender thread marks InHostCall, and the notify wakes Stop's second wait.
    bool onSender = false;
    {
        std::lock_guard lock(state.Lock);
        // Other callers of Tweet are not the sender's: Stop does not wait for them.
        onSender = std::this_thread::get_id() == state.SenderThread;
        if (onSender)
            state.InHostCall = true;
    }
    if (onSender)
        state.Changed.notify_all();
    // The result is default-constructed first so that a throwing call can be caught, and
    // InHostCall cleared, before the exception is rethrown.
    decltype(call(sdk)) result{};
    std::exception_ptr error;
    try {
        result = call(sdk);
    } catch (...) {
        error = std::current_exception();
    }
    if (onSender) {
        std::lock_guard lock(state.Lock);
        state.InHostCall = false;
        // For a thread left behind, TLeftBehind replaces both the result and any error from the
        // host.
        if (state.LeftBehind)
            throw TLeftBehind();
    }
    if (error)
        std::rethrow_exception(error);
    return result;
}

// Without a friend list from the host, Send returns "" and CheckForMaster does nothing.
std::optional<std::vector<TQuarnTweetEntity>> TZuvQuarnTweet::LookupFriendApps() {
    // A copy of the names: the host reads them during the call, which may outlast the object.
    return CallHost([apps = FFriendApps](TQuarnSDK& sdk) { return sdk.LookupFriendApps(apps); });
}

void TZuvQuarnTweet::SenderLoop(std::stop_token stop) {
    TSenderState& state = *FState;
    while (!stop.stop_requested()) {
        std::optional<TPendingSend> send;
        {
            std::unique_lock lock(state.Lock);
            // Wakes on a queued send, on stop or after SchedulePollInterval, so the master check
            // still runs while nothing is queued. Sends still queued when stop comes are never
            // sent.
            state.Changed.wait_for(lock, stop, SchedulePollInterval,
                                   [&] { return !state.Queue.empty(); });
            if (stop.stop_requested())
                return;
            if (!state.Queue.empty()) {
                send = std::move(state.Queue.front());
                state.Queue.pop_front();
            }
        }
        if (send) {
            // At most one send per pass; the due check follows each time.
            CatchAndLog([&] { Send(*send); });
            {
                std::lock_guard lock(state.Lock);
                ++state.SentCount;
            }
            state.Changed.notify_all();
        }
        CatchAndLog([this] { RunDueCheck(); });
    }
}

// The timer exists only while this display is not master. It is moved forward before the check so
// that a slow or failing check does not repeat at once. CheckForMaster runs outside FLock because
// it makes host calls.
void TZuvQuarnTweet::RunDueCheck() {
    {
        std::lock_guard lock(FLock);
        const auto now = Clock().Monotonic();
        if (!FCheckForMasterTimer || now < *FCheckForMasterTimer)
            return;
        FCheckForMasterTimer = now + CheckForMasterInterval;
    }
    CheckForMaster();
}

// Compared with the appIdentifier of peers' tweets to decide which instances are this display and
// which tweets are from peers.
std::string TZuvQuarnTweet::OwnAppIdentifier() const {
    return FSettings.ReadString("QUARN", "QuarnAppIdentifier", "0");
}

// Callers hold FLock, which guards FiAmMaster and the peer list. ordered_json keeps the fields in
// the order written, and dump throws on text that is not UTF-8.
std::string TZuvQuarnTweet::BuildTweetLocked(TTweetEvents event, const std::string& message) const {
    ordered_json tweet = ordered_json::object();
    tweet["ip"] = FOwnIp;
    tweet["id"] = FSettings.ReadInteger("GENERAL", "ZUV_ID", 0);
    tweet["appIdentifier"] = FSettings.ReadString("QUARN", "QuarnAppIdentifier", "");
    tweet["master"] = FiAmMaster;
    tweet["message"] = message;
    tweet["event"] = static_cast<int>(event);
    tweet["myMaster"] = GetMasterIPLocked();
    return tweet.dump();
}

std::string TZuvQuarnTweet::Send(const TPendingSend& send) {
    // A plain teShutdown without text is the goodbye; an info text never has this event.
    if (send.Event == teShutdown && !send.Message) {
        // Once it says goodbye the display answers no more: as master it would otherwise
        // step the peers down again when they announce themselves in its place.
        std::lock_guard lock(FLock);
        FStopped = true;
    }
    const std::optional<std::vector<TQuarnTweetEntity>> instances = LookupFriendApps();
    if (!instances)
        return "";
    const std::string ownAppIdentifier = OwnAppIdentifier();
    const std::string message = send.Message.value_or("");
    std::string lastAnswer;
    for (const TQuarnTweetEntity& instance : *instances) {
        // Skips this display's own instance, matched case-insensitively on both IP and app
        // identifier.
        if (SameText(instance.EntityIp, FOwnIp) &&
            SameText(instance.AppIdentifier, ownAppIdentifier))
            continue;
        const std::string line =
            "Tweet to " + instance.AppIdentifier + " / " + instance.EntityIp +
            (send.Message ? " Message:" + message
                          : " Event:" + std::to_string(static_cast<int>(send.Event)));
        V_LogFile(LogPrefix, line);
        std::string tweet;
        {
            std::lock_guard lock(FLock);
            // The tweet is rebuilt for every instance, because an earlier answer in this loop may
            // have changed the master flag.
            tweet = BuildTweetLocked(send.Event, message);
        }
        const std::string answer =
            CallHost([&](TQuarnSDK& sdk) { return sdk.SendTweet(instance, tweet, true); });
        V_LogFile(LogPrefix, line + " with response:" + answer);
        if (answer.empty())
            continue;
        lastAnswer = answer;
        std::lock_guard lock(FLock);
        // The text ProcessTweetMessage returns is dropped here; only the peer's answer itself is
        // returned to the caller.
        ProcessTweetMessage(answer, instance.EntityIp);
    }
    return lastAnswer;
}

// Example: the peer list marks B as master. If B answers with a tePingReply saying master, nothing
// changes. If it says not master, this display claims master. If B does not answer, or no master
// is known, lastAnswer stays empty and it claims master.
void TZuvQuarnTweet::CheckForMaster() {
    const std::optional<std::vector<TQuarnTweetEntity>> instances = LookupFriendApps();
    const std::string masterIp = GetMasterIP();
    if (SameText(masterIp, FOwnIp) || !instances)
        return;
    std::string lastAnswer;
    for (const TQuarnTweetEntity& instance : *instances) {
        if (masterIp.empty() || !SameText(instance.EntityIp, masterIp))
            continue;
        std::string tweet;
        {
            std::lock_guard lock(FLock);
            tweet = BuildTweetLocked(tePingMaster, "");
        }
        lastAnswer = CallHost([&](TQuarnSDK& sdk) { return sdk.SendTweet(instance, tweet, true); });
        V_LogFile(LogPrefix, "Tweet Master to " + instance.AppIdentifier + " / " +
                                 instance.EntityIp + " with response:" + lastAnswer);
        if (!lastAnswer.empty()) {
            std::lock_guard lock(FLock);
            ProcessTweetMessage(lastAnswer, instance.EntityIp);
        }
    }
    if (lastAnswer.empty())
        SetiAmMaster(true);
}

// Host callback: the returned text goes back to the sender as the answer, and is empty once
// stopped. The third argument is ignored.
std::string TZuvQuarnTweet::NewMessage(const TQuarnTweetEntity& Source, const std::string& AMessage,
                                       bool) {
    std::string answer;
    {
        std::lock_guard lock(FLock);
        if (FStopped)
            return "";
        V_LogFile(LogPrefix, "NewMessage Callback " + AMessage);
        answer = ProcessTweetMessage(AMessage, Source.EntityIp);
    }
    V_LogFile(LogPrefix, "NewMessage Callback response " + answer);
    return answer;
}

std::string TZuvQuarnTweet::ProcessTweetMessage(const std::string& text,
                                                const std::string& senderIp) {
    V_LogFile(LogPrefix, "Process Tweet message " + text);
    // Parsed without exceptions; text that is not JSON, or not an object, gets no answer.
    const json message = json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object())
        return "";
    const std::string bodyIp = TextMember(message, "ip");
    // The body's ip is only logged; the peer is keyed by the host's sender IP.
    if (!bodyIp.empty() && !SameText(bodyIp, senderIp))
        V_LogFile(LogPrefix, "Tweet ip differs from sender: " + bodyIp + " / " + senderIp);
    const auto result = message.find("result");
    // A result of -1 removes the sender and makes this display master.
    if (result != message.end() && result->is_number_integer() && result->get<int>() == -1) {
        RemoveLocalZUV(senderIp);
        SetMasterLocked(true);
        return "";
    }
    // A missing or non-integer event reads as 0. Example of a start: B announces teStartup; master
    // A records B and answers teReply with master true; B reads it and, being master, steps down
    // and starts pinging A.
    switch (IntegerMember(message, "event")) {
        case teStartup:
            AddLocalZUV(message, text, senderIp);
            return BuildTweetLocked(teReply, "");
        case teShutdown:
            RemoveLocalZUV(senderIp);
            if (BoolMember(message, "master"))
                SetMasterLocked(true);
            return "";
        case tePingMaster:
            AddLocalZUV(message, text, senderIp);
            return BuildTweetLocked(tePingReply, "");
        case teReply:
            AddLocalZUV(message, text, senderIp);
            if (BoolMember(message, "master") && FiAmMaster)
                SetMasterLocked(false);
            return "";
        case tePingReply:
            AddLocalZUV(message, text, senderIp);
            if (!BoolMember(message, "master"))
                SetMasterLocked(true);
            return "";
        default:
            V_LogFile(LogPrefix, "Unknown tweet received: " + text);
            return "";
    }
}

// Callers hold FLock. Only peers with this display's app identifier, a known IP and not this
// display's own IP are kept; a peer is found case-insensitively by IP and all its fields are
// overwritten. isMaster is the peer's own claim, so several peers may be marked.
void TZuvQuarnTweet::AddLocalZUV(const json& message, const std::string& text,
                                 const std::string& senderIp) {
    V_LogFile(LogPrefix, "AddLocalZUV: " + text);
    if (!SameText(TextMember(message, "appIdentifier"), OwnAppIdentifier()) || senderIp.empty() ||
        SameText(senderIp, FOwnIp))
        return;
    const auto found =
        std::find_if(FLocalZUVInstances.begin(), FLocalZUVInstances.end(),
                     [&](const TQuarnZUVIdentitiy& peer) { return SameText(peer.ip, senderIp); });
    const bool existing = found != FLocalZUVInstances.end();
    TQuarnZUVIdentitiy& peer = existing ? *found : FLocalZUVInstances.emplace_back();
    peer.ip = senderIp;
    peer.id = IntegerMember(message, "id");
    peer.lastState = IntegerMember(message, "event");
    peer.lastMessage = TextMember(message, "message");
    peer.isMaster = BoolMember(message, "master");
    peer.myMaster = TextMember(message, "myMaster");
    V_LogFile(LogPrefix, std::string(existing ? "Existing" : "Added") + " ZUV " +
                             std::to_string(peer.id) + " at " + peer.ip +
                             ". Is master: " + TrueFalse(peer.isMaster));
}

void TZuvQuarnTweet::RemoveLocalZUV(const std::string& senderIp) {
    if (senderIp.empty())
        return;
    const auto found =
        std::find_if(FLocalZUVInstances.begin(), FLocalZUVInstances.end(),
                     [&](const TQuarnZUVIdentitiy& peer) { return SameText(peer.ip, senderIp); });
    if (found == FLocalZUVInstances.end())
        return;
    const bool wasMaster = found->isMaster;
    // Moving the last entry into the gap changes the order, and so which marked peer
    // GetMasterIPLocked finds first.
    if (found != FLocalZUVInstances.end() - 1)
        *found = std::move(FLocalZUVInstances.back());
    FLocalZUVInstances.pop_back();
    if (wasMaster)
        SetMasterLocked(true);
}

std::string TZuvQuarnTweet::GetMasterIP() const {
    std::lock_guard lock(FLock);
    return GetMasterIPLocked();
}

// The first peer marked master in list order, or "" when none is.
std::string TZuvQuarnTweet::GetMasterIPLocked() const {
    for (const TQuarnZUVIdentitiy& peer : FLocalZUVInstances) {
        if (peer.isMaster)
            return peer.ip;
    }
    return "";
}

// Returns a snapshot taken under FLock, so callers may keep it after peers change.
ordered_json TZuvQuarnTweet::LocalZUVInstances() const {
    std::lock_guard lock(FLock);
    ordered_json list = ordered_json::array();
    for (const TQuarnZUVIdentitiy& peer : FLocalZUVInstances) {
        list.push_back({{"ip", peer.ip},
                        {"id", peer.id},
                        {"isMaster", peer.isMaster},
                        {"lastState", peer.lastState},
                        {"lastMessage", peer.lastMessage},
                        {"myMaster", peer.myMaster}});
    }
    return list;
}

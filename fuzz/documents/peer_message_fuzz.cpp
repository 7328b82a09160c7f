// The messages of peer displays as they arrive through the host: each line of the bytes is
// one message. Its first character says how it comes: "0" to "3" through the host's
// message callback, from this display's own address, from one of two peers or from no
// address; "4" to "7" as a peer's answer to a tweet of this display, which it sends at once.
// Any other first character counts as "1". The host is an in-process table of the host's
// interface that knows the two peers; sends from the peer messaging's own thread (its
// start-up tweets and master checks) are answered empty, so that an input always runs the
// same way.

#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "fuzz_site.h"
#include "quarn_sdk_binding.h"
#include "zuv_quarn_tweet.h"

using fuzz_documents::AsText;
using fuzz_documents::TFuzzSite;

namespace {

constexpr const char* OwnIp = "10.0.0.1";
constexpr const char* PeerIps[] = {"10.0.0.2", "10.0.0.3"};

struct THost {
    std::mutex Lock;
    std::thread::id FuzzThread;
    IQuarnSharingCallbacks Sharing{};
    std::deque<std::string> Answers;
};

THost Host;

char* CopyText(std::string_view text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

void FreeString(char* text) {
    std::free(text);
}

void FreeTweetEntities(QuarnTweetEntity* entities, std::size_t count) {
    for (std::size_t index = 0; index < count; ++index) {
        std::free(const_cast<char*>(entities[index].EntityIp));
        std::free(const_cast<char*>(entities[index].AppIdentifier));
        std::free(const_cast<char*>(entities[index].Context));
    }
    std::free(entities);
}

bool LookupFriendApps(const QuarnLookupFriendApp*, std::size_t, QuarnTweetEntity** entities,
                      std::size_t* count) {
    *count = std::size(PeerIps);
    *entities = static_cast<QuarnTweetEntity*>(std::calloc(*count, sizeof(QuarnTweetEntity)));
    for (std::size_t index = 0; index < *count; ++index) {
        (*entities)[index] = {CopyText(PeerIps[index]), CopyText(QuarnDisplayAppIdentifier),
                              CopyText(QuarnSharingContext)};
    }
    return true;
}

char* SendTweet(const char*, const char*, const char*, const char*, bool) {
    std::lock_guard lock(Host.Lock);
    if (std::this_thread::get_id() != Host.FuzzThread || Host.Answers.empty())
        return nullptr;
    char* answer = CopyText(Host.Answers.front());
    Host.Answers.pop_front();
    return answer;
}

bool RegisterSharingCallbacks(const IQuarnSharingCallbacks* callbacks) {
    std::lock_guard lock(Host.Lock);
    Host.Sharing = *callbacks;
    return true;
}

const IQuarnSDK HostTable = {
    .AbiVersion = QUARN_SDK_ABI_VERSION,
    .FreeString = FreeString,
    .FreeTweetEntities = FreeTweetEntities,
    .InitializeApp = [](const char*, const char*, std::int32_t, std::int32_t) { return true; },
    .AttachWindow = [](std::uint64_t, std::int32_t) {},
    .ReportHang = [] {},
    .RequestVisibility = [](bool) { return false; },
    .LookupFriendApps = LookupFriendApps,
    .SendTweet = SendTweet,
    .StartSharing = [](const char*) { return true; },
    .GetBundleSettings = [](char**, char**) { return false; },
    .GetStoreSettings = [](char**, char**) { return false; },
    .GetKioskSettings = [](char**, char**) { return false; },
    .RequestScan = [](std::int32_t) { return QuarnScanResult{false, nullptr}; },
    .RegisterCallbacks = [](const IQuarnCallbacks*) { return true; },
    .RegisterChannelCallbacks = [](const IQuarnChannelCallbacks*) { return true; },
    .RegisterSharingCallbacks = RegisterSharingCallbacks,
    .RegisterBundleSettingsCallbacks = [](const IQuarnBundleSettingsCallbacks*) { return true; },
};

// Hands the message to the display as the host does: through the registered callback, the
// answer given back to the display's FreeAnswer.
void DeliverMessage(const char* senderIp, const std::string& message) {
    IQuarnSharingCallbacks sharing;
    {
        std::lock_guard lock(Host.Lock);
        sharing = Host.Sharing;
    }
    const QuarnTweetEntity source = {senderIp, QuarnDisplayAppIdentifier, QuarnSharingContext};
    if (char* answer = sharing.NewMessage(sharing.Context, &source, message.c_str(), true))
        sharing.FreeAnswer(sharing.Context, answer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TFuzzSite& site = TFuzzSite::Instance();
    Host.FuzzThread = std::this_thread::get_id();
    TQuarnSDK sdk(HostTable);
    TZuvQuarnTweet peers(sdk, site.Settings(), OwnIp);
    peers.RegisterCallback();

    std::string_view bytes = AsText(data, size);
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view line = bytes.substr(0, end);
        bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
        if (line.empty())
            continue;
        // A message holds no zero byte: the host's interface ends texts with one.
        const std::string message(line.substr(1), 0, line.substr(1).find('\0'));
        switch (line.front()) {
            case '0':
                DeliverMessage(OwnIp, message);
                break;
            case '2':
                DeliverMessage(PeerIps[1], message);
                break;
            case '3':
                DeliverMessage("", message);
                break;
            case '4':
            case '5':
            case '6':
            case '7': {
                {
                    std::lock_guard lock(Host.Lock);
                    Host.Answers = {message};
                }
                peers.Tweet(static_cast<TTweetEvents>(line.front() - '4'));
                break;
            }
            default:
                DeliverMessage(PeerIps[0], message);
                break;
        }
    }
    peers.LocalZUVInstances().dump();
    peers.GetMasterIP();
    peers.Stop();
    sdk.Release(std::chrono::milliseconds(1000));
    return 0;
}

#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "pelk_types.h"
#include "screen_cast.h"
#include "web_answer.h"

class TWebConnection;

// A route's handler. Sender is the server; aParams holds the request's parameters as
// "name=value" lines in request order (the query, then a form body), decoded: the line form of
// a settings section, so that the two can be joined. Returns the route's answer text.
using TExternalWebProcess =
    std::function<std::string(void* Sender, const std::vector<std::string>& aParams)>;

struct TRoutesActions {
    std::string Name;
    TExternalWebProcess Action;
    // Who registered it, so that it can take its routes away again; null for the server's own.
    const void* Owner = nullptr;
};

// The display's web control server: HTTP requests either run a registered route or fetch a
// static file from the search folders, and every websocket client receives the broadcasts.
// One thread accepts connections; each connection runs on a thread of its own, where the
// route handlers run too. The server has no login: it belongs on the closed lane network.
class TWebUiHttpServer final : private TWebConnectionOwner {
  public:
    static constexpr int DefaultPort = 8081;
    // Connections open at once; one more is closed at once.
    static constexpr std::size_t MaxConnections = 64;
    // Connections open at once from one peer address, so that one peer cannot hold every slot.
    static constexpr std::size_t MaxConnectionsPerAddress = 16;

    // Inactive, with "/loadAllPages" registered and the program folder, its "graphics/",
    // "graphics/items/" and "graphics/banners/" as the search folders.
    explicit TWebUiHttpServer(int aPort);
    // Stops the server and waits for the connection threads, the running handlers included.
    ~TWebUiHttpServer() override;
    TWebUiHttpServer(const TWebUiHttpServer&) = delete;
    TWebUiHttpServer& operator=(const TWebUiHttpServer&) = delete;

    // With aOverwrite the first route named aPath (any case) goes first. The new route is always
    // appended; dispatch takes the first match, so a second registration without aOverwrite is
    // never reached.
    void RegisterRoute(const std::string& aPath, TExternalWebProcess aFunction, bool aOverwrite,
                       const void* aOwner = nullptr);
    // Frees every route registered with this owner.
    void RemoveRoutes(const void* aOwner);

    // Queues the text as a text frame to every websocket client, from any thread, never
    // waiting for one; a client whose queue is full is closed. Nothing while inactive.
    void Broadcast(const std::string& aMessage);
    // Broadcasts the dispatch answer of "/getAllSettings" without parameters.
    void BroadcastAllSettings();
    // BroadcastAllSettings in the form of a notify event.
    void BroadcastNotifyEvent(void* Sender);

    // The answer array of the route named aPath (any case): one object response, action,
    // route; empty when there is no such route or it has no action. The handler's exception
    // goes to the caller.
    nlohmann::ordered_json ExecuteRoute(const std::string& aPath,
                                        const std::vector<std::string>& aParams);
    // What a request for the decoded path with these parameters gets. Throws when the request
    // fails (a handler's exception, "invalid request: ").
    TWebAnswer DoCommandGet(const std::string& aPath,
                            const std::vector<std::string>& aParams) override;
    // The full path of the first search folder's regular file that name (a path from "/",
    // either slash) names inside that folder; empty when there is none, which is logged.
    std::string FindInSearchPaths(const std::string& name);

    // "Processed"; broadcasts the pages message.
    std::string WS_LoadAllPages(void* Sender, const std::vector<std::string>& aParams);

    std::string WebRootPath() const;
    // Appends the folder to the search folders unless it is listed already.
    void SetWebRootPath(const std::string& path);
    // A copy of the search folders, in search order.
    std::vector<std::string> SearchFolders() const;
    // Taken at the next activation; 0 lets the system choose.
    void SetPort(int port);
    // The wait for a connection's first request header, taken by connections accepted from now
    // on; TWebConnection::FirstRequestTimeout unless a test shortens it.
    void SetFirstRequestTimeout(std::chrono::milliseconds limit) { FFirstRequestTimeout = limit; }
    // The port the server listens on while active.
    int BoundPort() const { return FBoundPort; }
    // The server exists and listens.
    bool Active() const { return FListener != nullptr; }
    // True binds every IPv4 interface at Port (throws std::system_error when it cannot, and
    // stays inactive); false stops accepting and closes every connection without waiting for
    // running handlers. Call both from one thread.
    void SetActive(bool value);
    TPELK_State CurrentState() const { return FCurrentPELKState; }
    void SetCurrentState(TPELK_State state) { FCurrentPELKState = state; }
    // Screen casting. Empties the entries, then adds one per "key=value" line in order; the
    // default entry when none results.
    void LoadScreenCastSettings(const std::vector<std::string>& aLines);
    // Appends the entry the value (a JSON object) gives for the state the key names, when its
    // interval is above 0.
    void AddScreenCastSetting(const std::string& aKey, const std::string& aValue);
    // The first entry of the state, else the last slide-show entry, else the first entry.
    TScreenCastSettings GetScreenCastSettings(TPELK_State aState) const;
    // The picture source of the captures and the thread it runs on; set on the GUI thread only.
    // Empty: the captures are empty.
    void SetScreenGrab(TScreenGrab aGrab, TGrabThread aThread = TGrabThread::Gui);
    // One capture while a websocket client is connected: the checks and a grab of the GUI thread
    // on the GUI thread (given up when stop is requested first), a grab of the capture's thread
    // then on the calling thread, then the JPEG file "Screenshot.jpg" in the current folder and
    // the Image message.
    void CaptureScreenCast(std::stop_token stop = {});
    // Milliseconds until the next capture, from the last capture's entry.
    std::int64_t ScreenCastPeriod() const { return std::int64_t{FSecondsTilRefresh} * 1000; }
    // The turns the screen-cast thread has finished since the server went active, so that tests
    // know when it has seen a clock they moved; 0 while inactive.
    std::uint64_t ScreenCastTurns() const;

    // Whether a websocket client has been taken in: captures are made only for one.
    bool WebSocketClientConnected();

    int Verbose() const { return FVerbosity; }
    void SetVerbose(int verbosity) { FVerbosity = verbosity; }

  private:
    class TListener;
    struct TScreenCastFrame;

    // The GUI thread's part of a capture: the entry and the picture or the grab that takes it
    // off the GUI thread, none when there is nothing to capture.
    std::optional<TScreenCastFrame> GrabScreenCast();
    // The screen-cast thread's part: the grab of that thread, scaling, the file and the Image
    // message.
    void SendScreenCast(TScreenCastFrame frame);

    void Log(int aboveVerbosity, const std::string& text) const override;
    void RequestFailed(const std::string& path, const std::string& message) override;
    // Has the listener reap the connection, when there is one.
    void ConnectionEnded() override;
    // Takes the connections whose threads have ended out of the list.
    std::vector<std::shared_ptr<TWebConnection>> TakeFinished();
    // Appends the folder, normalised to end in "/", unless it is listed already.
    void AddSearchFolder(const std::string& folder);

    std::atomic<int> FPort;
    std::atomic<std::chrono::milliseconds> FFirstRequestTimeout;
    // Guards wsHttpServer for the connections' reap requests: SetActive(false) takes the
    // listener out under it before it frees it.
    std::mutex FListenerLock;
    std::unique_ptr<TListener> wsHttpServer;
    // Set and cleared with wsHttpServer, for readers on other threads.
    std::atomic<TListener*> FListener{nullptr};
    std::atomic<int> FBoundPort{0};

    // Guards the routes and the search folders: handlers of an earlier activation may still
    // search while a restart appends a root.
    mutable std::mutex FRoutesLock;
    std::vector<std::unique_ptr<TRoutesActions>> FRoutes;
    std::string FWebRootPath;
    std::vector<std::string> fPathToSearch;

    struct TOpenConnection {
        std::shared_ptr<TWebConnection> Connection;
        // The peer's address, counted against MaxConnectionsPerAddress.
        std::string PeerAddress;
    };
    // Guards the connections; broadcasts queue under it.
    std::mutex FConnectionsLock;
    std::vector<TOpenConnection> FConnections;

    // Zero, as the state of a fresh server, until the controller sets it.
    std::atomic<TPELK_State> FCurrentPELKState{plq_Blackout};
    std::atomic<int> FVerbosity{1};

    mutable std::mutex FSCSettingsLock;
    std::vector<TScreenCastSettings> FSCSettings;
    std::atomic<std::int32_t> FSecondsTilRefresh{2};
    // A capture is running.
    std::atomic<bool> FScreenFeedback{false};
    // Read and set on the GUI thread; a capture takes a copy of a grab that runs off it.
    TScreenGrab FScreenGrab;
    TGrabThread FScreenGrabThread = TGrabThread::Gui;
    // Declared last: it ends before the members it uses.
    std::unique_ptr<TScreenshotThread> FScreenShotThread;
};

// The program-wide server, set by its owner (main) for its lifetime; null while there is none.
TWebUiHttpServer* WebUiHttpServer();
void SetWebUiHttpServer(TWebUiHttpServer* server);

/*
 * Runs the web server: a listener with its own thread and io_context makes each TWebConnection
 * before accepting into that connection's context. It checks the total and per-address limits
 * under FConnectionsLock and starts the connection, retrying any failed step on a doubling timer.
 * An ending connection calls ConnectionEnded, which posts a Reap to the listener's thread, where
 * TakeFinished takes finished connections out of the list so they can be joined. Requests reach
 * DoCommandGet, which runs a route through ExecuteRoute and then returns its text, reports it
 * processed, or resolves a file in the search folders.
 */
#include "web_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "code_page.h"
#include "log_file.h"
#include "pages_message.h"
#include "paths.h"
#include "static_files.h"
#include "text_case.h"
#include "text_utils.h"
#include "web_connection.h"

namespace net = boost::asio;
using net::ip::tcp;
using nlohmann::ordered_json;

namespace {

constexpr const char* LogCategory = "ZuvWebServer_";

// Paired with the acquire load in WebUiHttpServer and the release store in SetWebUiHttpServer, so
// a thread that sees the pointer also sees the server built before it was stored.
std::atomic<TWebUiHttpServer*> ProgramWebServer{nullptr};

const char* BoolText(bool value) {
    return value ? "True" : "False";
}

// Compact JSON of outside texts, which need not be valid UTF-8.
std::string CompactJson(const ordered_json& value) {
    // No indent, no ASCII escaping, and invalid UTF-8 bytes are replaced instead of making dump
    // throw.
    return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace

// Accepts connections on a thread and an io_context of its own, and hands each to the server.
// While it exists it always has an accept or a retry pending: a failure to make, arm or finish
// an accept, or to start the accepted connection, waits on a timer before the next try, so that
// a lack of descriptors or threads neither spins nor ends the accepting for good.
class TWebUiHttpServer::TListener {
  public:
    // Retry waits run 100, 200, 400, 800, then 1000 ms for every later failure, until an accept
    // succeeds and resets the wait to 100.
    static constexpr std::chrono::milliseconds AcceptRetryFirst{100};
    static constexpr std::chrono::milliseconds AcceptRetryMax{1000};

    // Each failing step throws std::system_error, so no listener is left half set up; the accept
    // armed here only runs once Start runs the context.
    TListener(TWebUiHttpServer& server, int port)
        : FServer(server), FAcceptor(FContext), FRetryTimer(FContext) {
        const tcp::endpoint endpoint(tcp::v4(), static_cast<unsigned short>(port));
        boost::system::error_code error;
        FAcceptor.open(endpoint.protocol(), error);
        Check(error, "open");
        // A restart binds the port again at once, whatever connections of the last run linger.
        FAcceptor.set_option(net::socket_base::reuse_address(true), error);
        Check(error, "reuse address");
        FAcceptor.bind(endpoint, error);
        Check(error, "bind to port " + std::to_string(port));
        FAcceptor.listen(net::socket_base::max_listen_connections, error);
        Check(error, "listen");
        // Read back from the socket, so with port 0 this is the port the system chose.
        FPort = FAcceptor.local_endpoint(error).port();
        Accept();
    }
    // Stopping the context makes Run return, so the join ends even while an accept or retry is
    // pending.
    ~TListener() {
        FContext.stop();
        if (FThread.joinable())
            FThread.join();
    }
    TListener(const TListener&) = delete;
    TListener& operator=(const TListener&) = delete;

    int Port() const { return FPort; }
    // Starts accepting on the listener's thread.
    void Start() {
        FThread = std::jthread([this] { Run(); });
    }
    // From any thread: joins and frees the finished connections on the listener's thread.
    void ReapSoon() {
        // Posted so the joins happen on the listener's thread and never on the ending connection's
        // own thread, which could not join itself.
        net::post(FContext, [this] { Reap(); });
    }

  private:
    // Turns an error code into an exception named after the step, e.g. "bind to port 8081".
    static void Check(const boost::system::error_code& error, const std::string& step) {
        if (error)
            throw std::system_error(error.value(), std::system_category(), step);
    }

    // Makes the next connection, whose context takes descriptors of its own, and arms the accept.
    void Accept() {
        try {
            auto connection = std::make_shared<TWebConnection>(
                static_cast<TWebConnectionOwner&>(FServer), FServer.FFirstRequestTimeout.load());
            FAcceptor.async_accept(
                connection->Context(),
                [this, connection](boost::system::error_code error, tcp::socket socket) mutable {
                    OnAccept(error, std::move(connection), std::move(socket));
                });
        } catch (const std::exception& e) {
            RetryLater(e.what());
        }
    }

    void OnAccept(boost::system::error_code error, std::shared_ptr<TWebConnection> connection,
                  tcp::socket socket) {
        // An aborted accept ends the chain with no retry; any other error waits on the timer.
        if (error == net::error::operation_aborted)
            return;
        if (error) {
            RetryLater(error.message());
            return;
        }
        // A success resets the backoff and forgets logged failures, so the next failure is logged
        // again and waits 100 ms.
        FRetryWait = AcceptRetryFirst;
        FReportedFailures.clear();
        // Adopt throws when the connection's thread cannot start; the timer's Accept then
        // continues the chain instead of the one below.
        try {
            Adopt(std::move(connection), std::move(socket));
        } catch (const std::exception& e) {
            RetryLater(e.what());
            return;
        }
        // Armed only after this accept is handled, so at most one accept is pending at a time.
        Accept();
    }

    // The failure's line, once per kind until an accept succeeds.
    void Report(const std::string& failure) {
        // insert reports false for a repeat, so a recurring message such as a descriptor shortage
        // is logged once until an accept succeeds.
        if (FReportedFailures.insert(failure).second)
            V_LogFile("Errors_", "Web server accept failed: " + failure);
    }

    // Reports the failure and tries again after a wait that doubles up to AcceptRetryMax.
    void RetryLater(const std::string& failure) {
        Report(failure);
        // The handler's error check keeps a cancelled or aborted wait from starting an accept.
        FRetryTimer.expires_after(FRetryWait);
        FRetryTimer.async_wait([this](boost::system::error_code error) {
            if (!error)
                Accept();
        });
        FRetryWait = std::min(FRetryWait * 2, AcceptRetryMax);
    }

    // Starts the accepted connection, or closes it when MaxConnections are open, or
    // MaxConnectionsPerAddress from its peer's address.
    void Adopt(std::shared_ptr<TWebConnection> connection, tcp::socket socket) {
        // Reaping first frees the slots of ended connections before the limits are counted.
        Reap();
        boost::system::error_code error;
        const tcp::endpoint peer = socket.remote_endpoint(error);
        if (error)
            return;  // The peer has gone already; the socket closes with this call.
        const std::string address = peer.address().to_string();
        std::string refusal;
        {
            const std::lock_guard lock(FServer.FConnectionsLock);
            // Counted and started under the lock, so the count and the list cannot change between
            // the check and the push.
            const std::size_t fromAddress = static_cast<std::size_t>(std::count_if(
                FServer.FConnections.begin(), FServer.FConnections.end(),
                [&](const TOpenConnection& open) { return open.PeerAddress == address; }));
            // The total limit is checked first: with 64 open, every peer is refused and the
            // message names that limit.
            if (FServer.FConnections.size() >= MaxConnections) {
                refusal = std::to_string(MaxConnections) + " connections are open";
            } else if (fromAddress >= MaxConnectionsPerAddress) {
                refusal = std::to_string(MaxConnectionsPerAddress) + " connections are open from " +
                          address;
            } else {
                // Started before it is listed: FFinished starts true, so a listed but unstarted
                // connection would look ended to TakeFinished; and if Start throws, nothing is
                // listed.
                connection->Start(std::move(socket));
                FServer.FConnections.push_back({std::move(connection), address});
            }
        }
        if (!refusal.empty()) {
            // The socket was moved only in the start branch, so a refused one is still open here;
            // it is closed and logged outside the lock.
            socket.close(error);
            FServer.Log(2, "Connection closed: " + refusal);
        }
    }

    // TakeFinished releases FConnectionsLock before these joins, so other threads can still
    // broadcast while a join waits.
    void Reap() {
        for (const auto& ended : FServer.TakeFinished())
            ended->Join();
    }

    // run normally returns only on stop, since an accept or retry is always pending; after a
    // handler throws, calling run again resumes the remaining handlers.
    void Run() {
        for (;;) {
            try {
                FContext.run();
                return;
            } catch (const std::exception& e) {
                // The accept steps catch their own failures; this keeps the thread alive for
                // anything else.
                Report(e.what());
            }
        }
    }

    TWebUiHttpServer& FServer;
    net::io_context FContext{1};
    tcp::acceptor FAcceptor;
    net::steady_timer FRetryTimer;
    std::chrono::milliseconds FRetryWait = AcceptRetryFirst;
    // The failures logged since the last accept that succeeded: the system's own messages.
    std::set<std::string> FReportedFailures;
    int FPort = 0;
    std::jthread FThread;
};

TWebUiHttpServer* WebUiHttpServer() {
    // Acquire pairs with the release store in SetWebUiHttpServer.
    return ProgramWebServer.load(std::memory_order_acquire);
}

void SetWebUiHttpServer(TWebUiHttpServer* server) {
    ProgramWebServer.store(server, std::memory_order_release);
}

// The connection's 10 s default is kept as 10000 ms. The search folders are appended in this order
// and the first match wins, so the program folder comes before "graphics/".
TWebUiHttpServer::TWebUiHttpServer(int aPort)
    : FPort(aPort),
      FFirstRequestTimeout(std::chrono::duration_cast<std::chrono::milliseconds>(
          TWebConnection::FirstRequestTimeout)) {
    RegisterRoute(
        "/loadAllPages",
        [this](void* sender, const std::vector<std::string>& params) {
            return WS_LoadAllPages(sender, params);
        },
        true);
    const std::string programFolder = ProgramFolder();
    for (const char* folder : {"", "graphics/", "graphics/items/", "graphics/banners/"})
        AddSearchFolder(programFolder + folder);
}

// Joining outside the lock lets a handler that is still running call Broadcast, which takes
// FConnectionsLock.
TWebUiHttpServer::~TWebUiHttpServer() {
    SetActive(false);
    std::vector<TOpenConnection> connections;
    {
        const std::lock_guard lock(FConnectionsLock);
        connections.swap(FConnections);
    }
    for (const TOpenConnection& open : connections)
        open.Connection->Join();
}

void TWebUiHttpServer::RegisterRoute(const std::string& aPath, TExternalWebProcess aFunction,
                                     bool aOverwrite, const void* aOwner) {
    // With aOverwrite only the first case-insensitive match is erased before the new route is
    // appended.
    const std::lock_guard lock(FRoutesLock);
    if (aOverwrite) {
        const auto existing = std::find_if(FRoutes.begin(), FRoutes.end(), [&](const auto& route) {
            return SameText(route->Name, aPath);
        });
        if (existing != FRoutes.end())
            FRoutes.erase(existing);
    }
    FRoutes.push_back(
        std::make_unique<TRoutesActions>(TRoutesActions{aPath, std::move(aFunction), aOwner}));
}

void TWebUiHttpServer::RemoveRoutes(const void* aOwner) {
    const std::lock_guard lock(FRoutesLock);
    // A null owner removes the server's own routes, "/loadAllPages" among them.
    std::erase_if(FRoutes, [aOwner](const auto& route) { return route->Owner == aOwner; });
}

void TWebUiHttpServer::Broadcast(const std::string& aMessage) {
    if (!Active())
        return;
    std::vector<std::shared_ptr<TWebConnection>> overflowing;
    {
        // Full is reported once per connection, so each overflowing client is stopped and logged
        // once, outside the lock.
        const std::lock_guard lock(FConnectionsLock);
        for (const TOpenConnection& open : FConnections) {
            if (open.Connection->QueueMessage(aMessage) == TWebConnection::TQueueResult::Full)
                overflowing.push_back(open.Connection);
        }
    }
    for (const auto& connection : overflowing) {
        connection->Stop();
        V_LogFile(LogCategory, "Websocket client closed: send queue full");
    }
    Log(2, "Message broadcasted: " + PrintableName(aMessage));
}

void TWebUiHttpServer::BroadcastAllSettings() {
    Broadcast(CompactJson(ExecuteRoute("/getAllSettings", {})));
}

void TWebUiHttpServer::BroadcastNotifyEvent(void*) {
    BroadcastAllSettings();
}

// The action is copied under the lock and called outside it, so a handler may register or remove
// routes, and removing its own route mid-call does not free the running function.
ordered_json TWebUiHttpServer::ExecuteRoute(const std::string& aPath,
                                            const std::vector<std::string>& aParams) {
    TExternalWebProcess action;
    {
        const std::lock_guard lock(FRoutesLock);
        const auto route = std::find_if(FRoutes.begin(), FRoutes.end(), [&](const auto& route) {
            return SameText(route->Name, aPath);
        });
        if (route != FRoutes.end())
            action = (*route)->Action;
    }
    ordered_json answers = ordered_json::array();
    if (!action)
        return answers;
    const std::string response = action(this, aParams);
    // Any-case "Processed" marks the route processed, but a response that names a file in the
    // search folders becomes "Redirect" even then; every other text is a "Result".
    std::string kind = "Result";
    if (SameText(response, "Processed"))
        kind = "Processed";
    if (!FindInSearchPaths(response).empty())
        kind = "Redirect";
    ordered_json answer;
    answer["response"] = response;
    answer["action"] = kind;
    answer["route"] = aPath;
    answers.push_back(std::move(answer));
    return answers;
}

// ExecuteRoute gives at most one answer: a Result is returned as the page, converted to the ANSI
// charset; a Redirect replaces the path that is then served as a file.
TWebAnswer TWebUiHttpServer::DoCommandGet(const std::string& aPath,
                                          const std::vector<std::string>& aParams) {
    Log(2, "Request: " + PrintableName(aPath) +
               " params: " + PrintableName(JoinStrings(aParams, ",")));
    const ordered_json answers = ExecuteRoute(aPath, aParams);
    Log(2, "Routes responses: " + PrintableName(CompactJson(answers)));

    std::string lastAction;
    std::string document = aPath;
    for (const ordered_json& answer : answers) {
        lastAction = answer.value("action", "");
        if (lastAction == "Result" || lastAction == "Redirect") {
            const std::string response = answer.value("response", "");
            if (lastAction == "Result") {
                Log(2, "Result: " + PrintableName(response));
                return {TWebAnswer::TKind::Result, Utf8ToAnsi(response), "",
                        "text/html; charset=" + AnsiCharsetName()};
            }
            document = response;
            break;
        }
    }
    if (lastAction == "Processed") {
        Log(2, "Processed: " + PrintableName(aPath));
        return {TWebAnswer::TKind::Processed};
    }

    // A Redirect to "page.html" has no leading slash and throws "invalid request: page.html"; an
    // unknown route falls through with the request path itself.
    if (document == "/")
        document = "/index.html";
    if (document.empty() || document.front() != '/')
        throw std::runtime_error("invalid request: " + document);
    // "/graphics/a.png" becomes "\graphics\a.png" before being searched in each folder; the
    // content type comes from the found file's name.
    std::replace(document.begin(), document.end(), '/', '\\');
    const std::string file = FindInSearchPaths(document);
    if (file.empty())
        return {TWebAnswer::TKind::NotFound};
    return {TWebAnswer::TKind::File, "", file, StaticContentType(file)};
}

// The folders are copied under the lock and searched outside it, so slow file lookups do not hold
// up route dispatch.
std::string TWebUiHttpServer::FindInSearchPaths(const std::string& name) {
    std::vector<std::string> folders;
    {
        const std::lock_guard lock(FRoutesLock);
        folders = fPathToSearch;
    }
    for (const std::string& folder : folders) {
        std::string file = FindFileInFolder(folder, name);
        if (!file.empty())
            return file;
    }
    Log(1, "File not found :" + PrintableName(name));
    return {};
}

std::string TWebUiHttpServer::WS_LoadAllPages(void*, const std::vector<std::string>&) {
    Broadcast(CompactJson(BuildPagesMessage(LoadPagesDocument(ProgramFolder()))));
    return "Processed";
}

std::string TWebUiHttpServer::WebRootPath() const {
    const std::lock_guard lock(FRoutesLock);
    return FWebRootPath;
}

// The root is appended after the existing folders, so a same-named file in the program folder wins
// over one in the root.
void TWebUiHttpServer::SetWebRootPath(const std::string& path) {
    {
        const std::lock_guard lock(FRoutesLock);
        FWebRootPath = path;
    }
    AddSearchFolder(path);
}

std::vector<std::string> TWebUiHttpServer::SearchFolders() const {
    const std::lock_guard lock(FRoutesLock);
    return fPathToSearch;
}

void TWebUiHttpServer::AddSearchFolder(const std::string& folder) {
    // A name without a trailing slash gets one, and an empty result becomes "/", so
    // FindFileInFolder can join folder and name directly.
    std::string normalized = NormalizePath(folder);
    if (normalized.empty() || normalized.back() != '/')
        normalized += '/';
    const std::lock_guard lock(FRoutesLock);
    // Every start sets the root again; a second entry would only lengthen each search.
    if (std::find(fPathToSearch.begin(), fPathToSearch.end(), normalized) == fPathToSearch.end())
        fPathToSearch.push_back(std::move(normalized));
}

void TWebUiHttpServer::SetPort(int port) {
    FPort = port;
    Log(2, "Set server port to " + std::to_string(port));
}

// The TListener constructor may throw, which leaves FListener null and the server inactive.
// FBoundPort and FListener are set before the listener is published and started.
void TWebUiHttpServer::SetActive(bool value) {
    Log(2, std::string("Set server active to ") + BoolText(value));
    if (value == Active())
        return;
    if (value) {
        auto listener = std::make_unique<TListener>(*this, FPort);
        FBoundPort = listener->Port();
        FListener = listener.get();
        {
            const std::lock_guard lock(FListenerLock);
            wsHttpServer = std::move(listener);
        }
        // Only now, so that every connection it accepts finds it to ask for its reaping.
        wsHttpServer->Start();
        FScreenShotThread = std::make_unique<TScreenshotThread>(*this);
        return;
    }
    // The screenshot thread goes first since it uses the server; clearing FListener makes Active
    // false, so Broadcast stops queueing.
    FScreenShotThread.reset();
    FListener = nullptr;
    std::unique_ptr<TListener> listener;
    {
        const std::lock_guard lock(FListenerLock);
        listener.swap(wsHttpServer);
    }
    // Outside the lock: the listener's thread may be joining a connection that is asking it to
    // reap.
    listener.reset();
    // Connections still running after Stop stay listed; a later activation's Reap or the
    // destructor joins them.
    FBoundPort = 0;
    {
        const std::lock_guard lock(FConnectionsLock);
        for (const TOpenConnection& open : FConnections)
            open.Connection->Stop();
    }
    for (const auto& connection : TakeFinished())
        connection->Join();
}

// Finished connections are collected while erasing; callers join them after the lock is gone.
std::vector<std::shared_ptr<TWebConnection>> TWebUiHttpServer::TakeFinished() {
    std::vector<std::shared_ptr<TWebConnection>> finished;
    const std::lock_guard lock(FConnectionsLock);
    std::erase_if(FConnections, [&](const TOpenConnection& open) {
        if (!open.Connection->Finished())
            return false;
        finished.push_back(open.Connection);
        return true;
    });
    return finished;
}

// Held across the check and the post, so SetActive(false) cannot free the listener in between;
// called on the ending connection's thread.
void TWebUiHttpServer::ConnectionEnded() {
    const std::lock_guard lock(FListenerLock);
    if (wsHttpServer)
        wsHttpServer->ReapSoon();
}

// Written only when the verbosity exceeds the level: at the default 1, level 1 and 2 lines are
// dropped, and level 2 lines need verbosity 3.
void TWebUiHttpServer::Log(int aboveVerbosity, const std::string& text) const {
    if (FVerbosity > aboveVerbosity)
        V_LogFile(LogCategory, text);
}

// Written to the error log whatever the verbosity.
void TWebUiHttpServer::RequestFailed(const std::string& path, const std::string& message) {
    V_LogFile("Errors_",
              "Web request failed: " + PrintableName(path) + ": " + PrintableName(message));
}

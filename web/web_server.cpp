#include "web_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>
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
// Connections open at once; one more is closed at once.
constexpr std::size_t MaxConnections = 64;

std::atomic<TWebUiHttpServer*> ProgramWebServer{nullptr};

const char* BoolText(bool value) {
    return value ? "True" : "False";
}

// Compact JSON of outside texts, which need not be valid UTF-8.
std::string CompactJson(const ordered_json& value) {
    return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace

// Accepts connections on a thread and an io_context of its own, and hands each to the server.
class TWebUiHttpServer::TListener {
  public:
    TListener(TWebUiHttpServer& server, int port) : FServer(server), FAcceptor(FContext) {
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
        FPort = FAcceptor.local_endpoint(error).port();
        Accept();
        FThread = std::jthread([this] { Run(); });
    }
    ~TListener() {
        FContext.stop();
        FThread.join();
    }
    TListener(const TListener&) = delete;
    TListener& operator=(const TListener&) = delete;

    int Port() const { return FPort; }

  private:
    static void Check(const boost::system::error_code& error, const std::string& step) {
        if (error)
            throw std::system_error(error.value(), std::system_category(), step);
    }

    void Accept() {
        auto connection =
            std::make_shared<TWebConnection>(static_cast<TWebConnectionOwner&>(FServer));
        FAcceptor.async_accept(
            connection->Context(),
            [this, connection](boost::system::error_code error, tcp::socket socket) mutable {
                if (error == net::error::operation_aborted)
                    return;
                if (!error)
                    Adopt(std::move(connection), std::move(socket));
                Accept();
            });
    }

    // Starts the accepted connection, or closes it when MaxConnections are open.
    void Adopt(std::shared_ptr<TWebConnection> connection, tcp::socket socket) {
        std::vector<std::shared_ptr<TWebConnection>> finished = FServer.TakeFinished();
        bool refused = false;
        {
            const std::lock_guard lock(FServer.FConnectionsLock);
            refused = FServer.FConnections.size() >= MaxConnections;
            if (!refused) {
                connection->Start(std::move(socket));
                FServer.FConnections.push_back(std::move(connection));
            }
        }
        if (refused) {
            boost::system::error_code ignored;
            socket.close(ignored);
            FServer.Log(2, "Connection closed: " + std::to_string(MaxConnections) +
                               " connections are open");
        }
        for (const auto& ended : finished)
            ended->Join();
    }

    void Run() {
        for (;;) {
            try {
                FContext.run();
                return;
            } catch (const std::exception& e) {
                V_LogFile("Errors_", std::string("Web server accept failed: ") + e.what());
            }
        }
    }

    TWebUiHttpServer& FServer;
    net::io_context FContext{1};
    tcp::acceptor FAcceptor;
    int FPort = 0;
    std::jthread FThread;
};

TWebUiHttpServer* WebUiHttpServer() {
    return ProgramWebServer.load(std::memory_order_acquire);
}

void SetWebUiHttpServer(TWebUiHttpServer* server) {
    ProgramWebServer.store(server, std::memory_order_release);
}

TWebUiHttpServer::TWebUiHttpServer(int aPort) : FPort(aPort) {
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

TWebUiHttpServer::~TWebUiHttpServer() {
    SetActive(false);
    std::vector<std::shared_ptr<TWebConnection>> connections;
    {
        const std::lock_guard lock(FConnectionsLock);
        connections.swap(FConnections);
    }
    for (const auto& connection : connections)
        connection->Join();
}

void TWebUiHttpServer::RegisterRoute(const std::string& aPath, TExternalWebProcess aFunction,
                                     bool aOverwrite, const void* aOwner) {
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
    std::erase_if(FRoutes, [aOwner](const auto& route) { return route->Owner == aOwner; });
}

void TWebUiHttpServer::Broadcast(const std::string& aMessage) {
    if (!Active())
        return;
    std::vector<std::shared_ptr<TWebConnection>> overflowing;
    {
        const std::lock_guard lock(FConnectionsLock);
        for (const auto& connection : FConnections) {
            if (connection->QueueMessage(aMessage) == TWebConnection::TQueueResult::Full)
                overflowing.push_back(connection);
        }
    }
    for (const auto& connection : overflowing) {
        connection->Stop();
        V_LogFile(LogCategory, "Websocket client closed: send queue full");
    }
    Log(2, "Message broadcasted: " + aMessage);
}

void TWebUiHttpServer::BroadcastAllSettings() {
    Broadcast(CompactJson(ExecuteRoute("/getAllSettings", {})));
}

void TWebUiHttpServer::BroadcastNotifyEvent(void*) {
    BroadcastAllSettings();
}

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

TWebAnswer TWebUiHttpServer::DoCommandGet(const std::string& aPath,
                                          const std::vector<std::string>& aParams) {
    Log(2, "Request: " + aPath + " params: " + JoinStrings(aParams, ","));
    const ordered_json answers = ExecuteRoute(aPath, aParams);
    Log(2, "Routes responses: " + CompactJson(answers));

    std::string lastAction;
    std::string document = aPath;
    for (const ordered_json& answer : answers) {
        lastAction = answer.value("action", "");
        if (lastAction == "Result" || lastAction == "Redirect") {
            const std::string response = answer.value("response", "");
            if (lastAction == "Result") {
                Log(2, "Result: " + response);
                return {TWebAnswer::TKind::Result, Utf8ToAnsi(response), "",
                        "text/html; charset=" + AnsiCharsetName()};
            }
            document = response;
            break;
        }
    }
    if (lastAction == "Processed") {
        Log(2, "Processed: " + aPath);
        return {TWebAnswer::TKind::Processed};
    }

    if (document == "/")
        document = "/index.html";
    if (document.empty() || document.front() != '/')
        throw std::runtime_error("invalid request: " + document);
    std::replace(document.begin(), document.end(), '/', '\\');
    const std::string file = FindInSearchPaths(document);
    if (file.empty())
        return {TWebAnswer::TKind::NotFound};
    return {TWebAnswer::TKind::File, "", file, StaticContentType(file)};
}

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
    Log(1, "File not found :" + name);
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

void TWebUiHttpServer::SetWebRootPath(const std::string& path) {
    {
        const std::lock_guard lock(FRoutesLock);
        FWebRootPath = path;
    }
    AddSearchFolder(path);
}

void TWebUiHttpServer::AddSearchFolder(const std::string& folder) {
    std::string normalized = NormalizePath(folder);
    if (normalized.empty() || normalized.back() != '/')
        normalized += '/';
    const std::lock_guard lock(FRoutesLock);
    fPathToSearch.push_back(std::move(normalized));
}

void TWebUiHttpServer::SetPort(int port) {
    FPort = port;
    Log(2, "Set server port to " + std::to_string(port));
}

void TWebUiHttpServer::SetActive(bool value) {
    Log(2, std::string("Set server active to ") + BoolText(value));
    if (value == Active())
        return;
    if (value) {
        wsHttpServer = std::make_unique<TListener>(*this, FPort);
        FBoundPort = wsHttpServer->Port();
        FListener = wsHttpServer.get();
        FScreenShotThread = std::make_unique<TScreenshotThread>(*this);
        return;
    }
    FScreenShotThread.reset();
    FListener = nullptr;
    wsHttpServer.reset();
    FBoundPort = 0;
    {
        const std::lock_guard lock(FConnectionsLock);
        for (const auto& connection : FConnections)
            connection->Stop();
    }
    for (const auto& connection : TakeFinished())
        connection->Join();
}

std::vector<std::shared_ptr<TWebConnection>> TWebUiHttpServer::TakeFinished() {
    std::vector<std::shared_ptr<TWebConnection>> finished;
    const std::lock_guard lock(FConnectionsLock);
    std::erase_if(FConnections, [&](const std::shared_ptr<TWebConnection>& connection) {
        if (!connection->Finished())
            return false;
        finished.push_back(connection);
        return true;
    });
    return finished;
}

void TWebUiHttpServer::Log(int aboveVerbosity, const std::string& text) const {
    if (FVerbosity > aboveVerbosity)
        V_LogFile(LogCategory, text);
}

void TWebUiHttpServer::RequestFailed(const std::string& path, const std::string& message) {
    V_LogFile("Errors_", "Web request failed: " + path + ": " + message);
}

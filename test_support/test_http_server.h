#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace pelk_test {

struct TRecordedRequest {
    std::string Method;
    std::string Target;
    std::vector<std::pair<std::string, std::string>> Headers;  // in arrival order
    std::string Body{};

    // The first header of that name, compared without regard to letter case.
    std::optional<std::string> Header(std::string_view name) const;
};

// What the server answers to every request.
struct TScriptedAnswer {
    int Status = 200;
    std::string Reason = "OK";
    std::vector<std::string> Headers{};  // "Name: value"
    std::string Body{};
    std::chrono::milliseconds Delay{0};  // before the answer
    bool Silent = false;                 // reads the request and never answers
};

// A small HTTP/1.1 server on 127.0.0.1 with a port of the system's choice. It serves one
// connection at a time, records each request and answers it as scripted, then closes the
// connection. Its thread ends with the object.
class TTestHttpServer {
  public:
    TTestHttpServer();
    ~TTestHttpServer();
    TTestHttpServer(const TTestHttpServer&) = delete;
    TTestHttpServer& operator=(const TTestHttpServer&) = delete;

    int Port() const { return FPort; }
    void SetAnswer(TScriptedAnswer answer);
    std::vector<TRecordedRequest> Requests() const;

  private:
    void Run(std::stop_token stop);
    void Serve(int client, std::stop_token stop);

    int FListener = -1;
    int FPort = 0;
    mutable std::mutex FLock;
    TScriptedAnswer FAnswer;
    std::vector<TRecordedRequest> FRequests;
    std::jthread FThread;
};

}  // namespace pelk_test

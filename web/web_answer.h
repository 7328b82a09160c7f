#pragma once

#include <string>
#include <vector>

// What the server decided to send for one request.
struct TWebAnswer {
    enum class TKind {
        Processed,  // 200 without a body
        Result,     // 200 with Body, of ContentType
        File,       // the file FilePath, of ContentType
        NotFound,   // 404 "Document not found"
    };
    TKind Kind = TKind::NotFound;
    std::string Body{};
    std::string FilePath{};
    std::string ContentType{};
};

// What a connection asks of the server that accepted it; called on the connection's thread.
class TWebConnectionOwner {
  public:
    virtual ~TWebConnectionOwner() = default;
    // Throws when the request fails.
    virtual TWebAnswer DoCommandGet(const std::string& path,
                                    const std::vector<std::string>& params) = 0;
    // A line of the server's log category, written when the verbosity is above the level.
    virtual void Log(int aboveVerbosity, const std::string& text) const = 0;
    // A request that failed; it is answered with a bare server error.
    virtual void RequestFailed(const std::string& path, const std::string& message) = 0;
    // The connection's last call on its thread, once it is finished: it may be joined and freed
    // from then on.
    virtual void ConnectionEnded() = 0;
};

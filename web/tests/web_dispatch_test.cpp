/*
 * Tests how the web server dispatches requests to registered routes. Targets match regardless of
 * case. An answer becomes a Windows-1252 body, a served file, or a bare 200 for "processed". Query
 * and form parameters are decoded, and handler failures are answered with 500 and logged. The
 * tests also remove routes by owner, log traffic by verbosity and replace control characters in
 * logs with "?". Most tests register routes before Activate and then send real HTTP requests
 * through the client helpers.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "log_lines.h"
#include "text_utils.h"
#include "web_client.h"
#include "web_server_fixture.h"

namespace {

using pelk_test::HttpRequest;
using pelk_test::THttpReply;

TExternalWebProcess Answering(std::string answer) {
    // The answer is captured by value so it outlives the call; the owner pointer and the
    // parameters are ignored.
    return [answer](void*, const std::vector<std::string>&) { return answer; };
}

// Answers the parameters, joined by "|".
std::string EchoParams(void*, const std::vector<std::string>& params) {
    std::string joined;
    for (const std::string& param : params)
        joined += (joined.empty() ? "" : "|") + param;
    return joined;
}

class WebDispatchTest : public pelk_test::WebServerTest {
  protected:
    // Every test gets an index.html in the program folder, for answers that name "/index.html".
    WebDispatchTest() { WriteProgramFile("index.html", "<p>program</p>"); }
};

TEST_F(WebDispatchTest, RouteAnswersBecomeTheReply) {
    // The three UTF-8 characters come back as single code-page bytes. The third becomes "?"
    // because the code page lacks it.
    FServer->RegisterRoute("/accent", Answering("caf\xC3\xA9 \xE2\x82\xAC \xC4\x85"), false);
    FServer->RegisterRoute("/lower", Answering("processed"), false);
    FServer->RegisterRoute("/upper", Answering("Processed"), false);
    FServer->RegisterRoute("/file", Answering("/index.html"), false);
    FServer->RegisterRoute("/empty", Answering(""), false);
    FServer->RegisterRoute("/twice", Answering("first"), false);
    // A second registration of the same target in another case keeps the first answer. With true,
    // "/Replaced" replaces "/replaced". Targets compare regardless of case.
    FServer->RegisterRoute("/TWICE", Answering("second"), false);
    FServer->RegisterRoute("/replaced", Answering("old"), false);
    FServer->RegisterRoute("/Replaced", Answering("new"), true);
    FServer->RegisterRoute("/noaction", nullptr, false);
    // Registering an action after the null one does not take over either: the route stays
    // unanswered.
    FServer->RegisterRoute("/noaction", Answering("unreached"), false);
    Activate();

    const std::string ansi = "text/html; charset=windows-1252";
    struct TCase {
        const char* Target;
        std::string ContentType;
        std::string Body;
    };
    // "processed" in either case gives an empty body with no content type, and an answer starting
    // with "/" serves that file.
    const std::vector<TCase> cases = {
        // The "ANSI" code page: a character it lacks becomes "?".
        {"/accent", ansi, "caf\xE9 \x80 ?"},
        {"/ACCENT", ansi, "caf\xE9 \x80 ?"},
        {"/lower", "", ""},
        {"/upper", "", ""},
        {"/file", "text/html; charset=utf-8", "<p>program</p>"},
        {"/empty", ansi, ""},
        {"/twice", ansi, "first"},
        {"/replaced", ansi, "new"},
        // A route without an action is no route: the static file search answers.
        {"/noaction", "text/html; charset=utf-8", "The document requested is not availabe."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Target);
        const THttpReply reply = Get(c.Target);
        // Only /noaction falls through to the static file search and its 404 page; every other
        // target answers 200.
        EXPECT_EQ(reply.Status, c.Target == std::string("/noaction") ? 404 : 200);
        EXPECT_EQ(reply.ContentType, c.ContentType);
        EXPECT_EQ(reply.Body, c.Body);
        // The length is counted in the converted bytes, not in the UTF-8 answer.
        EXPECT_EQ(reply.ContentLength, c.Body.size());
    }
}

TEST_F(WebDispatchTest, TheAnswerArrayNamesTheActionAndTheRoute) {
    FServer->RegisterRoute("/text", Answering("hello"), false);
    FServer->RegisterRoute("/done", Answering("PROCESSED"), false);
    FServer->RegisterRoute("/file", Answering("/index.html"), false);
    using nlohmann::ordered_json;
    // The array keeps the request's case ("/TEXT") though "/text" was registered. The action is
    // "Result" for text, "Processed" for "processed" in any case, and "Redirect" for a path from
    // "/".
    EXPECT_EQ(FServer->ExecuteRoute("/TEXT", {}).dump(),
              R"([{"response":"hello","action":"Result","route":"/TEXT"}])");
    EXPECT_EQ(FServer->ExecuteRoute("/done", {}).dump(),
              R"([{"response":"PROCESSED","action":"Processed","route":"/done"}])");
    EXPECT_EQ(FServer->ExecuteRoute("/file", {}).dump(),
              R"([{"response":"/index.html","action":"Redirect","route":"/file"}])");
    // An unregistered target gives an empty array.
    EXPECT_EQ(FServer->ExecuteRoute("/none", {}).dump(), "[]");
}

TEST_F(WebDispatchTest, ParametersComeDecodedInRequestOrderFromTheQueryAndAFormBody) {
    FServer->RegisterRoute("/echo", EchoParams, false);
    Activate();
    // "1+2" becomes "1 2", and %26 and %3D become "&" and "=" inside a value. The empty piece
    // between "&&" is dropped, and a bare "flag" is kept. The encoded key "c%3D" becomes "c=", and
    // the UTF-8 %C3%A9 reaches the handler as the single byte \xE9.
    EXPECT_EQ(Get("/echo?a=1+2&b=x%26y%3Dz&&a=3&flag&c%3D=%C3%A9").Body,
              "a=1 2|b=x&y=z|a=3|flag|c==\xE9");
    // Form parameters follow the query's, in their order.
    EXPECT_EQ(HttpRequest(Port(), "POST", "/echo?q=1", "name=Big+Menu&name=second",
                          "application/x-www-form-urlencoded; charset=UTF-8")
                  .Body,
              "q=1|name=Big Menu|name=second");
    // Another body is no parameters.
    EXPECT_EQ(HttpRequest(Port(), "POST", "/echo?q=1", "name=x", "text/plain").Body, "q=1");
}

TEST_F(WebDispatchTest, InvalidUtf8InAParameterIsABadRequest) {
    FServer->RegisterRoute("/echo", EchoParams, false);
    Activate();
    // %E9 alone is not valid UTF-8, so the request is refused with 400.
    EXPECT_EQ(Get("/echo?a=%E9").Status, 400);
    EXPECT_EQ(
        HttpRequest(Port(), "POST", "/echo", "a=%FF", "application/x-www-form-urlencoded").Status,
        400);
}

TEST_F(WebDispatchTest, AFailingHandlerGetsABareServerErrorAndTheServerGoesOn) {
    FServer->RegisterRoute(
        "/throws",
        [](void*, const std::vector<std::string>&) -> std::string {
            throw std::runtime_error("no such side bar");
        },
        false);
    FServer->RegisterRoute("/ok", Answering("fine"), false);
    FServer->RegisterRoute("/relative", Answering("index.html"), false);
    Activate();

    const THttpReply failed = Get("/throws?x=1");
    // The client gets only the generic text; the exception's message goes to the error log.
    EXPECT_EQ(failed.Status, 500);
    EXPECT_EQ(failed.Body, "Internal Server Error");
    EXPECT_EQ(Get("/ok").Body, "fine");
    // An answer that is neither text for the body nor a path from "/".
    EXPECT_EQ(Get("/nothing").Status, 404);
    EXPECT_EQ(FServer->ExecuteRoute("/relative", {})[0]["action"], "Redirect");
    // "index.html" has no leading "/". It still counts as a Redirect in the answer array, but
    // serving it fails with 500 and is logged as an invalid request.
    EXPECT_EQ(Get("/relative").Status, 500);

    EXPECT_EQ(
        LogTexts("Errors_"),
        (std::vector<std::string>{"Web request failed: /throws: no such side bar",
                                  "Web request failed: /relative: invalid request: index.html"}));
}

TEST_F(WebDispatchTest, RoutesOfAnOwnerAreRemovedTogether) {
    int owner = 0;
    FServer->RegisterRoute("/a", Answering("a"), false, &owner);
    FServer->RegisterRoute("/b", Answering("b"), false, &owner);
    FServer->RegisterRoute("/c", Answering("c"), false);
    // Removes only the routes registered with this owner pointer. /c, registered without one,
    // survives, as does the server's own /loadAllPages.
    FServer->RemoveRoutes(&owner);
    EXPECT_EQ(FServer->ExecuteRoute("/a", {}).dump(), "[]");
    EXPECT_EQ(FServer->ExecuteRoute("/b", {}).dump(), "[]");
    EXPECT_EQ(FServer->ExecuteRoute("/c", {}).size(), 1u);
    EXPECT_EQ(FServer->ExecuteRoute("/loadAllPages", {}).size(), 1u);
}

// Verbosity 1 logs nothing of the traffic, 2 only the missing files, 3 every request, answer
// and broadcast.
TEST_F(WebDispatchTest, TheTrafficIsLoggedByVerbosity) {
    FServer->RegisterRoute("/hello", Answering("hi"), false);
    FServer->RegisterRoute("/done", Answering("processed"), false);
    const std::vector<std::vector<std::string>> expected = {
        {},
        {"File not found :hi", "File not found :processed", "File not found :\\none.png"},
        {"Set server active to True", "Request: /hello params: a=1,b=2", "File not found :hi",
         R"(Routes responses: [{"response":"hi","action":"Result","route":"/hello"}])",
         "Result: hi", "Request: /done params: ", "File not found :processed",
         R"(Routes responses: [{"response":"processed","action":"Processed","route":"/done"}])",
         "Processed: /done", "Request: /none.png params: ", "Routes responses: []",
         "File not found :\\none.png", "Message broadcasted: note"},
    };
    for (int verbosity = 1; verbosity <= 3; ++verbosity) {
        SCOPED_TRACE(verbosity);
        // Recreating the writer and removing the folder gives each verbosity empty log files. The
        // restart applies the new verbosity from activation, which is why level 3 logs "Set server
        // active to True".
        FLog.reset();
        std::filesystem::remove_all(LogPath());
        FLog = std::make_unique<TLogWriter>();
        FServer->SetActive(false);
        FServer->SetVerbose(verbosity);
        FServer->SetActive(true);
        EXPECT_EQ(Get("/hello?a=1&b=2").Body, "hi");
        EXPECT_EQ(Get("/done").Status, 200);
        EXPECT_EQ(Get("/none.png").Status, 404);
        FServer->Broadcast("note");
        // Answers such as "hi" and "processed" are also looked up as files, hence their "File not
        // found" lines. The missing png is logged with a backslash path.
        EXPECT_EQ(LogTexts("ZuvWebServer_"), expected[verbosity - 1]);
    }
}

// A peer's control characters, a line break among them, never reach a log file: they show as
// "?", so no request can forge a line.
TEST_F(WebDispatchTest, PeerTextsReachTheLogsWithoutControlCharacters) {
    FServer->RegisterRoute("/echo", EchoParams, false);
    FServer->RegisterRoute(
        "/throws",
        [](void*, const std::vector<std::string>& params) -> std::string {
            throw std::runtime_error("refused " + params.at(0));
        },
        false);
    // Verbosity 3 logs every request, answer and broadcast, so every peer text reaches the logs.
    Activate(3);
    // The encoded line break and the forged text decode into the target; the log must show the
    // break as "?".
    EXPECT_EQ(Get("/x%0A999999999%20%5B1%5D%20Set%20server%20active%20to%20False").Status, 404);
    EXPECT_EQ(Get("/a%00b").Status, 404);
    EXPECT_EQ(Get("/echo?v=%0D%0A999999999%7F%C2%85%09").Status, 200);
    EXPECT_EQ(Get("/throws?v=%0A999999999").Status, 500);
    {
        // The websocket target itself carries the C1 character, logged as "/ws?".
        pelk_test::TWebSocketClient client(Port(), "/ws\xC2\x85");
        FServer->Broadcast("note\r\n999999999 [1] forged");
        // The session is open, so its line is written.
        EXPECT_EQ(client.Read().Status, pelk_test::TWebSocketClient::TStatus::Text);
    }
    // The log writer is ended before its files are read.
    FLog.reset();

    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(LogPath())) {
        SCOPED_TRACE(entry.path().filename().string());
        ++files;
        const std::string content = pelk_test::ReadFile(entry.path());
        for (const std::string& line : pelk_test::SplitLogLines(content)) {
            EXPECT_FALSE(HoldsControlCharacter(line)) << line;
            EXPECT_FALSE(line.starts_with("999999999")) << line;
        }
    }
    // Two files are expected: the web server log and the error log.
    EXPECT_EQ(files, 2u);

    const std::vector<std::string> lines = LogTexts("ZuvWebServer_");
    for (const char* expected : {
             "Request: /x?999999999 [1] Set server active to False params: ",
             "File not found :\\a?b",
             "Result: v=??999999999???",
             "Websocket client connected: /ws?",
             "Message broadcasted: note??999999999 [1] forged",
         }) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    }
    // The thrown text includes the decoded parameter, and its line feed shows as "?".
    EXPECT_EQ(LogTexts("Errors_"),
              std::vector<std::string>{"Web request failed: /throws: refused v=?999999999"});
}

}  // namespace

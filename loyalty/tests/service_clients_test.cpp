/*
 * Tests CallRestServer and RpcMethodCall against a local TTestHttpServer. They check the bytes
 * each client puts on the wire, how answers are converted to UTF-8 by byte order mark, declared
 * charset or the ANSI code page, what failures and timeouts return, and what reaches the logs kept
 * in a TLoyaltySite folder. RpcPartTimeout and the XML-RPC document builders, CreateXmlRpc and
 * AddRpcParams, are also tested without a server.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "code_page.h"
#include "loopback_port.h"
#include "loyalty_test_support.h"
#include "rest_client.h"
#include "test_http_server.h"
#include "xml_dom_version.h"
#include "xml_rpc_client.h"

namespace {

using namespace std::chrono_literals;
using pelk_test::CountOf;
using pelk_test::TLoyaltySite;
using pelk_test::TScriptedAnswer;
using pelk_test::TTestHttpServer;

// The exact body posted for KVS.GetCustomer with CustomerParams: no XML declaration, no
// whitespace, and each parameter as a string value.
constexpr std::string_view ExpectedCall =
    "<methodCall><methodName>KVS.GetCustomer</methodName><params>"
    "<param><value><string>XXXX</string></value></param>"
    "<param><value><string>YYYY</string></value></param></params></methodCall>";

const TRpcParams CustomerParams = {{TRpcParamType::rptString, "XXXX"},
                                   {TRpcParamType::rptString, "YYYY"}};

// Milliseconds that a call takes.
template <typename TCall>
std::chrono::milliseconds TimeOf(TCall call) {
    // steady_clock is monotonic, so a change of the wall clock cannot distort the measured
    // durations.
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
}

class ServiceClientTest : public testing::Test {
  protected:
    // Returns the content of the log whose file name starts with `category`.
    std::string Log(std::string_view category) const { return FSite.Log(category); }
    // Wraps CallRestServer with the fixture server, a 5000 ms default timeout and the "RestLog_"
    // category. Note that CallRestServer takes the message before the method.
    std::string Rest(std::string_view path, THttpMethods method = THttpMethods::hmGet,
                     std::string_view message = "", std::int32_t timeout = 5000) const {
        return CallRestServer("127.0.0.1", FServer.Port(), path, message, method, timeout,
                              "RestLog_");
    }

    TLoyaltySite FSite;  // the log folder
    TTestHttpServer FServer;
};

TEST_F(ServiceClientTest, RestCallSendsJsonHeadersAndReturnsTheBody) {
    FServer.SetAnswer({.Body = R"({"firstName":"Ana"})"});
    // The doubled slash is collapsed in the request target.
    EXPECT_EQ(Rest("/api//customer/7"), R"({"firstName":"Ana"})");

    ASSERT_EQ(FServer.Requests().size(), 1u);
    const pelk_test::TRecordedRequest request = FServer.Requests()[0];
    EXPECT_EQ(request.Method, "GET");
    EXPECT_EQ(request.Target, "/api/customer/7");
    EXPECT_EQ(request.Header("Accept"), "application/json");
    EXPECT_EQ(request.Header("Content-Type"), "application/json");
    EXPECT_EQ(request.Body, "");

    const std::string port = std::to_string(FServer.Port());
    const std::string log = Log("RestLog_");
    // These fragments must appear in this order, because each search starts where the previous
    // match was found. The log shows the path as given first and then the collapsed URL.
    const char* const lines[] = {"Call on host 127.0.0.1:",
                                 ", path /api//customer/7, timeout 5000 \r\n",
                                 "Message : \r\n",
                                 "http://127.0.0.1:",
                                 "/api/customer/7\r\n",
                                 "Response : {\"firstName\":\"Ana\"}\r\n",
                                 "HTTP: Response-Code: 200 Response-Text: OK\r\n"};
    std::size_t at = 0;
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        at = log.find(line, at);
        ASSERT_NE(at, std::string::npos) << log;
    }
    // A successful call logs no line containing "ERROR".
    EXPECT_EQ(CountOf(log, "ERROR"), 0);
}

TEST_F(ServiceClientTest, RestBodyGoesOnlyWithPostAndPut) {
    struct TCase {
        THttpMethods Method;
        const char* Name;
        const char* Body;
    };
    const TCase cases[] = {
        {THttpMethods::hmGet, "GET", ""},
        {THttpMethods::hmPost, "POST", "{\"a\":\"\xC3\xA9\"}"},
        {THttpMethods::hmPut, "PUT", "{\"a\":\"\xC3\xA9\"}"},
    };
    FServer.SetAnswer({.Body = "done"});
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The same message is passed each time: GET sends an empty body, while POST and PUT send
        // the UTF-8 bytes unchanged. All three carry the JSON Content-Type.
        EXPECT_EQ(Rest("customer/7", c.Method, "{\"a\":\"\xC3\xA9\"}"), "done");
        const pelk_test::TRecordedRequest request = FServer.Requests().back();
        EXPECT_EQ(request.Method, c.Name);
        EXPECT_EQ(request.Body, c.Body);
        EXPECT_EQ(request.Header("Content-Type"), "application/json");
    }
    // A large body goes at once, without waiting for a "100 Continue".
    const std::string large(1536 * 1024, 'x');
    EXPECT_EQ(Rest("customer/7", THttpMethods::hmPost, large), "done");
    EXPECT_EQ(FServer.Requests().back().Body.size(), large.size());
    EXPECT_EQ(FServer.Requests().back().Header("Expect"), std::nullopt);
}

// With no byte order mark the body is returned unchanged. A UTF-8 mark is stripped, and UTF-16 LE
// or BE bodies are converted to UTF-8.
TEST_F(ServiceClientTest, RestAnswersAreDecodedByTheirByteOrderMark) {
    const std::pair<std::string, std::string> cases[] = {
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xEF\xBB\xBF"
         "caf\xC3\xA9",
         "caf\xC3\xA9"},
        {std::string("\xFF\xFE"
                     "c\0a\0f\0\xE9\0",
                     10),
         "caf\xC3\xA9"},
        {std::string("\xFE\xFF\0c\0a\0f\0\xE9", 10), "caf\xC3\xA9"},
        {"null", "null"},
    };
    for (const auto& [body, text] : cases) {
        SCOPED_TRACE(text);
        FServer.SetAnswer({.Body = body});
        EXPECT_EQ(Rest("customer/7"), text);
    }
}

// The charset parameter matches in any letter case and may be quoted. Latin-1 and windows-1252
// bodies are converted to UTF-8, while UTF-8 or a missing charset passes the body through.
TEST_F(ServiceClientTest, RestAnswersAreDecodedByTheirDeclaredCharset) {
    const struct {
        const char* contentType;
        std::string body;
    } cases[] = {
        {"application/json; charset=ISO-8859-1", "{\"firstName\":\"Ren\xE9\"}"},
        {"application/json;charset=\"windows-1252\"", "{\"firstName\":\"Ren\xE9\"}"},
        {"application/json; Charset=UTF-8", "{\"firstName\":\"Ren\xC3\xA9\"}"},
        {"application/json", "{\"firstName\":\"Ren\xC3\xA9\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contentType);
        FServer.SetAnswer(
            {.Headers = {std::string("Content-Type: ") + c.contentType}, .Body = c.body});
        EXPECT_EQ(Rest("customer/7"), "{\"firstName\":\"Ren\xC3\xA9\"}");
    }
}

TEST_F(ServiceClientTest, RestFailuresGiveTheEmptyText) {
    struct TCase {
        const char* What;
        TScriptedAnswer Answer;
        const char* Error;
        const char* Status;
    };
    const TCase cases[] = {
        {"not found",
         {.Status = 404, .Reason = "Not Found", .Body = "{}"},
         "ERROR : HTTP/1.1 404 Not Found\r\n",
         "Response-Code: 404 Response-Text: Not Found\r\n"},
        {"server error",
         {.Status = 500, .Reason = "Internal Server Error"},
         "ERROR : HTTP/1.1 500 Internal Server Error\r\n",
         "Response-Code: 500 Response-Text: Internal Server Error\r\n"},
        {"redirect, not followed",
         {.Status = 302, .Reason = "Found", .Headers = {"Location: /elsewhere"}},
         "ERROR : HTTP/1.1 302 Found\r\n",
         "Response-Code: 302 Response-Text: Found\r\n"},
        {"answer over 4 MiB",
         {.Body = std::string(4 * 1024 * 1024 + 1, 'x')},
         "ERROR : The answer is larger than 4194304 bytes.\r\n",
         "Response-Code: 200 Response-Text: OK\r\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // Exactly one new request per call shows that the 302 is not followed.
        const std::size_t requests = FServer.Requests().size();
        FServer.SetAnswer(c.Answer);
        EXPECT_EQ(Rest("customer/7"), "");
        EXPECT_EQ(FServer.Requests().size(), requests + 1);
        const std::string log = Log("RestLog_");
        EXPECT_NE(log.find(c.Error), std::string::npos) << log;
        EXPECT_NE(log.find(c.Status), std::string::npos) << log;
    }
}

TEST_F(ServiceClientTest, RestWithoutAnAnswerGivesTheEmptyTextAndStatusZero) {
    // A port with no listener gives "" at once.
    const std::string refused = CallRestServer("127.0.0.1", pelk_test::UnusedPort(), "customer/7",
                                               "", THttpMethods::hmGet, 5000, "RestLog_");
    EXPECT_EQ(refused, "");

    FServer.SetAnswer({.Silent = true});
    std::string silent = "not called";
    const auto took = TimeOf([&] { silent = Rest("customer/7", THttpMethods::hmGet, "", 300); });
    EXPECT_EQ(silent, "");
    // A 300 ms timeout ends the silent call after about 300 ms; the 290 ms lower bound allows for
    // timer granularity.
    EXPECT_GE(took, 290ms);
    EXPECT_LT(took, 3000ms);

    const std::string log = Log("RestLog_");
    // One ERROR line and one status-0 line for each of the two calls.
    EXPECT_EQ(CountOf(log, "ERROR : "), 2) << log;
    EXPECT_NE(log.find("ERROR : Read timed out.\r\n"), std::string::npos) << log;
    EXPECT_EQ(CountOf(log, "HTTP: Response-Code: 0 Response-Text: \r\n"), 2) << log;
}

TEST_F(ServiceClientTest, RestWaitsForASlowAnswerWithinTheTimeout) {
    FServer.SetAnswer({.Body = "late", .Delay = 200ms});
    // A 200 ms delay inside a 2000 ms timeout still returns the body.
    EXPECT_EQ(Rest("customer/7", THttpMethods::hmGet, "", 2000), "late");
}

TEST_F(ServiceClientTest, XmlRpcPostsTheCallAsItIsWithoutContentType) {
    FServer.SetAnswer({.Body = "<methodResponse>\r\n<params/>\n</methodResponse>\n"});
    std::vector<std::string> response;
    std::string error;
    // On success the answer is split into lines at CRLF or LF, and a final line ending adds no
    // empty entry.
    EXPECT_TRUE(RpcMethodCall("127.0.0.1", FServer.Port(), 1000, "KVS.GetCustomer", CustomerParams,
                              response, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(response,
              (std::vector<std::string>{"<methodResponse>", "<params/>", "</methodResponse>"}));

    ASSERT_EQ(FServer.Requests().size(), 1u);
    const pelk_test::TRecordedRequest request = FServer.Requests()[0];
    EXPECT_EQ(request.Method, "POST");
    EXPECT_EQ(request.Target, "/");
    EXPECT_EQ(request.Body, ExpectedCall);
    // No Content-Type is sent, but Content-Length matches the body size.
    EXPECT_EQ(request.Header("Content-Type"), std::nullopt);
    EXPECT_EQ(request.Header("Content-Length"), std::to_string(ExpectedCall.size()));

    const std::string url = "http://127.0.0.1:" + std::to_string(FServer.Port()) + "/";
    const std::string log = Log("XmlRpcCalls_");
    EXPECT_NE(log.find("POST on " + url + "\r\n" + std::string(ExpectedCall) + "\r\n"),
              std::string::npos)
        << log;
    const std::string bar(60, '=');
    EXPECT_NE(log.find("Response from " + url + ":\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(bar + "\r\n"), std::string::npos);
    // The log rewrites every response line with CRLF and follows it with one empty line.
    EXPECT_NE(log.find("<methodResponse>\r\n<params/>\r\n</methodResponse>\r\n\r\n"),
              std::string::npos)
        << log;
}

// Bodies without a byte order mark are converted from the ANSI code page, as the expected UTF-8
// lines for the single bytes E9 and EF show. Marked bodies are decoded by their mark, and a lone
// CR also ends a line.
TEST_F(ServiceClientTest, XmlRpcAnswersWithoutByteOrderMarkAreInTheAnsiCodePage) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"caf\xE9\r\nna\xEFve", {"caf\xC3\xA9", "na\xC3\xAFve"}},
        {"\xEF\xBB\xBF"
         "caf\xC3\xA9\rx",
         {"caf\xC3\xA9", "x"}},
        {std::string("\xFF\xFE"
                     "\xE9\0\n\0",
                     6),
         {"\xC3\xA9"}},
        {"", {}},
    };
    for (const auto& [body, lines] : cases) {
        SCOPED_TRACE(body);
        FServer.SetAnswer({.Body = body});
        // Seeding "earlier" shows that a successful call replaces the vector rather than appending
        // to it; the empty body leaves it empty.
        std::vector<std::string> response{"earlier"};
        std::string error;
        EXPECT_TRUE(RpcMethodCall("127.0.0.1", FServer.Port(), 1000, "KVS.GetCustomer",
                                  CustomerParams, response, error));
        EXPECT_EQ(response, lines);
    }
}

TEST_F(ServiceClientTest, XmlRpcFailuresLeaveTheResponseAsItWas) {
    struct TCase {
        const char* What;
        TScriptedAnswer Answer;
        int Port;
        const char* Error;  // empty: any message
    };
    const TCase cases[] = {
        {"error status",
         {.Status = 500, .Reason = "Internal Server Error"},
         FServer.Port(),
         "HTTP/1.1 500 Internal Server Error"},
        {"refused", {}, pelk_test::UnusedPort(), ""},
        {"silent", {.Silent = true}, FServer.Port(), "Read timed out."},
    };
    // Each case uses a 600 ms timeout.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        FServer.SetAnswer(c.Answer);
        std::vector<std::string> response{"earlier"};
        std::string error;
        bool called = true;
        const auto took = TimeOf([&] {
            called = RpcMethodCall("127.0.0.1", c.Port, 600, "KVS.GetCustomer", CustomerParams,
                                   response, error);
        });
        // On failure the call returns false, leaves the response vector untouched and puts the
        // reason into `error`.
        EXPECT_FALSE(called);
        EXPECT_EQ(response, std::vector<std::string>{"earlier"});
        if (*c.Error != '\0') {
            EXPECT_EQ(error, c.Error);
        } else {
            EXPECT_NE(error, "");
        }
        EXPECT_LT(took, 3000ms);
    }
    // The log records the unchanged response line after each of the three failed calls.
    EXPECT_EQ(CountOf(Log("XmlRpcCalls_"), "earlier\r\n"), 3);
}

// With a 1000 ms timeout, the read gives up after RpcPartTimeout(1000) = 500 ms, well before the
// full second.
TEST_F(ServiceClientTest, XmlRpcSilentServerEndsAfterHalfTheTimeout) {
    FServer.SetAnswer({.Silent = true});
    std::vector<std::string> response;
    std::string error;
    const auto took = TimeOf([&] {
        RpcMethodCall("127.0.0.1", FServer.Port(), 1000, "KVS.GetCustomer", CustomerParams,
                      response, error);
    });
    EXPECT_EQ(error, "Read timed out.");
    EXPECT_GE(took, 490ms);
    EXPECT_LT(took, 950ms);
}

// The timeout is halved with integer division (1001 → 500) and clamped to at least 1 ms, also for
// 0 and negative timeouts.
TEST(XmlRpcTest, EachHalfOfTheTimeoutIsAtLeastOneMillisecond) {
    const std::pair<std::int32_t, std::chrono::milliseconds> cases[] = {
        {1000, 500ms}, {1001, 500ms}, {3, 1ms}, {1, 1ms}, {0, 1ms}, {-40, 1ms},
    };
    for (const auto& [timeout, half] : cases) {
        SCOPED_TRACE(timeout);
        EXPECT_EQ(RpcPartTimeout(timeout), half);
    }
}

TEST(XmlRpcTest, ParametersBecomeTypedValuesInOrder) {
    const TXmlDocument call = CreateXmlRpc("a.b");
    // A new call holds its method name and an empty params element.
    EXPECT_EQ(call.DocumentElement().Xml(),
              "<methodCall><methodName>a.b</methodName><params/></methodCall>");
    // Each type maps to its own XML-RPC tag (i4, double, boolean, dateTime.iso8601, base64),
    // string text is escaped, and the values keep their order.
    EXPECT_TRUE(AddRpcParams({{TRpcParamType::rptString, "a<b&c"},
                              {TRpcParamType::rptInteger, "42"},
                              {TRpcParamType::rptDouble, "1.5"},
                              {TRpcParamType::rptBoolean, "1"},
                              {TRpcParamType::rptDateTime, "20240102T03:04:05"},
                              {TRpcParamType::rptBase64, "eA=="}},
                             call));
    const std::string value = "</value></param><param><value>";
    EXPECT_EQ(call.DocumentElement().Xml(),
              "<methodCall><methodName>a.b</methodName><params><param><value>"
              "<string>a&lt;b&amp;c</string>" +
                  value + "<i4>42</i4>" + value + "<double>1.5</double>" + value +
                  "<boolean>1</boolean>" + value +
                  "<dateTime.iso8601>20240102T03:04:05</dateTime.iso8601>" + value +
                  "<base64>eA==</base64></value></param></params></methodCall>");

    // A document whose root has no params element makes AddRpcParams return false and leaves the
    // document as it was. An empty created document and a default TXmlDocument are refused the
    // same way.
    TXmlDocument other = MyCoDOMDocument::Create();
    ASSERT_TRUE(other.LoadXml("<methodCall><param/></methodCall>"));
    EXPECT_FALSE(AddRpcParams(CustomerParams, other));
    EXPECT_EQ(other.DocumentElement().Xml(), "<methodCall><param/></methodCall>");
    EXPECT_FALSE(AddRpcParams(CustomerParams, MyCoDOMDocument::Create()));
    EXPECT_FALSE(AddRpcParams(CustomerParams, TXmlDocument()));
}

}  // namespace

/*
 * Exercises TRwdModule in the test process, against a temporary site from TLoyaltySite and a local
 * TTestHttpServer that acts as the loyalty service. The fixture writes a STAMP template, an error
 * template and an ini file that points at the server. Each test then changes the settings or the
 * scripted answer and runs the module with a display-like command line. It then checks the written
 * page or error page, the requests the server recorded and the lines in the module's log. Every
 * run builds a fresh TRwdModule from the program path inside the module folder, so nothing is
 * carried from one run to the next.
 */
#include "rwd_module.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "loopback_port.h"
#include "loyalty_test_support.h"
#include "test_http_server.h"

namespace {

using pelk_test::CountOf;
using pelk_test::ReadFile;
using pelk_test::TLoyaltySite;
using pelk_test::TScopedCurrentFolder;
using pelk_test::TTestHttpServer;

// The error page must equal this text byte for byte, so the tests compare it whole.
constexpr const char* ErrorTemplate = "<html><body>error</body></html>";
// AskedCustomerGetsThePage shows that this lower-case "stamp" reward type still renders
// fidTemplateSTAMP.html.
constexpr const char* StampAnswer =
    R"({"firstName": "Ana", "customerRewards": {"rewards": [{"rewardType": "stamp"}]}})";

class RwdModuleTest : public testing::Test {
  protected:
    RwdModuleTest() {
        // The self-closing div comes out as an open and a close tag in the generated page, as the
        // expected text in AskedCustomerGetsThePage shows.
        FSite.WriteModuleFile("fidTemplateSTAMP.html",
                              "<html><body><p>%firstName%</p><div class=\"empty\"/></body></html>");
        FSite.WriteModuleFile("fidError.html", ErrorTemplate);
        WriteSettings("");
        FServer.SetAnswer({.Body = StampAnswer});
    }

    // Replaces the whole ini file on each call. A port of 0 means the fixture server's port, and
    // `more` is appended after the Port line, so it must bring its own CRLF endings.
    void WriteSettings(std::string_view more, int port = 0) const {
        FSite.WriteModuleFile("rwd_module.ini",
                              "[GENERAL]\r\nHost=127.0.0.1\r\nPort=" +
                                  std::to_string(port != 0 ? port : FServer.Port()) + "\r\n" +
                                  std::string(more));
    }

    // The display's command line for the customer.
    std::vector<std::string> DisplayParameters(std::string_view uid = "7") const {
        // Tests edit this by position: index 3 is the error template name, and resize(4) keeps
        // only the -htmlPage and -errorTemplate pairs.
        return {"-htmlPage", FSite.Page(),     "-errorTemplate", "fidError.html",
                "-uid",      std::string(uid), "-InfoText",      "12"};
    }

    int Run(const std::vector<std::string>& parameters) const {
        // The program path sits in the module folder, which is where the module looks for its ini
        // file, templates and logs.
        return TRwdModule(FSite.ModuleFolder() + "rwd_module", parameters).Run();
    }

    bool Exists(const std::string& file) const { return std::filesystem::exists(file); }

    TLoyaltySite FSite;
    TTestHttpServer FServer;
};

TEST_F(RwdModuleTest, AskedCustomerGetsThePage) {
    // The doubled slashes in RestUrlPath are collapsed on the wire, but RestLog keeps them as
    // written. The space and the slash in the identifier are percent-encoded as %20 and %2F, so
    // the identifier stays one path segment.
    WriteSettings("RestUrlPath=/api//\r\n");
    EXPECT_EQ(Run(DisplayParameters("7 7/x")), 0);

    EXPECT_EQ(
        ReadFile(FSite.Page()),
        "<!DOCTYPE html>\r\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>Ana</p><div "
        "class=\"empty\"></div></body></html>"
        "\r\n");
    EXPECT_FALSE(Exists(FSite.ErrorPage()));
    ASSERT_EQ(FServer.Requests().size(), 1u);
    EXPECT_EQ(FServer.Requests()[0].Target, "/api/customer/7%207%2Fx");

    const std::string log = FSite.Log();
    // With no TimeOut key, the logged timeout is 1000.
    EXPECT_NE(log.find(" Host: 127.0.0.1\r\nPort: " + std::to_string(FServer.Port()) +
                       "\r\nTimeOut:1000\r\n\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(std::string(" Response: ") + StampAnswer + "\r\n"), std::string::npos);
    EXPECT_NE(FSite.Log("RestLog_").find("/api//customer/7%207%2Fx"), std::string::npos);
}

TEST_F(RwdModuleTest, WithoutOptionsTheBuiltInCustomerGetsFidOutInTheCurrentFolder) {
    // The module resolves the default fidOut.html against the current folder; the scoped object
    // restores the previous folder when it goes out of scope.
    const TScopedCurrentFolder current(FSite.ModuleFolder());
    EXPECT_EQ(Run({}), 0);
    ASSERT_EQ(FServer.Requests().size(), 1u);
    EXPECT_EQ(FServer.Requests()[0].Target, "/customer/" + std::string(DefaultCustomerId));
    EXPECT_TRUE(Exists(FSite.ModuleFolder() + "fidOut.html"));
}

TEST_F(RwdModuleTest, AnEmptyIdentifierAsksForCustomerSlash) {
    std::vector<std::string> parameters = DisplayParameters();
    parameters.resize(4);
    parameters.push_back("-uid");
    // A trailing -uid with no value gives an empty identifier, and the request path ends in
    // "customer/" instead of falling back to DefaultCustomerId.
    EXPECT_EQ(Run(parameters), 0);
    ASSERT_EQ(FServer.Requests().size(), 1u);
    EXPECT_EQ(FServer.Requests()[0].Target, "/customer/");
}

TEST_F(RwdModuleTest, ServiceFailuresGiveTheErrorPage) {
    struct TCase {
        const char* What;
        pelk_test::TScriptedAnswer Answer;
        bool Stopped;
    };
    const TCase cases[] = {
        {"null", {.Body = "null"}, false},
        {"NULL", {.Body = "NULL"}, false},
        {"empty answer", {.Body = ""}, false},
        {"not found", {.Status = 404, .Reason = "Not Found"}, false},
        {"no JSON", {.Body = "<html/>"}, false},
        {"service stopped", {}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // The error page is removed before each case, so finding it afterwards proves that this
        // run wrote it.
        std::filesystem::remove(FSite.ErrorPage());
        FServer.SetAnswer(c.Answer);
        // A stopped service is simulated by pointing the ini at a port that nothing listens on.
        WriteSettings("", c.Stopped ? pelk_test::UnusedPort() : 0);
        EXPECT_EQ(Run(DisplayParameters()), 0);
        EXPECT_EQ(ReadFile(FSite.ErrorPage()), ErrorTemplate);
        EXPECT_FALSE(Exists(FSite.Page()));
    }
    const std::string log = FSite.Log();
    // Expected log counts over all six cases: "null" and "NULL" each appear once, with the
    // identifier. The empty body, the 404 and the stopped service each leave an empty result
    // string, which gives 3. The non-JSON body is the single parse error.
    EXPECT_EQ(CountOf(log, "ERROR while calling to customer/7 on port " +
                               std::to_string(FServer.Port()) + ". [7]. Result string : null."),
              1)
        << log;
    EXPECT_EQ(CountOf(log, "Result string : NULL."), 1);
    EXPECT_EQ(CountOf(log, "Result string : ."), 3);
    EXPECT_EQ(CountOf(log, "Error on parsing response: "), 1);
}

TEST_F(RwdModuleTest, AnErrorPageThatCannotBeCopiedEndsTheRunWithAnException) {
    FServer.SetAnswer({.Body = "null"});
    // An error page already in place makes the copy fail. The run throws std::system_error and
    // leaves the earlier content untouched.
    FSite.Root().WriteFile("site/fidOutError.html", "older");
    EXPECT_THROW(Run(DisplayParameters()), std::system_error);
    EXPECT_EQ(ReadFile(FSite.ErrorPage()), "older");

    // A missing template, also when the page generation asks for the error page.
    std::filesystem::remove(FSite.ErrorPage());
    std::filesystem::remove(FSite.ModuleFolder() + "fidError.html");
    // An empty JSON object sends the page generation to the error page, which now has no template.
    FServer.SetAnswer({.Body = "{}"});
    EXPECT_THROW(Run(DisplayParameters()), std::system_error);
    EXPECT_FALSE(Exists(FSite.ErrorPage()));
    EXPECT_FALSE(Exists(FSite.Page()));

    // Each run tried the copy twice: once where the failure showed, once in the flow's handler.
    const std::string log = FSite.Log();
    // 2 runs × 2 copy attempts = 4.
    EXPECT_EQ(CountOf(log, "Copy error template form "), 4);
    EXPECT_EQ(CountOf(log, "ERROR : [b_ConfirmClick] while calling to customer/7 on port " +
                               std::to_string(FServer.Port()) + ". [7]\r\n"),
              2);
}

TEST_F(RwdModuleTest, XmlRpcRunLeavesNoPage) {
    // The connector name is matched case-insensitively ("Xml" here and "XML" below). A TimeOut of
    // 4000 overrides the default 1000.
    WriteSettings("Connector=Xml\r\nTimeOut=4000\r\n");
    FServer.SetAnswer({.Body = "<methodResponse>caf\xC3\xA9</methodResponse>"});
    EXPECT_EQ(Run(DisplayParameters()), 0);
    EXPECT_FALSE(Exists(FSite.Page()));
    EXPECT_FALSE(Exists(FSite.ErrorPage()));
    ASSERT_EQ(FServer.Requests().size(), 1u);
    EXPECT_EQ(FServer.Requests()[0].Method, "POST");

    // The UTF-8 answer reads right in the log, which is written in the "ANSI" code page.
    const std::string log = FSite.Log();
    EXPECT_NE(log.find("RpcMethodCall [xml] to 127.0.0.1:" + std::to_string(FServer.Port()) +
                       " returs : <methodResponse>caf\xE9</methodResponse>\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" Response: <methodResponse>caf\xE9</methodResponse>\r\n"),
              std::string::npos);

    // With no service listening, the XML-RPC run logs the call error and still writes neither
    // page.
    WriteSettings("Connector=XML\r\n", pelk_test::UnusedPort());
    EXPECT_EQ(Run(DisplayParameters()), 0);
    EXPECT_FALSE(Exists(FSite.Page()));
    EXPECT_FALSE(Exists(FSite.ErrorPage()));
    EXPECT_NE(FSite.Log().find("RpcMethodCall returs error: "), std::string::npos);
}

TEST_F(RwdModuleTest, PagesOutsideTheSiteAreRefused) {
    const std::string outside = FSite.Root() / "elsewhere/fidOut.html";
    FSite.Root().MakeFolder("elsewhere");
    const std::vector<std::string> cases[] = {
        {"-htmlPage", outside, "-uid", "7"},
        {"-htmlPage", "", "-uid", "7"},
    };
    for (const std::vector<std::string>& parameters : cases) {
        SCOPED_TRACE(parameters[1]);
        // A page path outside the site, or an empty one, stops the run with exit code 0 before any
        // request is sent.
        EXPECT_EQ(Run(parameters), 0);
    }
    EXPECT_TRUE(FServer.Requests().empty());
    EXPECT_FALSE(Exists(outside));
    EXPECT_FALSE(Exists(FSite.Page()));
    EXPECT_FALSE(Exists(FSite.ErrorPage()));
    EXPECT_EQ(CountOf(FSite.Log(), "Refused "), 2);
    EXPECT_NE(FSite.Log().find("Refused " + outside + ": outside the site folder "),
              std::string::npos);
}

// An error template chosen from outside the display may name any file that the program can
// read: only templates of the program's own folder tree that are no settings files are copied.
TEST_F(RwdModuleTest, OnlyTemplatesOfTheProgramsFolderTreeBecomeTheErrorPage) {
    FSite.WriteModuleFile("sub/err.html", ErrorTemplate);
    FSite.WriteModuleFile("x.INI", "[GENERAL]\r\nPassword=secret\r\n");
    FSite.Root().WriteFile("site/plq.ini", "[GENERAL]\r\nPassword=secret\r\n");
    FSite.Root().WriteFile("site/other.html", "the site's");
    FSite.Root().WriteFile("outside.html", "not ours");
    // The link's name ends in .html, but its target is an ini file, so it is refused as a settings
    // file.
    std::filesystem::create_symlink("../plq.ini", FSite.ModuleFolder() + "link.html");
    FServer.SetAnswer({.Body = "null"});
    struct TCase {
        const char* Template;
        const char* Reason;  // none: the template is copied
    };
    const TCase cases[] = {
        {"fidError.html", nullptr},
        {"sub/err.html", nullptr},
        {"../plq.ini", "a settings file"},
        {"x.INI", "a settings file"},
        {"link.html", "a settings file"},
        {"../other.html", "outside the folder "},
        {"../../outside.html", "outside the folder "},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Template);
        std::filesystem::remove(FSite.ErrorPage());
        std::vector<std::string> parameters = DisplayParameters();
        // Index 3 holds the value that follows -errorTemplate.
        parameters[3] = c.Template;
        EXPECT_EQ(Run(parameters), 0);
        // A refused template still leaves an error page behind, but it is empty.
        EXPECT_EQ(ReadFile(FSite.ErrorPage()), c.Reason == nullptr ? ErrorTemplate : "");
        EXPECT_TRUE(Exists(FSite.ErrorPage()));
        // The refusal names the template path exactly as given after the module folder, without
        // resolving the dots.
        const std::string refusal =
            "Refused error template " + FSite.ModuleFolder() + c.Template + ": ";
        EXPECT_EQ(CountOf(FSite.Log(), refusal + (c.Reason == nullptr ? "" : c.Reason)),
                  c.Reason == nullptr ? 0 : 1);
    }
    // Each case sends one request, because the error template is only checked after the service
    // has answered "null".
    EXPECT_EQ(FServer.Requests().size(), std::size(cases));
}

TEST_F(RwdModuleTest, UnreadableSettingsGiveTheDefaults) {
    std::filesystem::remove(FSite.ModuleFolder() + "rwd_module.ini");
    // A folder with the ini file's name cannot be read as a file, so every setting falls back to
    // its default.
    FSite.Root().MakeFolder("site/rwd_module/rwd_module.ini");
    // A page outside the site ends the run before the default service is asked.
    EXPECT_EQ(Run({"-htmlPage", FSite.Root() / "fidOut.html"}), 0);
    const std::string log = FSite.Log();
    EXPECT_NE(log.find("Host: localhost\r\nPort: 8006\r\nTimeOut:1000\r\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Cannot read " + FSite.ModuleFolder() + "rwd_module.ini"),
              std::string::npos);
}

}  // namespace

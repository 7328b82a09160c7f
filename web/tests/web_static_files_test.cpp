#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "web_client.h"
#include "web_server_fixture.h"

namespace {

using pelk_test::HttpRequest;
using pelk_test::RawExchange;
using pelk_test::THttpReply;

constexpr const char* Html = "text/html; charset=utf-8";
constexpr const char* Css = "text/css; charset=utf-8";

// The program folder with its pictures, a settings file, a file above the program folder and a
// root folder outside it.
class WebStaticFilesTest : public pelk_test::WebServerTest {
  protected:
    WebStaticFilesTest() {
        WriteProgramFile("index.html", "<p>program</p>");
        WriteProgramFile("graphics/x.png", "png bytes");
        WriteProgramFile("graphics/items/burger.jpg", "jpeg bytes");
        WriteProgramFile("site.css", "body {}");
        WriteProgramFile("graphics/theme.CSS", "p {}");
        WriteProgramFile("plq.ini", "[SHARE]\nPassword=secret\n");
        WriteProgramFile("graphics/settings.INI", "[X]\n");
        WriteProgramFile("a\xC3\xA9.txt", "accented");
        FTemp.WriteFile("x", "above the program folder");
        FTemp.WriteFile("outside.png", "outside");
        std::filesystem::create_symlink(FTemp / "outside.png", FTemp / "program/graphics/link.png");
        std::filesystem::create_symlink(FTemp / "program/plq.ini",
                                        FTemp / "program/graphics/plq.png");
        FTemp.WriteFile("root/index.html", "<p>root</p>");
        FTemp.WriteFile("root/only_in_root.html", "root page");
        FTemp.WriteFile("root/sub/page.html", "root sub page");
        std::filesystem::create_symlink(FTemp / "x", FTemp / "root/up.html");
    }
};

TEST_F(WebStaticFilesTest, FilesAreServedFromTheFirstSearchFolderThatHoldsThemAndNothingElse) {
    FServer->SetWebRootPath(FTemp / "root");
    Activate();
    struct TCase {
        const char* Target;
        int Status;
        const char* ContentType;
        const char* Body;
    };
    const char* const NotFound = "The document requested is not availabe.";
    const std::vector<TCase> cases = {
        {"/", 200, Html, "<p>program</p>"},
        {"/index.html", 200, Html, "<p>program</p>"},
        {"/graphics/x.png", 200, Html, "png bytes"},
        {"/x.png", 200, Html, "png bytes"},
        {"/Graphics/X.PNG", 200, Html, "png bytes"},
        {"/burger.jpg", 200, Html, "jpeg bytes"},
        {"/site.css", 200, Css, "body {}"},
        {"/theme.CSS", 200, Css, "p {}"},
        {"/a%C3%A9.txt", 200, Html, "accented"},
        // The root comes after the built-in folders, and is searched.
        {"/only_in_root.html", 200, Html, "root page"},
        {"/sub/page.html", 200, Html, "root sub page"},
        {"/missing.html", 404, Html, NotFound},
        {"/../x", 404, Html, NotFound},
        {"/../plq.ini", 404, Html, NotFound},
        {"/%2e%2e/plq.ini", 404, Html, NotFound},
        {"/graphics/../../x", 404, Html, NotFound},
        {"/graphics/..%2F..%2Fx", 404, Html, NotFound},
        {"/a%00b", 404, Html, NotFound},
        {"/index.html%00.png", 404, Html, NotFound},
        {"/link.png", 404, Html, NotFound},
        {"/up.html", 404, Html, NotFound},
        {"/graphics", 404, Html, NotFound},
        {"/graphics/", 404, Html, NotFound},
        {"/plq.ini", 404, Html, NotFound},
        {"/PLQ.INI", 404, Html, NotFound},
        {"/settings.INI", 404, Html, NotFound},
        {"/plq.png", 404, Html, NotFound},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Target);
        const THttpReply reply = Get(c.Target);
        EXPECT_EQ(reply.Status, c.Status);
        EXPECT_EQ(reply.ContentType, c.ContentType);
        EXPECT_EQ(reply.Body, c.Body);
        if (c.Status == 404) {
            EXPECT_EQ(reply.Reason, "Document not found");
        }
    }
}

TEST_F(WebStaticFilesTest, ARootOutsideTheProgramFolderIsServedButNothingAboveIt) {
    FServer->SetWebRootPath(FTemp / "root/sub");
    Activate();
    EXPECT_EQ(Get("/page.html").Body, "root sub page");
    EXPECT_EQ(Get("/../only_in_root.html").Status, 404);
    EXPECT_EQ(Get("/..%2Fonly_in_root.html").Status, 404);
    EXPECT_EQ(Get("/%2E%2E/%2E%2E/x").Status, 404);
}

TEST_F(WebStaticFilesTest, ARootAlreadyListedIsNotListedAgain) {
    std::vector<std::string> expected = FServer->SearchFolders();
    ASSERT_EQ(expected.size(), 4u);
    EXPECT_EQ(expected.front(), FProgramFolder);
    for (const std::string& root :
         {FTemp / "root", FTemp / "root/", FProgramFolder, FTemp / "root\\", FTemp / "root"})
        FServer->SetWebRootPath(root);
    expected.push_back(FTemp / "root/");
    EXPECT_EQ(FServer->SearchFolders(), expected);
    // The root path itself is always the one set last.
    EXPECT_EQ(FServer->WebRootPath(), FTemp / "root");
}

TEST_F(WebStaticFilesTest, HeadSendsTheLengthWithoutTheBody) {
    Activate();
    const THttpReply reply = HttpRequest(Port(), "HEAD", "/x.png");
    EXPECT_EQ(reply.Status, 200);
    EXPECT_EQ(reply.ContentLength, 9u);
    EXPECT_EQ(reply.Body, "");
}

TEST_F(WebStaticFilesTest, BadRequestsAndOtherMethodsAreRefusedWithALogLine) {
    Activate(2);
    const std::optional<std::string> garbage = RawExchange(Port(), "NOT HTTP AT ALL\r\n\r\n");
    ASSERT_TRUE(garbage.has_value()) << "the connection is closed";
    EXPECT_TRUE(garbage->starts_with("HTTP/1.1 400 ")) << *garbage;

    const std::optional<std::string> longHeader = RawExchange(
        Port(), "GET / HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(9000, 'a') + "\r\n\r\n");
    ASSERT_TRUE(longHeader.has_value());
    EXPECT_TRUE(longHeader->starts_with("HTTP/1.1 400 ")) << *longHeader;

    const std::optional<std::string> badPath =
        RawExchange(Port(), "GET /%FF.png HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(badPath.has_value());
    EXPECT_TRUE(badPath->starts_with("HTTP/1.1 400 ")) << *badPath;

    EXPECT_EQ(HttpRequest(Port(), "DELETE", "/index.html").Status, 405);
    EXPECT_EQ(HttpRequest(Port(), "PUT", "/index.html", "x").Status, 405);

    const std::vector<std::string> lines = LogTexts("ZuvWebServer_");
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [](const std::string& line) { return line.starts_with("Bad request: "); }),
        3)
        << testing::PrintToString(lines);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Bad request: the path is not valid UTF-8"),
              lines.end());
}

TEST_F(WebStaticFilesTest, AMissingFileIsLoggedWithBackslashesFromVerbosityTwo) {
    Activate(2);
    EXPECT_EQ(Get("/graphics/none.png").Status, 404);
    EXPECT_EQ(LogTexts("ZuvWebServer_"),
              std::vector<std::string>{"File not found :\\graphics\\none.png"});
}

}  // namespace

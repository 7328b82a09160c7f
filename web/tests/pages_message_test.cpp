/*
 * Tests BuildPagesMessage on documents parsed from literal XML, comparing the whole dumped JSON
 * text. It then tests it on the document LoadPagesDocument reads from a program folder, and
 * through the /loadAllPages route, which broadcasts the message to a websocket client. The
 * expected strings are compared character for character, so they also pin the order of the JSON
 * members and the string form of every flag.
 */
#include "pages_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web_client.h"
#include "web_server_fixture.h"
#include "xml_dom_version.h"

namespace {

using nlohmann::ordered_json;
using pelk_test::TWebSocketClient;

// A load failure is reported together with the XML, but the test goes on and builds the message
// anyway.
std::string MessageOf(const std::string& xml) {
    TXmlDocument document = MyCoDOMDocument::Create();
    EXPECT_TRUE(document.LoadXml(xml)) << xml;
    return BuildPagesMessage(document).dump();
}

TEST(PagesMessageTest, PagesAtAnyDepthWithTheirLinkedPages) {
    struct TCase {
        const char* Name;
        std::string Xml;
        std::string Expected;
    };
    // In the "button's name and image" case, the first button keeps its own "Own" and "own.png".
    // The second has an empty Name, so it takes page 2's "Second" and "second.png". The third
    // takes page 3's defaults, "ID=3" and an empty image. The "first page with that ID" case
    // matches the link exactly: "A'B\"C" differs in case and adds no page, and the earlier
    // "Quoted" page wins over "Later".
    const std::vector<TCase> cases = {
        {"a page without buttons, defaults", "<ZUVPages><Page/></ZUVPages>",
         R"({"type":"Pages","pages":[{"id":"-1","name":"ID=-1","type":"","displayOnZuv":"false",)"
         R"("mainPage":"false","image":"","pages":[]}],"version":0})"},
        {"a button whose link names no page makes a category without pages",
         R"(<ZUVPages><Page ID="1" Name="Menu"><ButtonPage Link="9"/><ButtonPage/></Page></ZUVPages>)",
         R"({"type":"Pages","pages":[{"id":"1","name":"Menu","type":"Category",)"
         R"("displayOnZuv":"false","mainPage":"false","image":"","pages":[]}],"version":0})"},
        {"attributes in any case, Image in capitals",
         R"(<ZUVPages><Page id="2" NAME="Drinks" displayonzuv="true" MAINPAGE="true" )"
         R"(Image="drinks.png"/></ZUVPages>)",
         R"({"type":"Pages","pages":[{"id":"2","name":"Drinks","type":"","displayOnZuv":"true",)"
         R"("mainPage":"true","image":"drinks.png","pages":[]}],"version":0})"},
        {"the button's name and image, else the linked page's, else the defaults",
         R"(<ZUVPages><Page ID="1"><ButtonPage Link="2" Name="Own" image="own.png"/>)"
         R"(<ButtonPage Link="2" Name=""/><ButtonPage Link="3"/></Page>)"
         R"(<Page ID="2" Name="Second" IMAGE="second.png"/><Page ID="3"/></ZUVPages>)",
         R"({"type":"Pages","pages":[{"id":"1","name":"ID=1","type":"Category",)"
         R"("displayOnZuv":"false","mainPage":"false","image":"","pages":[)"
         R"({"id":"2","name":"Own","image":"own.png"},)"
         R"({"id":"2","name":"Second","image":"second.png"},)"
         R"({"id":"3","name":"ID=3","image":""}]},)"
         R"({"id":"2","name":"Second","type":"","displayOnZuv":"false","mainPage":"false",)"
         R"("image":"second.png","pages":[]},)"
         R"({"id":"3","name":"ID=3","type":"","displayOnZuv":"false","mainPage":"false",)"
         R"("image":"","pages":[]}],"version":0})"},
        {"a category for buttons at any depth, linked pages only from direct children",
         R"(<ZUVPages><Group><Page ID="1"><Panel><ButtonPage Link="2"/></Panel>)"
         R"(<Page ID="2"><ButtonPage Link="1"/></Page></Page></Group></ZUVPages>)",
         R"({"type":"Pages","pages":[{"id":"1","name":"ID=1","type":"Category",)"
         R"("displayOnZuv":"false","mainPage":"false","image":"","pages":[]},)"
         R"({"id":"2","name":"ID=2","type":"Category","displayOnZuv":"false",)"
         R"("mainPage":"false","image":"","pages":[{"id":"1","name":"ID=1","image":""}]}],)"
         R"("version":0})"},
        {"a link is found exactly, quotes and all, on the first page with that ID",
         R"(<ZUVPages><Page ID="a'b&quot;c" Name="Quoted"><ButtonPage Link="a'b&quot;c"/>)"
         R"(<ButtonPage Link="A'B&quot;C"/></Page><Page ID="a'b&quot;c" Name="Later"/>)"
         R"(<Page id="lower" Name="Lower"><ButtonPage Link="lower"/></Page></ZUVPages>)",
         R"({"type":"Pages","pages":[{"id":"a'b\"c","name":"Quoted","type":"Category",)"
         R"("displayOnZuv":"false","mainPage":"false","image":"","pages":[)"
         R"({"id":"a'b\"c","name":"Quoted","image":""}]},)"
         R"({"id":"a'b\"c","name":"Later","type":"","displayOnZuv":"false","mainPage":"false",)"
         R"("image":"","pages":[]},)"
         R"({"id":"lower","name":"Lower","type":"Category","displayOnZuv":"false",)"
         R"("mainPage":"false","image":"","pages":[]}],"version":0})"},
        {"a root element without pages", "<ZUVPages/>",
         R"({"type":"Pages","pages":[],"version":0})"},
    };
    for (const TCase& c : cases) {
        // SCOPED_TRACE adds the case's name to any failure, so a mismatch shows which case broke.
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(MessageOf(c.Xml), c.Expected);
    }
}

// FProgramFolder comes from the web server fixture and is the folder LoadPagesDocument searches.
class PagesFileTest : public pelk_test::WebServerTest {
  protected:
    std::string MessageOfProgramFolder() {
        return BuildPagesMessage(LoadPagesDocument(FProgramFolder)).dump();
    }
};

TEST_F(PagesFileTest, ThePagesFileIsPlqPagesElseJovPages) {
    // Without a pages file the message has no "version" member, unlike the messages built from
    // parsed XML above.
    const std::string empty = R"({"type":"Pages","pages":[]})";
    EXPECT_EQ(MessageOfProgramFolder(), empty);

    WriteProgramFile("Data/jovpages.xml", R"(<Pages><Page ID="7"/></Pages>)");
    // Only jovpages.xml exists here, so its page "7" is used, although its root element is
    // <Pages>.
    EXPECT_EQ(BuildPagesMessage(LoadPagesDocument(FProgramFolder))["pages"][0]["id"], "7");

    WriteProgramFile("Data/PLQPages.xml", R"(<ZUVPages><Page ID="8"/></ZUVPages>)");
    // Once PLQPages.xml exists, it takes precedence and gives page "8".
    EXPECT_EQ(BuildPagesMessage(LoadPagesDocument(FProgramFolder))["pages"][0]["id"], "8");

    // A broken file is no pages, and no fallback to the other file.
    WriteProgramFile("Data/PLQPages.xml", R"(<ZUVPages><Page ID="8"></ZUVPages>)");
    // The unclosed Page element makes PLQPages.xml fail to parse. jovpages.xml still exists, yet
    // the result is empty.
    EXPECT_EQ(MessageOfProgramFolder(), empty);
}

TEST_F(PagesFileTest, LoadAllPagesAnswersProcessedAndBroadcastsThePages) {
    // The folder is written as lower-case "data/" here, against "Data/" above; the test expects
    // the file to be found either way.
    WriteProgramFile("data/PLQPages.xml", R"(<ZUVPages><Page ID="1" Name="Main"/></ZUVPages>)");
    Activate();
    // The client connects before the request, so it is already there to receive the broadcast.
    TWebSocketClient client(Port());
    const pelk_test::THttpReply reply = Get("/loadAllPages");
    EXPECT_EQ(reply.Status, 200);
    // The HTTP reply has an empty body; the pages arrive only over the websocket.
    EXPECT_EQ(reply.Body, "");
    EXPECT_EQ(
        client.Read().Text,
        R"({"type":"Pages","pages":[{"id":"1","name":"Main","type":"","displayOnZuv":"false",)"
        R"("mainPage":"false","image":"","pages":[]}],"version":0})");
}

}  // namespace

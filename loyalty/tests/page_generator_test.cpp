/*
 * Tests TPageGenerator end to end: each run builds TPageOutputs, loads the data files through
 * TPageData, generates from a parsed answer and reads back the page written into the site. The
 * templates use %name% fields and <template id> elements repeated per reward, per choice and per
 * product. Answers missing required parts, unreadable templates and unwritable pages are checked
 * against the error page, the exception page and their log lines; the last test covers
 * AddDocumentNodes alone.
 */
#include "page_generator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "loyalty_test_support.h"
#include "page_data.h"
#include "page_outputs.h"
#include "xml_dom_version.h"

namespace {

using pelk_test::CountOf;
using pelk_test::ReadFile;
using pelk_test::TLoyaltySite;
using pelk_test::TScopedCurrentFolder;

// The upper-case TEMPLATE "spare" never reaches the page; "before" and the "empty" div show where
// repeated copies land.
constexpr const char* PointTemplate =
    "<html><body><p>POINT %firstName%|%balance%|%advantages%</p>"
    "<div id=\"rewards\"><template id=\"rewards\"><TEMPLATE id=\"spare\"><u>unused</u></TEMPLATE>"
    "<div class=\"reward\"><em>%points%</em><template id=\"choices\">"
    "<div class=\"choice\" title=\"%label%\"><img src=\"%group_image%\"/><b>%label%</b>"
    "<template id=\"pmixs\"><i data-id=\"%id%\"><img src=\"%image%\"/></i></template></div>"
    "</template><div class=\"empty\"/></div></template><span>before</span></div>"
    "<p>end</p></body></html>";
constexpr const char* StampTemplate =
    "<html><body><p>STAMP %firstName%</p><div><template id=\"rewards\">"
    "<div class=\"reward\">%points%</div></template></div></body></html>";
constexpr const char* ErrorTemplate = "<html><body>error</body></html>";
constexpr const char* ExceptionPage = "<html><body>exception</body></html>";

class PageGeneratorTest : public testing::Test {
  protected:
    PageGeneratorTest() {
        FSite.WriteModuleFile("fidTemplatePOINT.html", PointTemplate);
        FSite.WriteModuleFile("fidTemplateSTAMP.html", StampTemplate);
        FSite.WriteModuleFile("fidError.html", ErrorTemplate);
        // 101 and 201 have pictures; 102 has one but is disabled, and ENABLED "yes" keeps 201
        // shown. Group 9001 lists 201 first.
        FSite.WriteDataFile("plqitems.xml",
                            "<ZUVItems><Item ID=\"101\" Image=\"cola.png\"/>"
                            "<Item ID=\"102\" Image=\"juice.png\"/>"
                            "<Item ID=\"201\" Image=\"burger.png\"/></ZUVItems>");
        FSite.WriteDataFile("MenuGroups.xml",
                            "<MenuGroups><Group><Menu ID=\"9001\" Items=\"201,101\"/></Group>"
                            "</MenuGroups>");
        FSite.WriteDataFile("PLQPricesAndOutages.xml",
                            "<PricesAndOutages><Item ID=\"102\" Enabled=\"FALSE\"/>"
                            "<Item ID=\"201\" ENABLED=\"yes\"/></PricesAndOutages>");
        for (const char* image : {"cola.png", "juice.png", "burger.png"})
            FSite.WriteImage(image);
    }

    // Runs the generation on the answer and gives the page, empty when none was written.
    std::string Generate(std::string_view answer) {
        // The error template is named relative to the program folder, the page by its full path.
        const TPageOutputs outputs(FSite.ModuleFolder(), FSite.Page(), "fidError.html",
                                   "rwd_module_");
        TPageData data(FSite.ModuleFolder(), "rwd_module_");
        data.LoadXMLs();
        TPageGenerator(outputs, data, FSite.ModuleFolder(), "rwd_module_")
            .GenerateDoc2(nlohmann::json::parse(answer, nullptr, false));
        return ReadFile(FSite.Page());
    }

    std::string Image(std::string_view name) const {
        return FSite.ModuleFolder() + "../graphics/items/" + std::string(name);
    }

    // Cases sharing a fixture remove both outputs first, since an error page left over makes the
    // next copy fail.
    void RemovePages() const {
        std::filesystem::remove(FSite.Page());
        std::filesystem::remove(FSite.ErrorPage());
    }

    TLoyaltySite FSite;
};

TEST_F(PageGeneratorTest, RepeatsRewardsChoicesAndProductsInOrder) {
    const std::string page = Generate(R"({
        "firstName": "Ana",
        "customerRewards": {"balance": 120, "rewards": [
            {"rewardType": "POINT", "points": 50, "choices": [
                {"label": "Drinks", "pmixs": [101, "102", 201]},
                {"label": "Menus", "pmixs": [9001]}]},
            {"rewardType": "stamp", "points": 3, "choices": [{"label": "Sweets", "pmixs": []}]}
        ]}})");

    const std::string cola = Image("cola.png");
    const std::string burger = Image("burger.png");
    // Product 102 is out of stock; the menu group 9001 shows its first product's picture; the
    // stamp reward keeps its %points%; the second %label% of a block stays as it is.
    const std::string firstReward =
        "<div class=\"reward\"><em>50 PTS</em><div class=\"empty\"></div>"
        "<div class=\"choice\" title=\"Drinks\"><img src=\"" +
        cola +
        "\" /><b>%label%</b>"
        "<i data-id=\"101\"><img src=\"" +
        cola +
        "\" /></i>"
        "<i data-id=\"201\"><img src=\"" +
        burger +
        "\" /></i></div>"
        "<div class=\"choice\" title=\"Menus\"><img src=\"" +
        burger +
        "\" /><b>%label%</b>"
        "<i data-id=\"9001\"><img src=\"" +
        burger + "\" /></i></div></div>";
    const std::string secondReward =
        "<div class=\"reward\"><em>%points%</em><div class=\"empty\"></div>"
        "<div class=\"choice\" title=\"Sweets\"><img src=\"\" /><b>%label%</b></div></div>";
    // The page gains a doctype, an XHTML namespace and CRLF endings; %advantages% is the number of
    // rewards, 2. Each copy is appended after its parent's existing content and the template
    // element is dropped. Drinks gives 102 as the string "102", which still matches the disabled
    // product.
    EXPECT_EQ(page,
              "<!DOCTYPE html>\r\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>POINT "
              "Ana|120|2</p><div id=\"rewards\">"
              "<span>before</span>" +
                  firstReward + secondReward + "</div><p>end</p></body></html>\r\n");
    EXPECT_FALSE(std::filesystem::exists(FSite.ErrorPage()));
}

TEST_F(PageGeneratorTest, TheFirstRewardChoosesTheTemplate) {
    struct TCase {
        const char* Rewards;
        const char* Start;
    };
    // Only the first reward's rewardType picks the template, "POINT" in any letter case; stamp, no
    // type or a number picks STAMP.
    const TCase cases[] = {
        {R"([{"rewardType": "POINT", "points": 5, "choices": []}])", "<p>POINT Ann|"},
        {R"([{"rewardType": "Point", "choices": []}])", "<p>POINT Ann|"},
        {R"([{"rewardType": "stamp", "points": 5}, {"rewardType": "POINT"}])", "<p>STAMP Ann</p>"},
        {R"([{"points": 5}])", "<p>STAMP Ann</p>"},
        {R"([{"rewardType": 7}])", "<p>STAMP Ann</p>"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Rewards);
        RemovePages();
        const std::string page =
            Generate(std::string(R"({"firstName": "Ann", "customerRewards": )") +
                     R"({"rewards": )" + c.Rewards + "}}");
        EXPECT_NE(page.find(c.Start), std::string::npos) << page;
    }
    // A later point reward fills its own %points%; a point reward without points shows " PTS".
    RemovePages();
    EXPECT_NE(Generate(R"({"customerRewards": {"rewards": [{"rewardType": "stamp", "points": 1},
                             {"rewardType": "point", "points": 7}, {"rewardType": "POINT"}]}})")
                  .find("<div class=\"reward\">%points%</div><div class=\"reward\">7 PTS</div>"
                        "<div class=\"reward\"> PTS</div>"),
              std::string::npos);
}

TEST_F(PageGeneratorTest, ServiceValuesAreTextNeverMarkup) {
    const std::string page = Generate(R"({
        "firstName": "A&B <script>alert('x')</script>",
        "customerRewards": {"balance": true, "rewards": [{"rewardType": "POINT", "points": 1.5,
            "choices": [{"label": "Say \"hi\" & <b>", "pmixs": ["1\"2", null]}]}]}})");

    // Values are escaped as HTML text, quotes as &quot; in attributes; true is written "true", and
    // one reward gives %advantages% 1.
    EXPECT_NE(page.find("<p>POINT A&amp;B &lt;script&gt;alert('x')&lt;/script&gt;|true|1</p>"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("<em>1.5 PTS</em>"), std::string::npos);
    EXPECT_NE(page.find("title=\"Say &quot;hi&quot; &amp; &lt;b&gt;\""), std::string::npos);
    // An identifier with a quote matches no data; a null one is the empty text.
    EXPECT_NE(page.find("<i data-id=\"1&quot;2\"><img src=\"\" /></i><i data-id=\"\"><img "
                        "src=\"\" /></i>"),
              std::string::npos);
    EXPECT_EQ(page.find("<script>"), std::string::npos);
}

TEST_F(PageGeneratorTest, NumbersWithoutAFractionShowWithoutOne) {
    const std::string page = Generate(R"({
        "firstName": "Ana",
        "customerRewards": {"balance": 120.0, "rewards": [
            {"rewardType": "POINT", "points": 1e2, "choices": []},
            {"rewardType": "POINT", "points": 12.50, "choices": []},
            {"rewardType": "POINT", "points": -3.0, "choices": []},
            {"rewardType": "POINT", "points": 7, "choices": []}]}})");

    // A number with a zero fraction is written as an integer and trailing zeros drop: 1e2 gives
    // "100", 12.50 "12.5", -3.0 "-3".
    EXPECT_NE(page.find("<p>POINT Ana|120|"), std::string::npos) << page;
    for (const char* points :
         {"<em>100 PTS</em>", "<em>12.5 PTS</em>", "<em>-3 PTS</em>", "<em>7 PTS</em>"})
        EXPECT_NE(page.find(points), std::string::npos) << points << "\n" << page;
}

TEST_F(PageGeneratorTest, AnAnswerWithoutWhatThePageNeedsGivesTheErrorPage) {
    // Each answer lacks something the point template needs: valid JSON, an object, customerRewards
    // as an object, non-empty rewards, choices, or pmixs as an array. Each run writes no page,
    // copies the error template unchanged and logs one parsing error and one copy line.
    const char* answers[] = {
        "not json",
        "[1, 2]",
        R"({"firstName": "Ann"})",
        R"({"customerRewards": []})",
        R"({"customerRewards": {"balance": 3}})",
        R"({"customerRewards": {"rewards": {}}})",
        R"({"customerRewards": {"rewards": []}})",
        R"({"customerRewards": {"rewards": [{"rewardType": "POINT"}]}})",
        R"({"customerRewards": {"rewards": [{"rewardType": "POINT", "choices": [{"label": "x"}]}]}})",
        R"({"customerRewards": {"rewards": [{"rewardType": "POINT", "choices": [{"pmixs": 5}]}]}})",
    };
    for (const char* answer : answers) {
        SCOPED_TRACE(answer);
        RemovePages();
        EXPECT_EQ(Generate(answer), "");
        EXPECT_EQ(ReadFile(FSite.ErrorPage()), ErrorTemplate);
    }
    const int runs = static_cast<int>(std::size(answers));
    EXPECT_EQ(CountOf(FSite.Log(), "Error on parsing response: "), runs);
    EXPECT_EQ(CountOf(FSite.Log(), "Copy error template form " + FSite.ModuleFolder() +
                                       "fidError.html to " + FSite.ErrorPage() + " "),
              runs);
}

TEST_F(PageGeneratorTest, AnExistingErrorPageMakesTheCopyFail) {
    // An existing error page makes the copy throw std::system_error out of the generation and
    // stays unchanged.
    FSite.Root().WriteFile("site/fidOutError.html", "older");
    EXPECT_THROW(Generate("{}"), std::system_error);
    EXPECT_EQ(ReadFile(FSite.ErrorPage()), "older");
}

TEST_F(PageGeneratorTest, AnUnreadableTemplateGivesTheExceptionPage) {
    const TScopedCurrentFolder current(FSite.ModuleFolder());
    const std::string point = R"({"customerRewards": {"rewards": [{"rewardType": "POINT"}]}})";

    // No exception page beside the program: nothing at all.
    std::filesystem::remove(FSite.ModuleFolder() + "fidTemplatePOINT.html");
    // Without the template and without fidException.html nothing is written; only "Cannot load
    // document" with the template's path is logged.
    EXPECT_EQ(Generate(point), "");
    EXPECT_FALSE(std::filesystem::exists(FSite.ErrorPage()));
    EXPECT_NE(
        FSite.Log().find("Cannot load document " + FSite.ModuleFolder() + "fidTemplatePOINT.html"),
        std::string::npos);

    FSite.WriteModuleFile("fidException.html", ExceptionPage);
    EXPECT_EQ(Generate(point), ExceptionPage);

    // Not well-formed; and a value that breaks the comment it is placed in.
    const std::string breaking =
        R"({"firstName": "a--b", "customerRewards": {"rewards": [{"rewardType": "POINT"}]}})";
    // The first template is not well-formed; the second fails only once filled, as "a--b" puts a
    // double hyphen in a comment, and the log shows the filled text.
    for (const char* pageTemplate : {"<html><body>", "<html><!-- %firstName% --></html>"}) {
        SCOPED_TRACE(pageTemplate);
        RemovePages();
        FSite.WriteModuleFile("fidTemplatePOINT.html", pageTemplate);
        EXPECT_EQ(Generate(breaking), ExceptionPage);
        EXPECT_FALSE(std::filesystem::exists(FSite.ErrorPage()));
    }
    EXPECT_NE(FSite.Log().find("Cannot parse xml:<html><!-- a--b --></html>"), std::string::npos);

    // The exception page never replaces a page.
    FSite.Root().WriteFile("site/fidOut.html", "kept");
    // The exception page is not copied over an existing page; the failed copy is logged and "kept"
    // stays.
    EXPECT_EQ(Generate(breaking), "kept");
    EXPECT_NE(FSite.Log().find("Cannot copy fidException.html to " + FSite.Page()),
              std::string::npos);
}

TEST_F(PageGeneratorTest, APageThatCannotBeWrittenGivesTheErrorPage) {
    // A folder at the page's path makes writing fail, which leads to the error page.
    FSite.Root().MakeFolder("site/fidOut.html/inside");
    Generate(R"({"customerRewards": {"rewards": [{"rewardType": "stamp"}]}})");
    EXPECT_EQ(ReadFile(FSite.ErrorPage()), ErrorTemplate);
}

TEST(AddDocumentNodesTest, CopiesTheRootsChildrenButTemplates) {
    TXmlDocument source = MyCoDOMDocument::Create();
    ASSERT_TRUE(
        source.LoadXml("<root><a/><Template id=\"x\"/>text<!--c--><b><template/></b></root>"));
    TXmlDocument target = MyCoDOMDocument::Create();
    ASSERT_TRUE(target.LoadXml("<page><first/></page>"));
    // Only the root's children are appended after the target's: a top-level "Template" in any case
    // is skipped, while the nested template, text and comments are kept.
    AddDocumentNodes(source, target.DocumentElement());
    EXPECT_EQ(target.DocumentElement().Xml(),
              "<page><first/><a/>text<!--c--><b><template/></b></page>");
}

}  // namespace

// The screen controller's web routes over HTTP on 127.0.0.1, the settings message, the notices
// it pushes to websocket clients and what it reports as on screen.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "controller_fixture.h"
#include "event_pump.h"
#include "gui_thread.h"
#include "net_utils.h"
#include "program_info.h"
#include "program_templates.h"
#include "sidebar_images.h"
#include "ssv_engine.h"
#include "text_case.h"
#include "url_text.h"
#include "web_client.h"
#include "web_routes.h"
#include "web_server.h"

namespace controller_test {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using pelk_test::THttpReply;
using pelk_test::TWebSocketClient;
using Lines = std::vector<std::string>;

// Template 4 is the default: breakfast until 11:00, then lunch. Template 5 holds only the hour
// from 12:00. The program file is windows-1252, with a byte of its own in a comment.
constexpr std::string_view Program =
    "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n"
    "<Group><!-- Caf\xE9 -->\n"
    R"(  <Templates>
    <Template ID="4" isdefault="1">
      <Library>
        <SSVImages>
          <Image filename="breakfast.jpg"/><Image filename="lunch.jpg"/>
          <Image filename="dinner.jpg"/>
        </SSVImages>
        <SidebarImages ID="promo"><Image filename="COFFEE.jpg"/><Image filename="cola.jpg"/></SidebarImages>
      </Library>
      <Dayparts>
        <Daypart ID="1" timestart="0000" timestop="1059">
          <SSVImages><Image filename="breakfast.jpg"/></SSVImages>
          <SidebarImages ID="promo"><Image filename="coffee.jpg"/></SidebarImages>
        </Daypart>
        <Daypart ID="2" timestart="1100" timestop="2359">
          <SSVImages><Image filename="lunch.jpg"/></SSVImages>
          <SidebarImages ID="promo"><Image filename="cola.jpg"/></SidebarImages>
        </Daypart>
      </Dayparts>
    </Template>
    <Template ID="5">
      <Dayparts><Daypart ID="1" timestart="1200" timestop="1259">
        <SSVImages><Image filename="dinner.jpg"/></SSVImages>
      </Daypart></Dayparts>
    </Template>
  </Templates>
  <Skins><Skin id="7" isdefault="1"/></Skins>
</Group>
)";

// A side bar for pushed banners and one without a name.
constexpr std::string_view Skin = R"(<Skin>
  <Display><Objects>
    <SideBar ID="promo" PushBanner="true" Top="10" Left="20" Width="30" Height="40"/>
    <SideBar Top="50" Left="60" Width="70" Height="80"/>
  </Objects></Display>
</Skin>)";

// A controller with the program-wide server on a loopback port of its own; the controller is
// built as with the host library, so that no package copy runs.
class WebRoutesTest : public ControllerTest {
  protected:
    // Marks the host library as present, as the class comment says, so that no package copy runs.
    // It then writes an empty file for each picture the program names, plus "special offer.jpg",
    // whose space tests path encoding. Last, it turns the server on and makes it the one the web
    // routes use.
    WebRoutesTest() {
        FHostLibraryPresent = true;
        for (const char* picture : {"breakfast.jpg", "lunch.jpg", "dinner.jpg", "coffee.jpg",
                                    "cola.jpg", "special offer.jpg"})
            FRoot.WriteFile(std::string("graphics/banners/") + picture, "");
        FServer.SetActive(true);
        SetWebUiHttpServer(&FServer);
    }

    // The controller is destroyed first, while the server is still registered. The registration is
    // then cleared, and FServer, a member, is destroyed only after this body.
    ~WebRoutesTest() override {
        FContainer.reset();
        SetWebUiHttpServer(nullptr);
    }

    std::string ProgramFile() const { return FRoot / "data/program.xml"; }

    // Built with the program and the skin loaded at 10:00 (breakfast).
    TZQ_Container& CreateWithSite() {
        // The skin folder's number matches the program's default skin, id 7, which is how the two
        // side bars of Skin reach the controller.
        FRoot.WriteFile("data/program.xml", Program);
        FRoot.WriteFile("skins/skin_7/config.xml", Skin);
        Create();
        Container().LoadProgram(ProgramFile());
        return Container();
    }

    // FServer is built with port 0, so the system picks a free loopback port; each request asks
    // for the port that was actually bound.
    std::uint16_t Port() const { return static_cast<std::uint16_t>(FServer.BoundPort()); }

    // The request, sent while this thread runs the GUI's events.
    THttpReply Get(const std::string& target) {
        // The route handlers need the GUI thread's events to run; a blocking request on this
        // thread without pumping would find nobody to answer it.
        return pelk_test::WhilePumping(
            [&] { return pelk_test::HttpRequest(Port(), "GET", target); });
    }

    THttpReply PostForm(const std::string& target, const std::vector<std::string>& fields) {
        // Fields alternate name and value; only values are URL-encoded, and an odd last name
        // without a value is dropped by the index + 1 bound. {"a","1","b","2"} gives "a=1&b=2".
        std::string body;
        for (std::size_t index = 0; index + 1 < fields.size(); index += 2)
            body += (body.empty() ? "" : "&") + fields[index] + "=" + UrlEncode(fields[index + 1]);
        return pelk_test::WhilePumping([&] {
            return pelk_test::HttpRequest(Port(), "POST", target, body,
                                          "application/x-www-form-urlencoded");
        });
    }

    ordered_json Settings() {
        // EXPECT rather than ASSERT, so the body is still parsed; a non-JSON body makes parse
        // throw and fails the test there.
        const THttpReply reply = Get("/getAllSettings");
        EXPECT_EQ(reply.Status, 200);
        return ordered_json::parse(reply.Body);
    }

    // The category's lines so far; the log goes on.
    Lines LogSoFar(std::string_view category) {
        // The lines are read before FWriter is built afresh, so logging goes on for the rest of
        // the test.
        Lines lines = LogLines(category);
        FWriter.emplace();
        return lines;
    }

    // The side bar objects follow the skin's order, so index 0 is "promo"; at() throws if the skin
    // gave none.
    TSlideImages& Promo() { return *Engine().SidebarObjects.at(0); }

    Lines PromoPictures() {
        Lines pictures;
        for (const TMySlides& picture : Promo().SIDEBARs)
            pictures.push_back(picture.SIDEBARName);
        return pictures;
    }

    Lines Slides() {
        Lines slides;
        for (const TIScreenSaver& slide : Container().SSVEngine().SSVs)
            slides.push_back(slide.SSVName);
        return slides;
    }

    TWebUiHttpServer FServer{0};
};

// ordered_json keeps members in the order they were added, so this gives the order the server
// wrote them in.
std::vector<std::string> Keys(const ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    return keys;
}

TEST_F(WebRoutesTest, TheSettingsMessageHoldsItsMembersInOrder) {
    // Without program or skin, every list is empty and SCREENCAST is the only module.
    Create();
    ordered_json settings = Settings();
    EXPECT_EQ(Keys(settings),
              (Lines{"video", "activeModules", "sidebars", "ssv", "pushbanners", "LastFIDScan",
                     "LastFIDScanOk", "InfoText", "master", "localZUVInstances", "avatars"}));
    EXPECT_EQ(settings["video"], ordered_json::array());
    EXPECT_EQ(settings["activeModules"], "SCREENCAST") << "nothing configured";
    EXPECT_EQ(settings["sidebars"], ordered_json::array()) << "no skin, no side bars";
    EXPECT_EQ(settings["LastFIDScanOk"], "False");
    EXPECT_EQ(settings["InfoText"], BuildInfoText(GetLocalIP()));
    EXPECT_EQ(settings["master"], true);
    EXPECT_EQ(settings["localZUVInstances"], ordered_json::array());
    EXPECT_EQ(settings["avatars"], ordered_json::array());

    FContainer.reset();
    // The controller is rebuilt with the site; LastFIDScan is set directly so that the settings
    // show it.
    CreateWithSite();
    Container().LastFIDScan = "4711";
    settings = Settings();
    ASSERT_EQ(settings["sidebars"].size(), 2u);
    const ordered_json& promo = settings["sidebars"][0];
    EXPECT_EQ(Keys(promo), (Lines{"id", "currentImage", "visible", "top", "left", "width", "height",
                                  "library"}));
    EXPECT_EQ(promo["id"], "promo");
    EXPECT_EQ(promo["top"], 10);
    EXPECT_EQ(promo["height"], 40);
    // Library pictures are reported with their full path under the banners folder, with the
    // library's own spelling of the name.
    const std::string banners = FRoot.Folder() + "graphics/banners/";
    // The rotation holds "coffee.jpg": the library's "COFFEE.jpg" is active.
    EXPECT_EQ(promo["library"],
              ordered_json::parse(R"([{"ID":"1","SIDEBARName":"COFFEE.jpg","SIDEBARImage":")" +
                                  banners + R"(COFFEE.jpg","Active":true},
                                  {"ID":"2","SIDEBARName":"cola.jpg","SIDEBARImage":")" +
                                  banners + R"(cola.jpg","Active":false}])"));
    EXPECT_EQ(settings["sidebars"][1]["id"], "1") << "a side bar without a name";
    // The push banner list is passed through as the templates hold it.
    EXPECT_EQ(settings["pushbanners"], Container().Templates().FPushBanners);

    const ordered_json& ssv = settings["ssv"];
    EXPECT_EQ(Keys(ssv),
              (Lines{"currentslide", "active", "currentindex", "currentinterval", "images"}));
    // The slide library holds all three pictures of template 4, but only breakfast, the slide of
    // daypart 1 at 10:00, is active.
    ASSERT_EQ(ssv["images"].size(), 3u);
    EXPECT_EQ(ssv["images"][0]["SSVName"], "breakfast.jpg");
    EXPECT_EQ(ssv["images"][0]["SSVActive"], true);
    EXPECT_EQ(ssv["images"][2]["SSVActive"], false);
    EXPECT_EQ(settings["LastFIDScan"], "4711");
    EXPECT_EQ(settings["LastFIDScanOk"], "False");

    // Leaving the end screen clears the order data.
    Container().setState(plq_EndScreen);
    Container().setState(plq_SSV);
    settings = Settings();
    EXPECT_EQ(settings["LastFIDScan"], "");
    EXPECT_EQ(settings["LastFIDScanOk"], "True");
    // The car detector key is left out entirely when no detector exists, rather than sent empty.
    EXPECT_FALSE(settings.contains("CarDetector"));
}

TEST(WebInfoTextTest, TheAddressEndsInItsLastPartInRed) {
    // The middle entry is the version with three parts, prefixed with "v".
    const std::string version = "v" + GetAppVersion(3);
    EXPECT_EQ(
        BuildInfoText("192.168.1.25"),
        ordered_json::parse(R"([{"txt":"<div id='DateTime'></div>"},{"txt":")" + version +
                            R"("},{"txt":"IP 192.168.1.<span style='color:red'>25</span>"}])"));
    // An address without a dot is coloured red as a whole.
    EXPECT_EQ(BuildInfoText("N/A")[2]["txt"], "IP <span style='color:red'>N/A</span>");
    // The last part is cut to five characters: "123456" becomes "12345".
    EXPECT_EQ(LastAddressPart("10.0.0.123456"), "12345");
}

TEST_F(WebRoutesTest, TheModuleListComesFromTheSettingsAndTheSideBars) {
    // Only this module script exists, so module lines naming other files must be dropped.
    FRoot.WriteFile("modules/loyalty.sh", "");
    CreateWithSite();
    // Modules found in the settings come first, then RTSP feeds in file order; PROMO comes from
    // the skin's side bar and SCREENCAST always ends the list. The section prefix is matched by
    // case, but the module path is not. A module is dropped if its section is lower case, its page
    // is NODATA, or its file is missing or not named. WebControls splits a feed into its listed
    // parts, each upper-cased after the feed's name.
    const struct {
        const char* Ini;
        const char* Modules;
    } cases[] = {
        {"", "PROMO,SCREENCAST"},
        {"[LOYALTY_MODULE]\nmodule=modules/loyalty.sh\nhtmlPage=fid.html\n",
         "LOYALTY,PROMO,SCREENCAST"},
        {"[offers_Module_MODULE]\nmodule=MODULES/Loyalty.sh\nhtmlPage=x\n",
         "OFFERS,PROMO,SCREENCAST"},
        {"[loyalty_module]\nmodule=modules/loyalty.sh\nhtmlPage=fid.html\n", "PROMO,SCREENCAST"},
        {"[LOYALTY_MODULE]\nmodule=modules/loyalty.sh\nhtmlPage=NODATA\n", "PROMO,SCREENCAST"},
        {"[LOYALTY_MODULE]\nmodule=modules/missing.sh\nhtmlPage=fid.html\n", "PROMO,SCREENCAST"},
        {"[LOYALTY_MODULE]\nhtmlPage=fid.html\n", "PROMO,SCREENCAST"},
        {"[RTSP_crew]\nURL=rtsp://camera/s\n", "CREWFEED,PROMO,SCREENCAST"},
        {"[RTSP_crew]\nWebControls=feed, actions\n", "CREWFEED,CREWACTIONS,PROMO,SCREENCAST"},
        {"[RTSP_crew]\nWebControls=feedAndActions\n", "CREWFEEDANDACTIONS,PROMO,SCREENCAST"},
        {"[rtsp_crew]\nURL=rtsp://camera/s\n", "PROMO,SCREENCAST"},
        {"[RTSP_door]\n[LOYALTY_MODULE]\nmodule=modules/loyalty.sh\nhtmlPage=a\n[RTSP_crew]\n",
         "LOYALTY,DOORFEED,CREWFEED,PROMO,SCREENCAST"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Ini);
        // The same controller reads the rewritten settings on each request; there is no rebuild
        // between cases.
        WriteSettings(c.Ini);
        EXPECT_EQ(Settings()["activeModules"], c.Modules);
    }
}

TEST_F(WebRoutesTest, ASingleSlideNarrowsTheSideBarAndFalseRestoresIt) {
    CreateWithSite();
    // In the order state the side bar rotation runs; the tick lets it start, and NeedRepaint is
    // cleared so that the route's own repaint request can be seen.
    Container().setState(plq_Order);
    Tick();
    Container().NeedRepaint = false;
    const std::string banners = FRoot.Folder() + "graphics/banners/";
    // A red picture, whose path arrives encoded twice.
    const std::string picture = banners + "special offer.jpg";
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString(picture), "JPG"));
    // The route decodes the path a second time after the query is decoded, so a single encoding
    // would leave "%20" in the name.
    const std::string twice = UrlEncode(UrlEncode(picture));

    THttpReply reply = Get("/setSingleSlide?checked=true&name=PROMO&img=" + twice);
    EXPECT_EQ(reply.Status, 200);
    EXPECT_EQ(reply.Body, "");
    // The name matches "promo" without regard to case, and the rotation becomes just the one
    // picture.
    EXPECT_EQ(PromoPictures(), (Lines{"special offer.jpg"}));
    EXPECT_EQ(Promo().CurrentImageFile(), AsciiLowerCase(picture));
    EXPECT_TRUE(Container().NeedRepaint);
    // The next render draws it over the side bar's area (Left 20, Top 10, 30 x 40).
    Container().Render(FCanvas);
    // Pixel (35, 30) lies inside the side bar, which spans x 20 to 50 and y 10 to 50; a red JPEG
    // comes out close to, but not exactly, pure red.
    const QColor drawn = FCanvas.Image().pixelColor(35, 30);
    EXPECT_GT(drawn.red(), 200);
    EXPECT_LT(drawn.green(), 60);

    // An unknown name takes the first side bar; "FALSE" gives it its template's pictures.
    reply = Get("/setSingleSlide?checked=FALSE&name=nosuch&img=");
    EXPECT_EQ(reply.Status, 200);
    EXPECT_EQ(PromoPictures(), (Lines{"coffee.jpg"}));
    EXPECT_EQ(Promo().CurrentImageFile(), AsciiLowerCase(banners + "coffee.jpg"));

    // A picture outside the program folder, or no picture at all, changes nothing.
    const pelk_test::TTempFolder elsewhere;
    const std::string outside = elsewhere.WriteFile("outside.jpg", "");
    // Four refused forms: an absolute path elsewhere, a path that climbs out of the banners folder
    // with "..", the banners folder itself, and no picture.
    for (const std::string& image :
         {UrlEncode(outside),
          UrlEncode(banners + "../../../" + elsewhere.Path().filename().string() + "/outside.jpg"),
          UrlEncode(banners), std::string()}) {
        SCOPED_TRACE(image);
        reply = Get("/setSingleSlide?checked=true&name=promo&img=" + image);
        EXPECT_EQ(reply.Status, 200);
        EXPECT_EQ(PromoPictures(), (Lines{"coffee.jpg"}));
    }

    // The step's change event has asked for a repaint already.
    const Lines debug = LogSoFar("ZuvDebug_");
    EXPECT_TRUE(
        Contains(debug, "SingleSlide set " + AsciiLowerCase(picture) + " NeedRepaint was True"));
    EXPECT_TRUE(Contains(debug, "SingleSlide set " + AsciiLowerCase(banners + "coffee.jpg") +
                                    " NeedRepaint was True"));
    const Lines errors = LogSoFar("Errors_");
    EXPECT_TRUE(Contains(errors, "Refused image path: " + outside));
    // Each of the four refused pictures logs exactly one line, so a second log per picture or a
    // silent refusal both fail here.
    EXPECT_EQ(std::count_if(
                  errors.begin(), errors.end(),
                  [](const std::string& line) { return line.starts_with("Refused image path: "); }),
              4);
}

TEST_F(WebRoutesTest, ASingleSlideInTheSlideShowDoesNotStepAndNoSideBarFails) {
    CreateWithSite();
    // In the slide show the side bar is hidden, so setting its pictures makes no step; the log
    // then shows an empty name, hence the double space.
    Container().setState(plq_SSV);
    Container().NeedRepaint = false;
    EXPECT_EQ(Get("/setSingleSlide?checked=false&name=promo").Status, 200);
    EXPECT_TRUE(Contains(LogSoFar("ZuvDebug_"), "SingleSlide set  NeedRepaint was False"))
        << "a hidden side bar does not step";
    // The route asks for the repaint itself when no step did.
    EXPECT_TRUE(Container().NeedRepaint);

    FContainer.reset();
    Create();
    // Without a skin there is no side bar to fall back to, and the route fails with 500.
    EXPECT_EQ(Get("/setSingleSlide?checked=false&name=promo").Status, 500);
}

// The switches of "/setBannersActive" as the control page sends them.
std::string SlideSwitches(const std::vector<std::pair<std::string, bool>>& slides) {
    // Each image is an object holding its name and a boolean; the whole message is dumped to one
    // string, sent as a single form field.
    ordered_json images = ordered_json::array();
    for (const auto& [name, active] : slides)
        images.push_back({{"SSVName", name}, {"SSVActive", active}});
    return ordered_json{{"currentslide", ""}, {"images", images}}.dump();
}

ordered_json SidebarSwitches(const std::string& id, const std::string& folder,
                             const std::vector<std::pair<std::string, bool>>& pictures) {
    // Every entry uses ID "1"; the full picture path is the folder followed by the name.
    ordered_json library = ordered_json::array();
    for (const auto& [name, active] : pictures)
        library.push_back({{"ID", "1"},
                           {"SIDEBARName", name},
                           {"SIDEBARImage", folder + name},
                           {"Active", active}});
    return {{"id", id}, {"library", library}};
}

TEST_F(WebRoutesTest, BannersSwitchedOnAndOffAreSavedToTheProgramFileInItsEncoding) {
    CreateWithSite();
    // The control page reads the settings first, which loads the slide library.
    Settings();
    const std::string banners = FRoot.Folder() + "graphics/banners/";
    // The side bar id is sent upper case; it still matches "promo".
    const THttpReply reply = PostForm(
        "/setBannersActive",
        {"ssv",
         SlideSwitches({{"dinner.jpg", true}, {"breakfast.jpg", false}, {"lunch.jpg", false}}),
         "banners",
         ordered_json::array(
             {SidebarSwitches("PROMO", banners, {{"cola.jpg", true}, {"coffee.jpg", false}})})
             .dump()});
    EXPECT_EQ(reply.Status, 200);
    EXPECT_EQ(reply.Body, "");
    EXPECT_EQ(Slides(), (Lines{"dinner.jpg"}));
    EXPECT_EQ(PromoPictures(), (Lines{"cola.jpg"}));

    const std::string saved = ReadFile(ProgramFile());
    // The saved file keeps its windows-1252 declaration, and the é byte is still a single raw
    // byte, not UTF-8.
    EXPECT_TRUE(saved.starts_with("<?xml version=\"1.0\" encoding=\"windows-1252\"?>")) << saved;
    EXPECT_NE(saved.find("Caf\xE9"), std::string::npos) << "still windows-1252";
    TXmlDocument document = MyCoDOMDocument::Create();
    ASSERT_TRUE(document.Load(ProgramFile()));
    // Only the current daypart, 1 at 10:00, is rewritten; the side bar element keeps the file's
    // own lower-case ID.
    const TXmlNode breakfast = document.DocumentElement().SelectSingleNode(
        "Templates/Template[@ID='4']/Dayparts/Daypart[@ID='1']");
    EXPECT_EQ(breakfast.SelectSingleNode("SSVImages").Xml(),
              "<SSVImages><Image filename=\"dinner.jpg\"/></SSVImages>");
    EXPECT_EQ(breakfast.SelectSingleNode("SidebarImages").Xml(),
              "<SidebarImages ID=\"promo\"><Image filename=\"cola.jpg\"/></SidebarImages>");
}

TEST_F(WebRoutesTest, ANodeFromAnOverrideFileIsSavedThereAndAnUnknownSideBarEndsTheWalk) {
    // The override gives daypart 1 of template 4 its own slides; its attribute is a lower-case id.
    FRoot.WriteFile("data/template_4.xml", R"(<Template><Daypart id="1">
  <SSVImages><Image filename="lunch.jpg"/></SSVImages>
</Daypart></Template>)");
    CreateWithSite();
    Settings();
    const std::string program = ReadFile(ProgramFile());
    const std::string banners = FRoot.Folder() + "graphics/banners/";
    // The override's lunch slide replaces the program file's breakfast for daypart 1.
    EXPECT_EQ(Slides(), (Lines{"lunch.jpg"}));
    // The first entry names an unknown side bar, which ends the walk over the banners list, so the
    // promo entry after it is never applied; the reply is still 200.
    const THttpReply reply =
        PostForm("/setBannersActive",
                 {"ssv", SlideSwitches({{"dinner.jpg", true}}), "banners",
                  ordered_json::array({SidebarSwitches("nosuch", banners, {}),
                                       SidebarSwitches("promo", banners, {{"cola.jpg", true}})})
                      .dump()});
    EXPECT_EQ(reply.Status, 200);
    // Switching dinner on adds it after the pictures already there; pictures not named in the
    // switches stay.
    EXPECT_EQ(Slides(), (Lines{"lunch.jpg", "dinner.jpg"}));
    EXPECT_EQ(PromoPictures(), (Lines{"coffee.jpg"})) << "skipped after the unknown side bar";
    // The node came from the override file, so only that file is written, and the program file
    // stays byte for byte the same.
    EXPECT_EQ(ReadFile(ProgramFile()), program);
    TXmlDocument document = MyCoDOMDocument::Create();
    ASSERT_TRUE(document.Load(FRoot / "data/template_4.xml"));
    EXPECT_EQ(document.DocumentElement().SelectSingleNode("Daypart/SSVImages").Xml(),
              "<SSVImages><Image filename=\"lunch.jpg\"/><Image "
              "filename=\"dinner.jpg\"/></SSVImages>");
}

TEST_F(WebRoutesTest, MissingOrMalformedSwitchesChangeNothing) {
    CreateWithSite();
    Settings();
    const std::string program = ReadFile(ProgramFile());
    const std::string banners = FRoot.Folder() + "graphics/banners/";
    const std::string goodSsv = SlideSwitches({{"dinner.jpg", true}});
    const std::string goodBanners =
        ordered_json::array({SidebarSwitches("promo", banners, {{"cola.jpg", true}})}).dump();
    // Each case fails on one of these: a missing field; text that is not JSON; no image list;
    // SSVActive as a string; a bare name as an image; banners as an object instead of an array; a
    // library entry without ID or SIDEBARImage; a numeric id; an array as ssv.
    const std::vector<std::vector<std::string>> cases = {
        {"banners", goodBanners},
        {"ssv", goodSsv},
        {"ssv", "{not json", "banners", goodBanners},
        {"ssv", R"({"currentslide":""})", "banners", goodBanners},
        {"ssv", R"({"images":[{"SSVName":"dinner.jpg","SSVActive":"true"}]})", "banners",
         goodBanners},
        {"ssv", R"({"images":["dinner.jpg"]})", "banners", goodBanners},
        {"ssv", goodSsv, "banners", R"({"id":"promo","library":[]})"},
        {"ssv", goodSsv, "banners",
         R"([{"id":"promo","library":[{"SIDEBARName":"cola.jpg",)"
         R"("Active":true}]}])"},
        {"ssv", goodSsv, "banners", R"([{"id":1,"library":[]}])"},
        {"ssv", "[]", "banners", goodBanners},
    };
    for (const auto& fields : cases) {
        SCOPED_TRACE(::testing::PrintToString(fields));
        // Validation comes before any change, so each refused request leaves both the rotations
        // and the program file as they were.
        EXPECT_EQ(PostForm("/setBannersActive", fields).Status, 500);
        EXPECT_EQ(Slides(), (Lines{"breakfast.jpg"}));
        EXPECT_EQ(PromoPictures(), (Lines{"coffee.jpg"}));
    }
    EXPECT_EQ(ReadFile(ProgramFile()), program);

    // A picture outside the program folder is refused; the rest of the request goes on.
    const pelk_test::TTempFolder elsewhere;
    elsewhere.WriteFile("cola.jpg", "");
    // The first entry's picture lies outside the program folder and is refused, while the second
    // entry still switches coffee off, leaving the rotation empty.
    const THttpReply reply = PostForm(
        "/setBannersActive",
        {"ssv", SlideSwitches({}), "banners",
         ordered_json::array({SidebarSwitches("promo", elsewhere.Folder(), {{"cola.jpg", true}}),
                              SidebarSwitches("promo", banners, {{"coffee.jpg", false}})})
             .dump()});
    EXPECT_EQ(reply.Status, 200);
    EXPECT_EQ(PromoPictures(), Lines{});
    EXPECT_TRUE(
        Contains(LogSoFar("Errors_"), "Refused image path: " + elsewhere.Folder() + "cola.jpg"));
}

TEST_F(WebRoutesTest, RoutesWithoutTheirObjectsAnswerAsTheyHaveNone) {
    Create();
    const struct {
        const char* Target;
        const char* Body;
    } cases[] = {
        {"/getVideoStatus", "VideoStatusOFF"},
        {"/setVideoStatus?status=TRUE", "VideoStatusOFF"},
        {"/getCrewStreamStatus", "CrewVideoSource OFF"},
        {"/showWebPage?page=http%3A%2F%2Fexample.com%2Fmenu", ""},
        {"/showWebPage?page=plq.ini", ""},
        {"/setBannerImage?name=promo&img=a.jpg", ""},
        {"/changeCarDetectorStatus", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Target);
        const THttpReply reply = Get(c.Target);
        EXPECT_EQ(reply.Status, 200);
        EXPECT_EQ(reply.Body, c.Body);
    }
    const Lines debug = LogSoFar("ZuvDebug_");
    EXPECT_TRUE(Contains(debug, "Set Video status status=TRUE"));
    EXPECT_TRUE(Contains(debug, "New video status VideoStatusOFF"));
    // Only the web address reaches the browser lookup; the refused plq.ini page stops before it,
    // so the missing-browser line appears once.
    EXPECT_EQ(CountOf(debug, "No WebBrowser defined for content WebPage"), 1u);
    EXPECT_EQ(CountOf(debug, "No WebBrowser defined for content PushBanner"), 1u);
    EXPECT_TRUE(Contains(LogSoFar("Errors_"), "Refused page address: plq.ini"));
}

TEST_F(WebRoutesTest, APageIsAWebAddressOrAFileOfTheProgramFolder) {
    // Relative pages and file addresses are checked against this folder.
    SetProgramFolder(FRoot.Folder());
    const std::string root = FRoot.Folder();
    FRoot.WriteFile("pages/offer.html", "");
    FRoot.WriteFile("plq.ini", "");
    std::filesystem::create_symlink(FRoot / "plq.ini", FRoot / "pages/settings.html");
    const std::string offer = "file://" + root + "pages/offer.html";
    const struct {
        std::string Page;
        std::optional<std::string> Address;
    } cases[] = {
        {"http://example.com/menu?x=1", "http://example.com/menu?x=1"},
        {" HTTPS://example.com/\n", "HTTPS://example.com/"},
        {"pages/offer.html?x=1&y=2", offer + "?x=1&y=2"},
        {"Pages/OFFER.html", offer},
        {root + "pages/offer.html", offer},
        {"file://" + root + "pages/offer.html?x=1", offer + "?x=1"},
        {"file://localhost" + root + "pages/offer.html", offer},
        {"file://" + root + "pages/new%20page.html", "file://" + root + "pages/new%20page.html"},
        {"pages/new page#1.html", "file://" + root + "pages/new%20page%231.html"},
        {"file://otherhost" + root + "pages/offer.html", std::nullopt},
        {"file:///etc/hostname", std::nullopt},
        {"pages/../../outside.html", std::nullopt},
        {"plq.ini", std::nullopt},
        {"PLQ.INI?x=1", std::nullopt},
        {"file://" + root + "plq.ini", std::nullopt},
        {"file://" + root + "plq%2Eini", std::nullopt},
        {"pages/settings.html", std::nullopt},
        {"pages", std::nullopt},
        {"plq.ini/", std::nullopt},
        {"\\\\host\\share\\offer.html", std::nullopt},
        {"", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"data:text/html,<b>x</b>", std::nullopt},
        {"about:blank", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Page);
        EXPECT_EQ(WebPageAddress(c.Page), c.Address);
    }
}

TEST_F(WebRoutesTest, TheBannerPictureIsOneEncodedParameter) {
    SetProgramFolder(FRoot.Folder());
    const std::string page = "file://" + FRoot.Folder() + "WebUi/ShowBanner.html?img=";
    // The picture is encoded as one query value, so &, =, #, / and ? cannot add parameters or
    // leave the page.
    const std::pair<const char*, const char*> cases[] = {
        {"burger.jpg", "burger.jpg"},
        {"new offer.jpg", "new%20offer.jpg"},
        {"a.jpg&autoplay=1#top", "a.jpg%26autoplay%3D1%23top"},
        {"../x/y.jpg?z", "..%2Fx%2Fy.jpg%3Fz"},
    };
    for (const auto& [img, encoded] : cases)
        EXPECT_EQ(BannerPageAddress(img), page + encoded);
}

TEST_F(WebRoutesTest, ARouteTheGuiThreadDoesNotTakeFailsAndNeverRunsLater) {
    // With this dispatcher, GUI tasks wait in a queue until Pump runs them on this thread; the
    // requests run on other threads so that they can time out.
    TPumpedGuiDispatcher dispatcher;
    const TScopedGuiDispatcher scope(dispatcher);
    CreateWithSite();
    // A route waits at most 50 ms for the GUI thread before giving up.
    Container().SetWebRouteWaitLimit(50ms);
    Container().NeedRepaint = false;
    const auto request = [this](const std::string& target) {
        return std::async(std::launch::async, [port = Port(), target] {
            return pelk_test::HttpRequest(port, "GET", target);
        });
    };

    // A route that changes state answers 500 when the wait runs out, while /getAllSettings answers
    // 200 with an empty body and logs the failure.
    EXPECT_EQ(request("/setSingleSlide?checked=false&name=promo").get().Status, 500);
    const THttpReply settings = request("/getAllSettings").get();
    EXPECT_EQ(settings.Status, 200);
    EXPECT_EQ(settings.Body, "");
    // Pump takes both late tasks off the queue, but the withdrawn slide task's body does not run,
    // so NeedRepaint stays false.
    EXPECT_EQ(dispatcher.Pump(), 2u);
    EXPECT_FALSE(Container().NeedRepaint) << "the withdrawn call never ran";

    // A body queued when the controller goes finds none.
    Container().SetWebRouteWaitLimit(10s);
    auto queued = request("/setSingleSlide?checked=false&name=promo");
    // Waits until the request's task is queued; destroying the controller before it is pumped
    // means the body then finds no controller and the request gets 500.
    ASSERT_TRUE(dispatcher.WaitForTasks(1, 5s));
    FContainer.reset();
    EXPECT_EQ(dispatcher.Pump(), 1u);
    EXPECT_EQ(queued.get().Status, 500);

    const Lines debug = LogSoFar("ZuvDebug_");
    // No SingleSlide line at all shows that neither the withdrawn body nor the orphaned one ran.
    EXPECT_TRUE(std::none_of(debug.begin(), debug.end(), [](const std::string& line) {
        return line.starts_with("SingleSlide set");
    }));
    EXPECT_TRUE(Contains(LogSoFar("ZuvWebServer_"),
                         "getAllSettings exeption: no answer from the GUI thread"));
}

// The messages a client receives until none comes for a moment.
std::vector<ordered_json> Messages(TWebSocketClient& client) {
    std::vector<ordered_json> messages;
    for (;;) {
        // Anything other than a text frame within 300 ms, such as a timeout or a close, ends the
        // list.
        const TWebSocketClient::TFrame frame = client.Read(300ms);
        if (frame.Status != TWebSocketClient::TStatus::Text)
            return messages;
        messages.push_back(ordered_json::parse(frame.Text));
    }
}

TEST_F(WebRoutesTest, TheEndScreenHidesTheLoyaltyPageEveryTimeAndTheServerKnowsTheState) {
    Create();
    TWebSocketClient client(Port());
    Container().setState(plq_Order);
    // The server tracks the controller's state as it changes.
    EXPECT_EQ(FServer.CurrentState(), plq_Order);
    Container().setState(plq_EndScreen);
    // Entering the end screen a second time, while already in it, sends hideFid again.
    Container().setState(plq_EndScreen);
    EXPECT_EQ(FServer.CurrentState(), plq_EndScreen);
    // The loyalty page is shown with the number and without error; the hide message always carries
    // an empty fid and error true.
    Container().BroadcastFidState(true, "4711", false);
    const ordered_json hide = ordered_json::parse(R"({"type":"hideFid","fid":"","error":true})");
    EXPECT_EQ(
        Messages(client),
        (std::vector<ordered_json>{
            hide, hide, ordered_json::parse(R"({"type":"showFid","fid":"4711","error":false})")}));
}

TEST_F(WebRoutesTest, ATemplateOrDaypartChangeBroadcastsTheSettingsOnce) {
    CreateWithSite();
    Container().setState(plq_Order);
    // The settings messages that the minute handler sends at that time; a client reads until
    // nothing comes, which ends its connection, so each minute has a client of its own.
    const auto broadcasts = [&](TDateTime now) {
        // The client connects before the minute handler runs, so it cannot miss that minute's
        // broadcast.
        TWebSocketClient client(Port());
        FClock.SetNow(now);
        Container().EveryMinuteHandler();
        const std::vector<ordered_json> messages = Messages(client);
        for (const ordered_json& message : messages) {
            // Each broadcast is an array whose first entry names the route and carries its JSON
            // answer as a string.
            EXPECT_EQ(message.at(0).at("route"), "/getAllSettings");
            EXPECT_TRUE(ordered_json::parse(message.at(0).at("response").get<std::string>())
                            .contains("activeModules"));
        }
        return messages.size();
    };
    // At 10:59 nothing changes; 11:00 starts daypart 2, and 12:00 switches to template 5. Each
    // change sends exactly one settings message, and 12:01 again sends none.
    EXPECT_EQ(broadcasts(At(10, 59)), 0u);
    EXPECT_EQ(broadcasts(At(11, 0)), 1u) << "daypart";
    EXPECT_EQ(Container().Templates().CurrentDaypartID, 2);
    EXPECT_EQ(broadcasts(At(12, 0)), 1u) << "template";
    EXPECT_EQ(Container().Templates().CurrentTemplateID, 5);
    EXPECT_EQ(broadcasts(At(12, 1)), 0u);
}

TEST_F(WebRoutesTest, TheCurrentSlideIsWhatTheScreenShows) {
    CreateWithSite();
    Container().setState(plq_SSV);
    // In the slide show the screen saver is the only component, showing breakfast.jpg with its
    // path under /graphics.
    EXPECT_EQ(
        Container().CurrentSlide(),
        ordered_json::parse(R"({"type":"Image","images":[{"component":"Screensaver",)"
                            R"("src":"/graphics/breakfast.jpg","width":160,"height":120}]})"));

    Container().setState(plq_Order);
    Tick();
    Container().Render(FCanvas);
    // After a render in the order state both side bars are listed in skin order with their skin
    // sizes. The unnamed one is listed as "Banner " with a trailing space and also shows
    // coffee.jpg.
    EXPECT_EQ(Container().CurrentSlide(),
              ordered_json::parse(R"({"type":"Image","images":[)"
                                  R"({"component":"Banner promo","src":"/graphics/coffee.jpg",)"
                                  R"("width":30,"height":40},)"
                                  R"({"component":"Banner ","src":"/graphics/coffee.jpg",)"
                                  R"("width":70,"height":80}]})"));

    Container().setState(plq_EndScreen);
    // The end screen shows no pictures, so the list is empty rather than absent.
    EXPECT_EQ(Container().CurrentSlide(), ordered_json::parse(R"({"type":"Image","images":[]})"));
}

}  // namespace
}  // namespace controller_test

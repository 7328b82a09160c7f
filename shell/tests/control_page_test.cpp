// The control page in a real headless browser: the PELK program (offscreen) on a copy of the
// sample site with its web control server on a free port, and a Qt WebEngine page that loads
// the control page from it. Only a browser shows that the websocket upgrade, the content types
// the server sends and the page's handling of the pushed messages work together, so the page is
// driven and read back through its DOM.

#include <gtest/gtest.h>
#include <signal.h>

#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "clock.h"
#include "date_utils.h"
#include "event_pump.h"
#include "pelk_process.h"
#include "program_info.h"
#include "sample_site.h"
#include "settings_loader.h"
#include "temp_folder.h"
#include "web_client.h"
#include "xml_document.h"
#include "xml_dom_version.h"
#include "xml_helpers.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr auto StartLimit = 20s;
// The display application's identifier on the host, as the program knows it.
constexpr const char* DisplayAppIdentifier = "net.pelk.zuv.display";
constexpr auto PageLimit = 10s;
constexpr auto ExitLimit = 15s;
constexpr auto PollPause = 50ms;

// The page that keeps what its scripts write to the console, for the report of a failed test.
class TRecordingPage final : public QWebEnginePage {
  public:
    using QWebEnginePage::QWebEnginePage;
    std::vector<std::string> ConsoleLines;

  protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message,
                                  int lineNumber, const QString& sourceID) override {
        ConsoleLines.push_back(sourceID.toStdString() + ":" + std::to_string(lineNumber) + " " +
                               message.toStdString());
    }
};

// The script's value, JSON-encoded in the page; nothing when no answer came within the limit.
std::optional<json> Evaluate(QWebEnginePage& page, const std::string& expression,
                             std::chrono::milliseconds limit = PageLimit) {
    // Shared with the callback, which may still come after a time-out.
    const auto answer = std::make_shared<std::optional<QString>>();
    page.runJavaScript(QString::fromStdString("JSON.stringify((() => " + expression + ")())"),
                       [answer](const QVariant& value) { *answer = value.toString(); });
    if (!pelk_test::PumpUntil([&] { return answer->has_value(); }, limit))
        return std::nullopt;
    return json::parse((*answer)->toStdString(), nullptr, false);
}

// Evaluates the expression until it gives expected, pumping the events between tries; the
// last value it gave.
json WaitForValue(QWebEnginePage& page, const std::string& expression, const json& expected,
                  std::chrono::milliseconds limit = PageLimit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    json last;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms)
            return last;
        last = Evaluate(page, expression, left).value_or(json());
        if (last == expected || std::chrono::steady_clock::now() >= deadline)
            return last;
        pelk_test::PumpUntil([] { return false; }, PollPause);
    }
}

bool Load(QWebEnginePage& page, const std::string& address) {
    std::optional<bool> finished;
    const QMetaObject::Connection connection = QObject::connect(
        &page, &QWebEnginePage::loadFinished, [&finished](bool ok) { finished = ok; });
    page.load(QUrl(QString::fromStdString(address)));
    pelk_test::PumpUntil([&] { return finished.has_value(); }, PageLimit);
    QObject::disconnect(connection);
    return finished.value_or(false);
}

// Each byte but letters, digits and "-._~" as %XX.
std::string PercentEncoded(const std::string& text) {
    return QUrl::toPercentEncoding(QString::fromStdString(text)).toStdString();
}

// The dayparts of the program file that hold the moment.
std::vector<std::string> DaypartsInForce(const std::string& programFile, TDateTime moment) {
    TXmlDocument program = MyCoDOMDocument::Create();
    std::string error;
    if (LoadXMLDocument(programFile, program, error) != 0)
        throw std::runtime_error(programFile + ": " + error);
    std::vector<std::string> inForce;
    const TXmlNodeList dayparts = program.AsNode().GetElementsByTagName("Daypart");
    for (const TXmlNode daypart : dayparts) {
        if (IsTimeInRange(GetAttributeValueFromNodeCaseUnsensitive(daypart, "timestart", "0"),
                          GetAttributeValueFromNodeCaseUnsensitive(daypart, "timestop", "2400"),
                          moment))
            inForce.push_back(GetAttributeValueFromNodeCaseUnsensitive(daypart, "ID", ""));
    }
    return inForce;
}

// The dayparts whose SSVImages hold an Image of the file name.
std::vector<std::string> DaypartsShowing(const std::string& programFile,
                                         const std::string& fileName) {
    TXmlDocument program = MyCoDOMDocument::Create();
    std::string error;
    if (LoadXMLDocument(programFile, program, error) != 0)
        return {"unreadable: " + error};
    std::vector<std::string> showing;
    const TXmlNodeList dayparts = program.AsNode().GetElementsByTagName("Daypart");
    for (const TXmlNode daypart : dayparts) {
        const TXmlNode slides = FindChildNode(daypart, "SSVImages");
        for (const TXmlNode image : GetChildNodes(slides)) {
            if (image.NodeName() == "Image" &&
                GetAttributeValueFromNodeCaseUnsensitive(image, "filename", "") == fileName)
                showing.push_back(GetAttributeValueFromNodeCaseUnsensitive(daypart, "ID", ""));
        }
    }
    return showing;
}

// PELK on a copy of the sample site (blackout off, the web control server on the port the copy
// moved it to, a car detector whose port cannot be opened) and an off-the-record browser page
// that has loaded the control page.
class ControlPageTest : public testing::Test {
  protected:
    // hostScript: when given, PELK runs under the stand-in host with this script.
    // changeSite: when given, changes the copy before PELK starts.
    explicit ControlPageTest(
        const std::optional<json>& hostScript = std::nullopt,
        const std::function<void(const pelk_test::TTempFolder&)>& changeSite = {}) {
        pelk_test::CopySampleSite(FSite, true);
        if (changeSite)
            changeSite(FSite);
        const std::string settings = FSite / "plq.ini";
        pelk_test::SetIniValue(settings, "CAR PRESENCE", "Active", "true");
        pelk_test::SetIniValue(settings, "CAR PRESENCE", "Port", FSite / "no-such-port");
        FPort =
            static_cast<std::uint16_t>(TSettingsLoader(settings).ReadInteger("HTTP", "Port", 0));
        std::filesystem::permissions(FRuntime.Path(), std::filesystem::perms::owner_all);
        std::map<std::string, std::string> environment{
            {"PELK_HOME", FSite.Folder()},
            {"XDG_RUNTIME_DIR", FRuntime.Path().string()},
            {"QT_QPA_PLATFORM", "offscreen"}};
        if (hostScript) {
            std::filesystem::copy_file(QUARN_STANDIN_LIBRARY, FSite / "libQuarnSDK.so");
            environment["QUARN_STANDIN_SCRIPT"] = FSite.WriteFile("host.json", hostScript->dump());
            pelk_test::ReplaceInFile(
                settings, "[QUARN]\n",
                std::string("[QUARN]\nQuarnAppIdentifier=") + DisplayAppIdentifier + "\n");
        }
        FPelk = std::make_unique<pelk_test::TPelkProcess>(PELK_PROGRAM, environment);
    }

    ~ControlPageTest() override {
        if (HasFailure()) {
            for (const std::string& line : FPage->ConsoleLines)
                std::cerr << "console: " << line << '\n';
        }
        FPage.reset();
        FProfile.reset();
        FPelk->Signal(SIGTERM);
        EXPECT_TRUE(FPelk->WaitForExit(ExitLimit));
    }

    void SetUp() override {
        ASSERT_TRUE(ServerAnswers()) << "the control server on port " << FPort;
        ASSERT_TRUE(Load(*FPage, Address("/")));
        ASSERT_EQ(WaitForValue(*FPage, "document.getElementById('connection').dataset.state",
                               "connected"),
                  "connected");
    }

    std::string Address(const std::string& target) const {
        return "http://127.0.0.1:" + std::to_string(FPort) + target;
    }

    // The control page is served once PELK has started its server.
    bool ServerAnswers() {
        const auto deadline = std::chrono::steady_clock::now() + StartLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            try {
                return pelk_test::HttpRequest(FPort, "GET", "/", {}, {}, 1s).Status == 200;
            } catch (const std::runtime_error&) {
                if (FPelk->WaitForExit(200ms))
                    return false;
            }
        }
        return false;
    }

    json Value(const std::string& expression) {
        return Evaluate(*FPage, expression).value_or(json());
    }

    json WaitFor(const std::string& expression, const json& expected) {
        return WaitForValue(*FPage, expression, expected);
    }

    pelk_test::TTempFolder FSite;
    pelk_test::TTempFolder FRuntime;
    std::uint16_t FPort = 0;
    std::unique_ptr<pelk_test::TPelkProcess> FPelk;
    std::unique_ptr<QWebEngineProfile> FProfile = std::make_unique<QWebEngineProfile>();
    std::unique_ptr<TRecordingPage> FPage = std::make_unique<TRecordingPage>(FProfile.get());
};

TEST_F(ControlPageTest, TheSettingsShowTheSideBarTheModulesTheVersionAndTheCarDetector) {
    const std::string promo = "#sidebars .sidebar[data-id=\"promo\"]";
    EXPECT_EQ(WaitFor("[...document.querySelectorAll('" + promo +
                          " input[type=checkbox]')].map((box) => box.dataset.name).sort()",
                      json{"sidebar_coffee.jpg", "sidebar_lemonade.jpg", "sidebar_pie.jpg",
                           "sidebar_rings.jpg", "sidebar_sundae.jpg"}),
              (json{"sidebar_coffee.jpg", "sidebar_lemonade.jpg", "sidebar_pie.jpg",
                    "sidebar_rings.jpg", "sidebar_sundae.jpg"}));
    // Their pictures, addressed by file name and sent as text/html, load.
    EXPECT_EQ(WaitFor("[...document.querySelectorAll('" + promo +
                          " img.thumbnail')].every((image) => image.complete && "
                          "image.naturalWidth > 0)",
                      true),
              true);

    const json modules = Value(
        "[...document.querySelectorAll('#modules li')].map((item) => "
        "item.textContent)");
    ASSERT_TRUE(modules.is_array() && !modules.empty()) << modules;
    EXPECT_EQ(modules.back(), "SCREENCAST");

    // The display's own info markup is taken as markup: the clock's place is filled.
    EXPECT_NE(Value("document.getElementById('info').textContent")
                  .get<std::string>()
                  .find("v" + GetAppVersion(3)),
              std::string::npos);
    EXPECT_EQ(Value("document.querySelector('#info #DateTime').textContent !== ''"), true);

    // The detector exists but its port cannot be opened.
    EXPECT_EQ(Value("document.getElementById('car-detector-flags').hidden"), false);
    EXPECT_EQ(Value("document.getElementById('car-detector-active').textContent"), "no");
    EXPECT_EQ(Value("document.getElementById('car-is-present').textContent"), "no");

    // Switching the detector on tries the port again and, once it has answered, pushes the
    // settings over the websocket, which draw the side bars anew.
    Value("document.getElementById('sidebars').replaceChildren()");
    Value("document.getElementById('car-detector').click()");
    EXPECT_EQ(WaitFor("document.getElementById('answer').textContent",
                      "/changeCarDetectorStatus: (empty)"),
              "/changeCarDetectorStatus: (empty)");
    EXPECT_EQ(WaitFor("document.querySelectorAll('" + promo + " input[type=checkbox]').length", 5),
              5);
    EXPECT_EQ(Value("document.getElementById('car-detector-active').textContent"), "no");
}

TEST_F(ControlPageTest, ThePagesComeOverTheWebsocketWithoutTheDanglingButton) {
    const std::string pages =
        "[...document.querySelectorAll('#pages .page')].map((page) => [page.dataset.id, "
        "page.querySelector('h3').textContent, [...page.querySelectorAll('.page-button')].map("
        "(button) => button.dataset.link + ' ' + button.textContent)])";
    const json expected = {
        {"501", "Desserts", {"401 Sundae"}},
        {"1", "Menu", {"10 Burgers", "20 Something to drink", "501 Desserts"}},
        {"10", "Burgers", {"1 Back to the menu"}},
        {"20", "Drinks", {"1 Back to the menu"}},
        {"401", "Sundae", json::array()},
    };
    EXPECT_EQ(WaitFor(pages, expected), expected);
}

TEST_F(ControlPageTest, ASlideCheckboxSwitchesTheSlideInTheDaypartInForce) {
    const std::string box =
        "document.querySelector('#slides input[data-name=\"slide_seasonal.jpg\"]')";
    const std::string state = "(() => { const box = " + box +
                              "; return box ? (box.disabled ? 'busy' : box.checked) : null; })()";
    ASSERT_EQ(WaitFor(state, false), false);
    const std::string programFile = FSite / "data/program.xml";
    ASSERT_EQ(DaypartsShowing(programFile, "slide_seasonal.jpg"), std::vector<std::string>{});

    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        const std::vector<std::string> before = DaypartsInForce(programFile, Clock().Now());
        Value(box + ".click()");
        std::vector<std::string> showing;
        pelk_test::PumpUntil([&] {
            showing = DaypartsShowing(programFile, "slide_seasonal.jpg");
            return showing.size() == (on ? 1u : 0u);
        });
        if (on) {
            ASSERT_EQ(showing.size(), 1u);
            // The daypart in force when the box was clicked (or, at a daypart's end, just after).
            std::vector<std::string> inForce = before;
            for (const std::string& id : DaypartsInForce(programFile, Clock().Now()))
                inForce.push_back(id);
            EXPECT_NE(std::find(inForce.begin(), inForce.end(), showing.front()), inForce.end())
                << showing.front();
        } else {
            EXPECT_EQ(showing, std::vector<std::string>{});
        }
        EXPECT_EQ(WaitFor(state, on), on);
    }
}

TEST_F(ControlPageTest, PicturesSentAsHtmlLoadAndTheBannerPageTakesNoMarkup) {
    EXPECT_EQ(pelk_test::HttpRequest(FPort, "GET", "/sidebar_pie.jpg").ContentType,
              "text/html; charset=utf-8");
    Value(
        "(() => { const image = new Image(); image.id = 'probe'; image.src = "
        "'/sidebar_pie.jpg'; document.body.append(image); return true; })()");
    EXPECT_EQ(WaitFor("document.getElementById('probe').naturalWidth > 0", true), true);

    const std::string elements = "document.getElementsByTagName('*').length";
    ASSERT_TRUE(Load(*FPage, Address("/WebUi/ShowBanner.html")));
    const json plain = Value(elements);
    EXPECT_EQ(Value("document.getElementById('banner').hidden"), true);

    ASSERT_TRUE(Load(*FPage, Address("/WebUi/ShowBanner.html?img=" +
                                     PercentEncoded("<img src=x onerror=\"document.title="
                                                    "'injected'\">"))));
    EXPECT_EQ(Value(elements), plain);
    EXPECT_EQ(Value("document.title"), "Banner");

    ASSERT_TRUE(Load(*FPage, Address("/WebUi/ShowBanner.html?img=" +
                                     PercentEncoded("/graphics/banners/sidebar_pie.jpg"))));
    EXPECT_EQ(WaitFor("document.getElementById('banner').naturalWidth > 0", true), true);
    EXPECT_EQ(Value(elements), plain);
}

// How many times the program file lists the picture in a side bar's lists of the name.
std::size_t SidebarListings(const std::string& programFile, const std::string& sidebar,
                            const std::string& fileName) {
    TXmlDocument program = MyCoDOMDocument::Create();
    std::string error;
    if (LoadXMLDocument(programFile, program, error) != 0)
        throw std::runtime_error(programFile + ": " + error);
    std::size_t listings = 0;
    for (const TXmlNode list : program.AsNode().GetElementsByTagName("SidebarImages")) {
        if (GetAttributeValueFromNodeCaseUnsensitive(list, "ID", "") != sidebar)
            continue;
        for (const TXmlNode image : GetChildNodes(list)) {
            if (image.NodeName() == "Image" &&
                GetAttributeValueFromNodeCaseUnsensitive(image, "filename", "") == fileName)
                ++listings;
        }
    }
    return listings;
}

// The sample with a side bar without a name before "promo": the display reports it as "1", a
// name that the switch route finds no side bar for.
class ControlPageUnnamedSidebarTest : public ControlPageTest {
  protected:
    ControlPageUnnamedSidebarTest()
        : ControlPageTest(std::nullopt, [](const pelk_test::TTempFolder& site) {
              pelk_test::ReplaceInFile(site / "skins/skin_100/config.xml", "<SideBar ID=\"promo\"",
                                       "<SideBar Top=\"0\" Left=\"0\" Width=\"100\" Height=\"100\" "
                                       "Interval=\"8\"/>\n      <SideBar ID=\"promo\"");
          }) {}

    void SetUp() override {
        ControlPageTest::SetUp();
        // Every body that the page posts, as its form fields.
        Value(
            "(() => { window.posted = []; const send = window.fetch; window.fetch = (target, "
            "options) => { if (options && options.body) "
            "window.posted.push(Object.fromEntries(options.body)); return send(target, options); "
            "}; return true; })()");
    }

    // The box's state once the settings have been read again after the switch: null until the
    // page has drawn the box anew.
    static std::string RedrawnState(const std::string& box) {
        return "(() => { const box = " + box +
               "; return box && !box.dataset.before && !box.disabled ? box.checked : null; })()";
    }
};

TEST_F(ControlPageUnnamedSidebarTest, ASwitchPostsOnlyItsPictureAndStaysSwitched) {
    const std::string sidebars =
        "[...document.querySelectorAll('#sidebars .sidebar')].map((bar) => bar.dataset.id)";
    ASSERT_EQ(WaitFor(sidebars, json{"1", "promo"}), (json{"1", "promo"}));
    const std::string programFile = FSite / "data/program.xml";

    const std::string promoBox =
        "document.querySelector('#sidebars .sidebar[data-id=\"promo\"] "
        "input[data-name=\"sidebar_rings.jpg\"]')";
    const json wasOn = Value(promoBox + ".checked");
    ASSERT_TRUE(wasOn.is_boolean()) << wasOn;
    const std::size_t listed = SidebarListings(programFile, "promo", "sidebar_rings.jpg");
    Value("(() => { const box = " + promoBox +
          "; box.dataset.before = '1'; box.click(); "
          "return true; })()");
    pelk_test::PumpUntil(
        [&] { return SidebarListings(programFile, "promo", "sidebar_rings.jpg") != listed; },
        PageLimit);
    EXPECT_EQ(SidebarListings(programFile, "promo", "sidebar_rings.jpg"),
              wasOn.get<bool>() ? listed - 1 : listed + 1);
    EXPECT_EQ(WaitFor(RedrawnState(promoBox), !wasOn.get<bool>()), !wasOn.get<bool>());

    const json sidebarPost = Value("window.posted[0]");
    ASSERT_TRUE(sidebarPost.is_object()) << sidebarPost;
    const json banners = json::parse(sidebarPost.value("banners", ""), nullptr, false);
    ASSERT_TRUE(banners.is_array() && banners.size() == 1) << banners;
    EXPECT_EQ(banners[0].value("id", ""), "promo");
    ASSERT_EQ(banners[0]["library"].size(), 1u) << banners;
    EXPECT_EQ(banners[0]["library"][0].value("SIDEBARName", ""), "sidebar_rings.jpg");
    EXPECT_EQ(banners[0]["library"][0].value("Active", wasOn.get<bool>()), !wasOn.get<bool>());
    EXPECT_EQ(json::parse(sidebarPost.value("ssv", ""), nullptr, false),
              json({{"images", json::array()}}));

    const std::string slideBox =
        "document.querySelector('#slides input[data-name=\"slide_seasonal.jpg\"]')";
    ASSERT_EQ(WaitFor(RedrawnState(slideBox), false), false);
    Value(slideBox + ".click()");
    ASSERT_EQ(WaitFor("window.posted.length", 2), 2);
    const json slidePost = Value("window.posted[1]");
    EXPECT_EQ(json::parse(slidePost.value("banners", ""), nullptr, false), json::array());
    const json ssv = json::parse(slidePost.value("ssv", ""), nullptr, false);
    ASSERT_TRUE(ssv.is_object() && ssv["images"].size() == 1) << ssv;
    EXPECT_EQ(ssv["images"][0].value("SSVName", ""), "slide_seasonal.jpg");
    EXPECT_EQ(ssv["images"][0].value("SSVActive", false), true);
    EXPECT_EQ(WaitFor(RedrawnState(slideBox), true), true);
}

// PELK under the stand-in host, which lists one more display at 10.0.0.9 whose every answer
// says that it is master.
class ControlPagePeerTest : public ControlPageTest {
  protected:
    ControlPagePeerTest()
        : ControlPageTest(
              json{{"LookupFriendApps",
                    {{{"EntityIp", "10.0.0.9"},
                      {"AppIdentifier", DisplayAppIdentifier},
                      {"Context", "ZUV_V2_APP"}}}},
                   {"SendTweet", nlohmann::ordered_json{{"ip", "10.0.0.9"},
                                                        {"id", 9},
                                                        {"appIdentifier", DisplayAppIdentifier},
                                                        {"master", true},
                                                        {"message", ""},
                                                        {"event", 4},
                                                        {"myMaster", ""}}
                                     .dump()}}) {}
};

TEST_F(ControlPagePeerTest, ThePageShowsThisDisplayAsNotMasterAndThePeerAsMaster) {
    EXPECT_EQ(WaitFor("document.getElementById('master').textContent", "no"), "no");
    const json peers = json::array({json::array({"10.0.0.9", "yes"})});
    EXPECT_EQ(WaitFor("[...document.querySelectorAll('#peers .peer')].map((peer) => "
                      "[peer.dataset.ip, peer.dataset.master])",
                      peers),
              peers);
}

}  // namespace

TEST_F(ControlPageTest, TheScreenshotShowsAndAnAvatarButtonSwitchesTheAvatar) {
    // The sample casts the window at half its width; the size proves the page found the file.
    EXPECT_EQ(WaitFor("document.getElementById('screenshot').naturalWidth", 960), 960);

    const std::string avatars =
        "[...document.querySelectorAll('#avatars button')].map(button => "
        "button.dataset.name + (button.classList.contains('active') ? "
        "' shown' : ''))";
    const json before = {"avatar_sunny.png shown", "avatar_ocean.png", "avatar_mint.png"};
    ASSERT_EQ(WaitFor(avatars, before), before);
    Value("document.querySelector('#avatars button[data-name=\"avatar_ocean.png\"]').click()");
    const json after = {"avatar_sunny.png", "avatar_ocean.png shown", "avatar_mint.png"};
    EXPECT_EQ(WaitFor(avatars, after), after);
    EXPECT_EQ(pelk_test::ReadFile(FSite / "graphics/Avatar.png"),
              pelk_test::ReadFile(FSite / "graphics/avatars/avatar_ocean.png"));
}

// The screen controller's browser objects with real panes in a window (offscreen): built from
// the skin, closed by order changes, hidden or cleared by the screen states, the side bars they
// cover, the web page and banner routes' work, and the command channel's external page.

#include <gtest/gtest.h>

#include <QImage>
#include <QWebEngineView>
#include <QWidget>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "controller_fixture.h"
#include "event_pump.h"
#include "external_command.h"
#include "loopback_port.h"
#include "order_engine.h"
#include "sidebar_images.h"
#include "sim_connection.h"
#include "web_browser_object.h"
#include "web_browser_test_support.h"
#include "web_client.h"
#include "web_server.h"

namespace {

using browser_test::ColourPage;
using browser_test::TLoadEnds;
using controller_test::CanvasHeight;
using controller_test::CanvasWidth;
using controller_test::ControllerTest;
using Lines = std::vector<std::string>;

// Two side bars, "left" and "right", each covered by a pane: the loyalty pane over "left"
// (named in other letters) and a web page pane, which also takes banners, over "right".
constexpr std::string_view TwoPanesSkin = R"(<Skin><Display><Objects>
  <SideBar ID="left" Top="0" Left="0" Width="40" Height="120" Interval="8"/>
  <SideBar ID="right" Top="0" Left="120" Width="40" Height="120" Interval="8"/>
  <WebBrowser ID="loyalty" Overlay="LEFT" Top="0" Left="0" Width="40" Height="120">
    <Contents><Content value="Fidelity" HideOnOrder="true"/></Contents>
  </WebBrowser>
  <WebBrowser Overlay="right" Top="abc" Left="120" Width="40" Height="120">
    <Contents>
      <Content value="WebPage" HideOnOrder="True"/>
      <Content value="PushBanner"/>
    </Contents>
  </WebBrowser>
</Objects></Display></Skin>)";

// Real panes need a parent window, so the fixture keeps one shown for the whole test.
class ControllerWebBrowsersTest : public ControllerTest {
  protected:
    ControllerWebBrowsersTest() {
        // The window is shown and published through FPaneWindow before any pane is created; the
        // first test checks that each pane's parent is this window.
        FWindow.setGeometry(0, 0, CanvasWidth, CanvasHeight);
        FWindow.show();
        FPaneWindow = &FWindow;
        // A 4×4 red picture saved as red.png. The side bars rotate it, the banner route names it,
        // and RedIn looks for its colour.
        QImage red(4, 4, QImage::Format_RGB32);
        red.fill(Qt::red);
        red.save(QString::fromStdString(FRoot.MakeFolder("graphics/banners") + "/red.png"));
        FRoot.WriteFile("loyalty.html", ColourPage("white", "loyalty"));
        FRoot.WriteFile("offer.html", ColourPage("white", "offer"));
    }
    // The panes leave the window before it goes.
    ~ControllerWebBrowsersTest() override {
        // The load watchers watch the panes' views, so they go first. The container is reset here
        // because FWindow, a member of this class, is destroyed before any member of the base.
        FLoads.clear();
        FContainer.reset();
    }

    // The skin loaded, each pane watched, each side bar rotating the red picture.
    TZQ_Container& CreateOnSkin(std::string_view skin = TwoPanesSkin) {
        TZQ_Container& container = CreateAndLoad(skin);
        // One watcher per pane in the same order as WebBrowserObjects, so FLoads[i] watches
        // Browser(i).
        for (const std::unique_ptr<TZUVWebBrowserObject>& browser : container.WebBrowserObjects)
            FLoads.push_back(std::make_unique<TLoadEnds>(browser->WebBrowser()));
        // Every side bar gets the red picture, so RedIn can tell whether it was drawn.
        for (const std::unique_ptr<TSlideImages>& sidebar : Engine().SidebarObjects)
            sidebar->ReloadSidebarFromXML(FSidebarImages);
        return container;
    }

    TZUVWebBrowserObject& Browser(std::size_t index) {
        // at() throws on an index past the panes instead of reading beyond them.
        return *Container().WebBrowserObjects.at(index);
    }

    // The loyalty page and an external page, both showing in the order state.
    void ShowBothPages() {
        // The order state comes first; the state test shows that other states hide or clear the
        // panes.
        Container().setState(plq_Order);
        // WaitForOne runs the action and waits for that pane's load to end. The page type is set
        // before the address.
        ASSERT_TRUE(FLoads[0]->WaitForOne([&] {
            Browser(0).PageType = wp_fid;
            Browser(0).SetExternalUrlReceived("loyalty.html");
        }));
        // The web page route picks pane 1, the one whose contents include WebPage.
        ASSERT_TRUE(FLoads[1]->WaitForOne([&] { Container().ShowWebPageInBrowser("offer.html"); }));
        ASSERT_TRUE(Browser(0).Showing());
        ASSERT_TRUE(Browser(1).Showing());
    }

    void ChangeOrder() {
        Container().DoOnOrderChange(nullptr, {}, "1", "1", "1", "0", "0", "1", dtGenericPOS);
    }

    // Whether the canvas holds a side bar's red in the area.
    bool RedIn(const QRect& area) {
        // QRect's right() and bottom() are inclusive, so the left bar's loops cover x 0 to 39 and
        // y 0 to 119. The search stops at the first exact red pixel.
        const QImage& image = FCanvas.Image();
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (image.pixelColor(x, y) == QColor(Qt::red))
                    return true;
            }
        }
        return false;
    }

    void Render() {
        // The white fill wipes out the last render's red, so each check sees only this render.
        FCanvas.FillRect(FCanvas.ClientRect(), clWhite);
        Container().Render(FCanvas);
    }

    // These match the skin's two SideBar positions.
    const QRect LeftBar{0, 0, 40, 120};
    const QRect RightBar{120, 0, 40, 120};
    const TXmlNode FSidebarImages = Definition(R"(<S><Image filename="red.png"/></S>)");
    QWidget FWindow;
    std::vector<std::unique_ptr<TLoadEnds>> FLoads;
};

TEST_F(ControllerWebBrowsersTest, EachWebBrowserElementMakesAHiddenPaneOnTheWindow) {
    TZQ_Container& container = CreateOnSkin();
    ASSERT_EQ(container.WebBrowserObjects.size(), 2u);
    EXPECT_EQ(Browser(0).ID, "loyalty");
    // Pane 1 has no ID attribute, so it is named by its index, "1".
    EXPECT_EQ(Browser(1).ID, "1") << "its index";
    // Pane 1's Top is "abc", which is not a number, and comes back as -1.
    EXPECT_EQ(Browser(1).Top(), -1) << "not a number";
    EXPECT_EQ(FWindow.findChildren<QWebEngineView*>().size(), 2);
    for (const std::unique_ptr<TZUVWebBrowserObject>& browser : container.WebBrowserObjects) {
        EXPECT_EQ(browser->WebBrowser()->parentWidget(), &FWindow);
        EXPECT_FALSE(browser->Showing());
    }
    // Content lookup ignores case, so "fidelity" and "PUSHBANNER" are found; an unknown content
    // gives -1.
    EXPECT_EQ(container.GetWebBrowserContainerByContent("fidelity"), 0);
    EXPECT_EQ(container.GetWebBrowserContainerByContent("PUSHBANNER"), 1);
    EXPECT_EQ(container.GetWebBrowserContainerByContent("Grills"), -1);
    EXPECT_EQ(container.GetWebBrowserContainerByPageType(wp_fid), 0);
    // wp_product asks for WebPage content (next test), so it lands on pane 1.
    EXPECT_EQ(container.GetWebBrowserContainerByPageType(wp_product), 1);
    EXPECT_EQ(container.GetWebBrowserContainerByPageType(wp_predictive), -1);

    // A reload with a skin without panes takes them off the window.
    WriteSkin("<Skin><Display><Objects/></Display></Skin>");
    // The watchers go before the reload frees the views they watch.
    FLoads.clear();
    Load();
    EXPECT_TRUE(container.WebBrowserObjects.empty());
    EXPECT_TRUE(FWindow.findChildren<QWebEngineView*>().isEmpty());
    EXPECT_EQ(container.GetWebBrowserContainerByContent("WebPage"), -1);
}

// wp_unknown, wp_product and wp_external all map to WebPage.
TEST_F(ControllerWebBrowsersTest, EachPageTypeAsksForItsContent) {
    const struct {
        TPageType pageType;
        const char* content;
    } cases[] = {
        {wp_unknown, "WebPage"},
        {wp_fid, "Fidelity"},
        {wp_product, "WebPage"},
        {wp_external, "WebPage"},
        {wp_predictive, "PredictiveSales"},
        {wp_grills, "Grills"},
        {wp_pushpages, "PushPages"},
        {wp_pushbanner, "PushBanner"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TZQ_Container::GetWebBrowserContentFromPageType(c.pageType), c.content);
}

TEST_F(ControllerWebBrowsersTest, AnOrderChangeClosesOnlyThePagesThatCloseOnOrders) {
    CreateOnSkin();
    ShowBothPages();
    // Pane 0's HideOnOrder is "true", so the change clears its address and page type and hides it.
    // Pane 1's "True" does not count, so it keeps its page.
    ChangeOrder();
    EXPECT_EQ(Browser(0).ExternalUrlReceived(), "");
    EXPECT_EQ(Browser(0).PageType, wp_unknown);
    EXPECT_FALSE(Browser(0).Showing());
    EXPECT_EQ(Browser(1).ExternalUrlReceived(), "offer.html") << "\"True\" is not \"true\"";
    EXPECT_TRUE(Browser(1).Showing());

    // During the blackout the change is ignored, but the pages close first.
    Container().setState(plq_Blackout);
    Browser(0).PageType = wp_fid;
    Browser(0).SetExternalUrlReceived("loyalty.html");
    ChangeOrder();
    EXPECT_EQ(Container().GetState(), plq_Blackout);
    EXPECT_EQ(Browser(0).ExternalUrlReceived(), "");

    const Lines lines = LogLines("ZuvDebug_");
    // Each of the two order changes logs one line per pane, so each line appears twice.
    EXPECT_EQ(CountOf(lines, "On orderchange: keepshowing is True for wb_id: loyalty"), 2u);
    EXPECT_EQ(CountOf(lines, "On orderchange: keepshowing is False for wb_id: 1"), 2u);
}

TEST_F(ControllerWebBrowsersTest, SideBarsUnderShowingPanesAreNotDrawn) {
    CreateOnSkin();
    ShowBothPages();
    Render();
    EXPECT_FALSE(RedIn(LeftBar));
    EXPECT_FALSE(RedIn(RightBar));

    // Only pane 0 hides, so only the left bar should come back.
    Browser(0).TurnToInvisible();
    Render();
    EXPECT_TRUE(RedIn(LeftBar)) << "drawn again once its pane hides";
    EXPECT_FALSE(RedIn(RightBar));
}

TEST_F(ControllerWebBrowsersTest, TwoPanesOverOneSideBarHideItWhileEitherShows) {
    // Both panes cover "left". ShowBothPages still works here because pane 0 holds Fidelity and
    // pane 1 holds WebPage.
    CreateOnSkin(R"(<Skin><Display><Objects>
      <SideBar ID="left" Top="0" Left="0" Width="40" Height="120" Interval="8"/>
      <WebBrowser Overlay="left" Top="0" Left="0" Width="40" Height="120">
        <Contents><Content value="Fidelity"/></Contents>
      </WebBrowser>
      <WebBrowser Overlay="left" Top="0" Left="0" Width="40" Height="60">
        <Contents><Content value="WebPage"/></Contents>
      </WebBrowser>
    </Objects></Display></Skin>)");
    ShowBothPages();
    // With pane 1 hidden, pane 0 alone still covers the bar.
    Browser(1).TurnToInvisible();
    Render();
    EXPECT_FALSE(RedIn(LeftBar)) << "the first pane still covers it";
}

TEST_F(ControllerWebBrowsersTest, TheSlideShowAndBlackoutHideThePanesTheOtherScreensClearThem) {
    CreateOnSkin();
    const struct {
        TPELK_State state;
        bool addressesKept;
    } cases[] = {
        {plq_Blackout, true}, {plq_SSV, true},        {plq_CarDetected, false},
        {plq_Welcome, false}, {plq_EndScreen, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(PELKStateName(c.state));
        // The pages are shown again on every pass, because the state before hid or cleared them.
        ShowBothPages();
        Container().setState(c.state);
        Render();
        EXPECT_FALSE(Browser(0).Showing());
        EXPECT_FALSE(Browser(1).Showing());
        EXPECT_EQ(Browser(0).ExternalUrlReceived(), c.addressesKept ? "loyalty.html" : "");
        EXPECT_EQ(Browser(1).ExternalUrlReceived(), c.addressesKept ? "offer.html" : "");
    }
}

TEST_F(ControllerWebBrowsersTest, TheWebPageRouteShowsTheAddressInTheWebPagePane) {
    TZQ_Container& container = CreateOnSkin();
    container.setState(plq_Order);
    ASSERT_TRUE(
        FLoads[1]->WaitForOne([&] { EXPECT_TRUE(container.ShowWebPageInBrowser("offer.html")); }));
    // The route marks the page external, whatever the pane's contents.
    EXPECT_EQ(Browser(1).PageType, wp_external);
    EXPECT_EQ(Browser(1).ExternalUrlReceived(), "offer.html");
    EXPECT_TRUE(Browser(1).Showing());
    EXPECT_EQ(browser_test::BodyText(*Browser(1).WebBrowser()), "offer");
    EXPECT_FALSE(Browser(0).Showing());

    WriteSkin("<Skin><Display><Objects/></Display></Skin>");
    FLoads.clear();
    Load();
    // The reloaded skin has no pane, so the route returns false.
    EXPECT_FALSE(container.ShowWebPageInBrowser("offer.html")) << "no pane allows web pages";
}

TEST_F(ControllerWebBrowsersTest, TheBannerRouteShowsTheBannerOnceOverItsSideBar) {
    TZQ_Container& container = CreateOnSkin();
    container.setState(plq_Order);
    const struct {
        const char* sidebar;
        QRect area;
    } cases[] = {{"left", LeftBar}, {"RIGHT", RightBar}, {"none such", LeftBar}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sidebar);
        // Cleared before each banner, so the check below proves the banner route set it.
        Browser(1).keepShowing = false;
        ASSERT_TRUE(FLoads[1]->WaitForOne(
            [&] { EXPECT_TRUE(container.ShowBannerInBrowser(c.sidebar, "offer.html")); }));
        EXPECT_EQ(Browser(1).WebBrowser()->geometry(), c.area);
        EXPECT_EQ(Browser(1).PageType, wp_external);
        EXPECT_TRUE(Browser(1).keepShowing);
        EXPECT_TRUE(Browser(1).Showing());
    }
    ASSERT_TRUE(FLoads[1]->WaitForOne([&] { container.ShowWebPageInBrowser("offer.html"); }));
    // A later web page puts the pane back at the skin's own place, with Top "abc" read as -1, so
    // the banner's area lasts for that one banner only.
    EXPECT_EQ(Browser(1).WebBrowser()->geometry(), QRect(120, -1, 40, 120)) << "once only";

    WriteSkin(R"(<Skin><Display><Objects>
      <WebBrowser><Contents><Content value="PushBanner"/></Contents></WebBrowser>
    </Objects></Display></Skin>)");
    FLoads.clear();
    Load();
    // With no side bar at all, the route throws and no address is set.
    EXPECT_THROW(container.ShowBannerInBrowser("left", "offer.html"), std::runtime_error)
        << "no side bar at all";
    EXPECT_EQ(Browser(0).ExternalUrlReceived(), "");

    WriteSkin(R"(<Skin><Display><Objects>
      <SideBar ID="left"/>
      <WebBrowser><Contents><Content value="Fidelity"/></Contents></WebBrowser>
    </Objects></Display></Skin>)");
    FLoads.clear();
    Load();
    // A side bar exists but no pane takes banners, so the route returns false.
    EXPECT_FALSE(container.ShowBannerInBrowser("left", "offer.html")) << "no pane takes banners";
    EXPECT_EQ(Browser(0).ExternalUrlReceived(), "");
}

// The two routes over HTTP, with the panes to show their pages. The banner route's "Processed"
// goes out as an empty answer.
TEST_F(ControllerWebBrowsersTest, TheWebPageAndBannerRoutesAnswerOnceTheirPaneShows) {
    // Port 0 lets the system choose a free port; BoundPort reads it back.
    TWebUiHttpServer server(0);
    server.SetActive(true);
    SetWebUiHttpServer(&server);
    const auto get = [&](const std::string& target) {
        // Events are pumped while the request waits, so the controller's handling can run.
        return pelk_test::WhilePumping([&] {
            return pelk_test::HttpRequest(static_cast<std::uint16_t>(server.BoundPort()), "GET",
                                          target);
        });
    };
    TZQ_Container& container = CreateOnSkin();
    container.setState(plq_Order);

    ASSERT_TRUE(FLoads[1]->WaitForOne(
        [&] { EXPECT_EQ(get("/showWebPage?page=offer.html").Body, "/index.html"); }));
    EXPECT_EQ(Browser(1).ExternalUrlReceived(), "file://" + FRoot.Folder() + "offer.html");
    EXPECT_EQ(browser_test::BodyText(*Browser(1).WebBrowser()), "offer");

    Browser(1).keepShowing = false;
    ASSERT_TRUE(FLoads[1]->WaitForOne(
        [&] { EXPECT_EQ(get("/setBannerImage?name=left&img=red.png").Status, 200); }));
    EXPECT_EQ(Browser(1).ExternalUrlReceived(),
              "file://" + FRoot.Folder() + "WebUi/ShowBanner.html?img=red.png");
    EXPECT_EQ(Browser(1).WebBrowser()->geometry(), LeftBar);
    EXPECT_TRUE(Browser(1).keepShowing);

    WriteSkin(R"(<Skin><Display><Objects>
      <WebBrowser><Contents><Content value="PushBanner"/></Contents></WebBrowser>
    </Objects></Display></Skin>)");
    FLoads.clear();
    Load();
    // The banner route's exception turns into status 500; the web page route's false turns into an
    // empty body.
    EXPECT_EQ(get("/setBannerImage?name=left&img=red.png").Status, 500) << "no side bar at all";
    EXPECT_EQ(get("/showWebPage?page=offer.html").Body, "") << "no pane takes web pages";
    // The container is freed before the server is unset and before the server goes out of scope.
    FContainer.reset();
    SetWebUiHttpServer(nullptr);
}

TEST_F(ControllerWebBrowsersTest, TheCommandChannelShowsItsLinkInTheWebPagePane) {
    // The command channel listens on a free port given in the settings.
    const auto port = static_cast<std::uint16_t>(pelk_test::UnusedPort());
    WriteSettings("[PLQCommander]\r\nPort=" + std::to_string(port) + "\r\n");
    TZQ_Container& container = CreateOnSkin();
    container.setState(plq_Order);
    // A file URL for offer.html, which the command sends as its link.
    const std::string link =
        QUrl::fromLocalFile(QString::fromStdString(FRoot / "offer.html")).toString().toStdString();

    TSimConnection connection("127.0.0.1", port);
    connection.Send(BuildLoadObjectCommand(link));
    // The command only arrives over TCP, so events are pumped until the pane shows, up to the load
    // limit.
    ASSERT_TRUE(pelk_test::PumpUntil([&] { return Browser(1).Showing(); }, browser_test::LoadLimit))
        << "no load end for " << link;
    EXPECT_EQ(Browser(1).ExternalUrlReceived(), link);
    EXPECT_EQ(browser_test::BodyText(*Browser(1).WebBrowser()), "offer");
}

}  // namespace

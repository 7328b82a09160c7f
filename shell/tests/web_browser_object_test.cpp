// Browser objects with real Chromium panes (offscreen) on pages in the test's folder: what a
// navigation does, when the load end shows the pane, the reload, errors and a dying renderer.

#include "web_browser_object.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <QWebEngineProfile>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "controller_fixture.h"
#include "web_browser_settings.h"
#include "web_browser_test_support.h"

namespace {

using browser_test::ColourPage;
using browser_test::TLoadEnds;
using controller_test::ControllerTest;
using Lines = std::vector<std::string>;

// The file URL Qt builds for a local path, which the expected results of relative addresses are
// written in.
std::string FileUrl(const std::string& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path)).toString().toStdString();
}

// A shown window with one browser object at (20, 10), 100 x 80, asking the test for the state
// and logging through the fixture's logger.
class WebBrowserObjectTest : public ControllerTest {
  protected:
    // The window is shown before any pane exists, so a pane parented to it can become visible and
    // be grabbed for colour checks.
    WebBrowserObjectTest() {
        FWindow.setGeometry(0, 0, 320, 240);
        FWindow.show();
    }

    // Sets the configured area to left 20, top 10, 100 x 80, and a state getter that returns
    // FState, so each test chooses the state the load end sees. A null window gives no pane, so no
    // load counter is attached.
    TZUVWebBrowserObject& Create(QWidget* window) {
        FBrowser = std::make_unique<TZUVWebBrowserObject>(window, WindowHandleText(window));
        FBrowser->SetTop(10);
        FBrowser->SetLeft(20);
        FBrowser->SetWidth(100);
        FBrowser->SetHeight(80);
        FBrowser->SetExternalGetOrderStatusFunc([this] { return FState; });
        FBrowser->SetMyDebugClass(&FDebug);
        if (window != nullptr)
            FLoads = std::make_unique<TLoadEnds>(FBrowser->WebBrowser());
        return *FBrowser;
    }

    // Writes the address and waits for the end of its load.
    void Navigate(const std::string& address) {
        // Fails the test when no load end comes within LoadLimit.
        ASSERT_TRUE(FLoads->WaitForOne([&] { FBrowser->SetExternalUrlReceived(address); }))
            << "no load end for " << address;
    }

    QWidget& Pane() { return *FBrowser->WebBrowser(); }

    QWidget FWindow;
    std::unique_ptr<TZUVWebBrowserObject> FBrowser;
    std::unique_ptr<TLoadEnds> FLoads;
    // Starts in the order state, the only state in which a load end shows the pane.
    TPELK_State FState = plq_Order;
};

// Content names match without letter case. HideOnOrder is true only for the exact text "true", so
// "True" reads as false. The later lowercase duplicate with false does not turn the first entry
// off. A name that is not listed, even an empty one, is not allowed and reports true.
TEST_F(WebBrowserObjectTest, ContentsMatchWithoutCaseAndOnlyAnExactTrueClosesOnOrder) {
    TZUVWebBrowserObject& browser = Create(nullptr);
    const TXmlNode element = Definition(R"(<WebBrowser><Contents>
        <Content value="Fidelity" HideOnOrder="true"/>
        <Content value="WebPage" HideOnOrder="True"/>
        <Content value="Grills"/>
        <Content value="fidelity" HideOnOrder="false"/>
      </Contents></WebBrowser>)");
    // Reads the settings of the element at index 0 and feeds each content in document order.
    for (const TWebBrowserContent& content : ReadWebBrowserSettings(element, 0).Contents)
        browser.AddContent(content.Value, content.HideOnOrder);
    const struct {
        const char* content;
        bool allowed;
        bool hideOnOrder;
    } cases[] = {
        {"Fidelity", true, true}, {"FIDELITY", true, true},    {"webpage", true, false},
        {"Grills", true, false},  {"PushBanner", false, true}, {"", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(browser.IsContentAllowed(c.content), c.allowed);
        EXPECT_EQ(browser.HideOnOrder(c.content), c.hideOnOrder);
    }
}

// Addresses with a scheme keep it, lowercased along with the host. Relative paths with either
// slash are resolved under the program folder, and take the letter case of the file that exists.
// Queries are kept as written, and an absolute path becomes a file URL.
TEST_F(WebBrowserObjectTest, AddressesBecomeUrls) {
    FRoot.WriteFile("pages/offer.html", "");
    const struct {
        std::string address;
        std::string url;
    } cases[] = {
        {"http://127.0.0.1:1/x", "http://127.0.0.1:1/x"},
        {"HTTPS://Example.org/A?b=C", "https://example.org/A?b=C"},
        {"file:///srv/a%20b.html", "file:///srv/a%20b.html"},
        {"about:blank", "about:blank"},
        {"pages\\offer.html", FileUrl(FRoot / "pages/offer.html")},
        {"PAGES\\Offer.html", FileUrl(FRoot / "pages/offer.html")},
        {"pages/fidOut.html?atick=12", FileUrl(FRoot / "pages/fidOut.html") + "?atick=12"},
        {"WebUi\\ShowBanner.html?img=a%2Fb.png&x=1",
         FileUrl(FRoot / "WebUi/ShowBanner.html") + "?img=a%2Fb.png&x=1"},
        {"my page.html", FileUrl(FRoot / "my page.html")},
        {"/srv/site/page.html", "file:///srv/site/page.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // Both sides are compared fully encoded, so spaces and escapes are compared in one form.
        EXPECT_EQ(BrowserAddressUrl(c.address).toString(QUrl::FullyEncoded).toStdString(),
                  QUrl(QString::fromStdString(c.url)).toString(QUrl::FullyEncoded).toStdString());
    }
}

// With no window, a navigation still uses up the one-shot bounds and logs its end line, but logs
// neither a load line nor a creation line.
TEST_F(WebBrowserObjectTest, WithoutAWindowThereIsNoPaneAndNavigationLoadsNothing) {
    TZUVWebBrowserObject& browser = Create(nullptr);
    FRoot.WriteFile("page.html", ColourPage("lime"));
    browser.TempTop = 1;
    browser.SetExternalUrlReceived("page.html");
    EXPECT_EQ(browser.WebBrowser(), nullptr);
    EXPECT_FALSE(browser.Showing());
    EXPECT_EQ(browser.TempTop, 10) << "the next navigation's bounds are used up all the same";
    browser.TurnToInvisible();
    const Lines lines = LogLines("WebBrowser");
    EXPECT_TRUE(lines.empty()) << "no creation line: " << lines.front();
    const Lines debug = LogLines("ZuvDebug_");
    EXPECT_TRUE(Contains(debug, "WB: end navigate to page.html"));
    EXPECT_FALSE(Contains(debug, "WB: Navigate to: page.html -> load"));
}

// The pane is created hidden, as a child of the window, on the default profile, which is off the
// record. The load end, not the navigation call, shows it in the configured area, and the page
// colour is read back from a grab.
TEST_F(WebBrowserObjectTest, APageLoadedInTheOrderStateShowsInThePanesArea) {
    TZUVWebBrowserObject& browser = Create(&FWindow);
    ASSERT_NE(browser.WebBrowser(), nullptr);
    EXPECT_EQ(Pane().parentWidget(), &FWindow);
    EXPECT_FALSE(Pane().isVisible()) << "made hidden";
    QWebEngineProfile* profile = browser.WebBrowser()->page()->profile();
    EXPECT_EQ(profile, QWebEngineProfile::defaultProfile());
    EXPECT_TRUE(profile->isOffTheRecord()) << "nothing of a page is written to disk";

    FRoot.WriteFile("green.html", ColourPage("#00ff00"));
    ASSERT_TRUE(FLoads->WaitForOne([&] {
        browser.SetExternalUrlReceived("green.html");
        EXPECT_FALSE(browser.Showing()) << "navigation shows nothing; the load end does";
    }));
    EXPECT_TRUE(browser.Showing());
    EXPECT_EQ(Pane().geometry(), QRect(20, 10, 100, 80));
    EXPECT_TRUE(browser_test::WaitForColourAt(Pane(), {50, 40}, QColor(0, 255, 0)));

    const Lines creation = LogLines("WebBrowser");
    // The creation line names the window's native id.
    EXPECT_EQ(creation, Lines{"WB: set parent handle " + std::to_string(FWindow.winId())});
    const Lines lines = LogLines("ZuvDebug_");
    EXPECT_EQ(lines, (Lines{"WB: start navigate to green.html", "WB: Navigate to: green.html",
                            "WB: Navigate to: green.html -> load", "WB: end navigate to green.html",
                            "WB: document complete green.html"}));
}

// A navigation to the address already loaded, compared without letter case, reloads, so each
// rewritten file's new text appears. The log shows one load and two reloads.
TEST_F(WebBrowserObjectTest, TheSameAddressAgainReloadsBypassingTheCacheInAnyLetterCase) {
    TZUVWebBrowserObject& browser = Create(&FWindow);
    const std::string page = FRoot.WriteFile("page.html", ColourPage("white", "first"));
    Navigate(FileUrl(page));
    EXPECT_EQ(browser_test::BodyText(*browser.WebBrowser()), "first");

    FRoot.WriteFile("page.html", ColourPage("white", "second"));
    Navigate(FileUrl(page));
    EXPECT_EQ(browser_test::BodyText(*browser.WebBrowser()), "second");

    FRoot.WriteFile("page.html", ColourPage("white", "third"));
    const std::string otherCase = QString::fromStdString(FileUrl(page)).toUpper().toStdString();
    Navigate(otherCase);
    EXPECT_EQ(browser_test::BodyText(*browser.WebBrowser()), "third");

    const Lines lines = LogLines("ZuvDebug_");
    EXPECT_EQ(CountOf(lines, "WB: Navigate to: " + FileUrl(page) + " -> load"), 1u);
    EXPECT_EQ(CountOf(lines, "WB: Navigate to: " + FileUrl(page) + " -> reload"), 1u);
    EXPECT_EQ(CountOf(lines, "WB: Navigate to: " + otherCase + " -> reload"), 1u);
}

// Temp bounds apply to the next navigation only, then the configured area returns. TurnToInvisible
// also clears them, and a negative width becomes 0.
TEST_F(WebBrowserObjectTest, BoundsForOneNavigationApplyOnce) {
    TZUVWebBrowserObject& browser = Create(&FWindow);
    FRoot.WriteFile("a.html", ColourPage("white"));
    FRoot.WriteFile("b.html", ColourPage("white"));

    browser.TempTop = 30;
    browser.TempLeft = 40;
    browser.TempWidth = 50;
    browser.TempHeight = 60;
    Navigate("a.html");
    EXPECT_EQ(Pane().geometry(), QRect(40, 30, 50, 60));
    Navigate("b.html");
    EXPECT_EQ(Pane().geometry(), QRect(20, 10, 100, 80)) << "then the configured area";

    // TempTop is set, then hiding clears it before the navigation.
    browser.TempTop = 30;
    browser.TurnToInvisible();
    EXPECT_FALSE(browser.Showing());
    Navigate("a.html");
    EXPECT_EQ(Pane().geometry(), QRect(20, 10, 100, 80)) << "hiding forgets them too";

    browser.SetWidth(-1);
    Navigate("b.html");
    EXPECT_EQ(Pane().geometry(), QRect(20, 10, 0, 80)) << "a negative width is empty";
}

// Only in the order state does a load end show the pane. There, a predictive page shows only when
// keepShowing is set or the pane was already showing, while other page types always show. In any
// other state a showing pane is hidden.
TEST_F(WebBrowserObjectTest, TheLoadEndShowsThePaneOnlyInTheOrderState) {
    TZUVWebBrowserObject& browser = Create(&FWindow);
    FRoot.WriteFile("page.html", ColourPage("white"));
    const struct {
        TPELK_State state;
        TPageType pageType;
        bool keepShowing;
        bool shownBefore;
        bool shownAfter;
    } cases[] = {
        {plq_Order, wp_fid, false, false, true},
        {plq_Order, wp_external, false, false, true},
        {plq_Order, wp_predictive, true, false, true},
        {plq_Order, wp_predictive, false, false, false},
        {plq_Order, wp_predictive, false, true, true},
        {plq_SSV, wp_fid, true, true, false},
        {plq_Blackout, wp_external, false, true, false},
        {plq_EndScreen, wp_external, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(PELKStateName(c.state) + " " + PageTypeName(c.pageType) +
                     (c.keepShowing ? " keep showing" : "") +
                     (c.shownBefore ? " shown before" : " hidden before"));
        FState = c.state;
        browser.PageType = c.pageType;
        browser.keepShowing = c.keepShowing;
        // The pane's visibility is set directly to model the state left by earlier navigations.
        Pane().setVisible(c.shownBefore);
        Navigate("page.html");
        EXPECT_EQ(browser.Showing(), c.shownAfter);
    }
}

// A blank or all-space address hides the pane and sets wp_unknown, but loads nothing, so the pane
// keeps its URL. In the second round the same page is therefore a reload, hence exactly one reload
// line.
TEST_F(WebBrowserObjectTest, ABlankAddressHidesThePaneAndLeavesItsPage) {
    TZUVWebBrowserObject& browser = Create(&FWindow);
    const std::string page = FileUrl(FRoot.WriteFile("page.html", ColourPage("white")));
    for (const char* blank : {"", "  "}) {
        SCOPED_TRACE(std::string("\"") + blank + "\"");
        browser.PageType = wp_fid;
        Navigate(page);
        ASSERT_TRUE(browser.Showing());
        browser.SetExternalUrlReceived(blank);
        EXPECT_EQ(browser.PageType, wp_unknown);
        EXPECT_FALSE(browser.Showing());
        EXPECT_EQ(browser.WebBrowser()->url().toString().toStdString(), page);
    }
    const Lines lines = LogLines("ZuvDebug_");
    EXPECT_EQ(CountOf(lines, "WB: Navigate to: " + page + " -> reload"), 1u)
        << "the page stayed loaded";
}

TEST_F(WebBrowserObjectTest, AMissingFileIsALoadErrorThatStillEndsTheLoad) {
    TZUVWebBrowserObject& browser = Create(&FWindow);
    Navigate("missing.html");
    EXPECT_TRUE(browser.Showing()) << "the engine's error page shows, as any page would";
    // Releases the writer so its lines are in the file before it is read.
    FWriter.reset();
    const std::string log = pelk_test::ReadFile(FRoot.Path() / "Debug" / "ZuvDebug_260309.log");
    // The error line carries the engine's code, then a line break and the file URL.
    EXPECT_NE(log.find("WB: Chromium load error -6\r\n" + FileUrl(FRoot / "missing.html")),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("WB: document complete missing.html"), std::string::npos);
}

// After the renderer is killed with SIGKILL the pane hides. The next navigation starts a new
// renderer, which shows the page again.
TEST_F(WebBrowserObjectTest, ARendererThatDiesHidesThePaneUntilTheNextNavigation) {
    TZUVWebBrowserObject& browser = Create(&FWindow);
    FRoot.WriteFile("blue.html", ColourPage("#0000ff"));
    Navigate("blue.html");
    ASSERT_TRUE(browser.Showing());
    const qint64 renderer = browser.WebBrowser()->page()->renderProcessPid();
    ASSERT_GT(renderer, 0);

    ASSERT_EQ(kill(static_cast<pid_t>(renderer), SIGKILL), 0);
    // The engine learns of the dead process asynchronously, so this pumps for up to LoadLimit.
    EXPECT_TRUE(pelk_test::PumpUntil([&] { return !browser.Showing(); }, browser_test::LoadLimit));

    Navigate("blue.html");
    EXPECT_TRUE(browser.Showing());
    EXPECT_NE(browser.WebBrowser()->page()->renderProcessPid(), renderer);
    EXPECT_TRUE(browser_test::WaitForColourAt(Pane(), {50, 40}, QColor(0, 0, 255)));

    const Lines lines = LogLines("ZuvDebug_");
    EXPECT_TRUE(Contains(lines, "WB: render process ended: KilledTerminationStatus 9"))
        << testing::PrintToString(lines);
}

}  // namespace

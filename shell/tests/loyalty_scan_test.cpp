// The loyalty scan end to end, in process: the main form on a copy of the sample site under the
// stand-in host, whose scanner returns a code; "/scanFID" on the form's web control server; the
// built loyalty program in the site's rwd_module/ folder asking a loyalty service on 127.0.0.1;
// the page in the skin's Chromium pane over the side bar, read back from the form's picture.
#include <gtest/gtest.h>

#include <QColor>
#include <QPoint>
#include <QUrl>
#include <QWebEngineView>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "main_form_fixture.h"
#include "screen_controller.h"
#include "standin_control.h"
#include "test_http_server.h"
#include "web_browser_object.h"
#include "web_browser_test_support.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using pelk_test::PumpUntil;

constexpr const char* ScannedCode = "0042";

// The customer as the loyalty service answers it: the points template, whose header is red.
constexpr const char* Customer = R"({"firstName": "Ana", "customerRewards": {"balance": 120,
    "rewards": [{"rewardType": "POINT", "points": 50,
                 "choices": [{"label": "Drinks", "pmixs": [101]}]}]}})";
const QColor TemplateHeaderColour(0xe6, 0x39, 0x46);

class LoyaltyScanTest : public pelk_test::TMainFormWebFixture {
  protected:
    LoyaltyScanTest() {
        FHost.Reset();
        FHost.SetScript(
            {{"RequestScan", {{"ScanSuccedeed", true}, {"ScanedContent", ScannedCode}}}});
        FService->SetAnswer(
            {.Headers = {"Content-Type: application/json; charset=utf-8"}, .Body = Customer});
        pelk_test::InstallLoyaltyModule(FSite, RWD_MODULE_PROGRAM, FService->Port());
    }
    ~LoyaltyScanTest() override {
        FForm.reset();
        FHost.Reset();
    }

    // The form started, shown, on the stand-in host: the display visible, in the slide show.
    TZQ_Container& StartForm() {
        TMainForm& form = CreateForm(FBinding);
        form.FormCreate();
        form.show();
        TZQ_Container& container = *form.AContainer();
        EXPECT_TRUE(container.FQuarnVisible);
        EXPECT_EQ(container.GetState(), plq_SSV);
        return container;
    }

    TZUVWebBrowserObject& LoyaltyPane(TZQ_Container& container) {
        const std::int32_t index = container.GetWebBrowserContainerByPageType(wp_fid);
        EXPECT_GE(index, 0);
        return *container.WebBrowserObjects.at(static_cast<std::size_t>(index));
    }

    // "/scanFID" from a thread of its own while this thread runs the GUI.
    pelk_test::THttpReply Scan() {
        return pelk_test::WhilePumping([port = Port()] {
            return pelk_test::HttpRequest(port, "GET", "/scanFID", {}, {}, 60s);
        });
    }

    QUrl SitePage(const char* name) const {
        return QUrl::fromLocalFile(QString::fromStdString(FSite / name));
    }

    const TStandInControl FHost{QUARN_STANDIN_LIBRARY};
    TQuarnSDKBinding FBinding{QUARN_STANDIN_LIBRARY};
    std::unique_ptr<pelk_test::TTestHttpServer> FService =
        std::make_unique<pelk_test::TTestHttpServer>();
};

TEST_F(LoyaltyScanTest, TheScannedCustomersPageShowsOverTheSideBar) {
    TZQ_Container& container = StartForm();
    TZUVWebBrowserObject& pane = LoyaltyPane(container);

    const pelk_test::THttpReply reply = Scan();
    EXPECT_EQ(reply.Status, 200);
    EXPECT_EQ(reply.Body, "");
    EXPECT_EQ(FHost.LastCall("RequestScan"), json({{"Source", 2}}));
    ASSERT_EQ(FService->Requests().size(), 1u);
    EXPECT_EQ(FService->Requests()[0].Target, std::string("/api/customer/") + ScannedCode);

    EXPECT_EQ(container.GetState(), plq_Order);
    EXPECT_TRUE(container.LastFIDScanOk);
    EXPECT_EQ(container.LastFIDScan, ScannedCode);
    EXPECT_EQ(pane.PageType, wp_fid);
    ASSERT_TRUE(PumpUntil([&] { return pane.Showing(); }, browser_test::LoadLimit));
    EXPECT_EQ(pane.WebBrowser()->url(), SitePage("fidOut.html"));
    // The template's red header, in the pane's top right corner, above the side bar "promo".
    const QRect area = pane.WebBrowser()->geometry();
    EXPECT_EQ(area, QRect(1530, 116, 360, 760));
    EXPECT_TRUE(browser_test::WaitForColourAt(*FForm, area.topRight() + QPoint(-8, 4),
                                              TemplateHeaderColour));
    EXPECT_NE(browser_test::BodyText(*pane.WebBrowser()).find("Welcome back, Ana!"),
              std::string::npos);

    FForm.reset();
    const std::string log = Log("ZuvDebug_");
    EXPECT_NE(log.find("] -- WebModule end\r\n"), std::string::npos);
    EXPECT_EQ(Log("Errors_"), "");
}

TEST_F(LoyaltyScanTest, WithTheServiceStoppedTheErrorPageLoadsAndNothingElseChanges) {
    TZQ_Container& container = StartForm();
    TZUVWebBrowserObject& pane = LoyaltyPane(container);
    FService.reset();
    browser_test::TLoadEnds loads(pane.WebBrowser());

    const pelk_test::THttpReply reply = Scan();
    EXPECT_EQ(reply.Status, 200);
    EXPECT_FALSE(container.LastFIDScanOk);
    EXPECT_EQ(container.LastFIDScan, ScannedCode);
    ASSERT_TRUE(
        PumpUntil([&] { return pane.WebBrowser()->url() == SitePage("fidOutError.html"); }));
    ASSERT_TRUE(loads.WaitFor(1));
    EXPECT_NE(browser_test::BodyText(*pane.WebBrowser()).find("We could not find your rewards"),
              std::string::npos);
    EXPECT_EQ(pane.PageType, wp_fid);
    EXPECT_EQ(container.GetState(), plq_SSV);
    EXPECT_FALSE(pane.Showing());
    EXPECT_TRUE(container.FQuarnVisible);

    FForm.reset();
    EXPECT_NE(Log("ZuvDebug_").find("] -- WebModule end with error " + FSite / "fidOutError.html"),
              std::string::npos);
}

}  // namespace

/*
 * Tests TMainForm in process over a copy of the sample site. The areas covered are start-up order
 * as seen in the debug log, painting through the off-screen bitmap, the timers, the zip-package
 * connector, channel archives, the scripted host's settings, visibility and watchdog, the web
 * control server, and messaging with a peer display. MainFormTest adds connector settings. The
 * host fixtures load the host library and reset it before and after each test. MainFormPeerTest
 * gives the form its own copy of the library and starts a peer first. Most checks read logs
 * through Log after FForm.reset(), because Log stops the log writer so that every queued line is
 * on disk.
 */
#include "main_form.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <zip.h>
#include <QCoreApplication>
#include <QImage>
#include <QMetaObject>
#include <QPixmap>
#include <QThread>
#include <QTimer>
#include <QWebEngineView>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "clock.h"
#include "date_utils.h"
#include "dax2_client.h"
#include "display_canvas.h"
#include "event_pump.h"
#include "gui_thread.h"
#include "host_test_support.h"
#include "log_file.h"
#include "log_files.h"
#include "loopback_port.h"
#include "main_form_fixture.h"
#include "net_utils.h"
#include "paths.h"
#include "peer_display.h"
#include "pelk_types.h"
#include "sample_site.h"
#include "screen_controller.h"
#include "settings_loader.h"
#include "standin_control.h"
#include "temp_folder.h"
#include "test_zip.h"
#include "web_browser_object.h"
#include "web_browser_test_support.h"
#include "web_client.h"
#include "web_server.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using pelk_test::PumpUntil;
using pelk_test::ReadLogCategory;

// The connector's answer to an accepted frame, compared byte for byte.
constexpr const char* Acknowledged = "\x4F\x03";

// Sends an empty archive to the zip-package connector; its reply.
std::string SendToConnector(int port) {
    TDax2SendPlan plan;
    // The connector answers once the archive is written and synced, which a loaded machine
    // may take a while to do.
    plan.ReplyWait = pelk_test::PumpPatience;
    // Returns only the reply bytes. A port with nothing listening is expected to raise
    // std::system_error, which the close check relies on.
    return SendDax2Frame("127.0.0.1", static_cast<std::uint16_t>(port), "", plan).Reply;
}

// The process's threads of this name.
std::size_t ThreadCount(std::string_view name) {
    std::size_t count = 0;
    // Each entry under /proc/self/task is one thread. Its comm file holds the thread name followed
    // by a newline, which is removed before comparing.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm = pelk_test::ReadFile(entry.path() / "comm");
        if (comm.ends_with('\n'))
            comm.pop_back();
        count += comm == name ? 1 : 0;
    }
    return count;
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // The search resumes one character after each hit, so overlapping matches count: "aa" occurs
    // twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A main form over a copy of the sample site; without a host unless a test binds the stand-in.
class MainFormTest : public pelk_test::TMainFormFixture {
  protected:
    void EnableConnector(int port) {
        // The match includes the newline, so the site's section must have "Active=false" directly
        // after its header for the port to be set.
        pelk_test::ReplaceInFile(FSite / "plq.ini", "[DAX2_Connector]\nActive=false",
                                 "[DAX2_Connector]\nActive=TRUE\nPort=" + std::to_string(port));
    }
};

TEST_F(MainFormTest, StartUpWithoutAHost) {
    TMainForm& form = CreateForm(FNoHost);
    // The form registers itself as MainForm() while it lives, and the reset below clears it again.
    EXPECT_EQ(MainForm(), &form);
    form.FormCreate();

    EXPECT_EQ(form.windowTitle().toStdString(), "ZUV 2.x");
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(form.testAttribute(Qt::WA_OpaquePaintEvent));
    // The sample skin's Rect.
    EXPECT_EQ(form.geometry(), QRect(0, 0, 1920, 1080));
    EXPECT_NE(SettingsLoader(), nullptr);
    EXPECT_EQ(BannersFolder(), "graphics\\banners\\");
    ASSERT_NE(form.AContainer(), nullptr);
    EXPECT_EQ(form.AContainer()->GetState(), plq_SSV);
    EXPECT_TRUE(form.AContainer()->FQuarnVisible);
    // At the sample site's verbosity, start-up keeps a plq_bkp.ini backup. The Verbose=2 test
    // shows that none is kept at a lower level.
    EXPECT_TRUE(std::filesystem::exists(FSite / "plq_bkp.ini"));

    // Without a host, showing is done already and hiding cannot be done.
    std::optional<bool> shown;
    // ChangeVisibility returns whether the request was taken, and the callback gives the outcome.
    // Without a host, showing succeeds at once and hiding reports false.
    ASSERT_TRUE(form.ChangeVisibility(true, 3, [&](bool result) { shown = result; }));
    EXPECT_EQ(shown, true);
    std::optional<bool> hidden;
    ASSERT_TRUE(form.ChangeVisibility(false, 3, [&](bool result) { hidden = result; }));
    EXPECT_EQ(hidden, false);

    FForm.reset();
    EXPECT_EQ(MainForm(), nullptr);
    const std::string log = Log("ZuvDebug_");
    const std::size_t starting = log.find("] STARTING PELK ver 1.0.0.1 Pelk (zm)\r\n");
    const std::size_t skin = log.find("] Skin loaded successfully in container.\r\n");
    const std::size_t program = log.find("] Program loaded\r\n");
    const std::size_t web = log.find("] WebServer initialized\r\n");
    const std::size_t dax = log.find("] Dax2 initialized\r\n");
    const std::size_t tick = log.find("] TickSecond thread created\r\n");
    // Only the last line is asserted present. A missing earlier line is npos, the largest size_t,
    // so it fails the EXPECT_LT that follows it.
    ASSERT_NE(tick, std::string::npos);
    EXPECT_LT(starting, skin);
    EXPECT_LT(skin, program);
    EXPECT_LT(program, web);
    EXPECT_LT(web, dax);
    EXPECT_LT(dax, tick);
    EXPECT_EQ(Log("Errors_"), "");
}

TEST_F(MainFormTest, WithoutABannersFolderBannersComeFromGraphicsAndLowVerbosityKeepsNoBackup) {
    // Without graphics/banners, BannersFolder falls back to "graphics\\".
    std::filesystem::remove_all(FSite / "graphics/banners");
    // With Verbose=2, level-5 lines such as "TickSecond thread created" are not logged, and no
    // backup is kept.
    pelk_test::ReplaceInFile(FSite / "plq.ini", "Verbose=5", "Verbose=2");
    CreateForm(FNoHost).FormCreate();
    EXPECT_EQ(BannersFolder(), "graphics\\");
    EXPECT_FALSE(std::filesystem::exists(FSite / "plq_bkp.ini"));
    // The logger's mode is the setting: level-5 lines are not written.
    FForm.reset();
    const std::string log = Log("ZuvDebug_");
    EXPECT_NE(log.find("STARTING PELK ver"), std::string::npos);
    EXPECT_EQ(log.find("TickSecond thread created"), std::string::npos);
}

TEST_F(MainFormTest, PaintRendersOnlyWhenTheControllerAsksAndCopiesTheBitmapEveryTime) {
    TMainForm& form = CreateForm(FNoHost);
    form.FormCreate();
    TZQ_Container& container = *form.AContainer();
    ASSERT_TRUE(container.NeedRepaint);

    // The first grab renders because NeedRepaint is set, which clears the flag. The second grab
    // only copies the bitmap, so the log shows one render time and two draw times.
    const QImage first = form.grab().toImage();
    EXPECT_FALSE(container.NeedRepaint);
    const QImage second = form.grab().toImage();
    EXPECT_EQ(first.size(), QSize(1920, 1080));
    EXPECT_EQ(first, second);

    FForm.reset();
    const std::string log = Log("ZuvDebug_");
    EXPECT_EQ(Occurrences(log, "] Render time (ms): "), 1u);
    EXPECT_EQ(Occurrences(log, "] Draw time (ms): "), 2u);
}

TEST_F(MainFormTest, ANewSizeGivesTheBitmapTheFormsSizeAndRendersAgain) {
    TMainForm& form = CreateForm(FNoHost);
    form.FormCreate();
    ASSERT_NE(form.OffScreenBitmap(), nullptr);
    // The skin's window size, before the window was ever shown.
    EXPECT_EQ(form.OffScreenBitmap()->Width(), 1920);
    EXPECT_EQ(form.OffScreenBitmap()->Height(), 1080);
    form.show();
    ASSERT_TRUE(PumpUntil([&] { return !form.AContainer()->NeedRepaint; }));

    // The resize reaches the bitmap at once and marks the controller for a new render.
    form.resize(1024, 768);
    EXPECT_EQ(form.OffScreenBitmap()->Width(), 1024);
    EXPECT_EQ(form.OffScreenBitmap()->Height(), 768);
    EXPECT_TRUE(form.AContainer()->NeedRepaint);

    form.close();
    // Closing frees the bitmap.
    EXPECT_EQ(form.OffScreenBitmap(), nullptr);
}

TEST_F(MainFormTest, TheSampleSkinsWebPagePaneShowsItsPageBesideTheOrderScreen) {
    TMainForm& form = CreateForm(FNoHost);
    form.FormCreate();
    form.show();
    TZQ_Container& container = *form.AContainer();
    // Looks up the pane whose content is "WebPage"; a negative index means there is none.
    const std::int32_t pane = container.GetWebBrowserContainerByContent("WebPage");
    ASSERT_GE(pane, 0);
    QWebEngineView* view = container.WebBrowserObjects[pane]->WebBrowser();
    ASSERT_NE(view, nullptr);
    // The view is a child of the form, so it is drawn over the form's own picture.
    EXPECT_EQ(view->parentWidget(), &form);

    FSite.WriteFile("WebUi/green.html", browser_test::ColourPage("#00ff00"));
    container.setState(plq_Order);
    browser_test::TLoadEnds loads(view);
    // WaitForOne runs the action and then waits for one page load to end.
    ASSERT_TRUE(loads.WaitForOne([&] { container.ShowWebPageInBrowser("WebUi/green.html"); }));
    EXPECT_EQ(view->geometry(), QRect(1530, 116, 360, 760)) << "over the side bar \"promo\"";
    // The pane's centre: 1530 + 360/2 and 116 + 760/2.
    EXPECT_TRUE(browser_test::WaitForColourAt(form, {1530 + 180, 116 + 380}, QColor(0, 255, 0)));

    // Beside the pane the form shows the order screen it rendered.
    ASSERT_TRUE(PumpUntil([&] { return !container.NeedRepaint; }));
    const QImage shown = form.grab().toImage();
    // Each point lies outside the pane (x 1530–1890, y 116–876), so the form's pixel must equal
    // the bitmap's.
    for (const QPoint point : {QPoint(60, 156), QPoint(1000, 300), QPoint(1500, 950)})
        EXPECT_EQ(shown.pixel(point), form.OffScreenBitmap()->Image().pixel(point)) << point.x();
}

TEST_F(MainFormTest, TheTickThreadRunsTheControllersTick) {
    CreateForm(FNoHost).FormCreate();
    // The first tick comes about a second after start-up.
    ASSERT_TRUE(PumpUntil(
        [&] {
            // Polls the log files while the writer is still running, so the line counts once it
            // has reached the file. The 5 s limit leaves room after the first tick, which comes
            // about a second in.
            return ReadLogCategory(FSite, "ZuvDebug_").find("TickSecond NeedRepaint:") !=
                   std::string::npos;
        },
        5s));
}

TEST_F(MainFormTest, ClosingRunsTheShutdownOnce) {
    TMainForm& form = CreateForm(FNoHost);
    form.FormCreate();
    form.show();
    form.close();
    // Closing runs the shutdown: the container and the settings loader are freed, and
    // ShutdownBegun turns true.
    EXPECT_EQ(form.AContainer(), nullptr);
    EXPECT_EQ(SettingsLoader(), nullptr);
    EXPECT_TRUE(ShutdownBegun());

    // Nothing is used after it is freed: a paint, a tick and another close do nothing.
    form.grab();
    form.OnTickSecond();
    form.close();
    FForm.reset();

    const std::string log = Log("ZuvDebug_");
    // The log holds exactly two stopping lines: one with the version from the close, and a last
    // one without it. The second close and the destructor add none.
    EXPECT_EQ(Occurrences(log, "] STOPPING PELK ver 1.0.0.1\r\n"), 1u);
    EXPECT_TRUE(log.ends_with("] STOPPING PELK \r\n"));
    EXPECT_EQ(Occurrences(log, "STOPPING PELK "), 2u);
}

TEST_F(MainFormTest, TheLogPurgeRunsEveryTwelveHoursAndKeepsTwentyNineDays) {
    TMainForm& form = CreateForm(FNoHost);
    form.FormCreate();
    // Both timers are found by their object names.
    auto* purge = form.findChild<QTimer*>("t_deletelogs");
    ASSERT_NE(purge, nullptr);
    EXPECT_TRUE(purge->isActive());
    // 12 h is 12 × 3,600,000 ms = 43,200,000 ms.
    EXPECT_EQ(purge->interval(), 12 * 60 * 60 * 1000);
    auto* repaint = form.findChild<QTimer*>("timerrepaint");
    ASSERT_NE(repaint, nullptr);
    EXPECT_FALSE(repaint->isActive());
    EXPECT_EQ(repaint->interval(), 40) << "the sample skin's scroller speed";

    const TDateTime now = Clock().Now();
    // Files dated 28 days ago survive and files dated 29 days ago go. Today through 28 days back
    // is twenty-nine days of logs.
    const std::string kept = FSite.WriteFile(
        "Debug/Orders_" + DateToYYMMDD(now - std::chrono::days(28)) + ".log", "kept\r\n");
    const std::string old = FSite.WriteFile(
        "Debug/Orders_" + DateToYYMMDD(now - std::chrono::days(29)) + ".log", "old\r\n");
    // Emitting timeout directly with a direct connection runs the purge now, on this thread,
    // instead of after 12 h.
    ASSERT_TRUE(QMetaObject::invokeMethod(purge, "timeout", Qt::DirectConnection));
    EXPECT_TRUE(std::filesystem::exists(kept));
    EXPECT_FALSE(std::filesystem::exists(old));
}

TEST_F(MainFormTest, TheZipPackageConnectorStartsRestartsAndStopsWithTheForm) {
    const int port = pelk_test::UnusedPort();
    EnableConnector(port);
    TMainForm& form = CreateForm(FNoHost);
    form.FormCreate();
    EXPECT_EQ(SendToConnector(port), Acknowledged);
    // A restart frees the port and binds it again at once.
    form.StartDax2Connector();
    EXPECT_EQ(SendToConnector(port), Acknowledged);
    form.close();
    // After the close nothing listens, so the connect fails with std::system_error.
    EXPECT_THROW(SendToConnector(port), std::system_error);

    // Both archives are in the receive folder, which is created below the program folder.
    std::size_t received = 0;
    for (const auto& entry : std::filesystem::directory_iterator(FSite / "Temp"))
        received += entry.path().extension() == ".zip" ? 1 : 0;
    // Each acknowledged send left one .zip in Temp.
    EXPECT_EQ(received, 2u);
    EXPECT_TRUE(std::filesystem::is_directory(FSite / "data"));
    const std::string log = Log("Dax2Communication_");
    // Two activations and two destructions: the restart destroys the first instance, and the close
    // destroys the second.
    EXPECT_EQ(Occurrences(
                  log, "] Instance created and activated on port " + std::to_string(port) + "\r\n"),
              2u);
    EXPECT_EQ(Occurrences(log, "] Instance destroyed!\r\n"), 2u);
    EXPECT_EQ(Log("Errors_"), "");
}

TEST_F(MainFormTest, AConnectorThatCannotStartIsLoggedAndStartUpGoesOn) {
    int heldPort = 0;
    // BindLoopback keeps a loopback port taken, so the first run's connector cannot bind it.
    const int held = pelk_test::BindLoopback(heldPort);
    EnableConnector(heldPort);
    for (const int port : {heldPort, 70000}) {
        SCOPED_TRACE(port);
        // The second run swaps the port setting for 70000, which is outside the valid range.
        if (port != heldPort) {
            pelk_test::ReplaceInFile(FSite / "plq.ini", "Port=" + std::to_string(heldPort),
                                     "Port=" + std::to_string(port));
        }
        CreateForm(FNoHost).FormCreate();
        EXPECT_NE(FForm->AContainer(), nullptr);
        FForm.reset();
    }
    ::close(held);
    const std::string errors = Log("Errors_");
    // Both failures are logged as errors, while the container exists and "Dax2 initialized" is
    // logged for both runs, so start-up went on.
    EXPECT_EQ(Occurrences(errors, "] Exception on activate Dax2Server: "), 2u) << errors;
    EXPECT_NE(errors.find("] Exception on activate Dax2Server: port 70000 outside 1-65535\r\n"),
              std::string::npos);
    EXPECT_EQ(Occurrences(ReadLogCategory(FSite, "ZuvDebug_"), "] Dax2 initialized\r\n"), 2u);
}

// A skin whose first Rect makes the window 1280 by 720, in the channel folder.
void DeliverSmallerSkin(const pelk_test::TTempFolder& site) {
    std::string config = pelk_test::ReadFile(site / "skins/skin_100/config.xml");
    const std::string size = "Width=\"1920\" Height=\"1080\"";
    // Only the first match is replaced. If the text is absent, find gives npos and replace throws
    // std::out_of_range.
    config.replace(config.find(size), size.size(), "Width=\"1280\" Height=\"720\"");
    site.MakeFolder("Channels/temp");
    // The archive holds the changed config.xml at its path inside the site, in the Channels/temp
    // folder that start-up checks.
    pelk_test::WriteTestZip(
        site / "Channels/temp/skin.zip",
        {pelk_test::ZipFile("skins/skin_100/config.xml", config, ZIP_CM_DEFLATE)});
}

TEST_F(MainFormTest, AChannelArchiveIsAppliedBeforeTheProgramLoads) {
    DeliverSmallerSkin(FSite);
    TMainForm& form = CreateForm(FNoHost);
    form.FormCreate();
    // The archive was applied during FormCreate before the skin was read, so the window already
    // has the new size.
    EXPECT_EQ(form.geometry(), QRect(0, 0, 1280, 720));
    form.close();
    EXPECT_NE(Log("zupdate").find("] 400 All files copied successfully\r\n"), std::string::npos);
}

TEST_F(MainFormTest, WorkFoldersLeftByAnAbnormalEndGoAtTheStart) {
    DeliverSmallerSkin(FSite);
    FSite.WriteFile("temp_update/data/left.txt", "update");
    FSite.WriteFile("Channels/temp/temp/data/left.txt", "channel");
    TMainForm& form = CreateForm(FNoHost);
    form.FormCreate();
    form.close();
    EXPECT_FALSE(std::filesystem::exists(FSite / "temp_update"));
    EXPECT_FALSE(std::filesystem::exists(FSite / "Channels/temp/temp"));
    // The leftover data file was removed with its work folder and never copied into the site's
    // data folder.
    EXPECT_FALSE(std::filesystem::exists(FSite / "data/left.txt"));
    const std::string log = Log("zupdate");
    EXPECT_NE(log.find("] Leftover removed: " + (FSite / "temp_update/") + "\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("] Leftover removed: " + (FSite / "Channels/temp/temp/") + "\r\n"),
              std::string::npos)
        << log;
}

// The form under the stand-in host.
class MainFormHostTest : public MainFormTest {
  protected:
    // The host is reset in both the constructor and the destructor, so scripted answers and call
    // counts do not carry between tests. The form is freed first so that its shutdown calls reach
    // the host before the reset.
    MainFormHostTest() { FHost.Reset(); }
    ~MainFormHostTest() override {
        FForm.reset();
        FHost.Reset();
    }

    void SetQuarnSettings(const char* startHidden, const char* willHide) {
        pelk_test::ReplaceInFile(FSite / "plq.ini", "StartHidden=false",
                                 std::string("StartHidden=") + startHidden);
        pelk_test::ReplaceInFile(FSite / "plq.ini", "WillHide=false",
                                 std::string("WillHide=") + willHide);
    }

    const TStandInControl FHost{QUARN_STANDIN_LIBRARY};
    TQuarnSDKBinding FBinding{QUARN_STANDIN_LIBRARY};
};

TEST_F(MainFormHostTest, TheHostsRefusalEndsStartUpWithoutTheClosingLines) {
    // The host answers InitializeApp with false, so FormCreate throws EQuarnRefused.
    ASSERT_TRUE(FHost.SetScript({{"InitializeApp", false}}));
    TMainForm& form = CreateForm(FBinding);
    EXPECT_THROW(form.FormCreate(), EQuarnRefused);
    EXPECT_EQ(FHost.LastCall("InitializeApp"),
              json({{"AppIdentifier", "0"}, {"AppKey", "0"}, {"Screen", -1}, {"Flags", 0}}));
    FForm.reset();
    // Even after the refusal, the host instance is destroyed exactly once.
    EXPECT_EQ(FHost.Count("QuarnSDKDestroy"), 1);
    EXPECT_EQ(SettingsLoader(), nullptr);

    EXPECT_NE(Log("ZuvQuarn_").find("] ZUV cannot start - communication with Quarn impossible."),
              std::string::npos);
    // The refusal is logged only in the ZuvQuarn_ category; the debug log stays empty.
    EXPECT_EQ(ReadLogCategory(FSite, "ZuvDebug_"), "");
}

TEST_F(MainFormHostTest, StartUpWithTheHostMergesItsSettingsAndFollowsItsVisibility) {
    // StartHidden and WillHide are both set to true.
    SetQuarnSettings("true", "true");
    // The host provides GENERAL.ShareRoot for merging, accepts visibility requests and reports
    // them with no delay.
    ASSERT_TRUE(FHost.SetScript({{"StoreSettings", {{"GENERAL.ShareRoot", "/srv/shares"}}},
                                 {"RequestVisibility", true},
                                 {"VisibilityReportDelayMs", 0}}));
    TMainForm& form = CreateForm(FBinding);
    form.FormCreate();
    TZQ_Container& container = *form.AContainer();
    EXPECT_EQ(ShareRoot(), "/srv/shares");
    EXPECT_EQ(FHost.Count("AttachWindow"), 1);
    EXPECT_EQ(FHost.Count("RegisterCallbacks"), 1);
    EXPECT_EQ(FHost.Count("RegisterChannelCallbacks"), 1);
    EXPECT_EQ(FHost.Count("RegisterBundleSettingsCallbacks"), 1);

    // StartHidden: the host is asked to hide the display, and reports it hidden.
    ASSERT_TRUE(PumpUntil([&] { return !container.FQuarnVisible; }));
    EXPECT_EQ(FHost.LastCall("RequestVisibility"), json({{"Visible", false}}));
    // WaitIdle lets the fired callback finish before the next step. Its True and False log lines
    // are checked at the end.
    ASSERT_TRUE(FHost.Fire("CanReceiveChannelContent"));
    ASSERT_TRUE(FHost.WaitIdle());

    // An order shows it again.
    container.setState(plq_Order);
    ASSERT_TRUE(PumpUntil([&] { return container.FQuarnVisible.load(); }));
    EXPECT_EQ(FHost.LastCall("RequestVisibility"), json({{"Visible", true}}));
    ASSERT_TRUE(FHost.Fire("CanReceiveChannelContent"));
    ASSERT_TRUE(FHost.WaitIdle());

    form.close();
    EXPECT_EQ(FHost.Count("QuarnSDKDestroy"), 1);
    const std::string log = Log("ZuvDebug_");
    EXPECT_NE(log.find("] Canreceive channel event: True\r\n"), std::string::npos);
    EXPECT_NE(log.find("] Canreceive channel event: False\r\n"), std::string::npos);
    EXPECT_NE(log.find("] DidAppear\r\n"), std::string::npos);
    EXPECT_NE(log.find("] DidAppear - end\r\n"), std::string::npos);
    EXPECT_NE(log.find("] DidDisappear - end\r\n"), std::string::npos);
    // The DidDisappear line itself goes to the Quarn category, while the debug log has only its "-
    // end" line.
    EXPECT_NE(ReadLogCategory(FSite, "Quarn").find("] DidDisappear\r\n"), std::string::npos);
}

TEST_F(MainFormHostTest, ChangedBundleSettingsAreMergedAgain) {
    TMainForm& form = CreateForm(FBinding);
    form.FormCreate();
    // The new script makes later bundle settings return ZUV_ID 7. The merge runs on the GUI
    // thread, so the test pumps until the value shows.
    ASSERT_TRUE(FHost.SetScript({{"BundleSettings", {{"GENERAL.ZUV_ID", 7}}}}));
    ASSERT_TRUE(FHost.Fire("BundlesettingsChanged"));
    ASSERT_TRUE(
        PumpUntil([&] { return SettingsLoader()->ReadInteger("GENERAL", "ZUV_ID", 0) == 7; }));
    form.close();
    EXPECT_NE(Log("ZuvDebug_").find("] Bundle settings changed event received!\r\n"),
              std::string::npos);
}

TEST_F(MainFormHostTest, ChangedBundleSettingsRestartTheConnectorOnItsPort) {
    const int port = pelk_test::UnusedPort();
    EnableConnector(port);
    TMainForm& form = CreateForm(FBinding);
    form.FormCreate();
    ASSERT_TRUE(FHost.Fire("BundlesettingsChanged"));
    // The restart first destroys the running connector and then activates a new one on the same
    // port, which gives two activation lines in total.
    ASSERT_TRUE(PumpUntil([&] {
        return ReadLogCategory(FSite, "Dax2Communication_").find("] Instance destroyed!\r\n") !=
               std::string::npos;
    }));
    EXPECT_EQ(SendToConnector(port), Acknowledged);
    form.close();
    EXPECT_EQ(Occurrences(Log("Dax2Communication_"), "] Instance created and activated on port " +
                                                         std::to_string(port) + "\r\n"),
              2u);
}

TEST_F(MainFormHostTest, WithoutWillHideEveryTickInTheSlideShowLogsTheUnsupportedRequest) {
    ASSERT_TRUE(FHost.SetScript({{"RequestVisibility", true}}));
    TMainForm& form = CreateForm(FBinding);
    form.FormCreate();
    TZQ_Container& container = *form.AContainer();
    // Without WillHide, each tick in the slide show logs that the hide request cannot be made, and
    // the host never receives RequestVisibility.
    form.OnTickSecond();
    form.OnTickSecond();
    EXPECT_TRUE(container.FQuarnVisible);
    form.close();
    EXPECT_EQ(FHost.Count("RequestVisibility"), 0);
    const std::string log = Log("ZuvDebug_");
    EXPECT_EQ(Occurrences(log, "] Change visibility:False, WillHide:False, willrun:True\r\n"), 2u);
    EXPECT_EQ(Occurrences(log, "] No quarnsupport exit succes\r\n"), 2u);
}

TEST_F(MainFormHostTest, AnExceptionOutOfTheTickIsLoggedAndTheWatchdogIsStillFed) {
    // A manual clock makes the watchdog's notion of time depend only on Advance.
    TManualClock clock(TDateTime{std::chrono::sys_days{2024y / 5 / 6}.time_since_epoch()});
    const TScopedClock clockScope(clock);
    TMainForm& form = CreateForm(FBinding);
    form.FormCreate();
    // The tick raises the state-change handler while the host shows the slide show.
    form.AContainer()->OnStateChanged = [] { throw std::runtime_error("visibility failed"); };

    // The tick at 15 s throws from OnStateChanged; the error is logged and the watchdog is fed all
    // the same.
    clock.Advance(15s);
    form.OnTickSecond();
    clock.Advance(10s);
    // The watchdog looks at the clock every 100 ms: 25 s after start-up, 10 s after the tick.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(FHost.Count("ReportHang"), 0);
    // Without events processed the tick thread's calls wait: the GUI thread looks hung.
    clock.Advance(11s);
    // Waits up to 100 × 50 ms = 5 s for the hang report.
    for (int waited = 0; waited < 100 && FHost.Count("ReportHang") == 0; ++waited)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(FHost.Count("ReportHang"), 1);
    form.close();

    const std::string errors = Log("Errors_");
    EXPECT_NE(errors.find("] Exception om TickSecond: visibility failed\r\n"), std::string::npos);
    EXPECT_NE(errors.find("] Hang Main thread\r\n"), std::string::npos);
}

TEST_F(MainFormHostTest, ChannelContentIsAppliedOnlyInTheSlideShowOrBlackout) {
    TMainForm& form = CreateForm(FBinding);
    form.FormCreate();
    TZQ_Container& container = *form.AContainer();
    DeliverSmallerSkin(FSite);
    const auto events = [&] {
        return Occurrences(ReadLogCategory(FSite, "ZuvDebug_"),
                           "] Channel content received event\r\n");
    };

    // In the order state, the channel event is logged but the archive is not applied, so the
    // geometry stays at 1920 × 1080.
    container.setState(plq_Order);
    ASSERT_TRUE(FHost.Fire("ChannelContentReceived"));
    ASSERT_TRUE(PumpUntil([&] { return events() == 1; }));
    EXPECT_EQ(form.geometry(), QRect(0, 0, 1920, 1080));

    container.setState(plq_SSV);
    // Back in the slide show the archive is applied and the form reloads. The copy line appears
    // once, so the earlier event copied nothing.
    ASSERT_TRUE(FHost.Fire("ChannelContentReceived"));
    ASSERT_TRUE(PumpUntil([&] {
        return ReadLogCategory(FSite, "ZuvDebug_").find("] Package Update applied\r\n") !=
               std::string::npos;
    }));
    // The reload took the new skin.
    EXPECT_EQ(form.geometry(), QRect(0, 0, 1280, 720));
    form.close();
    EXPECT_EQ(Occurrences(Log("zupdate"), "] 400 All files copied successfully\r\n"), 1u);
}

using MainFormWebTest = pelk_test::TMainFormWebFixture;

TEST_F(MainFormWebTest, ActiveTrueInAnyCaseStartsTheServerWithTheVisibilityRoutes) {
    // "TRUE" is accepted whatever its case, while "1" is not, as the next test shows.
    SetHttp("TRUE", 0);
    TMainForm& form = CreateForm(FNoHost);
    form.FormCreate();
    ASSERT_TRUE(FServer->Active());
    EXPECT_EQ(FServer->Verbose(), 5);
    const std::uint16_t port = Port();
    // The server serves the site's static files.
    EXPECT_EQ(pelk_test::HttpRequest(port, "GET", "/graphics/logo.png").Status, 200);
    // Without the host the display cannot be hidden, and it shows already.
    EXPECT_EQ(RouteAnswer("/hide"), "Error on hide");
    EXPECT_EQ(RouteAnswer("/show"), "Already visible");

    form.close();
    EXPECT_FALSE(FServer->Active());
    EXPECT_THROW(pelk_test::HttpRequest(port, "GET", "/graphics/logo.png"), std::runtime_error);
    // The form's routes went with it.
    EXPECT_EQ(FServer->ExecuteRoute("/hide", {}).size(), 0u);
    EXPECT_EQ(FServer->ExecuteRoute("/show", {}).size(), 0u);
}

TEST_F(MainFormWebTest, ActiveOneDoesNotStartTheServer) {
    SetHttp("1", 0);
    CreateForm(FNoHost).FormCreate();
    EXPECT_FALSE(FServer->Active());
    EXPECT_EQ(FServer->ExecuteRoute("/hide", {}).size(), 0u);
}

TEST_F(MainFormWebTest, ATakenPortIsLoggedAndStartUpGoesOn) {
    // holder takes a port, so the form's server cannot bind to it. Start-up logs the failure and
    // goes on.
    TWebUiHttpServer holder(0);
    holder.SetActive(true);
    SetHttp("true", holder.BoundPort());
    TMainForm& form = CreateForm(FNoHost);
    form.FormCreate();
    EXPECT_FALSE(FServer->Active());
    EXPECT_NE(form.AContainer(), nullptr);
    // The site's screen-cast entries are loaded all the same.
    EXPECT_EQ(FServer->GetScreenCastSettings(plq_Order),
              (TScreenCastSettings{plq_Order, 2, 0, 0, 1920, 1080, 960, 540}));
    FForm.reset();
    EXPECT_NE(Log("Errors_").find("] Exception on activate WebServer: "), std::string::npos);
    EXPECT_NE(ReadLogCategory(FSite, "ZuvDebug_").find("] WebServer initialized\r\n"),
              std::string::npos);
}

class MainFormHostWebTest : public MainFormWebTest {
  protected:
    MainFormHostWebTest() { FHost.Reset(); }
    ~MainFormHostWebTest() override {
        FForm.reset();
        FHost.Reset();
    }

    const TStandInControl FHost{QUARN_STANDIN_LIBRARY};
    TQuarnSDKBinding FBinding{QUARN_STANDIN_LIBRARY};
};

TEST_F(MainFormHostWebTest, ChangedBundleSettingsRestartTheServer) {
    SetHttp("true", 0);
    FSite.WriteFile("www/only_here.html", "new root");
    TMainForm& form = CreateForm(FBinding);
    form.FormCreate();
    ASSERT_TRUE(FServer->Active());
    // Before the change, www is not among the search folders, so the file is not found.
    EXPECT_EQ(pelk_test::HttpRequest(Port(), "GET", "/only_here.html").Status, 404);

    // The backslash root "www\\" becomes "www/" below the program folder, as the later check
    // shows.
    ASSERT_TRUE(FHost.SetScript({{"BundleSettings", {{"HTTP.RootPath", "www\\"}}}}));
    ASSERT_TRUE(FHost.Fire("BundlesettingsChanged"));
    // The restart adds the new root to the search folders.
    ASSERT_TRUE(PumpUntil([&] {
        try {
            return FServer->Active() &&
                   pelk_test::HttpRequest(Port(), "GET", "/only_here.html", {}, {}, 1s).Body ==
                       "new root";
        } catch (const std::runtime_error&) {
            return false;
        }
    }));
    EXPECT_EQ(FServer->WebRootPath(), FSite.Folder() + "www/");
    // A second restart with the same root lists it once all the same.
    ASSERT_TRUE(FHost.Fire("BundlesettingsChanged"));
    ASSERT_TRUE(PumpUntil([&] {
        return Occurrences(ReadLogCategory(FSite, "ZuvDebug_"),
                           "] Bundle settings changed event received!\r\n") == 2;
    }));
    const std::vector<std::string> folders = FServer->SearchFolders();
    // The second restart must not add the same folder twice.
    EXPECT_EQ(std::count(folders.begin(), folders.end(), FSite.Folder() + "www/"), 1)
        << testing::PrintToString(folders);
    // Registered again, towards the form's requester: WillHide is off, so hiding is done.
    EXPECT_EQ(RouteAnswer("/hide"), "Done");
    form.close();
    EXPECT_FALSE(FServer->Active());
}

// The form on its own copy of the stand-in host in its program folder, and a peer display on
// another copy, started first so that it is master.
class MainFormPeerTest : public MainFormWebTest {
  protected:
    MainFormPeerTest() {
        // A copy of the host library inside the site gives the form its own host instance, apart
        // from the peer's.
        std::filesystem::copy_file(QUARN_STANDIN_LIBRARY, FSite / QuarnSDKLibraryName);
        FHost = std::make_unique<TStandInControl>(FSite / QuarnSDKLibraryName);
        FHost->Reset();
        // The form's host reports this machine's address as its EntityIp, which the peer later
        // sees as the sender.
        FHost->SetScript({{"EntityIp", GetHostIPAddress()}});
        // Adds the display app identifier right after the [QUARN] header so both displays use the
        // same one.
        pelk_test::ReplaceInFile(
            FSite / "plq.ini", "[QUARN]\n",
            std::string("[QUARN]\nQuarnAppIdentifier=") + QuarnDisplayAppIdentifier + "\n");
        SetHttp("true", 0);
        // The peer starts before any form exists, so it becomes master.
        FPeer->Start();
    }
    // The form goes before the peer, then the host is reset and its bus cleared so no bus member
    // carries over into the next test.
    ~MainFormPeerTest() override {
        FForm.reset();
        FPeer.reset();
        FHost->Reset();
        FHost->ClearBus();
    }

    // The event and text of the peer's last message, once it has the event.
    json PeerReceived(int event) {
        json last;
        // Polls the peer host's last NewMessage call and parses its Message text as JSON until the
        // event matches. last is kept so that a failure prints it.
        EXPECT_TRUE(PumpUntil([&] {
            if (FPeer->Host.Count("NewMessage") == 0)
                return false;
            last = json::parse(FPeer->Host.LastCall("NewMessage").at("Message").get<std::string>());
            return last.at("event") == event;
        })) << last;
        return last;
    }

    pelk_test::TTempFolder FPeerFolder;
    std::unique_ptr<pelk_test::TDisplay> FPeer =
        std::make_unique<pelk_test::TDisplay>(FPeerFolder, "10.0.0.9", 9);
    std::unique_ptr<TStandInControl> FHost;
    TQuarnSDKBinding FSiteHost{FSite / QuarnSDKLibraryName};
};

TEST_F(MainFormPeerTest, TheFormTellsItsPeerOfStartAppearanceAndCloseAndShowsTheMasterFlag) {
    TMainForm& form = CreateForm(FSiteHost);
    form.FormCreate();
    ASSERT_NE(form.PeerMessaging(), nullptr);
    EXPECT_EQ(PeerReceived(teStartup).at("ip"), GetHostIPAddress());
    EXPECT_EQ(FPeer->Host.LastCall("NewMessage").at("Source").at("EntityIp"), GetHostIPAddress());

    // The form learns that the peer is master, which /getAllSettings then reports.
    ASSERT_TRUE(PumpUntil([&] { return !form.PeerMessaging()->iAmMaster(); }));
    const json settings = json::parse(RouteAnswer("/getAllSettings"));
    EXPECT_EQ(settings.at("master"), false);
    ASSERT_EQ(settings.at("localZUVInstances").size(), 1u);
    EXPECT_EQ(settings.at("localZUVInstances")[0].at("ip"), "10.0.0.9");
    EXPECT_EQ(settings.at("localZUVInstances")[0].at("isMaster"), true);

    // The host's DidDisappear reaches the peer as a teInfo message "DID_DISAPPEAR".
    ASSERT_TRUE(FHost->Fire("DidDisappear"));
    EXPECT_EQ(PeerReceived(teInfo).at("message"), "DID_DISAPPEAR");

    // The peer goes: the form takes over and tells the control pages.
    pelk_test::TWebSocketClient client(Port());
    FPeer->Peers->QueueTweet(teShutdown);
    ASSERT_TRUE(FPeer->Peers->WaitUntilSent(pelk_test::Patience));
    // Reads frames on another thread while this one runs the GUI. Any frame that is not text, such
    // as after a 3 s wait, ends the wait with false.
    const bool broadcast = pelk_test::WhilePumping([&] {
        for (;;) {
            const auto frame = client.Read(3s);
            if (frame.Status != pelk_test::TWebSocketClient::TStatus::Text)
                return false;
            // One answer of the settings route: its response is the settings message.
            const json answers = json::parse(frame.Text, nullptr, false);
            if (answers.is_array() && answers.size() == 1 &&
                answers[0].value("route", "") == "/getAllSettings" &&
                json::parse(answers[0].value("response", ""), nullptr, false)
                    .value("master", false))
                return true;
        }
    });
    EXPECT_TRUE(broadcast);

    form.close();
    // The form's last message to the peer is its shutdown tweet.
    EXPECT_EQ(json::parse(FPeer->Host.LastCall("NewMessage").at("Message").get<std::string>())
                  .at("event"),
              teShutdown);
}

// A second peer never answers: the form's sender waits inside its start-up tweet to it. The
// close still ends: the shutdown tweet's wait, the sender's stop and the host's release are
// each bounded, and the sender is left behind.
TEST_F(MainFormPeerTest, APeerThatNeverAnswersDoesNotHoldTheClose) {
    ASSERT_TRUE(FHost->AddBusMember({{"EntityIp", "10.0.0.8"},
                                     {"AppIdentifier", QuarnDisplayAppIdentifier},
                                     {"Context", QuarnSharingContext},
                                     {"Answers", nullptr},
                                     {"Held", true}}));
    TMainForm& form = CreateForm(FSiteHost);
    form.FormCreate();
    PeerReceived(teStartup);
    // Waits until the form's latest SendTweet targets the held peer, so that its sender is blocked
    // inside that call.
    ASSERT_TRUE(PumpUntil([&] {
        return FHost->Calls().at("SendTweet").at("Calls").back().at("EntityIp") == "10.0.0.8";
    }));

    const auto start = std::chrono::steady_clock::now();
    form.close();
    // The limit is 10 s plus the sender-stop and callback-wait limits, with 4 s more.
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              10s + TZuvQuarnTweet::SenderStopWaitLimit +
                  TQuarnSDKBinding::DefaultCallbackWaitLimit + 4s);
    const std::string log = Log("ZuvQuarn_");
    const std::size_t notSent = log.find("Shutdown tweet not sent in time");
    EXPECT_NE(notSent, std::string::npos) << log;
    // The "left behind" line is searched from the "not sent" line on, so it must come after it.
    EXPECT_NE(log.find("Tweet sender left behind: a peer does not answer", notSent),
              std::string::npos)
        << log;

    // The sender left behind ends before its host binding goes; the peer display keeps its
    // own. (The host's thread that carries a send takes its sender's name.)
    EXPECT_GE(ThreadCount(SenderThreadName), 2u);
    // Releasing the held answers lets the left-behind sender end, leaving only the peer's.
    FHost->ReleaseHeldAnswers();
    EXPECT_TRUE(PumpUntil([&] { return ThreadCount(SenderThreadName) == 1; }))
        << ThreadCount(SenderThreadName);
}

}  // namespace

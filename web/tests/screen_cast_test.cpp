/*
 * Tests the screen-cast part of the web server. LoadScreenCastSettings parses "on_<state>=<json>"
 * lines, and GetScreenCastSettings picks one entry per state. The tests also cover what one
 * capture writes to Screenshot.jpg and sends to websocket clients, and how failures are logged.
 * Further tests cover how the background thread times captures against a manual clock and hands
 * its GUI part to a pumped dispatcher. Grabs are replaced by a function that paints four coloured
 * quadrants, so the written file can be checked by sampling pixel colours.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "clock.h"
#include "event_pump.h"
#include "gui_thread.h"
#include "web_server_fixture.h"

namespace pelk_test {
namespace {

using namespace std::chrono_literals;

// The expected values hold the state, the interval, left, top, width and height, then the two
// sizes sent. The sent sizes equal the capture size unless a resize is given. In "a resize width
// alone", 100x200 with resizewidth 50 sends 50x200.
TEST(ScreenCastSettings, EntriesAndTheirChoicePerState) {
    const TScreenCastSettings Default = DefaultScreenCastSettings;
    struct TCase {
        const char* Name;
        std::vector<std::string> Lines;
        TPELK_State State;
        TScreenCastSettings Expected;
    };
    const TCase cases[] = {
        {"an interval of 0 leaves the default for every state",
         {R"(on_order={"interval":0,"width":100,"height":100})"},
         plq_Order,
         Default},
        {"the welcome state takes the slide-show entry",
         {R"(on_order={"interval":10,"width":10,"height":20})",
          R"(on_ssv={"interval":2,"width":30,"height":40})"},
         plq_Welcome,
         {plq_SSV, 2, 0, 0, 30, 40, 30, 40}},
        {"without a resize the capture size is sent; keys and members in any case",
         {R"(ON_Order={"Interval":3,"left":5,"TOP":6,"width":70,"Height":80})"},
         plq_Order,
         {plq_Order, 3, 5, 6, 70, 80, 70, 80}},
        {"on_total is the end screen",
         {R"(on_order={"interval":4,"width":1,"height":1})",
          R"(on_total={"interval":5,"width":2,"height":2})"},
         plq_EndScreen,
         {plq_EndScreen, 5, 0, 0, 2, 2, 2, 2}},
        {"an unknown key is the blackout",
         {R"(on_whatever={"interval":6,"width":3,"height":3})"},
         plq_Blackout,
         {plq_Blackout, 6, 0, 0, 3, 3, 3, 3}},
        {"of two slide-show entries the last serves other states",
         {R"(on_ssv={"interval":1,"width":1,"height":1})",
          R"(on_ssv={"interval":2,"width":2,"height":2})"},
         plq_Order,
         {plq_SSV, 2, 0, 0, 2, 2, 2, 2}},
        {"without a slide-show entry the first serves other states",
         {R"(on_order={"interval":1,"width":1,"height":1})",
          R"(on_total={"interval":2,"width":2,"height":2})"},
         plq_Welcome,
         {plq_Order, 1, 0, 0, 1, 1, 1, 1}},
        {"a resize width alone",
         {R"(on_ssv={"interval":1,"width":100,"height":200,"resizewidth":50})"},
         plq_SSV,
         {plq_SSV, 1, 0, 0, 100, 200, 50, 200}},
        {"an interval given as text counts 0",
         {R"(on_ssv={"interval":"5","width":1,"height":1})"},
         plq_SSV,
         Default},
        {"true upper-cased is no JSON",
         {R"(on_ssv={"interval":5,"width":1,"height":1,"x":true})"},
         plq_SSV,
         Default},
        {"a value that is no JSON object",
         {"on_ssv=not json", "on_order=[1,2]", "on_total"},
         plq_EndScreen,
         Default},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        // Each case gets a fresh server, so entries from one case cannot carry into the next.
        TWebUiHttpServer server(0);
        server.LoadScreenCastSettings(test.Lines);
        EXPECT_EQ(server.GetScreenCastSettings(test.State), test.Expected);
    }
}

// Four quadrants of the colours below.
QImage Quadrants(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    QPainter painter(&picture);
    // Integer halves put the extra column or row of an odd size into the right or bottom
    // quadrants. A width of 5 makes the left quadrants 2 wide and the right ones 3.
    const int halfWidth = width / 2;
    const int halfHeight = height / 2;
    painter.fillRect(0, 0, halfWidth, halfHeight, Qt::red);
    painter.fillRect(halfWidth, 0, width - halfWidth, halfHeight, Qt::green);
    painter.fillRect(0, halfHeight, halfWidth, height - halfHeight, Qt::blue);
    painter.fillRect(halfWidth, halfHeight, width - halfWidth, height - halfHeight, Qt::yellow);
    return picture;
}

bool Near(QColor actual, QColor expected) {
    // Each channel may differ by up to 40, which leaves room for JPEG compression and scaling
    // blur.
    constexpr int Tolerance = 40;
    return std::abs(actual.red() - expected.red()) <= Tolerance &&
           std::abs(actual.green() - expected.green()) <= Tolerance &&
           std::abs(actual.blue() - expected.blue()) <= Tolerance;
}

// A server with a websocket client possible, a grab of a painted picture and the current folder
// in the test's folder, where the captures go.
class ScreenCastTest : public WebServerTest {
  protected:
    ScreenCastTest() {
        // The current folder is saved so the destructor can restore it. Captures are written to
        // the current folder, which is set to the test's program folder here.
        FPreviousFolder = std::filesystem::current_path();
        std::filesystem::current_path(FProgramFolder);
        // The grab records each requested rectangle in FGrabbed and paints quadrants at the
        // requested size. Tests can then check both the area asked for and the scaled result.
        FServer->SetScreenGrab(
            [this](std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) {
                FGrabbed.push_back({left, top, width, height});
                return Quadrants(width, height);
            });
    }
    ~ScreenCastTest() override { std::filesystem::current_path(FPreviousFolder); }

    std::string ScreenshotFile() const { return FProgramFolder + "Screenshot.jpg"; }

    // The thread captures only when a test moves the clock.
    TManualClock clock{TDateTime{}};
    // Declared after clock, so the scope is built from an existing clock and is destroyed before
    // it.
    const TScopedClock FUseClock{clock};
    std::filesystem::path FPreviousFolder;
    std::vector<std::vector<std::int32_t>> FGrabbed;
};

TEST_F(ScreenCastTest, CaptureWritesTheScaledPictureAndSendsTheImageMessage) {
    FServer->LoadScreenCastSettings(
        {R"(on_ssv={"interval":3,"left":10,"top":20,"width":200,"height":100,"resizewidth":100,"resizeheight":50})"});
    FServer->SetCurrentState(plq_Welcome);
    Activate();

    // No websocket client is connected yet, so this capture writes no file and grabs nothing.
    FServer->CaptureScreenCast();
    EXPECT_FALSE(std::filesystem::exists(ScreenshotFile())) << "no client, no file";
    EXPECT_TRUE(FGrabbed.empty());

    TWebSocketClient client(Port());
    FServer->CaptureScreenCast();
    const auto frame = client.Read();
    ASSERT_EQ(frame.Status, TWebSocketClient::TStatus::Text);
    // The expected src is built from TickCount64 after the capture, so the test relies on that
    // count not moving in between.
    const std::string expected = R"({"type":"Image","images":[{"src":".\\Screenshot.jpg?dummy=)" +
                                 std::to_string(TickCount64()) + R"(","width":100,"height":50}]})";
    EXPECT_EQ(frame.Text, expected);
    EXPECT_EQ(FGrabbed, (std::vector<std::vector<std::int32_t>>{{10, 20, 200, 100}}));
    // The chosen entry's interval of 3 becomes a period of 3000.
    EXPECT_EQ(FServer->ScreenCastPeriod(), 3000);

    const QImage written(QString::fromStdString(ScreenshotFile()));
    // The 200x100 grab taken at (10,20) is scaled to the resize size 100x50. The samples at
    // (10,10), (90,10), (10,40) and (90,40) land inside the four quadrants.
    ASSERT_EQ(written.size(), QSize(100, 50));
    EXPECT_TRUE(Near(written.pixelColor(10, 10), Qt::red));
    EXPECT_TRUE(Near(written.pixelColor(90, 10), Qt::green));
    EXPECT_TRUE(Near(written.pixelColor(10, 40), Qt::blue));
    EXPECT_TRUE(Near(written.pixelColor(90, 40), Qt::yellow));
    // The file is served to the page from the program folder.
    EXPECT_EQ(Get("/Screenshot.jpg").Status, 200);
}

TEST_F(ScreenCastTest, FailuresAreLoggedAndTheMessageStillGoesOut) {
    FServer->LoadScreenCastSettings(
        {R"(on_ssv={"interval":4,"width":60,"height":40,"resizewidth":0,"resizeheight":20})"});
    Activate();
    TWebSocketClient client(Port());

    FServer->CaptureScreenCast();
    ASSERT_EQ(client.Read().Status, TWebSocketClient::TStatus::Text);
    const QImage unscaled(QString::fromStdString(ScreenshotFile()));
    // A resize width of 0 cannot be scaled to, so the unscaled 60x40 picture is written. The log
    // check below expects that resize exception.
    EXPECT_EQ(unscaled.size(), QSize(60, 40));

    std::filesystem::remove(ScreenshotFile());
    // A folder in place of the file makes the save fail, yet the message still goes out with the
    // configured 0x20.
    std::filesystem::create_directory(ScreenshotFile());
    FServer->CaptureScreenCast();
    const auto frame = client.Read();
    ASSERT_EQ(frame.Status, TWebSocketClient::TStatus::Text);
    EXPECT_NE(frame.Text.find(R"("width":0,"height":20)"), std::string::npos);
    EXPECT_EQ(FServer->ScreenCastPeriod(), 4000);

    // A value that is no JSON object adds nothing and names its key.
    FServer->LoadScreenCastSettings({"on_order=not json", R"(on_ssv={"interval":1})"});
    // The on_order line is skipped, so only on_ssv remains and the order state falls back to it.
    EXPECT_EQ(FServer->GetScreenCastSettings(plq_Order).PELKState, plq_SSV);

    const auto texts = LogTexts("ZuvWebServer_");
    // Matches by prefix, because the text after each colon is not pinned by the test.
    const auto has = [&](const std::string& start) {
        return std::any_of(texts.begin(), texts.end(),
                           [&](const std::string& text) { return text.starts_with(start); });
    };
    EXPECT_TRUE(has("Exception on screenshot resize: cannot scale 60x40 to 0x20"));
    EXPECT_TRUE(has("Exception on save screenshot: "));
    EXPECT_TRUE(has("Screen cast setting not read: on_order"));
}

TEST_F(ScreenCastTest, ThreadFollowsThePeriodOfTheLastCapture) {
    // Tasks for the GUI thread wait in this dispatcher until the test pumps them. This lets the
    // test see when a capture's GUI part is due.
    TPumpedGuiDispatcher dispatcher;
    const TScopedGuiDispatcher useDispatcher(dispatcher);
    FServer->LoadScreenCastSettings({R"(on_ssv={"interval":2,"width":8,"height":8})",
                                     R"(on_order={"interval":10,"width":4,"height":4})"});
    FServer->SetCurrentState(plq_SSV);
    Activate();
    TWebSocketClient client(Port());
    // The thread counts its period from its first reading of the clock, and a capture is made
    // only for a client the server has taken in.
    ASSERT_TRUE(PumpUntil(
        [&] { return FServer->ScreenCastTurns() > 0 && FServer->WebSocketClientConnected(); }));

    // Two more turns of the thread: the second began after anything this thread did before.
    const auto waitForTwoTurns = [&] {
        // Two turns after this count ensure that a whole turn began after the test's last step.
        const std::uint64_t turns = FServer->ScreenCastTurns();
        return PumpUntil([&] { return FServer->ScreenCastTurns() >= turns + 2; });
    };
    // Moves the clock and lets the thread see it. A capture due waits for its GUI part, which
    // this then runs; the thread takes the capture's end once the message is out.
    const auto captureAfter = [&](std::chrono::milliseconds step, bool due) {
        clock.Advance(step);
        // For an expected capture, the test waits up to PumpPatience for the GUI task. Otherwise
        // it gives the thread two turns and then checks for a task without waiting, so an
        // unexpected capture would still be pumped and reported as sent.
        if (due ? !dispatcher.WaitForTasks(1, PumpPatience)
                : (!waitForTwoTurns() || !dispatcher.WaitForTasks(1, 0ms)))
            return false;
        dispatcher.Pump();
        const bool sent = client.Read().Status == TWebSocketClient::TStatus::Text;
        EXPECT_TRUE(waitForTwoTurns());
        return sent;
    };
    // The period of 2000 counts from the thread's first clock reading. 1900ms is short of it, and
    // 1900 + 200 = 2100ms passes it.
    EXPECT_FALSE(captureAfter(1900ms, false)) << "before the first period";
    EXPECT_TRUE(captureAfter(200ms, true)) << "one period after the start";
    // The order entry has interval 10, but the thread keeps the 2-second period of its last
    // capture until it captures again.
    FServer->SetCurrentState(plq_Order);
    ASSERT_TRUE(waitForTwoTurns());
    // The state change by itself queues no capture.
    EXPECT_FALSE(dispatcher.WaitForTasks(1, 0ms));
    EXPECT_TRUE(captureAfter(2100ms, true)) << "the slide show's period";
    // After the capture at 4200ms, the order period of 10000 applies. Reaching 13200ms is short of
    // 14200, and the next 1100ms reaches 14300.
    EXPECT_FALSE(captureAfter(9000ms, false));
    EXPECT_TRUE(captureAfter(1100ms, true)) << "the order's period";
    // Three captures were made, at 2100, 4200 and 14300ms of manual time.
    EXPECT_EQ(FGrabbed.size(), 3u);

    // The thread waits for its GUI part; stopping from the GUI thread does not wait for it.
    clock.Advance(11s);
    // 11s after the last capture, one is due. Its GUI task is queued and deliberately left
    // unpumped.
    ASSERT_TRUE(dispatcher.WaitForTasks(1, PumpPatience));
    const auto start = std::chrono::steady_clock::now();
    FServer->SetActive(false);
    // SetActive(false) must return within PumpPatience even though the thread is blocked on the
    // unpumped task.
    EXPECT_LT(std::chrono::steady_clock::now() - start, PumpPatience);
    dispatcher.Pump();
    // Pumping the queued task after the stop grabs nothing, so the count stays at three.
    EXPECT_EQ(FGrabbed.size(), 3u);
}

// A grab that reads the display through a connection of its own runs on the screen-cast thread:
// the GUI thread only checks and picks the entry.
TEST_F(ScreenCastTest, CaptureThreadGrabRunsOffTheGuiThread) {
    TPumpedGuiDispatcher dispatcher;
    const TScopedGuiDispatcher useDispatcher(dispatcher);
    std::atomic<int> grabsOnGuiThread{0};
    std::atomic<int> grabsElsewhere{0};
    FServer->SetScreenGrab(
        [&](std::int32_t, std::int32_t, std::int32_t width, std::int32_t height) {
            // Counts each grab by the thread it runs on.
            ++(IsGuiThread() ? grabsOnGuiThread : grabsElsewhere);
            return Quadrants(width, height);
        },
        TGrabThread::Capture);
    FServer->LoadScreenCastSettings({R"(on_ssv={"interval":2,"width":80,"height":40})"});
    Activate();
    TWebSocketClient client(Port());
    ASSERT_TRUE(PumpUntil(
        [&] { return FServer->ScreenCastTurns() > 0 && FServer->WebSocketClientConnected(); }));

    clock.Advance(2100ms);
    ASSERT_TRUE(dispatcher.WaitForTasks(1, PumpPatience));
    dispatcher.Pump();
    EXPECT_EQ(grabsOnGuiThread, 0) << "the GUI part does not take the picture";
    // The grab happens after the pumped GUI part, before the message arrives, and exactly once off
    // the GUI thread.
    ASSERT_EQ(client.Read().Status, TWebSocketClient::TStatus::Text);
    EXPECT_EQ(grabsOnGuiThread, 0);
    EXPECT_EQ(grabsElsewhere, 1);
    const QImage written(QString::fromStdString(ScreenshotFile()));
    ASSERT_EQ(written.size(), QSize(80, 40));
    EXPECT_TRUE(Near(written.pixelColor(10, 10), Qt::red));
    EXPECT_TRUE(Near(written.pixelColor(70, 30), Qt::yellow));
    // Stops the thread while the local dispatcher still exists. Locals of the test body are
    // destroyed before the fixture.
    FServer->SetActive(false);
}

}  // namespace
}  // namespace pelk_test

// One screen-cast capture of a 1920 x 1080 main form showing the sample's rendered order screen,
// sent at 960 x 540 to a connected control page, run on a thread of its own as the screen-cast
// thread does: how long the GUI thread is held (the checks, and the grab where it runs there) and
// the whole capture (grab, scaling, JPEG file, Image message). Budget: the GUI thread held at
// most 16 ms at p99, one 60 Hz frame. The main form's picture is measured offscreen; the X11
// desktop picture, taken off the GUI thread, once more under Xvfb (the program runs itself
// there), skipped with a message where no X server can be started.
#include <QApplication>
#include <QImage>
#include <QMetaObject>
#include <QPainter>
#include <QThread>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "gui_thread.h"
#include "render_request.h"
#include "render_site.h"
#include "sample_site.h"
#include "screen_cast.h"
#include "temp_folder.h"
#include "timed_gui_dispatcher.h"
#include "web_client.h"
#include "web_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double BudgetP99Microseconds = 16000.0;
constexpr const char* DesktopRunVariable = "SCREEN_CAST_BENCH_DESKTOP";

// The main form: the rendered order screen as its canvas.
class TOrderForm final : public QWidget {
  public:
    explicit TOrderForm(QImage canvas) : FCanvas(std::move(canvas)) {
        setGeometry(0, 0, FCanvas.width(), FCanvas.height());
    }

  protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, FCanvas); }

  private:
    QImage FCanvas;
};

// The sample site, kept for the whole run: the render site makes it the current folder.
const pelk_test::TTempFolder& SiteCopy() {
    static const pelk_test::TTempFolder copy;
    static const bool made = (pelk_test::CopySampleSiteForLane(copy, 3), true);
    static_cast<void>(made);
    return copy;
}

void BM_ScreenCastCapture(benchmark::State& state) {
    const pelk_test::TTempFolder& site = SiteCopy();
    QImage canvas;
    {
        const TRenderRequest request =
            LoadRenderRequest(fs::path(PELK_RENDER_ORDERS_DIR) / "twenty_five_lines.json");
        TRenderSite render(site.Folder(), RenderMoment(request));
        render.Apply(request);
        render.Render();
        canvas = render.Canvas().Image().copy();
    }
    TOrderForm form(canvas);
    form.show();
    pelk_bench::RunEventsUntil([&] { return form.isVisible(); }, std::chrono::seconds(5));
    pelk_bench::RunEventsUntil([] { return false; }, std::chrono::milliseconds(300));

    pelk_bench::TTimedGuiDispatcher dispatcher;
    const TScopedGuiDispatcher timed(dispatcher);
    TWebUiHttpServer server(0);
    server.LoadScreenCastSettings(
        {R"(on_ssv={"interval":2,"width":1920,"height":1080,"resizewidth":960,"resizeheight":540})"});
    TScreenCastSource source = ScreenCastSource(form);
    const bool offGuiThread = source.Thread == TGrabThread::Capture;
    server.SetScreenGrab(std::move(source.Grab), source.Thread);
    server.SetActive(true);
    pelk_test::TWebSocketClient client(static_cast<std::uint16_t>(server.BoundPort()));

    // As the screen-cast thread does: the capture on a thread of its own, the GUI thread running
    // its events meanwhile.
    std::vector<double> captures;
    for (auto _ : state) {
        const auto start = Clock::now();
        std::future<void> capture = std::async(std::launch::async, [&server] {
            server.CaptureScreenCast();
            // Wakes the GUI thread's wait for the end.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
        });
        pelk_bench::RunEventsUntil(
            [&] { return capture.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            std::chrono::seconds(30));
        capture.get();
        captures.push_back(pelk_bench::MicrosecondsSince(start));
        state.PauseTiming();
        if (client.Read().Status != pelk_test::TWebSocketClient::TStatus::Text)
            state.SkipWithError("the capture sent no Image message");
        state.ResumeTiming();
    }
    server.SetActive(false);
    pelk_bench::ReportLatencies(state, dispatcher.TakeHolds(), BudgetP99Microseconds, "gui_hold_");
    // The whole capture has no budget of its own: only the GUI thread's hold is seen on screen.
    state.counters["capture_median_us"] = pelk_bench::Percentile(captures, 0.5);
    state.counters["capture_p99_us"] = pelk_bench::Percentile(captures, 0.99);
    state.counters["grab_off_gui_thread"] = offGuiThread ? 1 : 0;
    state.counters["picture_width"] =
        QImage(QString::fromStdString(site.Folder() + "Screenshot.jpg")).width();
}
BENCHMARK(BM_ScreenCastCapture)->Unit(benchmark::kMillisecond)->Iterations(200);

// Runs this program again on an X server of its own for the desktop picture.
int RunOnXvfb(const std::string& program) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) {
        std::cout << "screen_cast_bench: no xvfb-run, the X11 desktop capture is skipped\n";
        return 0;
    }
    std::cout << "screen_cast_bench: the X11 desktop capture under Xvfb\n" << std::flush;
    const std::string command = std::string("env ") + DesktopRunVariable +
                                "=1 xvfb-run -a -s '-screen 0 1920x1080x24' '" + program + "'";
    if (std::system(command.c_str()) != 0)
        std::cout << "screen_cast_bench: no X server could be started, the X11 desktop capture is "
                     "skipped\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv(DesktopRunVariable) != nullptr)
        return pelk_bench::RunBenchmarks<QApplication>(argc, argv, "xcb");
    // Resolved first: the run makes the sample site the current folder.
    const std::string program = fs::absolute(argv[0]).string();
    const int result = pelk_bench::RunBenchmarks<QApplication>(argc, argv);
    return result != 0 ? result : RunOnXvfb(program);
}

// A loyalty code run until its page shows: from RunLoyaltyCode (on a thread of its own, as the
// scan route runs it; the host's scan is left out) until the load end has shown the loyalty page
// in the sample skin's pane over the side bar. On the end-to-end site: the main form on a copy of
// the sample site, the built loyalty program in its rwd_module/ folder and a loyalty service on
// 127.0.0.1 answering with the demo's customer. Each run starts from the slide show, the pane
// hidden; one run before the timed ones starts Chromium's page process. Budget: p99 at most
// 500 ms.
#include <unistd.h>
#include <QApplication>
#include <QObject>
#include <QUrl>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "chromium_sandbox.h"
#include "log_file.h"
#include "main_form.h"
#include "paths.h"
#include "qt_test_dispatcher.h"
#include "quarn_sdk_binding.h"
#include "sample_site.h"
#include "screen_controller.h"
#include "temp_folder.h"
#include "test_http_server.h"
#include "web_browser_object.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double BudgetP99Microseconds = 500000.0;
constexpr int Runs = 30;
constexpr auto RunPatience = 60s;
constexpr const char* Code = "0042";

std::string DemoCustomer() {
    std::ifstream file(PELK_DEMO_CUSTOMER, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Counts the pane's load ends; connected after the browser object, so a count seen has been
// handled by the object already.
class TLoadEndCounter {
  public:
    explicit TLoadEndCounter(QWebEngineView& view) {
        QObject::connect(view.page(), &QWebEnginePage::loadingChanged, &FContext,
                         [this](const QWebEngineLoadingInfo& info) {
                             if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus)
                                 ++FCount;
                         });
    }
    int Count() const { return FCount; }

  private:
    QObject FContext;
    int FCount = 0;
};

// One run from the slide show; its latency in microseconds, or a negative value when the page
// did not show in time.
double RunUntilPageShown(TZQ_Container& container, TZUVWebBrowserObject& pane,
                         const TLoadEndCounter& loads, const QUrl& page) {
    container.setState(plq_SSV);
    if (!pelk_bench::RunEventsUntil([&] { return !pane.Showing(); }, RunPatience))
        return -1;
    const int before = loads.Count();
    std::atomic<bool> returned{false};
    const auto start = Clock::now();
    std::jthread caller([&] {
        container.RunLoyaltyCode(Code);
        returned = true;
    });
    const bool shown = pelk_bench::RunEventsUntil(
        [&] {
            return loads.Count() > before && pane.Showing() && pane.WebBrowser()->url() == page;
        },
        RunPatience);
    const double elapsed = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    pelk_bench::RunEventsUntil([&] { return returned.load(); }, RunPatience);
    return shown ? elapsed : -1;
}

void BM_LoyaltyCodeUntilPageShown(benchmark::State& state) {
    const pelk_test::TTempFolder site;
    pelk_test::CopySampleSiteForLane(site, 3);
    pelk_test::TTestHttpServer service;
    service.SetAnswer(
        {.Headers = {"Content-Type: application/json; charset=utf-8"}, .Body = DemoCustomer()});
    pelk_test::InstallLoyaltyModule(site, RWD_MODULE_PROGRAM, service.Port());
    SetProgramFolder(site.Folder());
    TLogWriter writer;
    pelk_test::TQtTestDispatcher dispatcher;
    const TScopedGuiDispatcher dispatcherScope(dispatcher);
    TQuarnSDKBinding noHost(site / "libQuarnSDK.so");

    auto form = std::make_unique<TMainForm>(noHost);
    form->FormCreate();
    form->show();
    TZQ_Container& container = *form->AContainer();
    const std::int32_t index = container.GetWebBrowserContainerByPageType(wp_fid);
    if (index < 0) {
        state.SkipWithError("the sample skin has no loyalty pane");
        return;
    }
    TZUVWebBrowserObject& pane = *container.WebBrowserObjects[static_cast<std::size_t>(index)];
    const TLoadEndCounter loads(*pane.WebBrowser());
    const QUrl page = QUrl::fromLocalFile(QString::fromStdString(site / "fidOut.html"));

    if (RunUntilPageShown(container, pane, loads, page) < 0) {
        state.SkipWithError("the loyalty page did not show");
        return;
    }
    std::vector<double> latencies;
    for (auto _ : state) {
        const double latency = RunUntilPageShown(container, pane, loads, page);
        if (latency < 0) {
            state.SkipWithError("the loyalty page did not show");
            break;
        }
        state.SetIterationTime(latency / 1e6);
        latencies.push_back(latency);
    }
    state.counters["service_requests"] = static_cast<double>(service.Requests().size());
    form.reset();
    QCoreApplication::processEvents();
    pelk_bench::ReportLatencies(state, latencies, BudgetP99Microseconds);
}

BENCHMARK(BM_LoyaltyCodeUntilPageShown)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(Runs);

}  // namespace

int main(int argc, char** argv) {
    // Qt WebEngine wants the contexts shared before the application object; as root Chromium
    // runs only without its sandbox.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    DisableChromiumSandboxForRoot(geteuid(),
                                  [](const std::string& line) { std::cerr << line << '\n'; });
    return pelk_bench::RunBenchmarks<QApplication>(argc, argv);
}

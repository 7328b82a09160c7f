// What the customer at the speaker waits for: the register writes a NewPOS 6 frame of a 25-line
// order on loopback, and the display, set up from the sample site as the program sets itself
// up, takes it through its listener, adapter and order handler and renders the order screen at
// 1920 x 1080 in the paint that the handler asks for. Measured from the connection until that
// Render has returned with the order on the canvas. Budget: p99 at most 8 ms, half a 60 Hz
// frame.
//
// Two cases: the orders of a display that has shown one already, and the first order after
// start, each in a fresh process (fonts and picture decoders load once per process), so that
// what only the first order does is measured too. That case runs this program again with
// ChildOption, which sets up the display, sends one order and writes the two figures on
// standard output.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "bench_window.h"
#include "newpos6_message.h"
#include "order_engine.h"
#include "private_runtime.h"
#include "sample_site.h"
#include "sample_site_display.h"
#include "screen_controller.h"
#include "sim_connection.h"
#include "sim_order.h"
#include "temp_folder.h"

namespace {

using namespace std::chrono;

constexpr double BudgetP99Microseconds = 8000.0;
constexpr int ScreenWidth = 1920;
constexpr int ScreenHeight = 1080;
constexpr milliseconds Patience{5000};

// Twenty items of the sample catalogue, five of them with a grill: 25 POS lines. The two
// versions differ in the quantity of the last item and in the total, as consecutive messages
// of one order do.
TSimOrder TwentyFiveLineOrder(int version) {
    static const std::int32_t codes[] = {201, 204, 202, 206,  203,  207, 208, 101, 102, 104,
                                         151, 401, 402, 9001, 9003, 201, 203, 101, 402, 151};
    static const char* const grills[] = {"ONION", "CHEESE", "PICKLES", "SAUCE", "ICE"};
    TSimOrder order;
    order.State = 1;
    order.OrderNumber = 42;
    order.Total = version == 0 ? "118.00" : "123.90";
    order.Tax = version == 0 ? "9.74" : "10.23";
    for (std::size_t i = 0; i < std::size(codes); ++i) {
        TSimLine item;
        item.Code = codes[i];
        item.Qty = i + 1 == std::size(codes) ? 1 + version : 1;
        item.Price = "5.90";
        if (i % 4 == 0) {
            TSimLine grill;
            grill.Code = 8001 + static_cast<std::int32_t>(i / 4);
            grill.Qty = 0;
            grill.Name = grills[i / 4];
            grill.Type = "Grill";
            grill.Modifier = 1;
            item.Grills.push_back(grill);
        }
        order.Items.push_back(item);
    }
    return order;
}

template <typename Done>
bool RunEventsUntil(Done done) {
    return pelk_bench::RunEventsUntil(done, Patience);
}

// The existing display of the benchmark: a copy of the sample site for lane 3, the controller
// in the slide show, and the two versions of the order ready to send.
class TOrderScreenSite {
  public:
    TOrderScreenSite()
        : FPort(pelk_test::CopySampleSiteForLane(FSite, 3)),
          FDisplay(FSite, FWindow.Parent(),
                   [this](TZQ_Container& container) { FWindow.SetContainer(&container); }),
          FOrders{TwentyFiveLineOrder(0), TwentyFiveLineOrder(1)},
          FFrames{FrameNewpos6(BuildNewpos6Standard(FOrders[0])),
                  FrameNewpos6(BuildNewpos6Standard(FOrders[1]))} {
        Container().setState(plq_SSV);
        Container().EveryMinuteHandler();
    }

    TZQ_Container& Container() { return FDisplay.Container(); }
    const pelk_bench::TBenchWindow& Window() const { return FWindow; }

    // One message as the register sends it; true once the display has rendered it and closed
    // the connection. latency, when given, gets the microseconds from the connection until the
    // render.
    bool SendAndWait(std::size_t version, double* latency) {
        FWindow.ForgetRenderedTotal();
        const auto start = steady_clock::now();
        TSimConnection connection("127.0.0.1", FPort);
        connection.Send(FFrames[version]);
        if (!RunEventsUntil([&] { return FWindow.RenderedTotal() == FOrders[version].Total; }))
            return false;
        if (latency != nullptr)
            *latency = pelk_bench::MicrosecondsSince(start);
        // The display closes the connection once it has the order; wait for that, untimed.
        return RunEventsUntil([&] { return connection.WaitForAnswer(milliseconds(0)).Closed; });
    }

  private:
    const pelk_test::TTempFolder FSite;
    pelk_bench::TBenchWindow FWindow{ScreenWidth, ScreenHeight};
    const std::uint16_t FPort;
    pelk_bench::TSampleSiteDisplay FDisplay;
    const TSimOrder FOrders[2];
    const std::string FFrames[2];
};

void BM_Newpos6OrderUntilOrderScreenRendered(benchmark::State& state) {
    TOrderScreenSite site;
    // The first order change leaves the slide show and loads the pictures.
    if (!site.SendAndWait(1, nullptr) || site.Container().GetState() != plq_Order) {
        state.SkipWithError("the display did not show the order");
        return;
    }

    std::size_t version = 0;
    const std::vector<double> latencies =
        pelk_bench::TimeRounds(state, [&](double& latency) -> const char* {
            if (!site.SendAndWait(version, &latency))
                return "the display did not render the order";
            version = 1 - version;
            return nullptr;
        });
    state.counters["lines_shown"] =
        static_cast<double>(site.Container().OrderEngine()->Order().size());
    state.counters["canvas_width"] = site.Window().Canvas().Width();
    state.counters["canvas_height"] = site.Window().Canvas().Height();
    pelk_bench::ReportLatencies(state, latencies, BudgetP99Microseconds);
}

BENCHMARK(BM_Newpos6OrderUntilOrderScreenRendered)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1000);

// The option that makes this program the child of BM_FirstNewpos6OrderAfterStart.
constexpr const char* ChildOption = "--first-order-child";
constexpr int ChildPatienceMilliseconds = 60000;

struct TFirstOrderFigures {
    // From the child's start until its display was ready for the order.
    double SetUpMicroseconds = 0;
    double FirstOrderMicroseconds = 0;
};

// The child's part: the display set up as the other case's, and its first order. The figures
// go to standard output as "<set-up> <first order>" in microseconds; the exit code says whether
// the order was shown.
int RunFirstOrderChild(int argc, char** argv) {
    const auto start = steady_clock::now();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const pelk_test::TPrivateRuntimeFolder runtime;
    QApplication application(argc, argv);
    TOrderScreenSite site;
    const double setUp = pelk_bench::MicrosecondsSince(start);
    double firstOrder = 0;
    if (!site.SendAndWait(0, &firstOrder) || site.Container().GetState() != plq_Order)
        return 1;
    std::printf("%.1f %.1f\n", setUp, firstOrder);
    return 0;
}

// One child run; none when it did not show the order.
std::optional<TFirstOrderFigures> RunFirstOrderInChild() {
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({ChildOption});
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start();
    if (!child.waitForFinished(ChildPatienceMilliseconds)) {
        child.kill();
        child.waitForFinished(ChildPatienceMilliseconds);
        return std::nullopt;
    }
    TFirstOrderFigures figures;
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 ||
        std::sscanf(child.readAllStandardOutput().constData(), "%lf %lf",
                    &figures.SetUpMicroseconds, &figures.FirstOrderMicroseconds) != 2)
        return std::nullopt;
    return figures;
}

void BM_FirstNewpos6OrderAfterStart(benchmark::State& state) {
    std::vector<double> setUps;
    const std::vector<double> latencies =
        pelk_bench::TimeRounds(state, [&](double& latency) -> const char* {
            const std::optional<TFirstOrderFigures> figures = RunFirstOrderInChild();
            if (!figures)
                return "the started display did not show its first order";
            latency = figures->FirstOrderMicroseconds;
            setUps.push_back(figures->SetUpMicroseconds);
            return nullptr;
        });
    pelk_bench::ReportLatencies(state, latencies, BudgetP99Microseconds);
    if (!setUps.empty()) {
        state.counters["setup_median_us"] = pelk_bench::Percentile(setUps, 0.5);
        state.counters["setup_p99_us"] = pelk_bench::Percentile(setUps, 0.99);
    }
}

BENCHMARK(BM_FirstNewpos6OrderAfterStart)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(30);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], ChildOption) == 0)
        return RunFirstOrderChild(argc, argv);
    return pelk_bench::RunBenchmarks<QApplication>(argc, argv);
}

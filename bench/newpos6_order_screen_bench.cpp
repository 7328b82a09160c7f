// What the customer at the speaker waits for: the register writes a NewPOS 6 frame of a 25-line
// order on loopback, and the display, set up from the sample site as the program sets itself
// up, takes it through its listener, adapter and order handler and renders the order screen at
// 1920 x 1080 in the paint that the handler asks for. Measured from the connection until that
// Render has returned with the order on the canvas. Budget: p99 at most 8 ms, half a 60 Hz
// frame.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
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

void BM_Newpos6OrderUntilOrderScreenRendered(benchmark::State& state) {
    const pelk_test::TTempFolder site;
    const std::uint16_t port = pelk_test::CopySampleSiteForLane(site, 3);
    pelk_bench::TBenchWindow window(ScreenWidth, ScreenHeight);
    pelk_bench::TSampleSiteDisplay display(
        site, window.Parent(), [&](TZQ_Container& container) { window.SetContainer(&container); });
    TZQ_Container& container = display.Container();
    container.setState(plq_SSV);
    container.EveryMinuteHandler();

    const TSimOrder orders[] = {TwentyFiveLineOrder(0), TwentyFiveLineOrder(1)};
    const std::string frames[] = {FrameNewpos6(BuildNewpos6Standard(orders[0])),
                                  FrameNewpos6(BuildNewpos6Standard(orders[1]))};
    // One message as the register sends it; true once the display has rendered it and closed
    // the connection.
    const auto sendAndWait = [&](std::size_t version, double* latency) {
        window.ForgetRenderedTotal();
        const auto start = steady_clock::now();
        TSimConnection connection("127.0.0.1", port);
        connection.Send(frames[version]);
        if (!RunEventsUntil([&] { return window.RenderedTotal() == orders[version].Total; }))
            return false;
        if (latency != nullptr)
            *latency = pelk_bench::MicrosecondsSince(start);
        // The display closes the connection once it has the order; wait for that, untimed.
        return RunEventsUntil([&] { return connection.WaitForAnswer(milliseconds(0)).Closed; });
    };
    // The first order change leaves the slide show and loads the pictures.
    if (!sendAndWait(1, nullptr) || container.GetState() != plq_Order) {
        state.SkipWithError("the display did not show the order");
        return;
    }

    std::size_t version = 0;
    const std::vector<double> latencies =
        pelk_bench::TimeRounds(state, [&](double& latency) -> const char* {
            if (!sendAndWait(version, &latency))
                return "the display did not render the order";
            version = 1 - version;
            return nullptr;
        });
    state.counters["lines_shown"] = static_cast<double>(container.OrderEngine()->Order().size());
    state.counters["canvas_width"] = window.Canvas().Width();
    state.counters["canvas_height"] = window.Canvas().Height();
    pelk_bench::ReportLatencies(state, latencies, BudgetP99Microseconds);
}

BENCHMARK(BM_Newpos6OrderUntilOrderScreenRendered)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1000);

}  // namespace

int main(int argc, char** argv) {
    return pelk_bench::RunBenchmarks<QApplication>(argc, argv);
}

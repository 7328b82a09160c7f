// What a program beside the lane waits for: it writes an ADD_HIDDEN_ITEM command on loopback to
// the command channel of a display set up from the sample site as the program sets itself up,
// and the display takes it through its listener, the channel and the order handler into the
// order state. Measured from the connection until the controller is in plq_Order; the return
// to the slide show between runs is not timed. Budget: p99 at most 2 ms.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_support.h"
#include "external_command.h"
#include "loopback_port.h"
#include "order_engine.h"
#include "sample_site.h"
#include "sample_site_display.h"
#include "screen_controller.h"
#include "sim_connection.h"
#include "temp_folder.h"

namespace {

using namespace std::chrono;
constexpr double BudgetP99Microseconds = 2000.0;
constexpr milliseconds Patience{5000};

void BM_HiddenItemCommandUntilOrderState(benchmark::State& state) {
    const pelk_test::TTempFolder site;
    pelk_test::CopySampleSiteForLane(site, 3);
    const auto port = static_cast<std::uint16_t>(pelk_test::UnusedPort());
    pelk_test::ReplaceInFile(site / "plq.ini", "[PLQCommander]",
                             "[PLQCommander]\nPort=" + std::to_string(port));
    TZQ_ContainerParent parent;
    parent.ClientRect = [] { return TRect{0, 0, 1920, 1080}; };
    pelk_bench::TSampleSiteDisplay display(site, parent);
    TZQ_Container& container = display.Container();
    container.EveryMinuteHandler();

    const std::string command = BuildAddHiddenItemCommand();
    // Back to the slide show as at the end of an order, with no lines left.
    const auto returnToSlideShow = [&] {
        container.DoOnOrderEnd(nullptr);
        container.setState(plq_SSV);
    };
    const auto sendAndWait = [&](double* latency) {
        const auto start = steady_clock::now();
        TSimConnection connection("127.0.0.1", port);
        connection.Send(command);
        if (!pelk_bench::RunEventsUntil([&] { return container.GetState() == plq_Order; },
                                        Patience))
            return false;
        if (latency != nullptr)
            *latency = pelk_bench::MicrosecondsSince(start);
        return true;
    };
    container.setState(plq_SSV);
    if (!sendAndWait(nullptr)) {
        state.SkipWithError("the display did not take the command");
        return;
    }

    const std::vector<double> latencies =
        pelk_bench::TimeRounds(state, [&](double& latency) -> const char* {
            returnToSlideShow();
            return sendAndWait(&latency) ? nullptr : "the display did not take the command";
        });
    state.counters["lines_held"] = static_cast<double>(container.OrderEngine()->Order().size());
    pelk_bench::ReportLatencies(state, latencies, BudgetP99Microseconds);
}

BENCHMARK(BM_HiddenItemCommandUntilOrderState)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1000);

}  // namespace

int main(int argc, char** argv) {
    return pelk_bench::RunBenchmarks<QGuiApplication>(argc, argv);
}

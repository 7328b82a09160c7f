// What a lane shows when a register sends a very large order: the display, set up from the
// sample site as the program sets itself up (highlights on, the tray overflowing), takes each
// message through its listener, adapter and order handler and renders the order screen at
// 1920 x 1080. Each message comes in two versions that alternate on one connection, as the
// versions of one order do. Measured from sending until the render that shows the version.
// Budgets:
// - a generic message of 50,000 items (4 MB): median at most 250 ms; a repaint of that order
//   without a new message: p99 at most 16 ms, one frame;
// - a generic message of 5,000 items and a MICROS line of 5,000 distinct items (cumulation on):
//   p99 at most 50 ms each;
// - the generic message when every page it takes is fresh, as for the first large order after
//   start, whose heap grows for it: p99 at most 100 ms, the longest hold of the GUI thread that a
//   soak allows.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <malloc.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "bench_window.h"
#include "code_page.h"
#include "generic_message.h"
#include "loopback_port.h"
#include "micros_message.h"
#include "sample_site.h"
#include "sample_site_display.h"
#include "sim_connection.h"
#include "sim_order.h"
#include "temp_folder.h"

namespace {

using namespace std::chrono;

constexpr int ScreenWidth = 1920;
constexpr int ScreenHeight = 1080;
constexpr milliseconds Patience{20000};
constexpr double LargestMedianBudgetMicroseconds = 250000.0;
constexpr double RepaintBudgetP99Microseconds = 16000.0;
constexpr double LargeBudgetP99Microseconds = 50000.0;
constexpr double AfterHeapTrimBudgetP99Microseconds = 100000.0;

enum class TRegister { Generic, Micros };

// Whether the heaps' free pages stay resident between the messages.
enum class THeaps { Kept, Trimmed };

// The amount to pay of each version of the generic order: its total.
std::string GenericTotal(int version) {
    return version == 0 ? "100.00" : "100.01";
}

// The amount to pay of each version of the MICROS order: the calculated total.
std::string MicrosTotal(int version) {
    return version == 0 ? "1.00" : "2.00";
}

// Items coded as the proof's big.json: 50 codes in turn, so that many are alike and the tray's
// families overflow. The versions differ in the last item's price and in the total.
TSimOrder GenericOrder(int items, int version) {
    TSimOrder order;
    order.Total = GenericTotal(version);
    for (int i = 0; i < items; ++i) {
        TSimLine item;
        item.Code = 101 + i % 50;
        order.Items.push_back(item);
    }
    order.Items.back().Price = version == 0 ? "1.00" : "2.00";
    return order;
}

// Items of distinct codes, so that the cumulation merges none; the versions differ in the last
// item's price, which is their whole calculated total.
TSimOrder MicrosOrder(int items, int version) {
    TSimOrder order;
    for (int i = 0; i < items; ++i) {
        TSimLine item;
        item.Code = 101 + i;
        order.Items.push_back(item);
    }
    order.Items.back().Price = MicrosTotal(version);
    return order;
}

struct TRegisterPorts {
    std::uint16_t Generic = 0;
    std::uint16_t Micros = 0;
};

// The sample site with a generic and a MICROS register beside its NewPOS 6 one.
TRegisterPorts AddRegisters(const pelk_test::TTempFolder& site) {
    const TRegisterPorts ports{static_cast<std::uint16_t>(pelk_test::UnusedPort()),
                               static_cast<std::uint16_t>(pelk_test::UnusedPort())};
    pelk_test::ReplaceInFile(site / "data/posadaptors.xml", "</POS>",
                             "<GenericPOS><Register Port=\"" + std::to_string(ports.Generic) +
                                 "\"/><Price Divisor=\"100\" Decimals=\"2\"/></GenericPOS>"
                                 "<Micros><Register Port=\"" +
                                 std::to_string(ports.Micros) +
                                 "\"/><Price Divisor=\"100\" Decimals=\"2\"/></Micros></POS>");
    return ports;
}

// The lane with both versions of one message on one open connection.
class TLargeOrderLane {
  public:
    TLargeOrderLane(TRegister kind, int items)
        : FWindow(ScreenWidth, ScreenHeight),
          FPorts(PrepareSite(FSite)),
          FDisplay(FSite, FWindow.Parent(),
                   [this](TZQ_Container& container) { FWindow.SetContainer(&container); }) {
        FDisplay.Container().setState(plq_SSV);
        FDisplay.Container().EveryMinuteHandler();
        for (int version = 0; version < 2; ++version) {
            FTotals[version] =
                kind == TRegister::Generic ? GenericTotal(version) : MicrosTotal(version);
            FMessages[version] =
                kind == TRegister::Generic
                    ? BuildGenericMessage(GenericOrder(items, version))
                    : Utf8ToAnsi(BuildMicrosMessage(MicrosOrder(items, version), {}));
        }
        FConnection.emplace("127.0.0.1",
                            kind == TRegister::Generic ? FPorts.Generic : FPorts.Micros);
    }

    // Sends both versions untimed: the first leaves the slide show and loads the pictures.
    bool Prepare() {
        double latency = 0;
        return SendNextVersion(latency) && SendNextVersion(latency) &&
               FDisplay.Container().GetState() == plq_Order;
    }

    // Sends the other version and waits until it is rendered; false when it was not in time.
    // heaps: whether the heaps' free pages go back to the system first, untimed, so that the
    // message faults in every page it takes.
    bool SendNextVersion(double& latency, THeaps heaps = THeaps::Kept) {
        if (heaps == THeaps::Trimmed)
            malloc_trim(0);
        FVersion = 1 - FVersion;
        FWindow.ForgetRenderedTotal();
        const std::optional<double> rendered = pelk_bench::SendUntilArrived(
            *FConnection, FMessages[FVersion],
            [&] { return FWindow.RenderedTotal() == FTotals[FVersion]; }, Patience);
        latency = rendered.value_or(0);
        return rendered.has_value();
    }

    double TimeRepaint() {
        const auto start = steady_clock::now();
        FWindow.Repaint();
        return pelk_bench::MicrosecondsSince(start);
    }

    std::size_t LinesShown() { return FDisplay.Container().OrderEngine()->Order().size(); }
    std::size_t MessageBytes() const { return FMessages[0].size(); }

  private:
    static TRegisterPorts PrepareSite(const pelk_test::TTempFolder& site) {
        pelk_test::CopySampleSiteForLane(site, 1);
        return AddRegisters(site);
    }

    pelk_test::TTempFolder FSite;
    pelk_bench::TBenchWindow FWindow;
    TRegisterPorts FPorts;
    pelk_bench::TSampleSiteDisplay FDisplay;
    std::string FMessages[2];
    // The amount to pay that each version shows.
    std::string FTotals[2];
    int FVersion = 1;
    std::optional<TSimConnection> FConnection;
};

void ReportMedianBudget(benchmark::State& state, const std::vector<double>& latencies,
                        double budgetMedian) {
    if (latencies.empty())
        return;
    const double median = pelk_bench::Percentile(latencies, 0.5);
    state.counters["median_us"] = median;
    state.counters["p99_us"] = pelk_bench::Percentile(latencies, 0.99);
    state.counters["median_budget_us"] = budgetMedian;
    state.counters["within_budget"] = median <= budgetMedian ? 1 : 0;
}

void TimeLargeOrder(benchmark::State& state, TRegister kind, int items, bool medianBudget,
                    THeaps heaps = THeaps::Kept) {
    TLargeOrderLane lane(kind, items);
    if (!lane.Prepare()) {
        state.SkipWithError("the display did not show the order");
        return;
    }
    const std::vector<double> latencies =
        pelk_bench::TimeRounds(state, [&](double& latency) -> const char* {
            return lane.SendNextVersion(latency, heaps) ? nullptr
                                                        : "the display did not render the order";
        });
    state.counters["lines_shown"] = static_cast<double>(lane.LinesShown());
    state.counters["message_bytes"] = static_cast<double>(lane.MessageBytes());
    if (medianBudget)
        ReportMedianBudget(state, latencies, LargestMedianBudgetMicroseconds);
    else
        pelk_bench::ReportLatencies(state, latencies,
                                    heaps == THeaps::Trimmed ? AfterHeapTrimBudgetP99Microseconds
                                                             : LargeBudgetP99Microseconds);
}

void BM_GenericFiftyThousandItemsUntilRendered(benchmark::State& state) {
    TimeLargeOrder(state, TRegister::Generic, 50000, true);
}

void BM_RepaintOfFiftyThousandItemOrder(benchmark::State& state) {
    TLargeOrderLane lane(TRegister::Generic, 50000);
    if (!lane.Prepare()) {
        state.SkipWithError("the display did not show the order");
        return;
    }
    const std::vector<double> latencies = pelk_bench::TimeRounds(state, [&](double& latency) {
        latency = lane.TimeRepaint();
        return static_cast<const char*>(nullptr);
    });
    state.counters["lines_shown"] = static_cast<double>(lane.LinesShown());
    pelk_bench::ReportLatencies(state, latencies, RepaintBudgetP99Microseconds);
}

void BM_GenericFiveThousandItemsUntilRendered(benchmark::State& state) {
    TimeLargeOrder(state, TRegister::Generic, 5000, false);
}

void BM_GenericFiveThousandItemsAfterHeapTrimUntilRendered(benchmark::State& state) {
    TimeLargeOrder(state, TRegister::Generic, 5000, false, THeaps::Trimmed);
}

void BM_MicrosFiveThousandItemsUntilRendered(benchmark::State& state) {
    TimeLargeOrder(state, TRegister::Micros, 5000, false);
}

BENCHMARK(BM_GenericFiftyThousandItemsUntilRendered)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
BENCHMARK(BM_RepaintOfFiftyThousandItemOrder)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(300);
BENCHMARK(BM_GenericFiveThousandItemsUntilRendered)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(300);
BENCHMARK(BM_GenericFiveThousandItemsAfterHeapTrimUntilRendered)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(300);
BENCHMARK(BM_MicrosFiveThousandItemsUntilRendered)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(300);

}  // namespace

int main(int argc, char** argv) {
    return pelk_bench::RunBenchmarks<QApplication>(argc, argv);
}

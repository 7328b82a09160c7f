// What the cumulation adds to a very large MICROS line: the line goes over loopback through the
// display's listener and adapter until the adapter's order change, once with the cumulation on
// and once with it off, in each round; the two versions of the line alternate on one open
// connection. Lines, each under the listener's 1 MiB limit:
// - 19,000 distinct items, records of type, code and quantity only (about 0.7 MB);
// - two equal items of 9,000 condiments each, the second's condiments in reverse order.
// Budget: the cumulation on takes at most 8 ms (half a frame) more than off, at the median and
// at p99.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "adapter_micros.h"
#include "bench_support.h"
#include "log_file.h"
#include "micros_listener.h"
#include "order_change_bench.h"
#include "paths.h"
#include "sim_connection.h"
#include "temp_folder.h"

namespace {

constexpr double ExtraBudgetMicroseconds = 8000.0;
constexpr std::chrono::milliseconds Patience{10000};
constexpr std::size_t LineLimit = 1024 * 1024;

// The XML line, items listed from the last to the first, as the adapter reads them the other
// way round.
std::string Line(const std::vector<std::string>& itemsInOrder) {
    std::string line = "<Order Total=\"0\">";
    for (auto item = itemsInOrder.rbegin(); item != itemsInOrder.rend(); ++item)
        line += *item;
    return line + "</Order>\r\n";
}

std::string Item(int code, int qty, bool grill = false) {
    return "<Item Type=\"M\" Code=\"" + std::to_string(code) + "\" Qty=\"" + std::to_string(qty) +
           (grill ? "\" IsGrill=\"1\"/>" : "\"/>");
}

// The versions differ in the last item's quantity.
std::string DistinctItems(int version) {
    std::vector<std::string> items;
    for (int i = 0; i < 19000; ++i)
        items.push_back(Item(100000 + i, i + 1 == 19000 ? 1 + version : 1));
    return Line(items);
}

// Condiment codes repeat, so that pairing the k-th of a code with the k-th of that code counts;
// the versions differ in the first item's quantity.
std::string TwoItemsOfManyCondiments(int version) {
    std::vector<std::string> items;
    for (int item = 0; item < 2; ++item) {
        items.push_back(Item(100, item == 0 ? 1 + version : 1));
        for (int i = 0; i < 9000; ++i) {
            const int index = item == 0 ? i : 8999 - i;
            items.push_back(Item(1000 + index % 97, 1 + index % 3, true));
        }
    }
    return Line(items);
}

void TimeCumulation(benchmark::State& state, std::string (*line)(int)) {
    const pelk_test::TTempFolder root;
    SetProgramFolder(root.Folder());
    TLogWriter writer;

    TMicrosListener listener;
    TAdapterMicros adapter;
    adapter.SetListener(&listener);
    pelk_bench::TOrderChangeProbe probe(adapter);
    adapter.Open(0);
    if (!listener.IsListening()) {
        state.SkipWithError("the listener did not open");
        return;
    }
    const std::string versions[] = {line(0), line(1)};
    if (versions[0].size() >= LineLimit || versions[1].size() >= LineLimit) {
        state.SkipWithError("the line is over the listener's limit");
        return;
    }
    TSimConnection connection("127.0.0.1", listener.ListeningPort());
    int version = 0;
    const auto sendNext = [&](bool cumulate) -> std::optional<double> {
        adapter.SetCumulateRequired(cumulate);
        probe.Changed = false;
        version = 1 - version;
        return pelk_bench::SendUntilArrived(
            connection, versions[version], [&] { return probe.Changed; }, Patience);
    };
    if (!sendNext(true) || !sendNext(false)) {
        state.SkipWithError("no order change");
        return;
    }

    std::vector<double> withoutCumulation;
    const std::vector<double> withCumulation =
        pelk_bench::TimeRounds(state, [&](double& latency) -> const char* {
            const std::optional<double> off = sendNext(false);
            const std::optional<double> on = sendNext(true);
            if (!off || !on)
                return "no order change";
            withoutCumulation.push_back(*off);
            latency = *on;
            return nullptr;
        });
    adapter.Close();
    if (withCumulation.empty())
        return;
    state.counters["line_bytes"] = static_cast<double>(versions[0].size());
    state.counters["lines_shown"] = static_cast<double>(probe.ShownLines);
    const double extraMedian = pelk_bench::Percentile(withCumulation, 0.5) -
                               pelk_bench::Percentile(withoutCumulation, 0.5);
    const double extraP99 = pelk_bench::Percentile(withCumulation, 0.99) -
                            pelk_bench::Percentile(withoutCumulation, 0.99);
    state.counters["on_median_us"] = pelk_bench::Percentile(withCumulation, 0.5);
    state.counters["off_median_us"] = pelk_bench::Percentile(withoutCumulation, 0.5);
    state.counters["on_p99_us"] = pelk_bench::Percentile(withCumulation, 0.99);
    state.counters["off_p99_us"] = pelk_bench::Percentile(withoutCumulation, 0.99);
    state.counters["extra_median_us"] = extraMedian;
    state.counters["extra_p99_us"] = extraP99;
    state.counters["extra_budget_us"] = ExtraBudgetMicroseconds;
    state.counters["within_budget"] =
        extraMedian <= ExtraBudgetMicroseconds && extraP99 <= ExtraBudgetMicroseconds ? 1 : 0;
}

void BM_MicrosDistinctItemsLine(benchmark::State& state) {
    TimeCumulation(state, DistinctItems);
}

void BM_MicrosTwoItemsOfManyCondiments(benchmark::State& state) {
    TimeCumulation(state, TwoItemsOfManyCondiments);
}

BENCHMARK(BM_MicrosDistinctItemsLine)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100);
BENCHMARK(BM_MicrosTwoItemsOfManyCondiments)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100);

}  // namespace

int main(int argc, char** argv) {
    return pelk_bench::RunBenchmarks<QCoreApplication>(argc, argv);
}

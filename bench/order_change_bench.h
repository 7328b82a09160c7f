#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "bench_support.h"
#include "code_page.h"
#include "log_file.h"
#include "order_events.h"
#include "paths.h"
#include "sim_connection.h"
#include "sim_order.h"
#include "temp_folder.h"

namespace pelk_bench {

// The p99 budget of a POS message until the adapter's order change.
constexpr double OrderChangeBudgetP99Microseconds = 2000.0;
constexpr std::chrono::milliseconds OrderChangePatience{5000};

// Watches an adapter's order changes: the lines the last one showed, and whether one came since
// Changed was last cleared.
class TOrderChangeProbe {
  public:
    explicit TOrderChangeProbe(TOrderEvents& adapter) {
        adapter.OnOrderChange = [this](void*, std::span<const TPelkItem> List, const std::string&,
                                       const std::string&, const std::string&, const std::string&,
                                       const std::string&, const std::string&, TDriverType) {
            ShownLines = List.size();
            Changed = true;
        };
    }

    std::size_t ShownLines = 0;
    bool Changed = false;
};

// A register that keeps its connection open sends the 25-line order as buildMessage writes it,
// once per iteration, each timed until the adapter raises its order change; the program folder
// is a temporary one with the benchmark catalogue.
template <typename Listener, typename Adapter, typename BuildMessage>
void TimeOrderChangesOnOneConnection(benchmark::State& state, BuildMessage buildMessage) {
    const pelk_test::TTempFolder root;
    SetProgramFolder(root.Folder());
    TLogWriter writer;
    FillConversionTable();

    Listener listener;
    Adapter adapter;
    adapter.SetListener(&listener);
    TOrderChangeProbe probe(adapter);
    adapter.Open(0);
    if (!listener.IsListening()) {
        state.SkipWithError("the listener did not open");
        return;
    }
    const std::string message = Utf8ToAnsi(buildMessage(TwentyFiveLineOrder()));
    TSimConnection connection("127.0.0.1", listener.ListeningPort());

    const std::vector<double> latencies = TimeSendsUntilArrived(
        state,
        [&] {
            probe.Changed = false;
            connection.Send(message);
        },
        [&] { return probe.Changed; }, OrderChangePatience);
    adapter.Close();
    state.counters["lines_shown"] = static_cast<double>(probe.ShownLines);
    ReportLatencies(state, latencies, OrderChangeBudgetP99Microseconds);
}

}  // namespace pelk_bench

// What a drive-through customer waits for at the POS end with a MICROS register: it sends the
// 25-line order, condiments included, as one XML line over loopback, on the connection it keeps
// open, and the display's listener and adapter, cumulation on, turn it into the order change that
// the screen controller paints. Budget: p99 at most 2 ms.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "adapter_micros.h"
#include "bench_support.h"
#include "code_page.h"
#include "log_file.h"
#include "micros_listener.h"
#include "micros_message.h"
#include "paths.h"
#include "sim_connection.h"
#include "temp_folder.h"

namespace {

using namespace std::chrono;
constexpr double BudgetP99Microseconds = 2000.0;
constexpr milliseconds Patience{5000};

void BM_MicrosOrderUntilOrderChange(benchmark::State& state) {
    const pelk_test::TTempFolder root;
    SetProgramFolder(root.Folder());
    TLogWriter writer;
    pelk_bench::FillConversionTable();

    TMicrosListener listener;
    TAdapterMicros adapter;
    adapter.SetListener(&listener);
    std::size_t shownLines = 0;
    bool changed = false;
    adapter.OnOrderChange = [&](void*, std::span<const TPelkItem> List, const std::string&,
                                const std::string&, const std::string&, const std::string&,
                                const std::string&, const std::string&, TDriverType) {
        shownLines = List.size();
        changed = true;
    };
    adapter.Open(0);
    if (!listener.IsListening()) {
        state.SkipWithError("the listener did not open");
        return;
    }
    const std::string message =
        Utf8ToAnsi(BuildMicrosMessage(pelk_bench::TwentyFiveLineOrder(), {}));
    TSimConnection connection("127.0.0.1", listener.ListeningPort());

    const std::vector<double> latencies = pelk_bench::TimeSendsUntilArrived(
        state,
        [&] {
            changed = false;
            connection.Send(message);
        },
        [&] { return changed; }, Patience);
    adapter.Close();
    state.counters["lines_shown"] = static_cast<double>(shownLines);
    pelk_bench::ReportLatencies(state, latencies, BudgetP99Microseconds);
}

BENCHMARK(BM_MicrosOrderUntilOrderChange)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000);

}  // namespace

int main(int argc, char** argv) {
    return pelk_bench::RunBenchmarks<QCoreApplication>(argc, argv);
}

// What a drive-through customer waits for at the POS end: a register sends a NewPOS 6 frame of a
// 25-line order over loopback, and the display's listener and adapter turn it into the order
// change that the screen controller paints. Budget: p99 at most 2 ms.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "adapter_newpos6.h"
#include "bench_support.h"
#include "code_page.h"
#include "conversion_table.h"
#include "debug_class.h"
#include "log_file.h"
#include "newpos6_message.h"
#include "paths.h"
#include "sim_connection.h"
#include "temp_folder.h"
#include "xml_tcp_listener.h"

namespace {

using namespace std::chrono;

constexpr double BudgetP99Microseconds = 2000.0;
constexpr milliseconds Patience{5000};

void BM_Newpos6OrderUntilOrderChange(benchmark::State& state) {
    const pelk_test::TTempFolder root;
    SetProgramFolder(root.Folder());
    TLogWriter writer;
    TDebugClass debug(1, "ZuvDebug_");
    debug.SetMode(1);
    pelk_bench::FillConversionTable();

    TXMLTCPListener listener(&debug);
    TAdapterNewpos6 adapter;
    adapter.MyDebug = &debug;
    adapter.SetListener(&listener);
    std::size_t shownLines = 0;
    bool changed = false;
    adapter.OnOrderChange = [&](void*, std::span<const TPelkItem> List, const std::string&,
                                const std::string&, const std::string&, const std::string&,
                                const std::string&, const std::string&, TDriverType) {
        shownLines = List.size();
        changed = true;
    };
    adapter.Open(0, ltNewpos6);
    if (!listener.IsListening()) {
        state.SkipWithError("the listener did not open");
        return;
    }
    const std::string frame =
        FrameNewpos6(Utf8ToAnsi(BuildNewpos6Standard(pelk_bench::TwentyFiveLineOrder())));

    std::optional<TSimConnection> connection;
    const std::vector<double> latencies = pelk_bench::TimeSendsUntilArrived(
        state,
        [&] {
            changed = false;
            connection.emplace("127.0.0.1", listener.ListeningPort());
            connection->Send(frame);
        },
        [&] { return changed; }, Patience,
        // The display closes the connection once it has the order; wait for that, untimed.
        [&]() -> const char* {
            const bool closed = pelk_bench::RunEventsUntil(
                [&] { return connection->WaitForAnswer(0ms).Closed; }, Patience);
            connection.reset();
            return closed ? nullptr : "the display did not close the connection";
        });
    adapter.Close();
    state.counters["lines_shown"] = static_cast<double>(shownLines);
    pelk_bench::ReportLatencies(state, latencies, BudgetP99Microseconds);
}

BENCHMARK(BM_Newpos6OrderUntilOrderChange)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000);

}  // namespace

int main(int argc, char** argv) {
    return pelk_bench::RunBenchmarks<QCoreApplication>(argc, argv);
}

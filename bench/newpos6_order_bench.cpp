// What a drive-through customer waits for at the POS end: a register sends a NewPOS 6 frame of a
// 25-line order over loopback, and the display's listener and adapter turn it into the order
// change that the screen controller paints. Budget: p99 at most 2 ms.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "adapter_newpos6.h"
#include "bench_support.h"
#include "code_page.h"
#include "conversion_table.h"
#include "debug_class.h"
#include "log_file.h"
#include "newpos6_message.h"
#include "order_change_bench.h"
#include "paths.h"
#include "sim_connection.h"
#include "temp_folder.h"
#include "xml_tcp_listener.h"

namespace {

using namespace std::chrono;

using pelk_bench::OrderChangePatience;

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
    pelk_bench::TOrderChangeProbe probe(adapter);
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
            probe.Changed = false;
            connection.emplace("127.0.0.1", listener.ListeningPort());
            connection->Send(frame);
        },
        [&] { return probe.Changed; }, OrderChangePatience,
        // The display closes the connection once it has the order; wait for that, untimed.
        [&]() -> const char* {
            const bool closed = pelk_bench::RunEventsUntil(
                [&] { return connection->WaitForAnswer(0ms).Closed; }, OrderChangePatience);
            connection.reset();
            return closed ? nullptr : "the display did not close the connection";
        });
    adapter.Close();
    state.counters["lines_shown"] = static_cast<double>(probe.ShownLines);
    pelk_bench::ReportLatencies(state, latencies, pelk_bench::OrderChangeBudgetP99Microseconds);
}

BENCHMARK(BM_Newpos6OrderUntilOrderChange)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000);

}  // namespace

int main(int argc, char** argv) {
    return pelk_bench::RunBenchmarks<QCoreApplication>(argc, argv);
}

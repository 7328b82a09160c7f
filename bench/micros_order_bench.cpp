// What a drive-through customer waits for at the POS end with a MICROS register: it sends the
// 25-line order, condiments included, as one XML line over loopback, on the connection it keeps
// open, and the display's listener and adapter, cumulation on, turn it into the order change that
// the screen controller paints. Budget: p99 at most 2 ms.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "adapter_micros.h"
#include "bench_support.h"
#include "micros_listener.h"
#include "micros_message.h"
#include "order_change_bench.h"

namespace {

void BM_MicrosOrderUntilOrderChange(benchmark::State& state) {
    pelk_bench::TimeOrderChangesOnOneConnection<TMicrosListener, TAdapterMicros>(
        state, [](const TSimOrder& order) { return BuildMicrosMessage(order, {}); });
}

BENCHMARK(BM_MicrosOrderUntilOrderChange)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000);

}  // namespace

int main(int argc, char** argv) {
    return pelk_bench::RunBenchmarks<QCoreApplication>(argc, argv);
}

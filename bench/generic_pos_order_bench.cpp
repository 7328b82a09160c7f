// What a drive-through customer waits for at the POS end with a generic register: it sends the
// 25-line order as one generic XML message over loopback, on the connection it keeps open, and
// the display's listener and adapter turn it into the order change that the screen controller
// paints. Budget: p99 at most 2 ms.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "adapter_generic_pos.h"
#include "bench_support.h"
#include "generic_message.h"
#include "order_change_bench.h"
#include "xml_tcp_listener.h"

namespace {

void BM_GenericOrderUntilOrderChange(benchmark::State& state) {
    pelk_bench::TimeOrderChangesOnOneConnection<TXMLTCPListener, TAdapterGenericPOS>(
        state, [](const TSimOrder& order) { return BuildGenericMessage(order); });
}

BENCHMARK(BM_GenericOrderUntilOrderChange)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000);

}  // namespace

int main(int argc, char** argv) {
    return pelk_bench::RunBenchmarks<QCoreApplication>(argc, argv);
}

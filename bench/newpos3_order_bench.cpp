// What a drive-through customer waits for at the POS end of a NewPOS 3 register: the register
// sends a 25-line order as one request datagram through the messaging layer; the listener answers
// it at once and hands it on at its next check, and the adapter turns it into the order change
// that the screen controller paints. Runs only in a private network namespace.
// Budgets (p99): the response at the register 2 ms; the hand-on until the order change 2 ms; the
// request until the order change 55 ms (the check interval of 50 ms plus 5 ms).
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "adapter_qov.h"
#include "bench_support.h"
#include "conversion_table.h"
#include "debug_class.h"
#include "log_file.h"
#include "newpos3_exchange.h"
#include "newpos3_listener.h"
#include "newpos3_message.h"
#include "npre_binding.h"
#include "paths.h"
#include "private_network.h"
#include "sim_order.h"
#include "temp_folder.h"

namespace {

using namespace std::chrono;

constexpr std::int32_t CheckInterval = 50;  // the smallest a POS definition gives
constexpr const char* Resource = "BENCH";
constexpr std::uint16_t Command = 6;
constexpr double ResponseBudgetP99Microseconds = 2000.0;
constexpr double HandOnBudgetP99Microseconds = 2000.0;
constexpr double OrderBudgetP99Microseconds = 55000.0;
constexpr milliseconds Patience{5000};

double Microseconds(steady_clock::duration elapsed) {
    return duration<double, std::micro>(elapsed).count();
}

void BM_Newpos3OrderUntilOrderChange(benchmark::State& state) {
    const pelk_test::TTempFolder root;
    SetProgramFolder(root.Folder());
    TLogWriter writer;
    TDebugClass debug(1, "ZuvDebug_");
    debug.SetMode(1);
    pelk_bench::FillConversionTable();

    static TNpreBinding binding(NPRE_LIBRARY);
    TAdapterQov adapter;
    adapter.MyDebug = &debug;
    adapter.SetListener(std::make_unique<TListener>(binding));
    TListener& listener = *adapter.Listener();
    listener.SetMyDebugClass(&debug);
    listener.SetResourceHosted(Resource);
    listener.SetCommand(Command);
    listener.SetMultiCastAddr(Newpos3DefaultGroup);
    listener.SetMultiCastPort(Newpos3DefaultPort);
    listener.SetCheckInterval(CheckInterval);
    adapter.Open();
    if (!adapter.Enabled()) {
        state.SkipWithError(("the adapter did not open: " + listener.LastErrorMessage).c_str());
        return;
    }
    // The moment the drain hands the payload on, taken before the adapter's own handler.
    steady_clock::time_point handOn;
    listener.SetOnForwardNewData([&](void* sender, const std::string& payload) {
        handOn = steady_clock::now();
        adapter.DataIncoming(sender, payload);
    });
    std::optional<steady_clock::time_point> changed;
    std::size_t shownLines = 0;
    adapter.OnOrderChange = [&](void*, std::span<const TPelkItem> List, const std::string&,
                                const std::string&, const std::string&, const std::string&,
                                const std::string&, const std::string&, TDriverType) {
        changed = steady_clock::now();
        shownLines = List.size();
    };

    TNewpos3Request request;
    request.Resource = Resource;
    request.Command = Command;
    request.Payload = BuildNewpos3Message(pelk_bench::TwentyFiveLineOrder());
    const std::string datagram = BuildNewpos3Datagram(request);

    std::vector<double> responses, handOns, orders;
    for (auto _ : state) {
        changed.reset();
        const auto start = steady_clock::now();
        const auto response =
            ExchangeNewpos3(Newpos3DefaultGroup, Newpos3DefaultPort, datagram, Patience);
        const auto answered = steady_clock::now();
        if (!response) {
            state.SkipWithError("no response");
            break;
        }
        if (!pelk_bench::RunEventsUntil([&] { return changed.has_value(); }, Patience)) {
            state.SkipWithError("no order change");
            break;
        }
        state.SetIterationTime(duration<double>(*changed - start).count());
        responses.push_back(Microseconds(answered - start));
        handOns.push_back(Microseconds(*changed - handOn));
        orders.push_back(Microseconds(*changed - start));
    }
    adapter.Close();
    if (orders.empty())
        return;
    state.counters["lines_shown"] = static_cast<double>(shownLines);
    pelk_bench::ReportLatencies(state, responses, ResponseBudgetP99Microseconds, "response_");
    pelk_bench::ReportLatencies(state, handOns, HandOnBudgetP99Microseconds, "handon_");
    pelk_bench::ReportLatencies(state, orders, OrderBudgetP99Microseconds, "order_");
}

BENCHMARK(BM_Newpos3OrderUntilOrderChange)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(300);

}  // namespace

int main(int argc, char** argv) {
    if (!pelk_test::InPrivateNetwork()) {
        std::fprintf(stderr,
                     "newpos3_order_bench sends multicast and runs only in a private network:\n"
                     "  scripts/private_network %s\n",
                     argv[0]);
        return 2;
    }
    return pelk_bench::RunBenchmarks<QCoreApplication>(argc, argv);
}

// The GUI thread's share of a register's print event: the screen controller lays out the ticket
// of a 25-line order with grills and queues it for the print worker. A NewPOS 6 message in the
// total state adds this to the order's path; the spooler's work happens on the worker. The send
// function only counts, so the worker keeps the queue short. Budget: p99 at most 1 ms.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "clock.h"
#include "log_file.h"
#include "order_engine.h"
#include "paths.h"
#include "print_worker.h"
#include "screen_controller.h"
#include "temp_folder.h"

namespace {

using namespace std::chrono;

constexpr double BudgetP99Microseconds = 1000.0;
constexpr milliseconds Patience{5000};

constexpr std::string_view Skin = R"(<Skin>
  <PRINTER PrinterName="lane-printer" MaxCharsPerRow="42" LabelCurrency="lei"/>
  <Display><Objects><OrderList showgrills="1" NameField="1"/></Objects></Display>
</Skin>)";

// Twenty items, five of them with a grill: 25 lines.
std::vector<TPelkItem> TwentyFiveLineOrder() {
    std::vector<TPelkItem> lines;
    for (int i = 0; i < 20; ++i) {
        TPelkItem item;
        item.PELKID = 1000 + i;
        item.Qty = 1 + i % 3;
        item.NameLong = "Item number " + std::to_string(i);
        lines.push_back(item);
        if (i % 4 == 0) {
            TPelkItem grill;
            grill.PELKID = 5000 + i;
            grill.Qty = item.Qty;
            grill.Parent = item.PELKID;
            grill.is_grill = true;
            grill.grill_level = 1;
            grill.NameLong = "No onion";
            lines.push_back(grill);
        }
    }
    return lines;
}

void BM_PrintTicketUntilQueued(benchmark::State& state) {
    const pelk_test::TTempFolder root;
    SetProgramFolder(root.Folder());
    root.WriteFile("data/program.xml",
                   R"(<Group><Skins><Skin id="100" isdefault="1"/></Skins></Group>)");
    root.WriteFile("skins/skin_100/config.xml", Skin);
    TLogWriter writer;

    TZQ_ContainerParent parent;
    parent.ClientRect = [] { return TRect{0, 0, 1920, 1080}; };
    std::unique_ptr<TZQ_Container> container = TZQ_Container::CreateParented(parent);
    container->LoadProgram(root / "data/program.xml");
    std::atomic<std::size_t> sent{0};
    container->TicketPrintWorker().SetSend([&sent](const TPrintJobRecord&, const TPrintSendTerms&) {
        ++sent;
        return TPrintSendResult();
    });
    container->OrderEngine()->SetOrder(TwentyFiveLineOrder());
    container->OrderEngine()->OrderTotal_Initial = "57.30";
    const std::size_t printedLines = container->OrderEngine()->ProcessedOrder().size();

    std::size_t tickets = 0;
    const std::vector<double> latencies =
        pelk_bench::TimeRounds(state, [&](double& latency) -> const char* {
            const auto start = steady_clock::now();
            container->PrintTicket(nullptr, "42");
            latency = pelk_bench::MicrosecondsSince(start);
            // Untimed: the worker sends it and the result comes back to the GUI thread.
            ++tickets;
            return pelk_bench::RunEventsUntil([&] { return sent == tickets; }, Patience)
                       ? nullptr
                       : "the worker did not send the ticket";
        });
    container.reset();
    state.counters["order_lines"] = static_cast<double>(printedLines);
    pelk_bench::ReportLatencies(state, latencies, BudgetP99Microseconds);
}

BENCHMARK(BM_PrintTicketUntilQueued)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000);

}  // namespace

int main(int argc, char** argv) {
    return pelk_bench::RunBenchmarks<QGuiApplication>(argc, argv);
}

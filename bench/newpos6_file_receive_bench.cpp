// A NewPOS 6 register pushes a 255 MiB file to the display's file receiver over loopback while a
// probe on the GUI thread records each hold: a 1 ms timer whose lateness beyond its interval is
// the time something else kept the thread. Budget: the longest hold at most 16 ms, one 60 Hz
// frame, as the receiver's reads, header checks and hand-overs to its worker are all the GUI
// thread does. On a machine whose processors are shared, a thread also waits for one: the probe
// therefore notes the GUI thread's own processor time between two fires too, and a run of the
// probe alone shows what the machine adds.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "bench_support.h"
#include "file_transfer.h"
#include "gui_hold_probe.h"
#include "log_file.h"
#include "paths.h"
#include "temp_folder.h"
#include "zip_listener_np6.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

constexpr std::size_t FileSize = 255u * 1024 * 1024;
constexpr std::size_t SenderWrite = 1024 * 1024;
constexpr double BudgetMaxHoldMicroseconds = 16000.0;
constexpr milliseconds TransferPatience{120'000};
constexpr milliseconds ProbeAloneRound{5'000};

void BM_Newpos6FileReceiveGuiHolds(benchmark::State& state) {
    const pelk_test::TTempFolder root;
    SetProgramFolder(root.Folder());
    TLogWriter writer;
    TZipListenerNP6 receiver;
    if (!receiver.OpenZipChannel(0)) {
        state.SkipWithError("the receiver did not open");
        return;
    }
    TFileTransferPlan plan;
    plan.Header = BuildFileHeader("lane1", "images.zip", std::to_string(FileSize));
    plan.Content.resize(FileSize);
    for (std::size_t i = 0; i < FileSize; ++i)
        plan.Content[i] = static_cast<char>(i * 131 >> 3);
    // Writes of their own, each within the sender's time limit while the receiver holds it back.
    for (std::size_t offset = SenderWrite; offset < FileSize; offset += SenderWrite)
        plan.Splits.push_back(plan.Header.size() + offset);
    const fs::path stored = root.Path() / "temp/images.zip";

    pelk_bench::THoldProbe probe;
    for (auto _ : state) {
        fs::remove(stored);
        const auto start = steady_clock::now();
        probe.Start();
        auto sent = std::async(std::launch::async, [&] {
            return SendFileTransfer("127.0.0.1", receiver.ListeningPort(), plan);
        });
        const bool arrived = pelk_bench::RunEventsUntil(
            [&] {
                std::error_code error;
                return sent.wait_for(0s) == std::future_status::ready &&
                       fs::file_size(stored, error) == FileSize;
            },
            TransferPatience);
        probe.Stop();
        state.SetIterationTime(duration<double>(steady_clock::now() - start).count());
        if (!arrived || sent.get().ClosedEarly) {
            state.SkipWithError("the file was not stored");
            return;
        }
    }
    probe.Report(state, BudgetMaxHoldMicroseconds);
}

// The probe alone, with nothing else to do: what the machine itself adds to the holds.
void BM_GuiHoldsOfTheProbeAlone(benchmark::State& state) {
    pelk_bench::THoldProbe probe;
    for (auto _ : state) {
        const auto start = steady_clock::now();
        probe.Start();
        pelk_bench::RunEventsUntil([] { return false; }, ProbeAloneRound);
        probe.Stop();
        state.SetIterationTime(duration<double>(steady_clock::now() - start).count());
    }
    probe.Report(state, BudgetMaxHoldMicroseconds);
}

BENCHMARK(BM_Newpos6FileReceiveGuiHolds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_GuiHoldsOfTheProbeAlone)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    return pelk_bench::RunBenchmarks<QCoreApplication>(argc, argv);
}

// How long the crew player holds the GUI thread while libvlc starts up, on the system's libvlc
// (offscreen) with a dead camera (nothing listens at its address). Each run has a new player and
// times, on the GUI thread: the player's steps of the controller's VLCPlayer_Create (made, given
// its window and camera, video allowed); the Start that makes the player anew once the watchdog
// has given the dead camera up and the next start has released it (the 10 s and 5 s reached
// under a manual clock); and each hand-over posted by the player's worker (the first without a
// play, the second with it). Budget: every hold at most 16 ms, one 60 Hz frame.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "clock.h"
#include "gui_thread.h"
#include "libvlc_backend.h"
#include "log_file.h"
#include "paths.h"
#include "temp_folder.h"
#include "timed_gui_dispatcher.h"
#include "vlc_media_player.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;

constexpr double FrameBudgetMs = 16;
constexpr int Runs = 10;
constexpr auto HandOverPatience = 10s;

double MillisecondsSince(steady_clock::time_point start) {
    return pelk_bench::MicrosecondsSince(start) / 1000;
}

RCameraSettings DeadCrewCamera() {
    RCameraSettings camera;
    camera.name = "crew";
    camera.url = "rtsp://127.0.0.1:9/crew";
    camera.left = 10;
    camera.top = 10;
    camera.width = 320;
    camera.height = 240;
    return camera;
}

struct TRunHolds {
    double Create = 0;
    double Restart = 0;
    std::vector<double> HandOvers;
};

// One run with a new player; null, or why the run failed.
const char* RunOnce(QWidget& window, TManualClock& clock,
                    pelk_bench::TTimedGuiDispatcher& dispatcher, TRunHolds& holds) {
    const steady_clock::time_point created = steady_clock::now();
    TVLCMediaPlayer player(mpt_Vlc, std::make_unique<TLibVlcBackend>());
    player.SetParent(&window);
    player.SetVideoSettings(DeadCrewCamera());
    player.AllowVideoChanged = [](void*) {};
    player.SetAllowPlay(true);
    holds.Create = MillisecondsSince(created);
    const auto reaches = [&](TPlayerStatus status, std::chrono::milliseconds patience) {
        return pelk_bench::RunEventsUntil([&] { return player.PlayerStatus() == status; },
                                          patience);
    };
    if (!reaches(ps_Ok, HandOverPatience))
        return "no hand-over of the first creation";

    player.Start();
    clock.Advance(10s);
    if (!reaches(ps_MustRelease, 5s))
        return "the watchdog did not give the dead camera up";
    player.Start();
    if (!reaches(ps_Ok, 10s))
        return "no release";
    clock.Advance(6s);

    const steady_clock::time_point restarted = steady_clock::now();
    player.Start();
    holds.Restart = MillisecondsSince(restarted);
    if (player.PlayerStatus() != ps_OnInstanciate)
        return "the start did not make the player anew";
    if (!reaches(ps_Wait, HandOverPatience))
        return "no hand-over of the start's creation";
    for (const double microseconds : dispatcher.TakeHolds())
        holds.HandOvers.push_back(microseconds / 1000);
    if (holds.HandOvers.size() != 2)
        return "not two hand-overs";
    return nullptr;
}

void Report(benchmark::State& state, const std::string& name, const std::vector<double>& holds) {
    state.counters[name + "_median_ms"] = pelk_bench::Percentile(holds, 0.5);
    state.counters[name + "_max_ms"] = pelk_bench::Percentile(holds, 1.0);
}

void BM_CameraCreationGuiHold(benchmark::State& state) {
    // The player's log in a folder of the run's own.
    const pelk_test::TTempFolder programFolder;
    SetProgramFolder(programFolder.Folder());
    const TLogWriter log;
    TManualClock clock(Clock().Now());
    const TScopedClock scopedClock(clock);
    pelk_bench::TTimedGuiDispatcher dispatcher;
    const TScopedGuiDispatcher scopedDispatcher(dispatcher);
    QWidget window;
    window.resize(400, 300);
    window.show();

    std::vector<double> creates;
    std::vector<double> restarts;
    std::vector<double> handOvers;
    for (auto _ : state) {
        TRunHolds holds;
        if (const char* failure = RunOnce(window, clock, dispatcher, holds)) {
            state.SkipWithError(failure);
            break;
        }
        creates.push_back(holds.Create);
        restarts.push_back(holds.Restart);
        handOvers.insert(handOvers.end(), holds.HandOvers.begin(), holds.HandOvers.end());
        const double longest =
            std::max({holds.Create, holds.Restart,
                      *std::max_element(holds.HandOvers.begin(), holds.HandOvers.end())});
        state.SetIterationTime(longest / 1000);
    }
    if (creates.empty())
        return;
    Report(state, "create", creates);
    Report(state, "restart", restarts);
    Report(state, "handover", handOvers);
    const double longest =
        std::max({pelk_bench::Percentile(creates, 1.0), pelk_bench::Percentile(restarts, 1.0),
                  pelk_bench::Percentile(handOvers, 1.0)});
    state.counters["max_budget_ms"] = FrameBudgetMs;
    state.counters["within_budget"] = longest <= FrameBudgetMs ? 1 : 0;
}
BENCHMARK(BM_CameraCreationGuiHold)
    ->UseManualTime()
    ->Iterations(Runs)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return pelk_bench::RunBenchmarks<QApplication>(argc, argv);
}

// The crew camera's first picture: from the player's Start until the panel paints the stream's
// first frame, on the system's libvlc (offscreen: frames painted into the panel), from the
// private RTSP server's colour bars in H.264 on loopback. Each run has a new player, made and
// handed over before the clock starts. Budget: a median of at most 0.8 s and a maximum of at
// most 1.6 s (one key-frame interval over the median, for a start in the middle of a group of
// pictures).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "libvlc_backend.h"
#include "log_file.h"
#include "paths.h"
#include "rtsp_test_server.h"
#include "temp_folder.h"
#include "vlc_media_player.h"

namespace {

using namespace std::chrono_literals;

constexpr double MedianBudgetSeconds = 0.8;
constexpr double MaxBudgetSeconds = 1.6;
constexpr int Runs = 10;

// The colour bars' left-hand bar: a light grey where the panel was black.
bool ShowsPicture(QWidget& panel) {
    const QRgb pixel = panel.grab().toImage().pixel(4, 30);
    return qRed(pixel) > 150 && qGreen(pixel) > 150 && qBlue(pixel) > 150;
}

RCameraSettings CrewCamera(const std::string& url) {
    RCameraSettings camera;
    camera.name = "crew";
    camera.url = url;
    camera.left = 10;
    camera.top = 10;
    camera.width = 320;
    camera.height = 240;
    return camera;
}

void BM_CameraFirstFrame(benchmark::State& state) {
    // The player's log in a folder of the run's own.
    const pelk_test::TTempFolder programFolder;
    SetProgramFolder(programFolder.Folder());
    const TLogWriter log;
    const pelk_test::TRtspTestServer server(RTSP_TEST_SERVER_PROGRAM, {"0", "smpte"});
    QWidget window;
    window.resize(400, 300);
    window.show();

    std::vector<double> seconds;
    for (auto _ : state) {
        TVLCMediaPlayer player(mpt_Vlc, std::make_unique<TLibVlcBackend>());
        player.SetParent(&window);
        player.SetVideoSettings(CrewCamera(server.Url()));
        player.SetAllowPlay(true);
        // libvlc starts up on the player's worker: the clock starts at its hand-over.
        if (!pelk_bench::RunEventsUntil([&] { return player.PlayerStatus() == ps_Ok; }, 10s)) {
            state.SkipWithError("no hand-over within 10 s");
            break;
        }

        const auto start = std::chrono::steady_clock::now();
        player.Start();
        if (!pelk_bench::RunEventsUntil([&] { return ShowsPicture(*player.ContainerPanel()); },
                                        10s)) {
            state.SkipWithError("no picture within 10 s");
            break;
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        seconds.push_back(elapsed.count());
    }
    if (seconds.empty())
        return;
    const double median = pelk_bench::Percentile(seconds, 0.5);
    const double max = pelk_bench::Percentile(seconds, 1.0);
    state.counters["median_s"] = median;
    state.counters["max_s"] = max;
    state.counters["median_budget_s"] = MedianBudgetSeconds;
    state.counters["max_budget_s"] = MaxBudgetSeconds;
    state.counters["within_budget"] = median <= MedianBudgetSeconds && max <= MaxBudgetSeconds;
}
BENCHMARK(BM_CameraFirstFrame)->UseManualTime()->Iterations(Runs)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return pelk_bench::RunBenchmarks<QApplication>(argc, argv);
}

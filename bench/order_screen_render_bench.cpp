// One full render of the order screen of the sample skin at 1920 x 1080 with the 25-line sample
// order, as the display renders it after an order change: the order screen with its side bars,
// the text scroller's step and the info tag. Budget: a median of at most 3 ms, a fifth of a
// 60 Hz frame.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <chrono>
#include <filesystem>

#include "bench_support.h"
#include "render_request.h"
#include "render_site.h"
#include "sample_site.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr double BudgetMilliseconds = 3.0;

// A copy of the sample site whose register listens on a port of its own, its folders dated an
// hour back as those of a site installed a while ago are: the display lists an unchanged folder
// once, a folder just changed at every search.
const pelk_test::TTempFolder& SettledSiteCopy() {
    static const pelk_test::TTempFolder copy;
    static const bool made = [] {
        pelk_test::CopySampleSiteForLane(copy, 3);
        const fs::file_time_type settled = fs::file_time_type::clock::now() - std::chrono::hours(1);
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(copy.Path())) {
            if (entry.is_directory())
                fs::last_write_time(entry.path(), settled);
        }
        fs::last_write_time(copy.Path(), settled);
        return true;
    }();
    static_cast<void>(made);
    return copy;
}

void BM_OrderScreenRender25Lines(benchmark::State& state) {
    const TRenderRequest request =
        LoadRenderRequest(fs::path(PELK_RENDER_ORDERS_DIR) / "twenty_five_lines.json");
    TRenderSite site(SettledSiteCopy().Folder(), RenderMoment(request));
    site.Apply(request);
    for (auto _ : state) {
        site.Render();
        // The pixels as the window would copy them.
        benchmark::DoNotOptimize(site.Canvas().Image().constBits());
    }
    state.counters["budget_ms"] = BudgetMilliseconds;
}
BENCHMARK(BM_OrderScreenRender25Lines)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    return pelk_bench::RunBenchmarks<QGuiApplication>(argc, argv);
}

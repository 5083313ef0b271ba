// Frame cost of the window host with SDL's software renderer at 540x960: the board while a
// merged piece travels, the main menu, and an idle frame (nothing moved, nothing drawn). Each
// also reports the process's peak resident memory with the whole app loaded.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <memory>
#include <sstream>
#include <string>

#include "hosts/headless/HeadlessHost.h"
#include "hosts/sdl/OffscreenRenderer.h"
#include "layout/AppLayout.h"
#include "script/ScriptRunner.h"

namespace {

struct App {
    explicit App(const std::string& script) {
        bv::BuildApp(host.engine());
        std::ostringstream out, err;
        bv::ScriptRunner runner(host, out, err);
        std::istringstream in(script);
        runner.RunStream(in);
    }
    bv::HeadlessHost host{60, 7};
    bv::OffscreenRenderer out{540, 960, host.engine().log()};
};

const char* kMenu = "wait 9\ntype Ada\npress PlayerNameSubmitted\nwait 2\n";
const char* kMerge =
    "wait 9\ntype Ada\npress PlayerNameSubmitted\nwait 2\npress QuickPlayButtonPressed\nwait 1\n"
    "press BeginnerButtonPressed\nwait 2\npress WhiteSeedButtonPressed\npress SubmitSeedType\nwait "
    "1\n"
    // A merge across five points: its piece travels for about 95 frames.
    "seed 5 0\nframes 2\nseed 0 1\n";

void ReportMemory(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// One frame as the window runs it: the step, then drawing everything.
void Frame(App& app) {
    app.host.RunFrames(1);
    bv::Engine::Scope scope(app.host.engine());
    app.out.scene().Invalidate();
    app.out.Render(app.host.engine());
}

void BM_MergeTravelFrame(benchmark::State& state) {
    auto app = std::make_unique<App>(kMerge);
    int frames = 0;
    for (auto _ : state) {
        if (++frames > 80) {
            state.PauseTiming();
            app = std::make_unique<App>(kMerge);
            Frame(*app);  // the first frame after a rebuild makes every texture again
            frames = 0;
            state.ResumeTiming();
        }
        Frame(*app);
    }
    ReportMemory(state);
}
BENCHMARK(BM_MergeTravelFrame)->Unit(benchmark::kMillisecond);

void BM_MainMenuFrame(benchmark::State& state) {
    App app(kMenu);
    for (auto _ : state) Frame(app);
    ReportMemory(state);
}
BENCHMARK(BM_MainMenuFrame)->Unit(benchmark::kMillisecond);

// What an idle window costs per frame: the step and the check that nothing changed.
void BM_IdleMenuFrame(benchmark::State& state) {
    App app(kMenu);
    app.host.RunFrames(60);
    for (auto _ : state) {
        app.host.RunFrames(1);
        bv::Engine::Scope scope(app.host.engine());
        benchmark::DoNotOptimize(app.out.scene().Prepare(app.host.engine(), 540, 960, {}));
    }
    ReportMemory(state);
}
BENCHMARK(BM_IdleMenuFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

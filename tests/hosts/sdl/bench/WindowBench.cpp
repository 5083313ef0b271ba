// What a player feels in a real window (run it under a display, e.g. `xvfb-run -a`): the CPU an
// idle menu and an idle board take over 20 s, and the frames during a merge's travel (the cost
// of each drawn frame including its present, the frame rate and the longest gap between
// presents), plus the longest frame from the name entry to the end of that travel (first
// sounds, screen changes). Each window starts with a fresh preference file.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "board/Grid.h"
#include "board/Seed.h"
#include "hosts/sdl/PointerInput.h"
#include "hosts/sdl/SdlHost.h"
#include "layout/AppLayout.h"
#include "platform/Button.h"
#include "platform/DrawOrder.h"

namespace bv {
namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double CpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Window {
    Window() {
        std::filesystem::path prefs = std::filesystem::temp_directory_path() /
                                      ("window-bench-" + std::to_string(getpid()) + ".json");
        std::filesystem::remove(prefs);
        SdlHost::Options options;
        options.preferences = prefs;
        options.seed = 2;
        host = std::make_unique<SdlHost>(options);
        if (host->ok()) BuildApp(host->engine());
    }
    Engine& engine() { return host->engine(); }
    // Runs the window for `seconds` of its clock; the longest frame's work meanwhile.
    double RunFor(double seconds) {
        double longest = 0;
        const double end = engine().time() + seconds;
        while (engine().time() < end && host->RunFrame())
            longest = std::max(longest, host->lastFrame().workSeconds);
        return longest;
    }
    bool Press(std::string_view operation) {
        Engine::Scope scope(engine());
        Button* found = nullptr;
        for (SceneNode* n : DrawOrder(engine()))
            if (auto* b = n->GetComponent<Button>(); b && b->CanPress() && b->IsBoundTo(operation))
                found = b;
        return found && found->Press();
    }
    double ToMenu() {
        double longest = RunFor(8.2);
        PointerInput::Type(engine(), "Ada");
        Press("PlayerNameSubmitted");
        return std::max(longest, RunFor(1.5));
    }
    double ToBoard() {
        double longest = ToMenu();
        Press("QuickPlayButtonPressed");
        Press("BeginnerButtonPressed");
        longest = std::max(longest, RunFor(1.2));
        Press("WhiteSeedButtonPressed");
        Press("SubmitSeedType");
        return std::max(longest, RunFor(1));
    }
    std::unique_ptr<SdlHost> host;
};

void BM_WindowIdle(benchmark::State& state) {
    const bool board = state.range(0) == 1;
    for (auto _ : state) {
        Window w;
        if (!w.host->ok()) {
            state.SkipWithError("no window: run under a display (xvfb-run -a)");
            return;
        }
        board ? w.ToBoard() : w.ToMenu();
        w.RunFor(1);
        const double cpu0 = CpuSeconds(RUSAGE_SELF), main0 = CpuSeconds(RUSAGE_THREAD);
        const Clock::time_point start = Clock::now();
        int64_t frames = 0, drawn = 0;
        while (Clock::now() - start < std::chrono::seconds(20) && w.host->RunFrame()) {
            ++frames;
            drawn += w.host->lastFrame().drawn;
        }
        const double wall = Seconds(Clock::now() - start);
        state.SetIterationTime(wall);
        state.counters["cpu_%"] = (CpuSeconds(RUSAGE_SELF) - cpu0) / wall * 100;
        state.counters["main_thread_cpu_%"] = (CpuSeconds(RUSAGE_THREAD) - main0) / wall * 100;
        state.counters["wakeups/s"] = static_cast<double>(frames) / wall;
        state.counters["draws/s"] = static_cast<double>(drawn) / wall;
    }
    state.SetLabel(board ? "board" : "menu");
}
BENCHMARK(BM_WindowIdle)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// A merge from (5, 0) onto (0, 1): the piece travels across five points for about 95 frames.
void BM_WindowTravel(benchmark::State& state) {
    for (auto _ : state) {
        Window w;
        if (!w.host->ok()) {
            state.SkipWithError("no window: run under a display (xvfb-run -a)");
            return;
        }
        w.RunFor(0.5);  // start-up: the first frames build every texture of the first screen
        double longest = w.ToBoard();
        Grid* grid = w.engine().FindByName("Grid")->GetComponent<Grid>();
        auto touch = [&](int x, int y) {
            Engine::Scope scope(w.engine());
            if (Seed* s = grid->gridArray[x][y]->GetComponent<Seed>())
                if (auto* b = s->seedButtonObject->GetComponent<Button>()) b->Press();
        };
        touch(5, 0);
        longest = std::max(longest, w.RunFor(2.0 / 60));
        touch(0, 1);
        std::vector<double> work;
        std::vector<Clock::time_point> presents;
        const Clock::time_point start = Clock::now();
        while (grid->IsTravelUnderway() && Clock::now() - start < std::chrono::seconds(10) &&
               w.host->RunFrame()) {
            longest = std::max(longest, w.host->lastFrame().workSeconds);
            if (!w.host->lastFrame().drawn) continue;
            work.push_back(w.host->lastFrame().workSeconds);
            presents.push_back(Clock::now());
        }
        if (work.size() < 10) {
            state.SkipWithError("the merge did not travel");
            return;
        }
        double gap = 0;
        for (size_t i = 1; i < presents.size(); ++i)
            gap = std::max(gap, Seconds(presents[i] - presents[i - 1]));
        std::vector<double> sorted = work;
        std::sort(sorted.begin(), sorted.end());
        state.SetIterationTime(sorted[sorted.size() / 2]);
        state.counters["frame_median_ms"] = sorted[sorted.size() / 2] * 1e3;
        state.counters["frame_max_ms"] = sorted.back() * 1e3;
        state.counters["fps"] =
            static_cast<double>(presents.size() - 1) / Seconds(presents.back() - presents.front());
        state.counters["longest_gap_ms"] = gap * 1e3;
        state.counters["longest_frame_after_startup_ms"] = longest * 1e3;
        state.counters["frames"] = static_cast<double>(work.size());
    }
    state.SetLabel(SdlHost::WantsSoftwareRenderer() ? "software" : "accelerated");
}
BENCHMARK(BM_WindowTravel)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bv

BENCHMARK_MAIN();

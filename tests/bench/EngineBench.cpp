// The engine's cost per frame on the headless host: a whole quick-play match in the full app
// (every screen built, as the window builds them), driven by the first-match journey's script
// with its state dumps left out. Run by hand; never part of the test suite.

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "hosts/headless/HeadlessHost.h"
#include "layout/AppLayout.h"
#include "script/ScriptRunner.h"

namespace bv {
namespace {

std::string MatchScript() {
    std::ifstream in(std::string(BRIMVALE_SOURCE_DIR) + "/tests/scripts/first-match.1.script");
    std::string line, script;
    while (std::getline(in, line))
        if (line != "dump") script += line + "\n";
    return script;
}

void BM_HeadlessMatchFrame(benchmark::State& state) {
    const std::string script = MatchScript();
    int64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto host = std::make_unique<HeadlessHost>(60, 2);  // the journey's --seed 2
        BuildApp(host->engine());
        std::ostringstream out, err;
        ScriptRunner runner(*host, out, err);
        std::istringstream in(script);
        state.ResumeTiming();
        runner.RunStream(in);
        state.PauseTiming();
        frames += static_cast<int64_t>(host->engine().frameCount());
        if (!err.str().empty()) state.SkipWithError(err.str().c_str());
        host.reset();
        state.ResumeTiming();
    }
    state.counters["frames"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
    state.counters["per_frame"] = benchmark::Counter(
        static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HeadlessMatchFrame)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
}  // namespace bv

BENCHMARK_MAIN();

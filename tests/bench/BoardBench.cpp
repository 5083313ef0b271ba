// Figures for the computer opponent: one seed choice plus its target choice, and whole matches
// of the computer against itself in virtual time. Run by hand; never part of the test suite.

#include <benchmark/benchmark.h>

#include <memory>

#include "board/BoardFixture.h"
#include "platform/DelayedCall.h"

namespace bv::test {
namespace {

void BM_SeedAndTargetChoice(benchmark::State& state) {
    const bool expert = state.range(0) == 1;
    BoardFixture f("black", 11);
    f.bot->SetBotDifficulty(expert ? "expert" : "beginner");
    for (auto _ : state) {
        f.bot->botCanPlay = true;
        f.bot->SelectCurrnetSeedWithDifficulty();
        f.bot->SelectTargetSeed();
        benchmark::DoNotOptimize(f.grid->IsTravelUnderway());
        state.PauseTiming();
        f.bot->CloseBotState();
        f.grid->ResetGridActivities();
        f.grid->SetGridStartConditions();
        f.gm->gameState = GameManager::allGameStates::enemyPlaying;
        state.ResumeTiming();
    }
    state.SetLabel(expert ? "expert" : "beginner");
}
BENCHMARK(BM_SeedAndTargetChoice)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The computer plays both sides until the match ends; the human's side is a second bot.
void BM_SimulatedMatch(benchmark::State& state) {
    const bool expert = state.range(0) == 1;
    uint64_t seed = 1;
    int64_t moves = 0, frames = 0, matches = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto f = std::make_unique<BoardFixture>("white", seed++);
        Bot* human = f->host.engine().root().AddChild("HumanBot")->AddComponent<Bot>();
        human->theGrid = f->grid;
        human->theGameManager = f->gm;
        human->enemySeedType = "white";
        human->SetBotDifficulty(expert ? "expert" : "beginner");
        f->bot->SetBotDifficulty(expert ? "expert" : "beginner");
        f->gm->humanBot = human;
        human->BotPlaysSeed();
        state.ResumeTiming();

        int n = 0;
        const int limit = 60 * 60 * 30;  // half an hour of play
        while (f->gm->ReturnGamePlaying() && n < limit) {
            f->host.RunFrames(1);
            ++n;
        }
        frames += n;
        moves += f->gm->alternations;
        ++matches;

        state.PauseTiming();
        f.reset();
        state.ResumeTiming();
    }
    state.counters["moves/match"] =
        benchmark::Counter(static_cast<double>(moves) / static_cast<double>(matches));
    state.counters["frames/match"] =
        benchmark::Counter(static_cast<double>(frames) / static_cast<double>(matches));
    state.SetLabel(expert ? "expert" : "beginner");
}
BENCHMARK(BM_SimulatedMatch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace bv::test

BENCHMARK_MAIN();

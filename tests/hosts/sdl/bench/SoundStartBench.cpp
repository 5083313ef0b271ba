// How late an effect starts when its stream must open first: SDL's pulseaudio driver on a sound
// server of the benchmark's own (a null sink, recorded from its monitor), a short effect asked
// for in pairs, once after a silence long enough for every stream to close ("cold") and once
// 0.3 s after it, its stream still open ("warm", as every effect started while one device
// stayed open), at another point of the stream's 23 ms buffer in each pair. Each start's delay is
// read off the sink's own clock in the recording, against the time it was asked for; only the
// difference between the two kinds is known exactly (the recording's start is not), so
// `cold_minus_warm_ms` is reported, with its median and largest over the pairs, beside the time SDL
// took to open the stream.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "hosts/headless/HeadlessHost.h"
#include "hosts/sdl/PulseSink.h"
#include "hosts/sdl/SdlAudio.h"
#include "layout/Assets.h"
#include "platform/SoundSource.h"

namespace bv {
namespace {

using Clock = std::chrono::steady_clock;

void BM_SoundStart(benchmark::State& state) {
    PulseSink sink;
    std::string error;
    if (!sink.Start(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    const int pairs = static_cast<int>(state.range(0));
    for (auto _ : state) {
        HeadlessHost host;
        Engine::Scope scope(host.engine());
        SdlAudio audio;
        audio.SetQuietSeconds(0.3);
        audio.Open();
        if (audio.driver() != "pulseaudio") {
            state.SkipWithError("SDL did not open the pulseaudio driver");
            return;
        }
        audio.ReadyClips();
        auto* click = host.engine().root().AddChild("Click")->AddComponent<SoundSource>(
            std::string(assets::kClipButton), "Sfx");
        std::vector<double> asked;  // seconds from the recording's start, cold then warm
        std::vector<double> opening;
        Clock::time_point start;
        auto quiet = [&] {
            while (audio.OpenStreams() > 0 || PulseSink::SinkInputs() > 0) {
                audio.KeepPace();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        };
        auto play = [&] {
            const Clock::time_point at = Clock::now();
            audio.Play(*click);
            asked.push_back(std::chrono::duration<double>(at - start).count());
            return std::chrono::duration<double>(Clock::now() - at).count();
        };
        quiet();
        // A pair takes about 1.1 s; the recording goes on in silence to its length.
        std::vector<int16_t> heard = PulseSink::Record(1.6 * pairs + 3, [&] {
            start = Clock::now();
            for (int i = 0; i < pairs; ++i) {
                quiet();
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                opening.push_back(play());
                // The warm start falls at another point of the stream's buffer each time.
                std::this_thread::sleep_for(std::chrono::microseconds(300000 + 23000 * i / pairs));
                play();
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
        // Each start is the first sample heard after at least 0.1 s of silence.
        std::vector<double> onsets;
        size_t silent = 0;
        for (size_t i = 0; i < heard.size(); i += 2) {
            if (std::abs(static_cast<int>(heard[i])) < 2) {
                ++silent;
                continue;
            }
            if (silent >= PulseSink::kRate / 10 || onsets.empty())
                onsets.push_back(static_cast<double>(i / 2) / PulseSink::kRate);
            silent = 0;
        }
        if (onsets.size() != asked.size()) {
            state.SkipWithError("the recording does not hold every start");
            return;
        }
        std::vector<double> extra;
        for (size_t i = 0; i + 1 < asked.size(); i += 2)
            extra.push_back(((onsets[i] - asked[i]) - (onsets[i + 1] - asked[i + 1])) * 1e3);
        std::sort(extra.begin(), extra.end());
        std::sort(opening.begin(), opening.end());
        state.SetIterationTime(extra[extra.size() / 2] / 1e3);
        state.counters["cold_minus_warm_ms"] = extra[extra.size() / 2];
        state.counters["cold_minus_warm_min_ms"] = extra.front();
        state.counters["cold_minus_warm_max_ms"] = extra.back();
        state.counters["open_ms_median"] = opening[opening.size() / 2] * 1e3;
        state.counters["open_ms_max"] = opening.back() * 1e3;
    }
}
// 10 pairs; CI's smoke run takes the 2.
BENCHMARK(BM_SoundStart)
    ->Arg(10)
    ->Arg(2)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bv

BENCHMARK_MAIN();

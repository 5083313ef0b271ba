#include "hosts/sdl/ClipSynth.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "layout/Assets.h"

namespace bv {

namespace {

constexpr double kTau = 6.283185307179586;

double NoteHz(int semitonesFromA4) { return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0); }

// A mono buffer in -1..1 that notes are added to.
struct Track {
    explicit Track(int rate, double seconds)
        : rate(rate), samples(static_cast<size_t>(rate * seconds), 0.0) {}
    int rate;
    std::vector<double> samples;
    bool wrap = false;  // notes running past the end continue at the start (a seamless loop)

    double* At(size_t index) {
        if (index < samples.size()) return &samples[index];
        if (wrap && !samples.empty()) return &samples[index % samples.size()];
        return nullptr;
    }

    // A plucked or struck tone: quick attack, exponential decay, a few soft harmonics.
    void Pluck(double start, double hz, double length, double gain, double decay,
               double brightness = 0.3, double glideTo = 0) {
        size_t first = static_cast<size_t>(start * rate);
        size_t n = static_cast<size_t>(length * rate);
        double phase = 0;
        for (size_t i = 0; i < n; ++i) {
            double* out = At(first + i);
            if (!out) break;
            double t = static_cast<double>(i) / rate;
            double f = glideTo > 0 ? hz + (glideTo - hz) * std::min(1.0, t / length) : hz;
            phase += kTau * f / rate;
            double env = std::min(1.0, t / 0.004) * std::exp(-t * decay) *
                         std::min(1.0, (length - t) / 0.01);
            double v = std::sin(phase) + brightness * std::sin(2 * phase) * std::exp(-t * decay) +
                       brightness * 0.4 * std::sin(3 * phase) * std::exp(-t * decay * 1.5);
            *out += gain * env * v;
        }
    }
    // A soft sustained tone with slow attack and release, for the music's chords.
    void Pad(double start, double hz, double length, double gain) {
        size_t first = static_cast<size_t>(start * rate);
        size_t n = static_cast<size_t>(length * rate);
        for (size_t i = 0; i < n; ++i) {
            double* out = At(first + i);
            if (!out) break;
            double t = static_cast<double>(i) / rate;
            double env = std::min(1.0, t / 0.6) * std::min(1.0, (length - t) / 0.9);
            double vibrato = 1 + 0.002 * std::sin(kTau * 4.5 * t);
            double v = std::sin(kTau * hz * vibrato * t) + 0.25 * std::sin(kTau * 2 * hz * t) +
                       0.08 * std::sin(kTau * 3 * hz * t);
            *out += gain * std::max(0.0, env) * v;
        }
    }
};

Track Cue(std::string_view name, int rate) {
    namespace a = assets;
    if (name == a::kClipButton) {
        Track t(rate, 0.09);
        t.Pluck(0, 1046.5, 0.09, 0.35, 45, 0.2);
        return t;
    }
    if (name == a::kClipSeedPicked) {
        Track t(rate, 0.22);
        t.Pluck(0, NoteHz(7), 0.12, 0.35, 30);      // E5
        t.Pluck(0.07, NoteHz(12), 0.15, 0.35, 28);  // A5
        return t;
    }
    if (name == a::kClipSeedDropped) {
        Track t(rate, 0.25);
        t.Pluck(0, 260, 0.25, 0.55, 22, 0.5, 170);  // a wooden knock that falls in pitch
        return t;
    }
    if (name == a::kClipSelectSeed) {
        Track t(rate, 0.45);
        t.Pluck(0, NoteHz(15), 0.45, 0.3, 9, 0.15);   // C6
        t.Pluck(0, NoteHz(22), 0.45, 0.12, 12, 0.1);  // G6
        return t;
    }
    if (name == a::kClipChangePlayState) {
        Track t(rate, 0.5);
        t.Pluck(0, NoteHz(7), 0.3, 0.3, 12, 0.2);           // E5
        t.Pluck(0.12, NoteHz(0 + 12), 0.38, 0.3, 10, 0.2);  // A5
        return t;
    }
    if (name == a::kClipSeedCantMove) {
        Track t(rate, 0.32);
        t.Pluck(0, 196, 0.14, 0.45, 18, 0.6);
        t.Pluck(0.15, 185, 0.16, 0.45, 18, 0.6);
        return t;
    }
    if (name == a::kClipLastInput) {
        Track t(rate, 0.06);
        t.Pluck(0, 1318.5, 0.06, 0.25, 70, 0.1);
        return t;
    }
    if (name == a::kClipWinLoss) {
        Track t(rate, 1.3);
        const std::array notes{3, 7, 10, 15};  // C5 E5 G5 C6
        for (size_t i = 0; i < notes.size(); ++i)
            t.Pluck(0.14 * static_cast<double>(i), NoteHz(notes[i]),
                    1.3 - 0.14 * static_cast<double>(i), 0.26, 4.5, 0.2);
        return t;
    }
    Track t(rate, 0.1);
    t.Pluck(0, 660, 0.1, 0.3, 35);
    return t;
}

// Four bars of soft chords with a few bell notes over them. What rings past the last bar is
// folded into the first, so the loop joins without a seam.
Track Music(int rate) {
    constexpr double kBar = 3.2;
    Track t(rate, 4 * kBar);
    t.wrap = true;
    // Cmaj7, Am7, Fmaj7, G6 (semitones from A4), voiced low and close.
    const std::array<std::array<int, 4>, 4> chords{
        {{-21, -17, -14, -10}, {-24, -21, -17, -14}, {-28, -24, -21, -17}, {-26, -22, -19, -17}}};
    for (size_t bar = 0; bar < chords.size(); ++bar)
        for (int note : chords[bar])
            t.Pad(static_cast<double>(bar) * kBar, NoteHz(note), kBar + 0.3, 0.06);
    // A pentatonic line, sparse and quiet.
    const std::array<std::pair<double, int>, 8> bells{
        {{0.4, 7}, {1.6, 10}, {3.6, 3}, {4.8, 7}, {7.0, 5}, {8.2, 3}, {10.0, 2}, {11.4, -2}}};
    for (auto [at, note] : bells) t.Pluck(at, NoteHz(note), 1.6, 0.07, 2.8, 0.1);
    return t;
}

}  // namespace

namespace {
namespace a = assets;
constexpr std::array kKnown{a::kClipButton,          a::kClipMusic,        a::kClipSeedDropped,
                            a::kClipSeedPicked,      a::kClipWinLoss,      a::kClipSelectSeed,
                            a::kClipChangePlayState, a::kClipSeedCantMove, a::kClipLastInput};
}  // namespace

bool ClipSynth::Knows(std::string_view name) {
    return std::find(kKnown.begin(), kKnown.end(), name) != kKnown.end();
}

std::vector<std::string_view> ClipSynth::Names() { return {kKnown.begin(), kKnown.end()}; }

std::vector<int16_t> ClipSynth::Make(std::string_view name, int rate, int channels) {
    rate = std::max(8000, rate);
    channels = std::max(1, channels);
    Track track = name == assets::kClipMusic ? Music(rate) : Cue(name, rate);
    std::vector<int16_t> out;
    out.reserve(track.samples.size() * static_cast<size_t>(channels));
    for (double s : track.samples) {
        // A gentle soft clip keeps stacked notes from cracking.
        double v = std::tanh(s * 1.2) * 0.9;
        auto sample = static_cast<int16_t>(std::lround(v * 32767));
        for (int c = 0; c < channels; ++c) out.push_back(sample);
    }
    return out;
}

}  // namespace bv

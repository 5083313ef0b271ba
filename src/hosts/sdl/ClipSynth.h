#pragma once
// Synthesises the game's sound clips by name at start: short, soft tones for the cues and a
// gentle chord loop for the music. No recorded sound ships with the game.

#include <cstdint>
#include <string_view>
#include <vector>

namespace bv {

class ClipSynth {
  public:
    // Interleaved signed 16-bit samples for `channels` channels at `rate` samples per second.
    // Unknown names give a plain soft blip.
    static std::vector<int16_t> Make(std::string_view name, int rate, int channels);
    static bool Knows(std::string_view name);
    // Every clip name the synthesiser knows.
    static std::vector<std::string_view> Names();
};

}  // namespace bv

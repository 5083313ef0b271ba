#pragma once
// The sound device as the engine sees it: sources play their clips through it, and its mixer has
// named float parameters in decibels (the "MusicVolume" and "SfxVolume" groups).

#include <string>

namespace bv {

class SoundSource;

class AudioOutput {
  public:
    virtual ~AudioOutput() = default;
    virtual void Play(SoundSource& source) = 0;
    virtual void Stop(SoundSource& source) = 0;
    virtual void SetMixerFloat(const std::string& parameter, float decibels) = 0;
    // False when the mixer has no such parameter.
    virtual bool GetMixerFloat(const std::string& parameter, float& decibels) const = 0;
};

}  // namespace bv

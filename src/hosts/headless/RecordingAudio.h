#pragma once
// Audio output of the headless host: records which one-shot sources were played (by node name),
// keeps which looping ones play until they are stopped, and keeps the mixer parameters.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/AudioOutput.h"

namespace bv {

class RecordingAudio : public AudioOutput {
  public:
    RecordingAudio();
    void Play(SoundSource& source) override;
    void Stop(SoundSource& source) override;
    void SetMixerFloat(const std::string& parameter, float decibels) override;
    bool GetMixerFloat(const std::string& parameter, float& decibels) const override;

    // Names of the nodes of the sources played since the last Take.
    std::vector<std::string> TakePlayed();
    const std::vector<std::string>& played() const { return played_; }
    // Names of the nodes of the looping sources playing now.
    const std::set<std::string>& looping() const { return looping_; }

  private:
    std::vector<std::string> played_;
    std::set<std::string> looping_;
    std::map<std::string, float> mixer_;
};

}  // namespace bv

/*
 * Keeps audio requests as plain data instead of making sound. Play sorts a source by its loop
 * flag: one-shots go to a list in order, with repeats, and looping ones to a set that Stop removes
 * from.
 */
#include "hosts/headless/RecordingAudio.h"

#include "platform/SceneNode.h"
#include "platform/SoundSource.h"

namespace bv {

// Both parameters exist from the start at 0 decibels, so reading them succeeds before anything
// sets them.
RecordingAudio::RecordingAudio() : mixer_{{"MusicVolume", 0.0f}, {"SfxVolume", 0.0f}} {}

namespace {
// A source attached to no node goes by its clip name.
std::string NameOf(const SoundSource& source) {
    return source.node() ? source.node()->name() : source.clip;
}
}  // namespace

void RecordingAudio::Play(SoundSource& source) {
    if (source.loop)
        looping_.insert(NameOf(source));
    else
        played_.push_back(NameOf(source));
}

void RecordingAudio::Stop(SoundSource& source) { looping_.erase(NameOf(source)); }

void RecordingAudio::SetMixerFloat(const std::string& parameter, float decibels) {
    mixer_[parameter] = decibels;
}

bool RecordingAudio::GetMixerFloat(const std::string& parameter, float& decibels) const {
    auto it = mixer_.find(parameter);
    // An unknown parameter leaves `decibels` as the caller had it.
    if (it == mixer_.end()) return false;
    decibels = it->second;
    return true;
}

std::vector<std::string> RecordingAudio::TakePlayed() {
    std::vector<std::string> out;
    out.swap(played_);
    return out;
}

}  // namespace bv

#pragma once
// The node named "AudioManager": the AudioManager with its nine sound sources, each on a child
// node named after the AudioManager field that holds it (the state dump lists played sounds by
// those names). The music plays in the "Music" mixer group, the effects in "Sfx".

#include <memory>

#include "platform/SceneNode.h"

namespace bv {

std::unique_ptr<SceneNode> BuildAudioManager();

}  // namespace bv

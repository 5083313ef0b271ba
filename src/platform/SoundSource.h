#pragma once
// A source that plays one clip through the engine's audio output, in one mixer group.

#include <string>

#include "platform/Component.h"

namespace bv {

class SoundSource : public Component {
  public:
    SoundSource() = default;
    SoundSource(std::string clip, std::string group)
        : clip(std::move(clip)), group(std::move(group)) {}

    std::string clip;   // the clip's name; the window host synthesises each one
    std::string group;  // the mixer group: "Music" or "Sfx"
    bool loop = false;
    bool playOnShow = false;
    int playCount = 0;  // how often Play was asked

    void Play();
    void Stop();
    void OnShow() override;
};

}  // namespace bv

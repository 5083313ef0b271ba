#pragma once
// Plays named animations of its node. A trigger names the animation it starts; the animation
// runs for its length (the window host draws it from `Progress()`), then the animator is idle
// again, unless the animation loops.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Component.h"

namespace bv {

class Animator : public Component {
  public:
    void AddAnimation(std::string name, float seconds, bool loop = false);
    void AddTrigger(std::string trigger, std::string animation);

    // Starts the animation the trigger names; a trigger with no animation is remembered only.
    void SetTrigger(std::string_view trigger);
    // Starts the named animation from its beginning.
    void Play(std::string_view animation);
    void StopPlayback();

    const std::string& current() const { return current_; }
    // 0 at the start of the current animation, 1 at its end.
    float Progress() const;
    // Every trigger set and animation played, in order (for state dumps and tests).
    const std::vector<std::string>& history() const { return history_; }

    void Frame() override;
    bool IsMoving() const override { return !current_.empty(); }

  private:
    struct Clip {
        float seconds = 0;
        bool loop = false;
    };
    std::map<std::string, Clip, std::less<>> clips_;
    std::map<std::string, std::string, std::less<>> triggers_;
    std::string current_;
    float elapsed_ = 0;
    std::vector<std::string> history_;
};

}  // namespace bv

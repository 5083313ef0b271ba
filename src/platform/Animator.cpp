/*
 * Tracks one current animation by name, together with the time spent in it. SetTrigger and Play
 * choose the name and restart the time, Frame advances it and ends or wraps the clip, and Progress
 * turns it into a fraction for drawing. An empty name means idle.
 */
#include "platform/Animator.h"

#include <algorithm>

#include "platform/Engine.h"

namespace bv {

void Animator::AddAnimation(std::string name, float seconds, bool loop) {
    clips_[std::move(name)] = Clip{seconds, loop};
}

void Animator::AddTrigger(std::string trigger, std::string animation) {
    triggers_[std::move(trigger)] = std::move(animation);
}

void Animator::SetTrigger(std::string_view trigger) {
    history_.emplace_back(trigger);
    auto it = triggers_.find(trigger);
    if (it != triggers_.end()) {
        current_ = it->second;
        elapsed_ = 0;
    }
}

void Animator::Play(std::string_view animation) {
    history_.emplace_back(animation);
    current_ = std::string(animation);
    elapsed_ = 0;
}

void Animator::StopPlayback() {
    current_.clear();
    elapsed_ = 0;
}

float Animator::Progress() const {
    auto it = clips_.find(current_);
    if (current_.empty() || it == clips_.end() || it->second.seconds <= 0) return 0;
    return std::min(1.0f, elapsed_ / it->second.seconds);
}

void Animator::Frame() {
    if (current_.empty()) return;
    Engine* e = engine();
    elapsed_ += e ? e->deltaTime() : 0;
    auto it = clips_.find(current_);
    // A name without a clip stays current, with progress 0, until it is replaced or stopped.
    if (it == clips_.end()) return;
    if (elapsed_ >= it->second.seconds) {
        // A loop keeps its overshoot: 0.6 s into a 0.5 s clip goes on from 0.1. A zero length
        // would subtract forever, so it ends instead.
        if (it->second.loop && it->second.seconds > 0) {
            while (elapsed_ >= it->second.seconds) elapsed_ -= it->second.seconds;
        } else {
            current_.clear();
            elapsed_ = 0;
        }
    }
}

}  // namespace bv

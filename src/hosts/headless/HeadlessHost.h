#pragma once
// Runs an engine with no window: a manual clock at a fixed frame rate, input delivered by call,
// and device services that record what the game asked for. Tests and brimvale-script use it.

#include <memory>
#include <string>
#include <string_view>

#include "hosts/headless/FakeDevice.h"
#include "hosts/headless/RecordingAudio.h"
#include "platform/Engine.h"

namespace bv {

class Button;
class BoxTouchArea;
class TextInput;

class HeadlessHost {
  public:
    explicit HeadlessHost(int fps = 60, uint64_t seed = 1);
    ~HeadlessHost();

    Engine& engine() { return *engine_; }
    FakeDevice& device() { return *device_; }
    RecordingAudio& audio() { return *audio_; }
    int fps() const { return fps_; }

    // The clock. Each frame lets the room service deliver its callbacks, then steps the engine.
    void RunFrames(int frames);
    // Advances the clock by `seconds`, frame by frame (rounded to whole frames).
    void Advance(double seconds);

    // Input. Each returns false when there is nothing to deliver it to.
    // The topmost shown, interactable button bound to `operation`.
    bool Press(std::string_view operation);
    Button* FindButton(std::string_view operation);
    // A touch on a node: its button if it has a shown, interactable one, else its touch area.
    bool Touch(SceneNode& node);
    // The topmost shown, interactable text input.
    TextInput* FindTextInput();
    bool Type(std::string_view text);
    bool ClearText();
    bool SubmitText();
    void SetFocus(bool hasFocus);
    void SetNetworkReachable(bool reachable) { device_->reachable = reachable; }

  private:
    int fps_;
    std::unique_ptr<Engine> engine_;
    FakeDevice* device_ = nullptr;
    RecordingAudio* audio_ = nullptr;
};

}  // namespace bv

/*
 * Drives an engine by hand, one call at a time. The constructor hands recording services to the
 * engine and keeps plain pointers to two of them, so a caller can read back what the game did.
 * Time moves only in RunFrames. Input calls search the scene in draw order and act at once on the
 * component they find, with no frame run in between.
 */
#include "hosts/headless/HeadlessHost.h"

#include <cmath>

#include "platform/BoxTouchArea.h"
#include "platform/Button.h"
#include "platform/DrawOrder.h"
#include "platform/MemoryPreferenceStore.h"
#include "platform/RoomService.h"
#include "platform/SeededRandom.h"
#include "platform/TextInput.h"

namespace bv {

// A frame rate of zero or less becomes 60, which also keeps the division in RunFrames valid.
HeadlessHost::HeadlessHost(int fps, uint64_t seed) : fps_(fps > 0 ? fps : 60) {
    auto device = std::make_unique<FakeDevice>();
    auto audio = std::make_unique<RecordingAudio>();
    // The plain pointers are taken while the locals still own the objects. Moving a unique_ptr
    // leaves the object where it is, so they stay good after the handover.
    device_ = device.get();
    audio_ = audio.get();
    Engine::Services services;
    services.preferences = std::make_unique<MemoryPreferenceStore>();
    services.random = std::make_unique<SeededRandom>(seed);
    // Must come before `device` is moved on the next line, as the share service binds a reference
    // to the object it points to.
    services.share = std::make_unique<FakeShare>(*device);
    services.device = std::move(device);
    services.audio = std::move(audio);
    engine_ = std::make_unique<Engine>(std::move(services));
}

HeadlessHost::~HeadlessHost() = default;

void HeadlessHost::RunFrames(int frames) {
    const float dt = 1.0f / static_cast<float>(fps_);
    for (int i = 0; i < frames; ++i) {
        Engine::Scope scope(*engine_);
        // The room service is asked for anew each frame and may be absent. It goes first, so what
        // its callbacks change is seen by the same frame's step.
        if (RoomService* rooms = engine_->rooms()) rooms->Service();
        engine_->Step(dt);
    }
}

void HeadlessHost::Advance(double seconds) {
    // At 60 frames per second, 0.5 seconds is 30 frames, 0.01 rounds up to one and 0.008 rounds
    // down to none. A negative time runs no frames.
    RunFrames(static_cast<int>(std::llround(seconds * fps_)));
}

Button* HeadlessHost::FindButton(std::string_view operation) {
    Button* found = nullptr;
    for (SceneNode* n : DrawOrder(*engine_))
        for (auto& c : n->components())
            if (auto* b = dynamic_cast<Button*>(c.get());
                b && b->CanPress() && b->IsBoundTo(operation))
                found = b;  // later in draw order is on top
    return found;
}

bool HeadlessHost::Press(std::string_view operation) {
    Engine::Scope scope(*engine_);
    Button* b = FindButton(operation);
    // False also when the button was found but its own Press returned false.
    return b && b->Press();
}

bool HeadlessHost::Touch(SceneNode& node) {
    Engine::Scope scope(*engine_);
    // A button that cannot be pressed falls through to the touch area; one that can settles the
    // result alone, even if its Press returns false.
    if (auto* b = node.GetComponent<Button>(); b && b->CanPress()) return b->Press();
    if (auto* t = node.GetComponent<BoxTouchArea>(); t && t->CanTouch()) return t->Touch();
    return false;
}

TextInput* HeadlessHost::FindTextInput() {
    TextInput* found = nullptr;
    for (SceneNode* n : DrawOrder(*engine_))
        if (auto* t = n->GetComponent<TextInput>(); t && t->interactable) found = t;
    return found;
}

bool HeadlessHost::Type(std::string_view text) {
    Engine::Scope scope(*engine_);
    TextInput* t = FindTextInput();
    // Here and in the two methods below, true means only that an input was found, not that it
    // accepted the change.
    if (!t) return false;
    t->Type(text);
    return true;
}

bool HeadlessHost::ClearText() {
    Engine::Scope scope(*engine_);
    TextInput* t = FindTextInput();
    if (!t) return false;
    t->SetText("");
    return true;
}

bool HeadlessHost::SubmitText() {
    Engine::Scope scope(*engine_);
    TextInput* t = FindTextInput();
    if (!t) return false;
    t->Submit();
    return true;
}

void HeadlessHost::SetFocus(bool hasFocus) { engine_->SetFocus(hasFocus); }

}  // namespace bv

#include "hosts/sdl/PointerInput.h"

#include "hosts/sdl/SceneRenderer.h"
#include "platform/BoxTouchArea.h"
#include "platform/Button.h"
#include "platform/DrawOrder.h"
#include "platform/Engine.h"
#include "platform/Image.h"
#include "platform/TextInput.h"

namespace bv {

void PointerInput::Down(Engine& engine, int outputW, int outputH, float x, float y) {
    Engine::Scope scope(engine);
    held_ = nullptr;
    SceneNode* target = SceneRenderer::TouchTarget(engine, outputW, outputH, x, y);
    if (!target) return;
    if (Button* b = target->GetComponent<Button>(); b && b->CanPress()) {
        // A button on the board (a seed) answers as the finger lands; one of the interface is
        // held and answers on release.
        if (!CanvasOf(*target)) {
            b->Press();
            return;
        }
        held_ = target;
        return;
    }
    if (BoxTouchArea* t = target->GetComponent<BoxTouchArea>()) t->Touch();
}

void PointerInput::Up(Engine& engine, int outputW, int outputH, float x, float y) {
    Engine::Scope scope(engine);
    SceneNode* held = held_.get();
    held_ = nullptr;
    if (!held) return;
    // Sliding off a button before letting go cancels the press, as on a phone.
    if (SceneRenderer::TouchTarget(engine, outputW, outputH, x, y) != held) return;
    if (Button* b = held->GetComponent<Button>()) b->Press();
}

namespace {
// A back control: the menus' "BackButton" node, or "Back" in its operation's name but not the
// confirmation of a pop-up that asks whether to go back; a pop-up's cancel button counts too, so
// that back closes the pop-up.
bool IsBackControl(const Button& b) {
    if (b.node()->name() == "BackButton") return true;
    for (const Binding& binding : b.onPress) {
        const std::string& op = binding.operation;
        if (op.find("Confirm") != std::string::npos) continue;
        if (op.find("Back") != std::string::npos || op.find("Cancel") != std::string::npos)
            return true;
        // A result screen's one way out; on a screen that also has a back control, that one is
        // drawn later and found first.
        if (op == "MainMenuButtonPressed") return true;
    }
    return false;
}
}  // namespace

bool PointerInput::PressBack(Engine& engine) {
    Engine::Scope scope(engine);
    std::vector<SceneRenderer::Entry> order = SceneRenderer::Order(engine);
    // From the top down, as far as a layer that keeps touches from what lies under it.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        if (Button* b = it->node->GetComponent<Button>(); b && b->CanPress() && IsBackControl(*b))
            return b->Press();
        if (const Image* i = it->node->GetComponent<Image>(); i && i->blocksTouches) return false;
    }
    return false;
}

TextInput* PointerInput::FocusedInput(Engine& engine) {
    TextInput* found = nullptr;
    for (const SceneRenderer::Entry& e : SceneRenderer::Order(engine))
        if (auto* t = e.node->GetComponent<TextInput>(); t && t->interactable) found = t;
    return found;
}

bool PointerInput::Type(Engine& engine, std::string_view utf8) {
    Engine::Scope scope(engine);
    TextInput* t = FocusedInput(engine);
    if (!t) return false;
    t->Type(utf8);
    return true;
}

bool PointerInput::Backspace(Engine& engine) {
    Engine::Scope scope(engine);
    TextInput* t = FocusedInput(engine);
    if (!t) return false;
    t->Backspace();
    return true;
}

bool PointerInput::Submit(Engine& engine) {
    Engine::Scope scope(engine);
    TextInput* t = FocusedInput(engine);
    if (!t) return false;
    t->Submit();
    return true;
}

}  // namespace bv

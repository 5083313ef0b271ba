#include "hosts/sdl/PointerInput.h"

#include "hosts/sdl/SceneRenderer.h"
#include "platform/BoxTouchArea.h"
#include "platform/Button.h"
#include "platform/Engine.h"
#include "platform/TextInput.h"

namespace bv {

void PointerInput::Down(Engine& engine, int outputW, int outputH, float x, float y) {
    Engine::Scope scope(engine);
    held_ = nullptr;
    SceneNode* target = SceneRenderer::TouchTarget(engine, outputW, outputH, x, y);
    if (!target) return;
    if (Button* b = target->GetComponent<Button>(); b && b->CanPress()) {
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

bool PointerInput::PressBack(Engine& engine) {
    Engine::Scope scope(engine);
    Button* found = nullptr;
    for (const SceneRenderer::Entry& e : SceneRenderer::Order(engine))
        for (const auto& c : e.node->components())
            if (auto* b = dynamic_cast<Button*>(c.get()); b && b->CanPress())
                for (const Binding& binding : b->onPress)
                    if (binding.operation.find("Back") != std::string::npos) found = b;
    return found && found->Press();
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

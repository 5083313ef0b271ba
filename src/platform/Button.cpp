/*
 * Runs a button's bound operations when it is interactable and shown, whether by a touch or
 * through its own named operation.
 */
#include "platform/Button.h"

#include "platform/SceneNode.h"

namespace bv {

Button::Button() {
    // A lambda is needed: the member overload takes functions returning void, and this one returns
    // bool.
    RegisterOperation("Press", [this] { Press(); });
}

bool Button::IsBoundTo(std::string_view operation) const {
    for (const auto& b : onPress)
        if (b.operation == operation) return true;
    return false;
}

bool Button::CanPress() const { return interactable && node() && node()->ActiveInTree(); }

bool Button::Press() {
    if (!CanPress()) return false;
    // Copy: a bound operation may destroy this button.
    std::vector<Binding> bindings = onPress;
    for (const auto& b : bindings) b.Invoke();
    return true;
}

}  // namespace bv

/*
 * Runs a touch area's bound operations, provided that the area is enabled and its node is active
 * in the tree.
 */
#include "platform/BoxTouchArea.h"

#include "platform/SceneNode.h"

namespace bv {

bool BoxTouchArea::IsBoundTo(std::string_view operation) const {
    for (const auto& b : onTouch)
        if (b.operation == operation) return true;
    return false;
}

bool BoxTouchArea::CanTouch() const { return enabled && node() && node()->ActiveInTree(); }

bool BoxTouchArea::Touch() {
    if (!CanTouch()) return false;
    // Copied because an operation may change the list or destroy this area.
    std::vector<Binding> bindings = onTouch;
    for (const auto& b : bindings) b.Invoke();
    return true;
}

}  // namespace bv

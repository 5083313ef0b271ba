#pragma once
// A touchable control bound to named operations.

#include <string_view>
#include <vector>

#include "platform/Binding.h"
#include "platform/Component.h"

namespace bv {

class Button : public Component {
  public:
    // "Press" presses the button as a touch would, for controls that stand in for it (a text
    // field's Enter).
    Button();
    Button(Component* target, std::string operation) : Button() {
        Bind(target, std::move(operation));
    }

    bool interactable = true;
    std::vector<Binding> onPress;

    void Bind(Component* target, std::string operation) {
        onPress.emplace_back(target, std::move(operation));
    }
    bool IsBoundTo(std::string_view operation) const;
    // Whether a press would reach the bindings now: shown and interactable.
    bool CanPress() const;
    // Calls every binding in order; false when the button cannot be pressed now.
    bool Press();
};

}  // namespace bv

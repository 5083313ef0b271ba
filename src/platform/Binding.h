#pragma once
// A named operation of a component, as a button or touch area calls it.

#include <string>

#include "platform/Component.h"
#include "platform/Ref.h"

namespace bv {

struct Binding {
    Ref<Component> target;
    std::string operation;

    Binding() = default;
    Binding(Component* component, std::string op) : target(component), operation(std::move(op)) {
        if (component) component->ExpectOperation(operation, "A button");
    }

    // Calls the operation; false when the target is gone or has no such operation.
    bool Invoke() const {
        Component* c = target.get();
        return c && c->CallOperation(operation);
    }
};

}  // namespace bv

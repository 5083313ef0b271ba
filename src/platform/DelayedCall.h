#pragma once
// Calls a named operation of a component later, on the engine's clock. Due calls run after the
// frame steps of the frame in which their time has come, earliest first, and in the order they
// were asked for when due together. A call whose component has been destroyed does nothing;
// hiding the component's node does not stop its calls.

#include <string>
#include <string_view>

namespace bv {

class Component;

class DelayedCall {
  public:
    // Once, `delay` seconds from now.
    static void Once(Component& component, std::string operation, double delay);
    // First `delay` seconds from now, then every `interval` seconds.
    static void Repeating(Component& component, std::string operation, double delay,
                          double interval);
    // Cancels every pending call of the component.
    static void CancelAll(Component& component);
    // Whether a call of that operation is pending for the component.
    static bool IsPending(const Component& component, std::string_view operation);
};

}  // namespace bv

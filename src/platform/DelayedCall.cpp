/*
 * Checks requests for later calls and hands them to an engine, which keeps the list and the clock.
 * A name the component does not have is refused here, before anything is scheduled.
 */
#include "platform/DelayedCall.h"

#include "platform/Component.h"
#include "platform/DebugLog.h"
#include "platform/Engine.h"

namespace bv {

namespace {
// A component in a tree uses that tree's engine; a detached one falls back to the engine running
// now, and the result is null if there is neither.
Engine* EngineOf(const Component& component) {
    Engine* e = component.engine();
    return e ? e : Engine::Current();
}
}  // namespace

void DelayedCall::Once(Component& component, std::string operation, double delay) {
    if (!component.ExpectOperation(operation, "DelayedCall")) return;
    if (Engine* e = EngineOf(component))
        e->ScheduleCall(component, std::move(operation), delay, 0);
    else
        LogError("DelayedCall of \"" + operation + "\" outside any engine");
}

void DelayedCall::Repeating(Component& component, std::string operation, double delay,
                            double interval) {
    if (!component.ExpectOperation(operation, "DelayedCall")) return;
    // The engine reads an interval of 0 as a single call and raises negative ones to 0, so either
    // would silently run just once.
    if (interval <= 0) {
        LogError("Repeating DelayedCall of \"" + operation + "\" needs a positive interval");
        return;
    }
    if (Engine* e = EngineOf(component))
        e->ScheduleCall(component, std::move(operation), delay, interval);
    else
        LogError("DelayedCall of \"" + operation + "\" outside any engine");
}

void DelayedCall::CancelAll(Component& component) {
    if (Engine* e = EngineOf(component)) e->CancelCalls(component);
}

bool DelayedCall::IsPending(const Component& component, std::string_view operation) {
    Engine* e = EngineOf(component);
    return e && e->IsCallPending(component, operation);
}

}  // namespace bv

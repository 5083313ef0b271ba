/*
 * Finds the engine for a component and passes it the request to start, stop or count named tasks.
 * Without an engine, Start fails, Stop does nothing and Running gives 0.
 */
#include "platform/TimedTask.h"

#include <string>

#include "platform/Component.h"
#include "platform/DebugLog.h"
#include "platform/Engine.h"

namespace bv {

namespace {
Engine* EngineOf(const Component& component) {
    Engine* e = component.engine();
    return e ? e : Engine::Current();
}
}  // namespace

bool TimedTask::Start(Component& component, std::string_view name, int argument) {
    const Component::TaskFactory* factory = component.FindTask(name);
    Engine* e = EngineOf(component);
    if (!factory || !e) {
        Log("No timed task \"" + std::string(name) + "\" to start");
        return false;
    }
    // The factory's coroutine is created suspended, so none of its body runs until the engine
    // resumes it.
    e->StartTask(component, std::string(name), (*factory)(argument));
    return true;
}

void TimedTask::Stop(Component& component, std::string_view name) {
    if (Engine* e = EngineOf(component)) e->StopTasks(component, name);
}

int TimedTask::Running(const Component& component, std::string_view name) {
    Engine* e = EngineOf(component);
    return e ? e->RunningTasks(component, name) : 0;
}

}  // namespace bv

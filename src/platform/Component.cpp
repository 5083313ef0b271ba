/*
 * Keeps a component's operations and timed tasks in two maps by name, so that buttons and timers
 * can call them without knowing the class. Constructors fill the maps; ExpectOperation checks a
 * name when it is taken, and CallOperation looks it up again when it is used.
 */
#include "platform/Component.h"

#include <cassert>

#include "platform/DebugLog.h"
#include "platform/Engine.h"
#include "platform/SceneNode.h"
#include "platform/TimedTask.h"

namespace bv {

Engine* Component::engine() const { return node_ ? node_->engine() : nullptr; }

bool Component::HasOperation(std::string_view name) const {
    return operations_.find(name) != operations_.end();
}

bool Component::ExpectOperation(std::string_view name, std::string_view user) const {
    if (HasOperation(name)) return true;
    const std::string line = std::string(user) + " names an unknown operation \"" +
                             std::string(name) + "\" on " + (node_ ? node_->name() : "?");
    if (Engine* e = engine())
        e->log().LogError(line);
    else
        LogError(line);
    // Comes after the logging, so the message is out before a debug build stops; without asserts
    // the caller gets false.
    assert(!"an operation name that the component does not register");
    return false;
}

bool Component::CallOperation(std::string_view name) {
    auto it = operations_.find(name);
    if (it == operations_.end()) {
        Log("No operation \"" + std::string(name) + "\" on " + (node_ ? node_->name() : "?"));
        return false;
    }
    // Copy first: the operation may register operations or destroy this component's node.
    auto op = it->second;
    op();
    return true;
}

const Component::TaskFactory* Component::FindTask(std::string_view name) const {
    auto it = tasks_.find(name);
    // The pointer stays valid while other names are registered, since a map does not move its
    // entries.
    return it == tasks_.end() ? nullptr : &it->second;
}

void Component::RegisterOperation(std::string name, std::function<void()> op) {
    // Registering a name again replaces the earlier entry, so a derived constructor overrides its
    // base's.
    operations_[std::move(name)] = std::move(op);
}

void Component::RegisterTask(std::string name, TaskFactory factory) {
    tasks_[std::move(name)] = std::move(factory);
}

}  // namespace bv

#pragma once
// The base of every component: game logic and widgets alike.
//
// Steps the host runs, and their order (the one place this is written down):
//  - show:      each time the component's node becomes active in the tree (its own flag and
//               every ancestor's are on, and the tree is the engine's). Runs at once, inside the
//               call that made the node active, parents before children, components of a node in
//               the order they were added. A component that is already shown is not shown again.
//  - hide:      each time the node stops being active in the tree (hidden, an ancestor hidden,
//               detached or destroyed), in the same order. Only a shown component is hidden.
//  - start-up:  once, at the beginning of the first frame after the component was first shown,
//               so it always follows the first show step. A component hidden again before that
//               frame starts when it is next shown.
//  - frame:     every frame, for every shown and started component, in tree order.
//  - late frame: every frame after the due delayed calls and timed tasks, in tree order.
//  - focus:     when the app gains or loses input focus, for every shown component.
// Showing or hiding a node inside one of these steps is allowed: every step is delivered from a
// snapshot taken before the walk, and each component is checked again just before its call.
//
// The engine walks only the shown components that have a frame or late-frame step: the base
// steps do nothing, and the first call of one marks the component as having no such step, so
// that it is left out of that walk from then on. An override therefore never calls the base.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/Ref.h"

namespace bv {

class SceneNode;
class Engine;
class TimedTask;

class Component : public Tracked {
  public:
    Component() = default;
    ~Component() override = default;

    // The node this component sits on; set when it is added and never changed.
    SceneNode* node() const { return node_; }
    // The engine of the tree the node belongs to, or null while the node is detached.
    Engine* engine() const;

    bool IsShown() const { return shown_; }
    bool HasStarted() const { return started_; }

    // Host-run steps; see the order above.
    virtual void Start() {}
    virtual void OnShow() {}
    virtual void OnHide() {}
    virtual void Frame() { hasFrame_ = false; }
    virtual void LateFrame() { hasLateFrame_ = false; }
    // Whether the component's next frame steps would change what is shown with no input and no
    // timer falling due (an animation playing, a piece travelling). A host may sleep while no
    // shown component is moving.
    virtual bool IsMoving() const { return false; }
    virtual void OnFocusChanged(bool /*hasFocus*/) {}

    // Named operations: what buttons, delayed calls and timed tasks call by name. The call goes
    // through `this`, so an operation registered as a virtual member reaches the most derived
    // override. Calling an unknown name writes one log line and does nothing.
    bool HasOperation(std::string_view name) const;
    bool CallOperation(std::string_view name);
    // For whoever takes a name to call later (a delayed call, a button): a name this component
    // does not have is reported then, with `user` saying who took it, not only when the call
    // would be made; a debug build stops there, so a mistyped name fails its test at once.
    bool ExpectOperation(std::string_view name, std::string_view user) const;

    // Timed tasks registered under a name, started by TimedTask::Start with one int argument.
    using TaskFactory = std::function<TimedTask(int)>;
    const TaskFactory* FindTask(std::string_view name) const;

  protected:
    void RegisterOperation(std::string name, std::function<void()> op);
    template <class C>
    void RegisterOperation(std::string name, void (C::*member)()) {
        C* self = static_cast<C*>(this);
        RegisterOperation(std::move(name), [self, member] { (self->*member)(); });
    }

    void RegisterTask(std::string name, TaskFactory factory);
    template <class C>
    void RegisterTask(std::string name, TimedTask (C::*member)(int)) {
        C* self = static_cast<C*>(this);
        RegisterTask(std::move(name), [self, member](int arg) { return (self->*member)(arg); });
    }

  private:
    friend class SceneNode;
    friend class Engine;

    SceneNode* node_ = nullptr;
    bool shown_ = false;
    bool started_ = false;
    bool startQueued_ = false;
    // Until a base step runs, a component counts as having that step.
    bool hasFrame_ = true;
    bool hasLateFrame_ = true;
    std::map<std::string, std::function<void()>, std::less<>> operations_;
    std::map<std::string, TaskFactory, std::less<>> tasks_;
};

}  // namespace bv

/*
 * Runs the node tree on a clock of fixed steps. Step turns the host's frame time into whole steps,
 * and each one runs the start-ups, the frame steps, the due timers and the late frame steps, then
 * frees the buried nodes. Delayed calls and timed tasks share one clock and one sequence counter,
 * which settles their order when they fall due together. The lists of components to step are
 * rebuilt only after ShownChanged has marked them. Between steps, NextDue tells the host how long
 * it may wait.
 */
#include "platform/Engine.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/Placement.h"
#include "platform/SceneNode.h"

namespace bv {

namespace {
Engine* gCurrent = nullptr;
constexpr double kTimeEpsilon = 1e-9;  // clock sums of 1/60 must not push a due time a frame late
}  // namespace

struct Engine::Call {
    Ref<Component> target;
    std::string operation;
    double due;
    double interval;  // 0 for a single call
    uint64_t sequence;
};

// Owns its coroutine, whose frame is destroyed with the last shared_ptr to the task. Whoever
// resumes a task must hold such a pointer for as long as it runs.
struct Engine::Task {
    Ref<Component> target;
    std::string name;
    TimedTask::Handle handle;
    double due = 0;
    uint64_t sequence = 0;
    bool running = false;
    bool stopped = false;
    ~Task() {
        if (handle) handle.destroy();
    }
};

Engine::Engine(Services services) : services_(std::move(services)) {
    assert(services_.preferences && services_.random && services_.device && services_.share &&
           services_.audio);
    root_ = std::make_unique<SceneNode>("root");
    root_->rootEngine_ = this;
}

Engine::~Engine() {
    // Keeps Engine::Current() pointing here while tasks and nodes are destroyed. The tasks go
    // first, so that what their coroutine frames hold is released while the components still
    // exist.
    Scope scope(*this);
    tasks_.clear();
    calls_.clear();
    root_.reset();
    graveyard_.clear();
}

Engine* Engine::Current() { return gCurrent; }

// Scopes nest: each one puts back the engine that was current before it, so they must end in the
// reverse order of their making.
Engine::Scope::Scope(Engine& engine) : previous_(gCurrent) { gCurrent = &engine; }
Engine::Scope::~Scope() { gCurrent = previous_; }

void Engine::SetPreferences(std::unique_ptr<PreferenceStore> store) {
    services_.preferences = std::move(store);
}
void Engine::SetRandom(std::unique_ptr<RandomSource> random) {
    services_.random = std::move(random);
}

template <class F>
void Engine::ForEachShown(F&& step) {
    // The references are collected before any step runs, because a step may add, hide or destroy
    // nodes and so upset a walk in progress.
    std::vector<Ref<Component>> snapshot;
    root_->Walk([&](SceneNode& n) {
        for (auto& c : n.components_)
            if (c->shown_) snapshot.emplace_back(c.get());
    });
    for (auto& ref : snapshot) {
        Component* c = ref.get();
        if (c && c->shown_) step(*c);
    }
}

void Engine::Step(float deltaSeconds) {
    Scope scope(*this);
    ++frameCount_;
    // Time short of a whole step is carried over. Were a step 1/60 s, a frame of 0.04 s would owe
    // 2.4 steps: two run and 0.4 of one stays owed. A frame that completes no step runs no
    // component code.
    owed_ += std::max(0.0f, deltaSeconds);
    // A frame time a rounding short of a whole number of steps counts as that number.
    auto steps = static_cast<int64_t>(std::floor(owed_ / kStepSeconds + 1e-6));
    owed_ = std::max(0.0, owed_ - static_cast<double>(steps) * kStepSeconds);
    // A frame that took too long does not make what moves leap: it falls behind, while the
    // clock and what falls due on it catch up in the first step.
    double leap = 0;
    if (steps > kMaxStepsPerFrame) {
        leap = static_cast<double>(steps - kMaxStepsPerFrame) * kStepSeconds;
        steps = kMaxStepsPerFrame;
    }
    // Were the cap 4 with 10 steps owed, the first step would move the clock by 7 steps and the
    // other three by 1 each, 10 in all.
    for (int64_t i = 0; i < steps; ++i) RunOneStep(kStepSeconds + (i == 0 ? leap : 0));
}

void Engine::RunOneStep(double seconds) {
    // Stays at one step even when `seconds` holds a leap, so movement does not jump with the
    // clock.
    deltaTime_ = static_cast<float>(kStepSeconds);
    time_ += seconds;
    ++stepCount_;
    RunStarts();
    RunSteps(false);
    RunTimers();
    RunSteps(true);
    // Buried nodes are freed only now, when no component's step of this pass is still running.
    graveyard_.clear();
}

void Engine::CollectSteppers(SceneNode& node) {
    // An inactive node ends the descent, so its whole subtree is left out.
    if (!node.active_ || !node.IsAlive()) return;
    for (auto& c : node.components_) {
        if (!c->shown_) continue;
        if (c->hasFrame_) frameSteppers_.emplace_back(c.get());
        if (c->hasLateFrame_) lateSteppers_.emplace_back(c.get());
    }
    for (auto& child : node.children_) CollectSteppers(*child);
}

void Engine::RefreshSteppers() {
    if (!steppersDirty_) return;
    steppersDirty_ = false;
    frameSteppers_.clear();
    lateSteppers_.clear();
    CollectSteppers(*root_);
}

void Engine::RunSteps(bool late) {
    RefreshSteppers();
    // The list is not changed during the walk (a show or hide only marks it for rebuilding), so
    // it is the snapshot the steps are delivered from.
    std::vector<Ref<Component>>& list = late ? lateSteppers_ : frameSteppers_;
    bool dropped = false;
    for (size_t i = 0; i < list.size(); ++i) {
        Component* c = list[i].get();
        // A component shown during this pass has not started yet, so it gets no frame step before
        // its start-up has run.
        if (!c || !c->shown_ || !c->started_) continue;
        if (late) {
            c->LateFrame();
            dropped |= !c->hasLateFrame_;
        } else {
            c->Frame();
            dropped |= !c->hasFrame_;
        }
    }
    // With a rebuild already due nothing need be erased, since CollectSteppers leaves out
    // components whose flag is off.
    if (dropped && !steppersDirty_)
        std::erase_if(list, [late](const Ref<Component>& ref) {
            const Component* c = ref.get();
            return c && !(late ? c->hasLateFrame_ : c->hasFrame_);
        });
}

void Engine::ShownChanged(const Component& component) {
    if (component.hasFrame_ || component.hasLateFrame_) steppersDirty_ = true;
}

// Seconds of host time until a step has work to do: 0 when something waits to start or is moving,
// infinity when nothing is pending. It may rebuild the stepper lists, so call it between steps,
// not inside one.
double Engine::NextDue() {
    RefreshSteppers();
    for (const Ref<Component>& ref : startQueue_)
        if (const Component* c = ref.get(); c && c->shown_ && !c->started_) return 0;
    for (const auto* list : {&frameSteppers_, &lateSteppers_})
        for (const Ref<Component>& ref : *list)
            if (const Component* c = ref.get(); c && c->shown_ && c->IsMoving()) return 0;
    double due = std::numeric_limits<double>::infinity();
    for (const Call& c : calls_)
        if (c.target) due = std::min(due, c.due);
    for (const auto& t : tasks_)
        if (t->target && !t->stopped) due = std::min(due, t->due);
    if (due == std::numeric_limits<double>::infinity()) return due;
    // Until the step that reaches it: steps are whole, and part of one is owed already.
    const double steps = std::ceil((due - time_) / kStepSeconds - 1e-6);
    // With steps of 1/60 s, a call due in 0.05 s needs 3 steps; if 0.01 s is already owed, the
    // host may wait 0.04 s.
    return std::max(0.0, steps * kStepSeconds - owed_);
}

void Engine::SetFocus(bool hasFocus) {
    Scope scope(*this);
    if (hasFocus_ == hasFocus) return;
    hasFocus_ = hasFocus;
    ForEachShown([hasFocus](Component& c) { c.OnFocusChanged(hasFocus); });
}

void Engine::SetWide(bool wide) {
    if (wide_ == wide) return;
    wide_ = wide;
    Scope scope(*this);
    Placement::ApplyAll(*root_, wide);
}

void Engine::QueueStart(Component& component) {
    // The first flag holds for the component's life, the second only while it is in the present
    // queue; together they prevent a double entry.
    if (component.started_ || component.startQueued_) return;
    component.startQueued_ = true;
    startQueue_.emplace_back(&component);
}

void Engine::RunStarts() {
    // A start-up step may show further components; they start in this same pass.
    for (size_t i = 0; i < startQueue_.size(); ++i) {
        // Read by index, because Start may append to the queue and move its storage.
        Component* c = startQueue_[i].get();
        if (!c || c->started_) continue;
        if (!c->shown_) continue;  // hidden before its first frame: starts when shown again
        // Set before Start, so hiding and showing the component inside its own Start does not
        // queue it again.
        c->started_ = true;
        c->startQueued_ = false;
        c->Start();
    }
    // Those still hidden are queued again by their next show step.
    for (auto& ref : startQueue_)
        if (Component* c = ref.get()) c->startQueued_ = false;
    startQueue_.clear();
}

void Engine::Bury(std::unique_ptr<SceneNode> node) { graveyard_.push_back(std::move(node)); }

SceneNode* Engine::FindWithTag(std::string_view tag) { return root_->FindWithTag(tag); }

SceneNode* Engine::FindByName(std::string_view name) {
    if (root_->name() == name) return root_.get();
    return root_->Find(name);
}

void Engine::RegisterTemplate(std::string name, Builder builder) {
    templates_[std::move(name)] = std::move(builder);
}

bool Engine::HasTemplate(std::string_view name) const {
    return templates_.find(name) != templates_.end();
}

SceneNode* Engine::Instantiate(std::string_view name, SceneNode* parent, Vec3 position) {
    auto it = templates_.find(name);
    if (it == templates_.end()) {
        log_.Log("No template named \"" + std::string(name) + "\"");
        return nullptr;
    }
    std::unique_ptr<SceneNode> built = it->second(*this);
    // Placed before it joins the tree, because AddChild may run show steps at once and they should
    // find the final position.
    built->SetLocalPosition(position);
    return (parent ? parent : root_.get())->AddChild(std::move(built));
}

// Timers --------------------------------------------------------------------------------------

void Engine::ScheduleCall(Component& component, std::string operation, double delay,
                          double interval) {
    // Negative delays and intervals become 0, and an interval of 0 makes it a single call.
    calls_.push_back(Call{Ref<Component>(&component), std::move(operation),
                          time_ + std::max(0.0, delay), std::max(0.0, interval), nextSequence_++});
}

void Engine::CancelCalls(const Component& component) {
    std::erase_if(calls_, [&](const Call& c) { return c.target.RefersTo(component); });
}

bool Engine::IsCallPending(const Component& component, std::string_view operation) const {
    return std::any_of(calls_.begin(), calls_.end(), [&](const Call& c) {
        return c.target.RefersTo(component) && c.target && c.operation == operation;
    });
}

void Engine::StartTask(Component& component, std::string name, TimedTask task) {
    auto state = std::make_shared<Task>();
    state->target = Ref<Component>(&component);
    state->name = std::move(name);
    state->handle = task.Release();
    state->sequence = nextSequence_++;
    // Listed before its first run, so that StopTasks can find it even during that run.
    tasks_.push_back(state);
    // A task runs up to its first wait at once.
    ResumeTask(state);
}

// Pass a pointer held outside `tasks_`: the entry is erased below, and the task must outlive that.
void Engine::ResumeTask(const std::shared_ptr<Task>& task) {
    task->running = true;
    task->handle.resume();
    task->running = false;
    if (task->stopped || task->handle.done()) {
        std::erase(tasks_, task);
        return;
    }
    // The wait counts from the present clock, not from the old due time. A task due at 1.0 but
    // resumed at 1.01 that waits 0.5 is next due at 1.51.
    task->due = time_ + std::max(0.0, task->handle.promise().wait);
    task->sequence = nextSequence_++;
}

void Engine::StopTasks(const Component& component, std::string_view name) {
    for (auto& t : tasks_)
        if (t->target.RefersTo(component) && t->name == name) t->stopped = true;
    // A task that stops itself is released once it has returned from its step.
    std::erase_if(tasks_, [](const std::shared_ptr<Task>& t) { return t->stopped && !t->running; });
}

int Engine::RunningTasks(const Component& component, std::string_view name) const {
    // A stopped task still finishing its last step is not counted.
    return static_cast<int>(std::count_if(tasks_.begin(), tasks_.end(), [&](const auto& t) {
        return t->target.RefersTo(component) && t->name == name && !t->stopped && t->target;
    }));
}

void Engine::RunTimers() {
    // Only what is due now and was asked for before this pass runs; anything scheduled during
    // the pass waits for a later frame, so a zero delay cannot spin.
    const uint64_t cutoff = nextSequence_;
    // The small margin lets a due time of 1.0 count as reached when the summed steps come to a
    // hair less.
    const double now = time_ + kTimeEpsilon;
    for (;;) {
        // The earliest due entry among calls and tasks, ties by sequence.
        const Call* bestCall = nullptr;
        std::shared_ptr<Task> bestTask;
        double bestDue = 0;
        uint64_t bestSeq = 0;
        // Takes the first candidate, then anything earlier. With a call due at 2.0 with sequence 7
        // and a task due at 2.0 with sequence 5, the task runs first.
        auto better = [&](double due, uint64_t seq) {
            return (!bestCall && !bestTask) || due < bestDue || (due == bestDue && seq < bestSeq);
        };
        for (const Call& c : calls_) {
            if (c.sequence >= cutoff || c.due > now) continue;
            if (better(c.due, c.sequence)) {
                bestCall = &c;
                bestTask.reset();
                bestDue = c.due;
                bestSeq = c.sequence;
            }
        }
        for (const auto& t : tasks_) {
            if (t->sequence >= cutoff || t->due > now || t->stopped) continue;
            if (better(t->due, t->sequence)) {
                bestTask = t;
                bestCall = nullptr;
                bestDue = t->due;
                bestSeq = t->sequence;
            }
        }
        if (bestCall) {
            // A copy, because the operation may schedule or cancel calls and so leave `bestCall`
            // dangling. The list is settled before the operation runs, which lets a repeating call
            // cancel itself.
            Call call = *bestCall;
            auto it = std::find_if(calls_.begin(), calls_.end(),
                                   [&](const Call& c) { return c.sequence == call.sequence; });
            if (call.interval > 0 && call.target) {
                // Counted from the old due time, so lateness does not add up. The new sequence
                // number keeps it out of this pass, so a call several intervals behind catches up
                // by one run per step.
                it->due += call.interval;
                it->sequence = nextSequence_++;
            } else {
                calls_.erase(it);
            }
            if (Component* target = call.target.get()) target->CallOperation(call.operation);
        } else if (bestTask) {
            if (bestTask->target) {
                ResumeTask(bestTask);
            } else {
                // A task whose component is gone is dropped without being resumed, since its code
                // could still use that component.
                std::erase(tasks_, bestTask);
            }
        } else {
            break;
        }
    }
    std::erase_if(calls_, [](const Call& c) { return !c.target; });
    std::erase_if(tasks_, [](const auto& t) { return !t->target && !t->running; });
}

}  // namespace bv

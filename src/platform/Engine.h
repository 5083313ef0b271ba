#pragma once
// The engine: the scene tree, the clock and the frame loop, timers, and the services a host
// supplies (preferences, random source, device, share sheet, sound, room service, debug log).
//
// One frame, as a host runs it:
//   1. the host delivers input (touches, presses, text, focus, reachability) and lets the room
//      service deliver its callbacks;
//   2. Step(dt): the game advances in fixed steps of kStepSeconds, as many as the real time
//      since the last frame needs (up to kMaxStepsPerFrame; past that the clock leaps and what
//      moves falls behind). In each step: the clock advances; pending start-up steps run; frame
//      steps run in tree order; due delayed calls and timed tasks run, earliest first; late
//      frame steps run in tree order; destroyed nodes are released. So a travel, a count of
//      frames or a wait takes the same time at any frame rate;
//   3. the host draws.
// Several engines may live in one process (one per simulated device); while a host works with
// one, it makes it the current engine (Engine::Scope) so that process-wide helpers such as Log()
// reach the right one.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "platform/AudioOutput.h"
#include "platform/DebugLog.h"
#include "platform/DeviceServices.h"
#include "platform/PreferenceStore.h"
#include "platform/RandomSource.h"
#include "platform/Ref.h"
#include "platform/SceneNode.h"
#include "platform/TimedTask.h"

namespace bv {

class RoomService;

class Engine {
  public:
    struct Services {
        std::unique_ptr<PreferenceStore> preferences;
        std::unique_ptr<RandomSource> random;
        std::unique_ptr<DeviceServices> device;
        std::unique_ptr<ShareService> share;
        std::unique_ptr<AudioOutput> audio;
    };
    explicit Engine(Services services);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    SceneNode& root() { return *root_; }

    // Clock. deltaTime() is one step's; frameCount() counts the host's frames, stepCount() the
    // game's steps.
    static constexpr double kStepSeconds = 1.0 / 60.0;
    static constexpr int kMaxStepsPerFrame = 16;
    double time() const { return time_; }
    float deltaTime() const { return deltaTime_; }
    uint64_t frameCount() const { return frameCount_; }
    uint64_t stepCount() const { return stepCount_; }
    void Step(float deltaSeconds);

    // Input focus of the app; components get their focus step on every change.
    bool hasFocus() const { return hasFocus_; }
    void SetFocus(bool hasFocus);

    // The screen's shape, which the window host takes from its output: upright, or wide (wider
    // than tall), where interface nodes with a Placement stand in their wide places.
    bool wide() const { return wide_; }
    void SetWide(bool wide);

    // Services.
    DebugLog& log() { return log_; }
    PreferenceStore& preferences() { return *services_.preferences; }
    RandomSource& random() { return *services_.random; }
    DeviceServices& device() { return *services_.device; }
    ShareService& share() { return *services_.share; }
    AudioOutput& audio() { return *services_.audio; }
    void SetPreferences(std::unique_ptr<PreferenceStore> store);
    void SetRandom(std::unique_ptr<RandomSource> random);
    // The room service is optional and owned by the app; null when there is none.
    RoomService* rooms() const { return rooms_; }
    void SetRooms(RoomService* rooms) { rooms_ = rooms; }

    // Lookups over the whole tree, depth first in child order, hidden nodes included.
    SceneNode* FindWithTag(std::string_view tag);
    SceneNode* FindByName(std::string_view name);

    // Templates: builder functions that make a fresh subtree, registered by name.
    using Builder = std::function<std::unique_ptr<SceneNode>(Engine&)>;
    void RegisterTemplate(std::string name, Builder builder);
    bool HasTemplate(std::string_view name) const;
    // Builds the template, places it at `position` under `parent` (the root when null), and
    // returns it; null and a log line for an unknown name.
    SceneNode* Instantiate(std::string_view name, SceneNode* parent, Vec3 position);

    // Per-engine single instances of app-wide classes (one per simulated device).
    template <class T>
    T* Single() {
        auto it = singles_.find(typeid(T));
        return it == singles_.end() ? nullptr : static_cast<T*>(it->second.get());
    }
    template <class T>
    void SetSingle(std::shared_ptr<T> instance) {
        singles_[typeid(T)] = std::move(instance);
    }

    // The engine a host is working with now.
    static Engine* Current();
    class Scope {
      public:
        explicit Scope(Engine& engine);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        Engine* previous_;
    };

    // Timers (used by DelayedCall and TimedTask).
    void ScheduleCall(Component& component, std::string operation, double delay, double interval);
    void CancelCalls(const Component& component);
    bool IsCallPending(const Component& component, std::string_view operation) const;
    void StartTask(Component& component, std::string name, TimedTask task);
    void StopTasks(const Component& component, std::string_view name);
    int RunningTasks(const Component& component, std::string_view name) const;

    // Counts every change of the tree's shape or of a node's activity, so that what is derived
    // from the shown tree (a draw order, a touch order) is rebuilt only when it may differ.
    uint64_t treeVersion() const { return treeVersion_; }

    // Seconds until the engine next has something to do with no input: 0 while a shown
    // component is moving or a start-up step is waiting, else until the earliest delayed call
    // or timed task falls due; infinity when nothing is pending. A host with nothing due sleeps
    // until input or that time.
    double NextDue();

    // Called by SceneNode.
    void QueueStart(Component& component);
    void Bury(std::unique_ptr<SceneNode> node);
    void ShownChanged(const Component& component);
    void TreeChanged() { ++treeVersion_; }

  private:
    struct Call;
    struct Task;
    void RunStarts();
    void RunTimers();
    void ResumeTask(const std::shared_ptr<Task>& task);
    template <class F>
    void ForEachShown(F&& step);
    void RefreshSteppers();
    void RunSteps(bool late);
    void RunOneStep(double seconds);
    void CollectSteppers(SceneNode& node);

    Services services_;
    DebugLog log_;
    RoomService* rooms_ = nullptr;
    std::unique_ptr<SceneNode> root_;
    double time_ = 0;
    float deltaTime_ = 0;
    uint64_t frameCount_ = 0;
    uint64_t stepCount_ = 0;
    double owed_ = 0;  // real time not yet stepped, under one step
    bool hasFocus_ = true;
    bool wide_ = false;
    uint64_t nextSequence_ = 0;
    std::vector<Call> calls_;
    std::vector<std::shared_ptr<Task>> tasks_;
    std::vector<Ref<Component>> startQueue_;
    // The shown components with a frame or late-frame step, in tree order; rebuilt, at the start
    // of a walk, only after a component that may have a step was shown or hidden.
    std::vector<Ref<Component>> frameSteppers_;
    std::vector<Ref<Component>> lateSteppers_;
    bool steppersDirty_ = true;
    uint64_t treeVersion_ = 0;
    std::vector<std::unique_ptr<SceneNode>> graveyard_;
    std::map<std::string, Builder, std::less<>> templates_;
    std::map<std::type_index, std::shared_ptr<void>> singles_;
};

}  // namespace bv

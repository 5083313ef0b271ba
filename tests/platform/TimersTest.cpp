#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "hosts/headless/HeadlessHost.h"
#include "platform/Animator.h"
#include "platform/Binding.h"
#include "platform/DelayedCall.h"
#include "platform/SceneNode.h"
#include "platform/TimedTask.h"

namespace bv {
namespace {

// Keeps what reached it as one list of texts. Act is registered here through a pointer to a
// virtual member, so a derived class needs no registration of its own: calling through the pointer
// finds the override.
class Base : public Component {
  public:
    std::vector<std::string> calls;
    Base() {
        RegisterOperation("Act", &Base::Act);
        RegisterOperation("Other", &Base::Other);
        RegisterTask("Countdown", &Base::Countdown);
    }
    virtual void Act() { calls.push_back("base"); }
    // The frame number goes into the text, so that other@7 shows when the call ran as well as that
    // it ran.
    void Other() { calls.push_back("other@" + std::to_string(engine()->frameCount())); }
    // A coroutine that gives control back at each wait. With 2 it notes begin2, one second later
    // left1, and after another second left0 and done together, as the loop ends without a further
    // wait. With 0 it would reach done without waiting.
    TimedTask Countdown(int time) {
        calls.push_back("begin" + std::to_string(time));
        while (time > 0) {
            co_await WaitSeconds{1};
            --time;
            calls.push_back("left" + std::to_string(time));
        }
        calls.push_back("done");
    }
};

class Derived : public Base {
  public:
    void Act() override { calls.push_back("derived"); }
};

struct Timers : ::testing::Test {
    HeadlessHost host{10};  // 10 frames a second keeps the frame numbers readable
    // Has to stay declared after host: members are initialised in order of declaration, and this
    // one uses the host.
    Derived* d = host.engine().root().AddChild("d")->AddComponent<Derived>();
};

TEST_F(Timers, ADelayedCallByNameReachesTheMostDerivedOverride) {
    DelayedCall::Once(*d, "Act", 0.5);
    // 0.5 s is five frames, so after four nothing may have run, and the next one brings the call.
    host.RunFrames(4);
    EXPECT_TRUE(d->calls.empty());
    host.RunFrames(1);
    EXPECT_EQ(d->calls, (std::vector<std::string>{"derived"}));
    host.RunFrames(10);
    EXPECT_EQ(d->calls.size(), 1u) << "a single call runs once";
}

TEST_F(Timers, RepeatingCallsRunAtTheirIntervalUntilCancelled) {
    // The first call comes after 0.2 s and the others 0.5 s apart: frames 2, 7 and 12, the last of
    // them in the final frame run.
    DelayedCall::Repeating(*d, "Other", 0.2, 0.5);
    host.RunFrames(12);
    EXPECT_EQ(d->calls, (std::vector<std::string>{"other@2", "other@7", "other@12"}));
    EXPECT_TRUE(DelayedCall::IsPending(*d, "Other"));
    DelayedCall::CancelAll(*d);
    EXPECT_FALSE(DelayedCall::IsPending(*d, "Other"));
    // Frames 17, 22, 27 and 32 would each add a call if the cancelling had failed.
    host.RunFrames(20);
    EXPECT_EQ(d->calls.size(), 3u);
}

TEST_F(Timers, CancelAllCancelsEveryPendingCallOfThatComponentOnly) {
    Base* other = host.engine().root().AddChild("o")->AddComponent<Base>();
    DelayedCall::Once(*d, "Act", 1);
    // One single and one repeating call are pending, so the cancelling has to reach both kinds.
    // The other component waits on the same operation name, which shows that calls are told apart
    // by component and not by name alone.
    DelayedCall::Repeating(*d, "Other", 0.5, 0.5);
    DelayedCall::Once(*other, "Act", 1);
    DelayedCall::CancelAll(*d);
    host.RunFrames(20);
    EXPECT_TRUE(d->calls.empty());
    EXPECT_EQ(other->calls, (std::vector<std::string>{"base"}));
}

TEST_F(Timers, CallsDueTogetherRunInTheOrderAsked) {
    // Both fall due in frame 3, which leaves the order of asking to decide.
    DelayedCall::Once(*d, "Other", 0.3);
    DelayedCall::Once(*d, "Act", 0.3);
    host.RunFrames(3);
    EXPECT_EQ(d->calls, (std::vector<std::string>{"other@3", "derived"}));
}

// Writes each call into a list that outlives it, so that a call reaching it after its node was
// destroyed shows there.
class Witness : public Component {
  public:
    explicit Witness(std::vector<std::string>& out) : out_(out) {
        RegisterOperation("Act", &Witness::Act);
    }
    // Both witnesses write into one list, and the node's name tells their entries apart.
    void Act() { out_.push_back(node()->name()); }

  private:
    std::vector<std::string>& out_;
};

TEST(TimersOfDestroyedComponents, ACallOfADestroyedComponentDoesNothing) {
    struct Case {
        const char* what;
        double interval;  // 0: a single call
        int framesBeforeDestroy;
    };
    for (const Case& c : {Case{"single, destroyed before it is due", 0, 0},
                          Case{"repeating, destroyed before it is due", 0.1, 0},
                          Case{"repeating, destroyed after it ran once", 0.1, 2}}) {
        SCOPED_TRACE(c.what);
        HeadlessHost host(10);
        std::vector<std::string> calls;
        auto* doomed = host.engine().root().AddChild("doomed")->AddComponent<Witness>(calls);
        auto* kept = host.engine().root().AddChild("kept")->AddComponent<Witness>(calls);
        for (Witness* w : {doomed, kept}) {
            if (c.interval > 0)
                DelayedCall::Repeating(*w, "Act", 0.1, c.interval);
            else
                DelayedCall::Once(*w, "Act", 0.1);
        }
        host.RunFrames(c.framesBeforeDestroy);
        // Calls made before the destruction are rightful, so their number is remembered and only
        // later entries are looked at.
        const auto before = static_cast<std::ptrdiff_t>(calls.size());
        doomed->node()->Destroy();
        host.RunFrames(5);
        // The kept one's calls show that the clock passed their time; none of them is the
        // destroyed one's.
        std::vector<std::string> after(calls.begin() + before, calls.end());
        EXPECT_FALSE(after.empty());
        EXPECT_EQ(std::count(after.begin(), after.end(), "doomed"), 0)
            << "expected no call of the destroyed component, got "
            << ::testing::PrintToString(after);
    }
}

TEST_F(Timers, HidingTheNodeDoesNotStopItsCalls) {
    DelayedCall::Once(*d, "Act", 0.1);
    d->node()->SetActive(false);
    host.RunFrames(2);
    EXPECT_EQ(d->calls, (std::vector<std::string>{"derived"}));
}

TEST_F(Timers, ATimedTaskRunsToItsFirstWaitAtOnceThenStepsOnTheClock) {
    // Start() runs the body as far as its first wait before it returns, so begin2 is there without
    // a frame having run.
    ASSERT_TRUE(TimedTask::Start(*d, "Countdown", 2));
    EXPECT_EQ(d->calls, (std::vector<std::string>{"begin2"}));
    host.RunFrames(10);
    EXPECT_EQ(d->calls, (std::vector<std::string>{"begin2", "left1"}));
    host.RunFrames(10);
    EXPECT_EQ(d->calls, (std::vector<std::string>{"begin2", "left1", "left0", "done"}));
    EXPECT_EQ(TimedTask::Running(*d, "Countdown"), 0);
}

TEST_F(Timers, StoppingANameStopsEveryTaskRunningUnderIt) {
    TimedTask::Start(*d, "Countdown", 5);
    host.RunFrames(5);
    // A second start under a running name adds a task and does not replace the first: two now run,
    // half a second apart.
    TimedTask::Start(*d, "Countdown", 5);
    EXPECT_EQ(TimedTask::Running(*d, "Countdown"), 2);
    TimedTask::Stop(*d, "Countdown");
    EXPECT_EQ(TimedTask::Running(*d, "Countdown"), 0);
    // Drops the two begin5 entries, so that anything found later comes from a task that went on.
    // The 100 frames are 10 s, twice the length of a countdown.
    d->calls.clear();
    host.RunFrames(100);
    EXPECT_TRUE(d->calls.empty());
}

TEST_F(Timers, CancellingDelayedCallsLeavesTimedTasksRunning) {
    TimedTask::Start(*d, "Countdown", 1);
    DelayedCall::CancelAll(*d);
    host.RunFrames(10);
    EXPECT_EQ(d->calls.back(), "done");
}

// A mistyped name is caught where it is written, not when the call would fall due: a debug
// build stops there; a release build says so in the log and schedules or binds nothing.
TEST_F(Timers, UnknownNamesAreReportedWhenTakenNotRun) {
    // A task with an unknown name is answered with false in debug builds too, while the delayed
    // calls and the binding below stop them.
    EXPECT_FALSE(TimedTask::Start(*d, "Nope"));
    const char* stop = "an operation name that the component does not register";
    // With NDEBUG this macro simply runs its statement and expects no death, which is how the log
    // lines checked below come about.
    EXPECT_DEBUG_DEATH(DelayedCall::Once(*d, "Nope", 0), stop);
    EXPECT_DEBUG_DEATH(DelayedCall::Repeating(*d, "Nope", 1, 1), stop);
    EXPECT_DEBUG_DEATH(Binding(d, "Nope"), stop);
#ifdef NDEBUG
    EXPECT_FALSE(DelayedCall::IsPending(*d, "Nope"));
    EXPECT_TRUE(
        host.engine().log().Contains("DelayedCall names an unknown operation \"Nope\" on d"));
    EXPECT_TRUE(host.engine().log().Contains("A button names an unknown operation \"Nope\" on d"));
#endif
    // Known names pass the same check.
    Binding ok(d, "Act");
    EXPECT_TRUE(ok.Invoke());
}

// A task that stops its own name from inside its step must not be freed while it runs.
class SelfStopper : public Component {
  public:
    int steps = 0;
    SelfStopper() { RegisterTask("Loop", &SelfStopper::Loop); }
    TimedTask Loop(int) {
        for (;;) {
            co_await WaitSeconds{0.1};
            ++steps;
            // After this the loop goes round to its wait again, and that wait must not wake it:
            // steps stays at 1 over ten frames, where a task still alive would go on counting.
            TimedTask::Stop(*this, "Loop");
        }
    }
};

TEST(TimedTaskSelfStop, ATaskMayStopItself) {
    HeadlessHost host(10);
    auto* s = host.engine().root().AddChild("s")->AddComponent<SelfStopper>();
    TimedTask::Start(*s, "Loop");
    host.RunFrames(10);
    EXPECT_EQ(s->steps, 1);
}

// Every instance is built in one and the same slot of memory, so a new one takes the very
// address of the last: what the allocator often does anyway, made certain.
class Slotted : public Component {
  public:
    // There is room for one instance at a time, so a test must let the old one be freed before it
    // adds the next.
    static void* operator new(size_t size) {
        EXPECT_LE(size, sizeof slot);
        return slot;
    }
    // Nothing to give back, as the slot is static storage.
    static void operator delete(void*) {}

    int acts = 0;
    // Lets the test have the node destroyed from within a frame, at a time when the component's
    // delayed call is still pending.
    bool destroyInLateFrame = false;
    Slotted() { RegisterOperation("Act", &Slotted::Act); }
    void Act() { ++acts; }
    void LateFrame() override {
        if (destroyInLateFrame) node()->Destroy();
    }

  private:
    // A plain array of bytes need not be aligned for the component built in it, hence the alignas.
    alignas(std::max_align_t) static inline unsigned char slot[512];
};

TEST(TimersAddressReuse, ANewComponentWhereADestroyedOneLayKeepsItsOwnCalls) {
    for (double interval : {0.0, 0.1}) {
        SCOPED_TRACE(interval > 0 ? "repeating" : "single");
        HeadlessHost host(10);
        auto* old = host.engine().root().AddChild("old")->AddComponent<Slotted>();
        host.RunFrames(1);
        // Due two frames on: still pending when the old component goes in the next late frame.
        if (interval > 0)
            DelayedCall::Repeating(*old, "Act", 0.2, interval);
        else
            DelayedCall::Once(*old, "Act", 0.2);
        old->destroyInLateFrame = true;
        // Taken while the component is alive, since the later comparison needs just the address.
        const void* oldAddress = old;
        host.RunFrames(1);

        // Its memory went at the end of that frame; the next component is built on it, with a
        // call due in the same frame as the dead one's.
        auto* fresh = host.engine().root().AddChild("new")->AddComponent<Slotted>();
        // The test proves something only if both components share an address, so it ends here if
        // they do not.
        ASSERT_EQ(static_cast<const void*>(fresh), oldAddress);
        DelayedCall::Once(*fresh, "Act", 0.1);
        EXPECT_TRUE(DelayedCall::IsPending(*fresh, "Act"));
        host.RunFrames(3);
        // Both calls fall due in frame 3, the first of these three. If calls were matched to
        // components by address alone, the dead one's would land here too and acts would pass 1.
        EXPECT_EQ(fresh->acts, 1);
        // A repeating call left over from the old component would still show as pending here.
        EXPECT_FALSE(DelayedCall::IsPending(*fresh, "Act"));
    }
}

TEST(NextDue, TellsHowLongTheEngineHasNothingToDo) {
    const double kNever = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::function<void(HeadlessHost&, Base&)> arrange;
        // Seconds from the time of asking: 0 when a frame is needed at once, infinity when nothing
        // waits.
        double expected;
    };
    // Asked right after the arrangement, in the frame's time, before another frame runs.
    const Case cases[] = {
        {"nothing pending", [](HeadlessHost&, Base&) {}, kNever},
        {"a delayed call", [](HeadlessHost&, Base& b) { DelayedCall::Once(b, "Act", 2); }, 2},
        {"the earliest of two",
         [](HeadlessHost&, Base& b) {
             // Asked first but due only after 3 s, so the answer has to be the earliest time and
             // not the first entry.
             DelayedCall::Repeating(b, "Other", 3, 1);
             DelayedCall::Once(b, "Act", 1.5);
         },
         1.5},
        {"a waiting task", [](HeadlessHost&, Base& b) { TimedTask::Start(b, "Countdown", 3); }, 1},
        {"a cancelled call",
         [](HeadlessHost&, Base& b) {
             DelayedCall::Once(b, "Act", 2);
             DelayedCall::CancelAll(b);
         },
         kNever},
        {"a destroyed component's call",
         [](HeadlessHost&, Base& b) {
             // No frame runs between the destruction and the question, so the call has to drop out
             // of the answer at once.
             DelayedCall::Once(b, "Act", 2);
             b.node()->Destroy();
         },
         kNever},
        {"an animation playing",
         [](HeadlessHost& host, Base&) {
             SceneNode& root = host.engine().root();
             auto* a = root.AddChild("anim")->AddComponent<Animator>();
             a->AddAnimation("Spin", 1);
             a->Play("Spin");
         },
         0},
        {"an animation on a hidden node",
         [](HeadlessHost& host, Base&) {
             SceneNode& root = host.engine().root();
             SceneNode* n = root.AddChild("anim");
             auto* a = n->AddComponent<Animator>();
             a->AddAnimation("Spin", 1);
             a->Play("Spin");
             // Hiding counts here, unlike for delayed calls, which run on a hidden node as well:
             // an animation that is not shown gives the engine nothing to do.
             n->SetActive(false);
         },
         kNever},
        {"a started animation shown again",
         [](HeadlessHost& host, Base&) {
             SceneNode* n = host.engine().root().AddChild("anim");
             auto* a = n->AddComponent<Animator>();
             a->AddAnimation("Spin", 1);
             // These frames take the animator through its start and a hidden spell, so that Play()
             // meets one already started, where the cases above play a newly added one.
             host.RunFrames(1);
             n->SetActive(false);
             host.RunFrames(1);
             n->SetActive(true);
             a->Play("Spin");
         },
         0},
        {"a start-up step waiting",
         [](HeadlessHost& host, Base&) {
             SceneNode& root = host.engine().root();
             // The new component has not had a frame yet, so one is needed at once.
             root.AddChild("late")->AddComponent<Base>();
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessHost host(10);
        Engine& e = host.engine();
        Base* b = e.root().AddChild("b")->AddComponent<Base>();
        // Gets the start-up step of b out of the way, which would otherwise make the answer 0 in
        // every case.
        host.RunFrames(1);
        c.arrange(host, *b);
        const double got = e.NextDue();
        // The difference of two infinities is not a number, so infinity is asked for by itself and
        // not by distance.
        if (std::isinf(c.expected))
            EXPECT_TRUE(std::isinf(got)) << "expected nothing due, got " << got;
        else
            EXPECT_NEAR(got, c.expected, 1e-6);
    }
}

// The game advances in steps of 1/60 s whatever the host's frame rate: a slow page takes
// several steps a frame, a fast screen none in some frames, and both are where 60 frames a
// second would be after the same real time.
TEST(FixedSteps, TheGameStepsInSixtiethsOfASecondAtEveryFrameRate) {
    struct Stepper : Component {
        int frames = 0, lates = 0;
        void Frame() override { ++frames; }
        void LateFrame() override { ++lates; }
    };
    for (int fps : {10, 15, 16, 24, 60, 144}) {
        SCOPED_TRACE(fps);
        HeadlessHost host(fps);
        Engine& e = host.engine();
        auto* s = e.root().AddChild("s")->AddComponent<Stepper>();
        auto* b = e.root().AddChild("b")->AddComponent<Base>();
        DelayedCall::Once(*b, "Act", 1.5);
        host.RunFrames(2 * fps);
        EXPECT_EQ(e.frameCount(), static_cast<uint64_t>(2 * fps));
        EXPECT_EQ(e.stepCount(), 120u);
        EXPECT_EQ(s->frames, 120);
        EXPECT_EQ(s->lates, 120);
        EXPECT_NEAR(e.time(), 2.0, 1e-6);
        EXPECT_EQ(b->calls, (std::vector<std::string>{"base"}));
    }
}

// A frame that took a whole second (a stalled page) runs at most kMaxStepsPerFrame steps:
// what moves falls behind instead of leaping, while the clock catches up at once, so that what
// fell due meanwhile runs in that frame.
TEST(FixedSteps, ALongFrameRunsAtMostTheCapWhileTheClockCatchesUp) {
    HeadlessHost host(60);
    Engine& e = host.engine();
    auto* b = e.root().AddChild("b")->AddComponent<Base>();
    host.RunFrames(1);
    DelayedCall::Once(*b, "Act", 0.5);
    const uint64_t before = e.stepCount();
    e.Step(1.0f);
    EXPECT_EQ(e.stepCount() - before, static_cast<uint64_t>(Engine::kMaxStepsPerFrame));
    EXPECT_NEAR(e.time(), 1.0 + 1.0 / 60, 1e-6);
    EXPECT_EQ(b->calls, (std::vector<std::string>{"base"}));
    EXPECT_TRUE(std::isinf(e.NextDue()));
}

}  // namespace
}  // namespace bv

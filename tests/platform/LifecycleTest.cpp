/*
 * Pins down the order in which the engine calls a component's steps, and how nodes are shown,
 * hidden, destroyed and placed. In the lifecycle tests recorders write their steps to one journal,
 * and a test compares what has gathered since its last Take with the exact list expected. Showing
 * and hiding act at once inside the call that causes them, while start, frame and late steps come
 * when RunFrames is called, so what a test does between the two decides the result. The tree tests
 * at the end work out positions and scales by hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/headless/HeadlessHost.h"
#include "platform/Component.h"
#include "platform/DelayedCall.h"
#include "platform/SceneNode.h"

namespace bv {
namespace {

// Appends every step it receives to a shared journal, prefixed by its label.
class Recorder : public Component {
  public:
    Recorder(std::vector<std::string>& journal, std::string label)
        : journal_(journal), label_(std::move(label)) {
        // Registered by name because a delayed call finds its operation by that name.
        RegisterOperation("Tick", &Recorder::Tick);
    }
    void Start() override { Note("start"); }
    void OnShow() override { Note("show"); }
    void OnHide() override { Note("hide"); }
    void Frame() override { Note("frame"); }
    void LateFrame() override { Note("late"); }
    void OnFocusChanged(bool focus) override { Note(focus ? "focus" : "blur"); }
    void Tick() { Note("tick"); }

  private:
    // An entry joins label and step, as in "a:show".
    void Note(const char* step) { journal_.push_back(label_ + ":" + step); }
    std::vector<std::string>& journal_;
    std::string label_;
};

struct Fixture : ::testing::Test {
    HeadlessHost host;
    std::vector<std::string> journal;
    SceneNode& root = host.engine().root();

    // The swap leaves the journal empty, so each check covers only the steps since the last Take.
    // Tests also call it just to drop the entries made while setting up.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(journal);
        return out;
    }
};

using Lifecycle = Fixture;

TEST_F(Lifecycle, ShowRunsAtOnceAndStartUpBeforeTheFirstFrame) {
    SceneNode* n = root.AddChild("a");
    n->AddComponent<Recorder>(journal, "a");
    // The root is already live, so adding the component shows it at once; its start waits for the
    // first frame.
    EXPECT_EQ(Take(), (std::vector<std::string>{"a:show"}));
    host.RunFrames(2);
    EXPECT_EQ(Take(),
              (std::vector<std::string>{"a:start", "a:frame", "a:late", "a:frame", "a:late"}));
}

TEST_F(Lifecycle, StartUpRunsOnceAcrossHideAndShow) {
    SceneNode* n = root.AddChild("a");
    n->AddComponent<Recorder>(journal, "a");
    host.RunFrames(1);
    n->SetActive(false);
    n->SetActive(true);
    host.RunFrames(1);
    // One start in the whole list: hiding and showing again repeats the show step but not the
    // start.
    EXPECT_EQ(Take(), (std::vector<std::string>{"a:show", "a:start", "a:frame", "a:late", "a:hide",
                                                "a:show", "a:frame", "a:late"}));
}

TEST_F(Lifecycle, HidingAParentHidesTheSubtreeParentsFirst) {
    SceneNode* parent = root.AddChild("p");
    SceneNode* child = parent->AddChild("c");
    parent->AddComponent<Recorder>(journal, "p");
    child->AddComponent<Recorder>(journal, "c");
    Take();
    parent->SetActive(false);
    EXPECT_EQ(Take(), (std::vector<std::string>{"p:hide", "c:hide"}));
    // The child's own flag is untouched and only its effective state changed, which is why showing
    // the parent again brings the child back.
    EXPECT_TRUE(child->activeSelf());
    EXPECT_FALSE(child->ActiveInTree());
    host.RunFrames(1);
    EXPECT_TRUE(Take().empty()) << "hidden components get no frame steps";
    parent->SetActive(true);
    EXPECT_EQ(Take(), (std::vector<std::string>{"p:show", "c:show"}));
}

TEST_F(Lifecycle, AChildHiddenItselfStaysHiddenWhenItsParentIsShown) {
    SceneNode* parent = root.AddChild("p");
    SceneNode* child = parent->AddChild("c");
    child->AddComponent<Recorder>(journal, "c");
    child->SetActive(false);
    parent->SetActive(false);
    Take();
    parent->SetActive(true);
    // The child's own flag is off, so showing the parent gives it no step at all.
    EXPECT_TRUE(Take().empty());
}

TEST_F(Lifecycle, ShownAndHiddenInOneFrameStartsOnlyWhenShownAgain) {
    SceneNode* n = root.AddChild("a");
    n->AddComponent<Recorder>(journal, "a");
    n->SetActive(false);
    // The frame passes while the node is hidden, so its start is not used up; it is still owed
    // when the node is shown again.
    host.RunFrames(1);
    EXPECT_EQ(Take(), (std::vector<std::string>{"a:show", "a:hide"}));
    n->SetActive(true);
    host.RunFrames(1);
    EXPECT_EQ(Take(), (std::vector<std::string>{"a:show", "a:start", "a:frame", "a:late"}));
}

TEST_F(Lifecycle, ADetachedSubtreeIsShownWhenAttached) {
    auto built = std::make_unique<SceneNode>("built");
    built->AddComponent<Recorder>(journal, "b");
    built->AddChild("inner")->AddComponent<Recorder>(journal, "i");
    EXPECT_TRUE(Take().empty()) << "a subtree outside the engine's tree is not shown";
    // Ownership of the built subtree moves to the root here, and the show steps run inside this
    // call, parent before child.
    root.AddChild(std::move(built));
    EXPECT_EQ(Take(), (std::vector<std::string>{"b:show", "i:show"}));
}

// A show step that hides a later sibling: the sibling is never shown, and never hidden either.
class HidesOther : public Component {
  public:
    Ref<SceneNode> other;
    void OnShow() override { other->SetActive(false); }
};

TEST_F(Lifecycle, AShowStepMayHideANodeThatIsStillToBeShown) {
    SceneNode* group = root.AddChild("group");
    // Hidden while it is built, so neither child gets its show step until the whole group is
    // shown.
    group->SetActive(false);
    SceneNode* first = group->AddChild("first");
    SceneNode* second = group->AddChild("second");
    first->AddComponent<HidesOther>()->other = second;
    second->AddComponent<Recorder>(journal, "s");
    group->SetActive(true);
    EXPECT_TRUE(Take().empty());
}

TEST_F(Lifecycle, DelayedCallsRunBetweenFrameAndLateFrame) {
    SceneNode* n = root.AddChild("a");
    auto* r = n->AddComponent<Recorder>(journal, "a");
    // Uses up the start step, so the list below holds a single plain frame.
    host.RunFrames(1);
    Take();
    // A delay of 0 does not run the call here; it waits for the next frame.
    DelayedCall::Once(*r, "Tick", 0);
    host.RunFrames(1);
    EXPECT_EQ(Take(), (std::vector<std::string>{"a:frame", "a:tick", "a:late"}));
}

TEST_F(Lifecycle, FocusReachesShownComponentsOnlyOnChange) {
    root.AddChild("a")->AddComponent<Recorder>(journal, "a");
    SceneNode* hidden = root.AddChild("h");
    hidden->AddComponent<Recorder>(journal, "h");
    hidden->SetActive(false);
    Take();
    host.SetFocus(false);
    // The focus is already off, so this call adds no second blur.
    host.SetFocus(false);
    host.SetFocus(true);
    EXPECT_EQ(Take(), (std::vector<std::string>{"a:blur", "a:focus"}));
}

TEST_F(Lifecycle, DestroyHidesAtOnceAndEmptiesEveryRef) {
    SceneNode* n = root.AddChild("a");
    auto* r = n->AddComponent<Recorder>(journal, "a");
    SceneNode* child = n->AddChild("child");
    // One reference each to the node, its child and its component: destroying the node must empty
    // them all, not just the one to the node itself.
    Ref<SceneNode> nodeRef(n), childRef(child);
    Ref<Recorder> compRef(r);
    Take();
    n->Destroy();
    // The hide step runs inside Destroy. The child has no component, so it adds no entry.
    EXPECT_EQ(Take(), (std::vector<std::string>{"a:hide"}));
    EXPECT_FALSE(nodeRef);
    EXPECT_FALSE(childRef);
    EXPECT_FALSE(compRef);
    EXPECT_EQ(root.Find("a"), nullptr);
    host.RunFrames(1);
    EXPECT_TRUE(Take().empty());
}

// Destroys its own node from inside a frame step: the memory must outlive the call.
class SelfDestroyer : public Component {
  public:
    int frames = 0;
    void Frame() override {
        ++frames;
        node()->Destroy();
        ++frames;  // still safe: released at the end of the frame
    }
};

TEST_F(Lifecycle, AComponentMayDestroyItsOwnNodeInAStep) {
    SceneNode* n = root.AddChild("a");
    Ref<SelfDestroyer> ref(n->AddComponent<SelfDestroyer>());
    // The node goes in the first frame; the other two show that the engine does not come back to
    // it.
    host.RunFrames(3);
    EXPECT_FALSE(ref);
    EXPECT_EQ(root.ChildCount(), 0u);
}

// Destroys or shows other nodes from its frame step.
class Meddler : public Component {
  public:
    // Both may be empty. destroy empties itself once its node is gone, so later frames skip it.
    Ref<SceneNode> destroy, show;
    void Frame() override {
        if (destroy) destroy->Destroy();
        if (show) show->SetActive(true);
    }
};

TEST_F(Lifecycle, StepsFollowTheTreeAsItChanges) {
    SceneNode* a = root.AddChild("a");
    SceneNode* b = root.AddChild("b");
    SceneNode* c = root.AddChild("c");
    a->AddComponent<Recorder>(journal, "a");
    b->AddComponent<Recorder>(journal, "b");
    c->AddComponent<Recorder>(journal, "c");
    host.RunFrames(1);
    // b misses one whole frame, which would lose its place if showing a node again put it at the
    // end.
    b->SetActive(false);
    host.RunFrames(1);
    b->SetActive(true);
    // A component added to a node already shown, after the node's first one.
    a->AddComponent<Recorder>(journal, "a2");
    // Drops the entries of b's hiding and return and the show step of a2, leaving only the two
    // frames below to compare.
    Take();
    host.RunFrames(2);
    const std::vector<std::string> frame{"a:frame", "a2:frame", "b:frame", "c:frame",
                                         "a:late",  "a2:late",  "b:late",  "c:late"};
    // 17 entries: one start for the new component, then the same eight steps for each of two
    // frames. The frame steps of the whole tree come before the first late step.
    std::vector<std::string> expected{"a2:start"};
    expected.insert(expected.end(), frame.begin(), frame.end());
    expected.insert(expected.end(), frame.begin(), frame.end());
    EXPECT_EQ(Take(), expected) << "b keeps its place; a2 follows a";
}

TEST_F(Lifecycle, WhatAFrameStepChangesInTheTreeHoldsForTheRestOfTheFrame) {
    // Added first, so its frame step runs before the walk reaches the other two nodes.
    auto* meddler = root.AddChild("m")->AddComponent<Meddler>();
    SceneNode* gone = root.AddChild("gone");
    SceneNode* late = root.AddChild("late");
    gone->AddComponent<Recorder>(journal, "g");
    late->AddComponent<Recorder>(journal, "l");
    // Uses up the start steps, with both of the meddler's references still empty.
    host.RunFrames(1);
    late->SetActive(false);
    Take();
    meddler->destroy = gone;
    meddler->show = late;
    host.RunFrames(1);
    // The hide and show come from inside the meddler's frame step. The late steps are a second
    // walk, so the node just shown is part of it.
    EXPECT_EQ(Take(), (std::vector<std::string>{"g:hide", "l:show", "l:late"}))
        << "the destroyed one gets no frame step; the one shown in the walk only its late step";
}

TEST(SceneNodeTree, FindsByNameAndTagAndPlacesInWorld) {
    HeadlessHost host;
    Engine& e = host.engine();
    SceneNode* a = e.root().AddChild("a");
    a->SetLocalPosition({1, 2, 0});
    SceneNode* b = a->AddChild("b");
    b->SetTag("tagged");
    b->SetLocalPosition({0.5f, 0.5f, 0});
    b->SetActive(false);
    EXPECT_EQ(e.FindByName("b"), b) << "hidden nodes are found too";
    EXPECT_EQ(e.FindWithTag("tagged"), b);
    EXPECT_EQ(b->WorldPosition(), (Vec3{1.5f, 2.5f, 0}));
    b->SetWorldPosition({0, 0, 0});
    // The parent stands at (1, 2, 0), so landing on the world origin takes a local position of
    // (-1, -2, 0).
    EXPECT_EQ(b->localPosition(), (Vec3{-1, -2, 0}));
    EXPECT_EQ(e.FindWithTag("missing"), nullptr);
}

// A scale spaces and sizes what lies under the node, level by level; setting a world position
// under it lands there.
TEST(SceneNodeTree, AScaleSpacesTheSubtreeAndWorldPositionsRoundTrip) {
    HeadlessHost host;
    SceneNode* a = host.engine().root().AddChild("a");
    a->SetLocalPosition({10, 0, 0});
    a->SetScale(4);
    SceneNode* b = a->AddChild("b");
    b->SetLocalPosition({1, 2, 0});
    b->SetScale(0.5f);
    SceneNode* c = b->AddChild("c");
    c->SetLocalPosition({2, -2, 0});
    // The parent's scale stretches the offset: 10 + 4 * 1 = 14 and 4 * 2 = 8. The node's own scale
    // of 0.5 plays no part in its own place.
    EXPECT_EQ(b->WorldPosition(), (Vec3{14, 8, 0}));
    // Scales multiply down the tree, so c's offset counts 4 * 0.5 = 2 times: 14 + 2 * 2 = 18 and 8
    // - 2 * 2 = 4.
    EXPECT_EQ(c->WorldPosition(), (Vec3{18, 4, 0}));
    EXPECT_EQ(a->WorldScale(), 4);
    EXPECT_EQ(c->WorldScale(), 2);
    c->SetWorldPosition({20, 0, 0});
    // The reverse sum: (20 - 14) / 2 = 3 and (0 - 8) / 2 = -4. The scales are powers of two, so
    // the results are exact and can be compared for equality.
    EXPECT_EQ(c->localPosition(), (Vec3{3, -4, 0}));
    EXPECT_EQ(c->WorldPosition(), (Vec3{20, 0, 0}));
}

}  // namespace
}  // namespace bv

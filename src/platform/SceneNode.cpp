/*
 * Keeps a tree of nodes and tells components when they become shown or hidden. A node counts as
 * active only if its own flag and those of all its ancestors are set and the topmost node carries
 * an engine pointer. Adding, detaching and switching nodes all end in RefreshShown, which compares
 * that answer with each component's shown_ flag and runs a step only where they differ. Destroy
 * hides the subtree first, then empties the handles to it, then unlinks it.
 */
#include "platform/SceneNode.h"

#include <algorithm>
#include <cassert>

#include "platform/Engine.h"

namespace bv {

SceneNode::SceneNode(std::string name) : name_(std::move(name)) {}

SceneNode::~SceneNode() {
    // Children go first, then the components, so no component outlives its node.
    children_.clear();
    components_.clear();
}

SceneNode* SceneNode::Child(size_t index) const {
    return index < children_.size() ? children_[index].get() : nullptr;
}

SceneNode* SceneNode::AddChild(std::unique_ptr<SceneNode> child) {
    SceneNode* raw = child.get();
    assert(!raw->parent_ && "a node handed over by unique_ptr has no parent");
    raw->parent_ = this;
    children_.push_back(std::move(child));
    raw->RefreshShown();
    return raw;
}

std::unique_ptr<SceneNode> SceneNode::Detach() {
    if (!parent_) return nullptr;
    auto& siblings = parent_->children_;
    auto it = std::find_if(siblings.begin(), siblings.end(),
                           [this](const auto& c) { return c.get() == this; });
    // Ownership moves out before the erase; erasing a slot that still owned this node would delete
    // it in the middle of its own method.
    std::unique_ptr<SceneNode> self = std::move(*it);
    siblings.erase(it);
    // The engine is found by climbing parent_, so it must be told before the link is cut.
    if (Engine* e = engine()) e->TreeChanged();
    parent_ = nullptr;
    RefreshShown();
    return self;
}

SceneNode* SceneNode::Find(std::string_view name) const {
    for (const auto& child : children_) {
        if (child->IsAlive() && child->name_ == name) return child.get();
        if (SceneNode* found = child->Find(name)) return found;
    }
    return nullptr;
}

SceneNode* SceneNode::FindWithTag(std::string_view tag) {
    if (IsAlive() && tag_ == tag) return this;
    for (const auto& child : children_)
        if (SceneNode* found = child->FindWithTag(tag)) return found;
    return nullptr;
}

bool SceneNode::IsDescendantOf(const SceneNode& ancestor) const {
    for (const SceneNode* n = parent_; n; n = n->parent_)
        if (n == &ancestor) return true;
    return false;
}

Engine* SceneNode::engine() const {
    const SceneNode* n = this;
    while (n->parent_) n = n->parent_;
    return n->rootEngine_;
}

void SceneNode::SetActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    RefreshShown();
}

bool SceneNode::ActiveInTree() const {
    if (!IsAlive()) return false;
    const SceneNode* n = this;
    for (; n->parent_; n = n->parent_)
        if (!n->active_) return false;
    return n->active_ && n->rootEngine_ != nullptr;
}

Vec3 SceneNode::WorldPosition() const {
    Vec3 p = localPosition_;
    // Each step applies one ancestor's scale and offset. Local x 3 under a parent at x 10 with
    // scale 2 gives 10 + 3 * 2 = 16.
    for (const SceneNode* n = parent_; n; n = n->parent_) p = n->localPosition_ + p * n->scale_;
    return p;
}

void SceneNode::SetWorldPosition(Vec3 position) {
    if (!parent_) {
        localPosition_ = position;
        return;
    }
    const float parentScale = parent_->WorldScale();
    const Vec3 offset = position - parent_->WorldPosition();
    // Undoes WorldPosition: target 16 under that parent leaves offset 6, stored as 3. A parent
    // scale of 0 cannot be inverted, so the offset is kept unscaled.
    localPosition_ = parentScale != 0 ? offset * (1 / parentScale) : offset;
}

float SceneNode::WorldScale() const {
    float s = 1;
    for (const SceneNode* n = this; n; n = n->parent_) s *= n->scale_;
    return s;
}

void SceneNode::Attach(std::unique_ptr<Component> component) {
    Component* raw = component.get();
    raw->node_ = this;
    components_.push_back(std::move(component));
    // GetComponent also remembers misses, which the new component may now satisfy.
    lookups_.clear();
    Engine* e = engine();
    if (e) e->TreeChanged();
    // An active node implies a non-null engine, so `e` needs no check inside.
    if (ActiveInTree() && !raw->shown_) {
        raw->shown_ = true;
        e->ShownChanged(*raw);
        e->QueueStart(*raw);
        raw->OnShow();
    }
}

void SceneNode::RefreshShown() {
    if (Engine* e = engine()) e->TreeChanged();
    // Snapshot first: a show or hide step may itself show, hide, add or destroy nodes.
    std::vector<Ref<Component>> snapshot;
    Walk([&](SceneNode& n) {
        for (auto& c : n.components_) snapshot.emplace_back(c.get());
    });
    for (auto& ref : snapshot) {
        Component* c = ref.get();
        if (!c) continue;
        // Asked afresh at each component's turn, because an earlier step may have changed the
        // tree.
        bool wanted = c->node_->ActiveInTree();
        if (wanted && !c->shown_) {
            // Set before the callbacks, so a nested RefreshShown does not show the component
            // twice.
            c->shown_ = true;
            Engine* e = c->node_->engine();  // an active node is in an engine's tree
            e->ShownChanged(*c);
            e->QueueStart(*c);
            c->OnShow();
        } else if (!wanted && c->shown_) {
            c->shown_ = false;
            if (Engine* e = c->node_->engine()) e->ShownChanged(*c);
            c->OnHide();
        }
    }
}

void SceneNode::MarkSubtreeDestroyed() {
    for (auto& child : children_) child->MarkSubtreeDestroyed();
    for (auto& c : components_) c->MarkDestroyed();
    MarkDestroyed();
}

void SceneNode::Destroy() {
    if (!IsAlive()) return;
    // Fetched now because Detach cuts the path to the engine.
    Engine* e = engine();
    // Hide steps run while the components are still reachable, then every Ref reads empty.
    bool wasActive = active_;
    active_ = false;
    if (wasActive) RefreshShown();
    MarkSubtreeDestroyed();
    if (parent_) {
        // The refresh inside Detach finds only empty Refs by now, so no hide step runs twice.
        std::unique_ptr<SceneNode> self = Detach();
        if (e) e->Bury(std::move(self));
        // Outside any engine nothing can be running in the subtree: `self` frees it here.
    }
}

}  // namespace bv

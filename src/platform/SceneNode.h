#pragma once
// A node of the scene tree: shown or hidden, named and tagged, placed, with ordered children and
// the components (game logic and widgets) it carries. The parent owns its children.

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "platform/Component.h"
#include "platform/Ref.h"
#include "platform/Types.h"

namespace bv {

class Engine;

class SceneNode : public Tracked {
  public:
    explicit SceneNode(std::string name = {});
    ~SceneNode() override;

    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    const std::string& tag() const { return tag_; }
    void SetTag(std::string tag) { tag_ = std::move(tag); }

    // Tree.
    SceneNode* parent() const { return parent_; }
    size_t ChildCount() const { return children_.size(); }
    SceneNode* Child(size_t index) const;  // null when out of range
    // Appends the child (or inserts it at `index`) and runs show steps if it becomes active.
    SceneNode* AddChild(std::unique_ptr<SceneNode> child);
    SceneNode* AddChild(std::string name) {
        return AddChild(std::make_unique<SceneNode>(std::move(name)));
    }
    // Takes the node out of its parent and hands it back; its components are hidden.
    std::unique_ptr<SceneNode> Detach();
    // The first node of that name among the descendants, depth first, in child order.
    SceneNode* Find(std::string_view name) const;
    // The first descendant (or this node) carrying the tag, depth first.
    SceneNode* FindWithTag(std::string_view tag);
    bool IsDescendantOf(const SceneNode& ancestor) const;

    // The engine whose tree this node is in, or null for a detached subtree.
    Engine* engine() const;

    // Activity.
    bool activeSelf() const { return active_; }
    void SetActive(bool active);
    // True when this node and all its ancestors are active and the tree is the engine's.
    bool ActiveInTree() const;

    // Placement. A child's world position is its parent's plus its local position times the
    // parent's world scale; at scale 1 (the default) that is the sum of the local positions up
    // to the root.
    Vec3 localPosition() const { return localPosition_; }
    void SetLocalPosition(Vec3 position) { localPosition_ = position; }
    Vec3 WorldPosition() const;
    void SetWorldPosition(Vec3 position);
    // Extent of the node's rectangle (interface units on a canvas, world units elsewhere),
    // centred on its position, before its world scale; used for drawing and hit tests.
    Vec2 size() const { return size_; }
    void SetSize(Vec2 size) { size_ = size; }
    // A scale sizes the node's own rectangle and spaces and sizes everything under it, so that
    // a subtree built in one unit (the board's world units) can be drawn at another size. Font
    // sizes do not follow it: they are interface units everywhere, and a small copy of the board
    // keeps labels as readable as the board's own.
    float scale() const { return scale_; }
    void SetScale(float scale) { scale_ = scale; }
    // The product of the scales from this node up to the root.
    float WorldScale() const;

    // Components, in the order they were added.
    template <class T, class... Args>
    T* AddComponent(Args&&... args) {
        static_assert(std::is_base_of_v<Component, T>);
        auto owned = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = owned.get();
        Attach(std::move(owned));
        return raw;
    }
    // The first component of type T; the answer is kept until a component is added.
    template <class T>
    T* GetComponent() const {
        const std::type_info& type = typeid(T);
        for (const Lookup& l : lookups_)
            if (*l.type == type) return static_cast<T*>(l.found);
        T* found = nullptr;
        for (const auto& c : components_)
            if ((found = dynamic_cast<T*>(c.get()))) break;
        lookups_.push_back({&type, found});
        return found;
    }
    // This node's and every descendant's components of type T, depth first.
    template <class T>
    std::vector<T*> GetComponentsInSubtree() const {
        std::vector<T*> out;
        CollectComponents<T>(out);
        return out;
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    // Destroys the node and its subtree: hide steps run now, every Ref to them reads empty at
    // once, and the memory is released at the end of the frame (so a component may destroy the
    // node it sits on from inside one of its own operations).
    void Destroy();
    bool IsDestroyed() const { return !IsAlive(); }

    // Visits this node and its descendants, parents first, children in order.
    template <class F>
    void Walk(F&& visit) {
        visit(*this);
        for (size_t i = 0; i < children_.size(); ++i) children_[i]->Walk(visit);
    }

  private:
    friend class Engine;

    void Attach(std::unique_ptr<Component> component);
    // Brings every component of the subtree in line with whether its node is active in the tree.
    void RefreshShown();
    void MarkSubtreeDestroyed();
    template <class T>
    void CollectComponents(std::vector<T*>& out) const {
        for (const auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        for (const auto& child : children_) child->CollectComponents<T>(out);
    }

    std::string name_;
    std::string tag_;
    bool active_ = true;
    Vec3 localPosition_;
    Vec2 size_;
    float scale_ = 1;
    SceneNode* parent_ = nullptr;
    Engine* rootEngine_ = nullptr;  // set only on the engine's root node
    std::vector<std::unique_ptr<SceneNode>> children_;
    std::vector<std::unique_ptr<Component>> components_;
    struct Lookup {
        const std::type_info* type;
        void* found;  // a T*, or null for none
    };
    mutable std::vector<Lookup> lookups_;
};

}  // namespace bv

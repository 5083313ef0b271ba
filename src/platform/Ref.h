#pragma once
// Weak handles to nodes and components. The tree owns every node and every node owns its
// components; everyone else holds a Ref, which reads as empty from the moment its target is
// destroyed instead of dangling.

#include <cassert>
#include <cstddef>
#include <memory>
#include <type_traits>

namespace bv {

struct LifeToken {
    bool alive = true;
};

// Base of everything a Ref can point to.
class Tracked {
  public:
    Tracked() : token_(std::make_shared<LifeToken>()) {}
    Tracked(const Tracked&) = delete;
    Tracked& operator=(const Tracked&) = delete;
    virtual ~Tracked() { token_->alive = false; }

    bool IsAlive() const { return token_->alive; }
    const std::shared_ptr<LifeToken>& Token() const { return token_; }

  protected:
    void MarkDestroyed() { token_->alive = false; }

  private:
    std::shared_ptr<LifeToken> token_;
};

template <class T>
class Ref {
  public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target) : ptr_(target) {
        if (target) token_ = target->Token();
    }
    template <class U>
    requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other) : Ref(other.get()) {}

    T* get() const { return token_ && token_->alive ? ptr_ : nullptr; }
    T* operator->() const {
        T* p = get();
        assert(p && "dereferenced an empty Ref");
        return p;
    }
    T& operator*() const { return *operator->(); }
    explicit operator bool() const { return get() != nullptr; }
    // Whether this handle was made for `target`: compared by identity, never by address, so a
    // new object built where a destroyed one lay is never mistaken for it.
    bool RefersTo(const Tracked& target) const { return token_ && token_ == target.Token(); }

    template <class U>
    bool operator==(const Ref<U>& other) const {
        return static_cast<const void*>(get()) == static_cast<const void*>(other.get());
    }
    bool operator==(std::nullptr_t) const { return get() == nullptr; }

    // The target as a more derived type, or empty when it is not one.
    template <class U>
    Ref<U> As() const {
        return Ref<U>(dynamic_cast<U*>(get()));
    }

  private:
    T* ptr_ = nullptr;
    std::shared_ptr<LifeToken> token_;
};

}  // namespace bv

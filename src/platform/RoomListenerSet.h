#pragma once
// The registered listeners of one RoomService, safe against adding and removing from inside
// a callback. Every implementation of RoomService (and any test double) can keep one.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/RoomListener.h"

namespace bv {

class RoomListenerSet {
  public:
    void Add(RoomListener* listener) {
        if (listener == nullptr || std::find(list_.begin(), list_.end(), listener) != list_.end())
            return;
        list_.push_back(listener);
    }

    // During a callback the slot is only blanked, so the walk in Notify stays valid.
    void Remove(RoomListener* listener) {
        auto it = std::find(list_.begin(), list_.end(), listener);
        if (it == list_.end()) return;
        if (depth_ > 0) {
            *it = nullptr;
        } else {
            list_.erase(it);
        }
    }

    bool Contains(const RoomListener* listener) const {
        return listener != nullptr &&
               std::find(list_.begin(), list_.end(), listener) != list_.end();
    }
    std::size_t Size() const {
        return static_cast<std::size_t>(std::count_if(
            list_.begin(), list_.end(), [](const RoomListener* l) { return l != nullptr; }));
    }

    // Calls f(listener) for every listener registered when the call began and still
    // registered when its turn comes.
    template <class F>
    void Notify(F&& f) {
        ++depth_;
        const std::size_t n = list_.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (RoomListener* l = list_[i]) f(*l);
        }
        if (--depth_ == 0) {
            list_.erase(std::remove(list_.begin(), list_.end(), nullptr), list_.end());
        }
    }

  private:
    std::vector<RoomListener*> list_;
    int depth_ = 0;
};

}  // namespace bv

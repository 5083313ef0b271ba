#pragma once
// An invisible rectangle of its node's size that answers a touch with named operations.

#include <string_view>
#include <vector>

#include "platform/Binding.h"
#include "platform/Component.h"

namespace bv {

class BoxTouchArea : public Component {
  public:
    BoxTouchArea() = default;
    BoxTouchArea(Component* target, std::string operation) {
        onTouch.emplace_back(target, std::move(operation));
    }

    bool enabled = true;
    std::vector<Binding> onTouch;

    bool IsBoundTo(std::string_view operation) const;
    bool CanTouch() const;
    // Calls every binding in order; false when the area is disabled or hidden.
    bool Touch();
};

}  // namespace bv

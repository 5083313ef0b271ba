#pragma once
// Gives a menu list a small opening movement: each time the list is shown its entries start
// squeezed together and spread out to their normal spacing over the next frames. Sits on a node
// that also carries a VerticalLayout.

#include "platform/Component.h"

namespace bv {

class VerticalLayout;

class VerticalLayoutAnimators : public Component {
  public:
    // The spacing the list settles at: the layout's spacing when this component first comes
    // alive, which is its first show (the list is built with its resting spacing).
    float verticalGapValue = 0;
    // Fraction of the remaining gap closed per frame, counted in frames rather than seconds.
    float lerpSpeed = 0.5f;

    void OnShow() override;
    void LateFrame() override;
    bool IsMoving() const override;

    static constexpr float kSqueeze = 50;

  private:
    VerticalLayout* Layout() const;
    bool created_ = false;
};

}  // namespace bv

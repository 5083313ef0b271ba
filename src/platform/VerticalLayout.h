#pragma once
// Stacks the shown children of its node from the top down: each child's rectangle below the
// previous one's, `spacing` apart (negative spacing overlaps them). Runs in the late frame step,
// after anything that changed the spacing in the frame.

#include "platform/Component.h"

namespace bv {

class VerticalLayout : public Component {
  public:
    float spacing = 0;
    float paddingTop = 0;

    void Arrange();
    void OnShow() override { Arrange(); }
    void LateFrame() override { Arrange(); }
};

}  // namespace bv

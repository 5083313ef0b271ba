#include "shell/VerticalLayoutAnimators.h"

#include <algorithm>
#include <cmath>

#include "platform/SceneNode.h"
#include "platform/VerticalLayout.h"

namespace bv {

VerticalLayout* VerticalLayoutAnimators::Layout() const {
    return node() ? node()->GetComponent<VerticalLayout>() : nullptr;
}

void VerticalLayoutAnimators::OnShow() {
    VerticalLayout* layout = Layout();
    if (!layout) return;
    if (!created_) {
        created_ = true;
        verticalGapValue = layout->spacing;
    }
    layout->spacing -= kSqueeze;
}

bool VerticalLayoutAnimators::IsMoving() const {
    const VerticalLayout* layout = Layout();
    // Within a hundredth of a unit nothing visible moves any more (and the halving approach may
    // stop one float step short of the gap for ever).
    return layout && std::fabs(layout->spacing - verticalGapValue) >= 0.01f;
}

void VerticalLayoutAnimators::LateFrame() {
    VerticalLayout* layout = Layout();
    if (!layout || layout->spacing == verticalGapValue) return;
    const float t = std::clamp(lerpSpeed, 0.0f, 1.0f);
    layout->spacing += t * (verticalGapValue - layout->spacing);
    // The layout arranges in its own late frame step, which may already have run this frame.
    layout->Arrange();
}

}  // namespace bv

#include "platform/VerticalLayout.h"

#include "platform/SceneNode.h"

namespace bv {

void VerticalLayout::Arrange() {
    SceneNode* n = node();
    if (!n) return;
    // The top edge of the stack is the top edge of the layout's own rectangle.
    float y = n->size().y / 2 - paddingTop;
    bool first = true;
    for (size_t i = 0; i < n->ChildCount(); ++i) {
        SceneNode* child = n->Child(i);
        if (!child->activeSelf()) continue;
        if (!first) y -= spacing;
        first = false;
        float h = child->size().y;
        Vec3 p = child->localPosition();
        child->SetLocalPosition({p.x, y - h / 2, p.z});
        y -= h;
    }
}

}  // namespace bv

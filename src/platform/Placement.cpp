#include "platform/Placement.h"

#include "platform/Engine.h"
#include "platform/SceneNode.h"
#include "platform/VerticalLayout.h"

namespace bv {

Placement& Placement::Set(SceneNode& node, Vec3 widePosition, Vec2 wideSize, float wideSpacing) {
    Placement* p = node.GetComponent<Placement>();
    if (!p) {
        // Both spots before the component is added: adding it to a shown node shows it, which
        // puts the node in its spot for the shape.
        const VerticalLayout* list = node.GetComponent<VerticalLayout>();
        const Spot upright{node.localPosition(), node.size(), list ? list->spacing : 0};
        const Spot wide{widePosition, wideSize, wideSpacing < 0 ? upright.spacing : wideSpacing};
        p = node.AddComponent<Placement>(upright, wide);
    } else {
        p->wide = {widePosition, wideSize, wideSpacing < 0 ? p->upright.spacing : wideSpacing};
    }
    // A screen built while the screen is wide stands where it belongs from the start.
    if (Engine* engine = Engine::Current()) p->Apply(engine->wide());
    return *p;
}

Placement& Placement::Set(SceneNode& node, Vec3 widePosition) {
    return Set(node, widePosition, node.size());
}

void Placement::Apply(bool wideShape) {
    const Spot& spot = wideShape ? wide : upright;
    node()->SetLocalPosition(spot.position);
    node()->SetSize(spot.size);
    if (auto* list = node()->GetComponent<VerticalLayout>()) list->spacing = spot.spacing;
}

void Placement::ApplyAll(SceneNode& root, bool wideShape) {
    for (Placement* p : root.GetComponentsInSubtree<Placement>()) p->Apply(wideShape);
    // Lists stack their children anew once every child has its size for the shape.
    for (VerticalLayout* list : root.GetComponentsInSubtree<VerticalLayout>()) list->Arrange();
}

void Placement::OnShow() {
    if (Engine* e = engine()) Apply(e->wide());
}

}  // namespace bv

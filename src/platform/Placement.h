#pragma once
// Where an interface node stands in each shape of the screen. An upright screen is the 540 by
// 960 reference; a wide one (a phone on its side, a desktop window) is 960 by 540, where the
// board and its panels sit side by side instead of in one column. The node keeps its upright
// place and size as built; a node that needs another place, size or list spacing when wide
// carries this component, which puts it there whenever the engine's shape changes and each time
// the node is shown (a screen built while the screen is wide).

#include "platform/Component.h"
#include "platform/Types.h"

namespace bv {

class Placement : public Component {
  public:
    struct Spot {
        Vec3 position;
        Vec2 size;
        float spacing = 0;  // the node's VerticalLayout spacing, if it has one
    };
    // Takes the node's place, size and spacing now as its upright spot, and `wide` as the other.
    static Placement& Set(SceneNode& node, Vec3 widePosition, Vec2 wideSize,
                          float wideSpacing = -1);
    static Placement& Set(SceneNode& node, Vec3 widePosition);

    Placement() = default;
    Placement(Spot uprightSpot, Spot wideSpot) : upright(uprightSpot), wide(wideSpot) {}

    Spot upright, wide;

    void Apply(bool wideShape);
    // Every node under `root` to its place for the shape, and every list stacked again.
    static void ApplyAll(SceneNode& root, bool wideShape);
    void OnShow() override;
};

}  // namespace bv

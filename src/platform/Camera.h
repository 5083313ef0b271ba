#pragma once
// The view onto the world: the node's position is the centre of the view, and the view is
// `orthographicSize` world units from its centre to its top edge.

#include "platform/Component.h"
#include "platform/Types.h"

namespace bv {

class Camera : public Component {
  public:
    float orthographicSize = 5;
    Color background{0.1f, 0.12f, 0.16f, 1};
};

}  // namespace bv

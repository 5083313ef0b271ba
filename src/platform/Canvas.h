#pragma once
// The root of an interface subtree. Positions and sizes below it are in interface units of a
// reference screen of `width` by `height`, origin at the centre, y up; the window host scales
// that to the window. Canvases draw over the world, in order of `sortOrder`.

#include "platform/Component.h"

namespace bv {

class Canvas : public Component {
  public:
    float width = 540;
    float height = 960;
    int sortOrder = 0;
};

}  // namespace bv

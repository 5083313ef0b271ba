#pragma once
// The rules screen. Its content is all in its layout; the component marks the screen and has
// no behaviour of its own.

#include "platform/Component.h"

namespace bv {

class RulesScreen : public Component {
  public:
    void Start() override;
    void Frame() override;
};

}  // namespace bv

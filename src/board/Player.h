#pragma once
// The human's record: the colour the human plays in the current match.

#include <string>

#include "platform/Component.h"

namespace bv {

class Player : public Component {
  public:
    Player() = default;

    std::string playerSeedType = "white";
};

}  // namespace bv

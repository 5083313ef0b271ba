#pragma once
// The notice shown for a moment when the other player leaves the room before the match begins.

#include <memory>

#include "platform/SceneNode.h"

namespace bv {

std::unique_ptr<SceneNode> BuildDisconnectedNotice();

}  // namespace bv

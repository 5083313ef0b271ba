#pragma once
// The watch screen template: the real board in its game box, following a watched match, and an
// interface canvas with both names, whose turn it is with the countdown, the line that says the
// match or the connection is over, and back.

#include <memory>

#include "platform/Engine.h"
#include "platform/SceneNode.h"

namespace bv {

inline constexpr const char* kWatchScreenTemplate = "WatchScreen";

std::unique_ptr<SceneNode> BuildWatchScreen(Engine& engine);

}  // namespace bv

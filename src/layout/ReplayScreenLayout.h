#pragma once
// The replay screen template: the real board in its game box (no match controller: nothing on
// it takes a touch), and an interface canvas with who played whom, the move shown, whose move
// comes next or the result, the five step controls, the share button and back.

#include <memory>

#include "platform/Engine.h"
#include "platform/SceneNode.h"

namespace bv {

inline constexpr const char* kReplayScreenTemplate = "ReplayScreen";

// Builds a fresh replay screen, its root named "ReplayScreen"; usable as a template builder.
std::unique_ptr<SceneNode> BuildReplayScreen(Engine& engine);

}  // namespace bv

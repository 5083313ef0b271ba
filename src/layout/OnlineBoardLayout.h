#pragma once
// The online board template: the quick-play board with a MultiplayerGrid, on a node named
// "MultiplayerGrid" and tagged "multiplayerGrid". The room's creator builds it through the
// room service under kOnlineBoardTemplate, and the service builds it by that name on the other
// device.

#include <memory>
#include <string_view>

#include "platform/Engine.h"
#include "platform/SceneNode.h"

namespace bv {

inline constexpr std::string_view kOnlineBoardTemplate = "MultiplayerBoard";

std::unique_ptr<SceneNode> BuildOnlineBoard(Engine& engine);
void RegisterOnlineBoard(Engine& engine);

}  // namespace bv

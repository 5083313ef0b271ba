#pragma once
// The quick-play game screen template: the root with the GameManager and, under it, the board
// (inside the game box), the computer opponent, the human's Player record, and one interface
// canvas with the in-game controls (name plates, turn markers, hint and seeds buttons, five
// buttons with their confirmation pop-ups), the colour panel and the win and loss screens with
// their notices. Every field and binding is wired here; the main menu adds its own part with
// GameManager::SetInstanceData and then calls GameManager::LoadOfflineGame.

#include <memory>

#include "platform/Engine.h"
#include "platform/SceneNode.h"

namespace bv {

// Builds a fresh game screen, its root named "QuickPlayGameScreen"; usable directly as an
// engine template builder.
std::unique_ptr<SceneNode> BuildQuickPlayGameScreen(Engine& engine);

}  // namespace bv

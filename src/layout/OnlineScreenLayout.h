#pragma once
// The online lobby's entry in the menu's list, with its way back to the main menu. What the
// lobby offers inside is built by the online lobby's own components.

#include <memory>

#include "platform/SceneNode.h"

namespace bv {

class MenuScreen;

std::unique_ptr<SceneNode> BuildOnlineScreen(MenuScreen& menu);

}  // namespace bv

#pragma once
// The difficulty choice of quick play: beginner, expert, and back to the main menu.

#include <memory>

#include "platform/SceneNode.h"

namespace bv {

class MenuScreen;

std::unique_ptr<SceneNode> BuildQuickPlayScreen(MenuScreen& menu);

}  // namespace bv

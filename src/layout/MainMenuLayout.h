#pragma once
// The main menu: the greeting and the list of ways on (quick play, online, statistics, rules,
// settings). Wires the greeting into the menu.

#include <memory>

#include "platform/SceneNode.h"

namespace bv {

class MenuScreen;

std::unique_ptr<SceneNode> BuildMainMenuScreen(MenuScreen& menu);

}  // namespace bv

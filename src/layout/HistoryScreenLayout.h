#pragma once
// The history screen: its title, a page of match rows, the page buttons, the field for a
// shared replay and the line that says why a pasted text is not one.

#include <memory>

#include "platform/SceneNode.h"

namespace bv {

class MenuScreen;

std::unique_ptr<SceneNode> BuildHistoryScreen(MenuScreen& menu);

}  // namespace bv

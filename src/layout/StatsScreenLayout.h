#pragma once
// The statistics screen: matches played, matches won and the share won.

#include <memory>

#include "platform/SceneNode.h"

namespace bv {

class MenuScreen;

std::unique_ptr<SceneNode> BuildStatsScreen(MenuScreen& menu);

}  // namespace bv

#pragma once
// The settings screen: music, sound effects and vibration, each with an On and an Off control
// and a mark on the one in force.

#include <memory>

#include "platform/SceneNode.h"

namespace bv {

class AudioOutput;
class MenuScreen;

std::unique_ptr<SceneNode> BuildSettingsScreen(MenuScreen& menu, AudioOutput& mixer);

}  // namespace bv

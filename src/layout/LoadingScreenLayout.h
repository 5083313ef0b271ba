#pragma once
// The loading screen with its name entry (hidden until a first launch asks for a name).

#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/SceneNode.h"

namespace bv {

class AudioManager;

std::unique_ptr<SceneNode> BuildLoadingScreen(SceneNode& menuScreenNode, AudioManager* audio);

// The longest name the field takes, in characters.
inline constexpr size_t kPlayerNameLimit = 16;

// The animation of the loading bar: it fills once over the loading screen's wait.
inline constexpr std::string_view kLoadingBarAnimation = "LoadingBarFill";

}  // namespace bv

#pragma once
// The whole app at launch: under the screen root, the camera, the sound cues (node
// "AudioManager"), the matchmaking node (tag "networkManager") and the menu root with its eight
// menu screens and the MenuScreen. Game screens are later copied beside the menu root.

#include "platform/Engine.h"

namespace bv {

class MenuScreen;

inline constexpr const char* kScreenRootName = "Screens";
inline constexpr const char* kMenuRootName = "MenuRoot";
inline constexpr const char* kMenuScreenNodeName = "MenuScreen";
inline constexpr const char* kCameraNodeName = "Main Camera";
inline constexpr const char* kNetworkManagerNodeName = "NetworkManager";
inline constexpr const char* kNetworkManagerTag = "networkManager";
inline constexpr const char* kQuickPlayGameScreenTemplate = "QuickPlayGameScreen";

// Builds the app into the engine's tree and registers the templates the menu copies. Call it
// once, on a fresh engine whose preferences are already in place (the first frame reads them).
MenuScreen& BuildApp(Engine& engine);

}  // namespace bv

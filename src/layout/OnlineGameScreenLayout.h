#pragma once
// The online game screen template: the root tagged "multiplayerGameManager" with the
// MultiplayerGameManager, and under it the Player record, the Bot (only its record of the
// opponent's colour is used online), and one interface canvas with the online controls and
// their pop-ups (the restart pop-up with its waiting line, and the request pop-up that asks
// the other player), the online colour panel with its waiting notice, the win and loss
// screens, and the watchdog with its reconnect panel and opponent panel. The board is not part
// of it: the shared board is a room object (OnlineBoardLayout).
//
// The template is stored hidden: the main menu shows the copy when the match begins.

#include <memory>
#include <string_view>

#include "platform/Engine.h"
#include "platform/SceneNode.h"

namespace bv {

inline constexpr std::string_view kOnlineGameScreenTemplate = "MultiplayerGameScreen";

std::unique_ptr<SceneNode> BuildOnlineGameScreen(Engine& engine);
// Registers the online game screen and the online board under their template names.
void RegisterOnlineTemplates(Engine& engine);

}  // namespace bv

#pragma once
// The online lobby's contents and the wiring of online play into the app.
//
// BuildOnlineLobby fills the lobby's menu entry: the OnlineScreen and the share component on
// the entry's own node, the connectivity notice with its InternetConnectionChecker, and the
// five sub-screens (choice, random search, private choice, hosting, joining) with every field
// and binding the lobby addresses.
//
// WireOnlinePlay puts the NetworkManager on the matchmaking node, wires it with the menu and
// the lobby both ways, gives the menu the online templates' names and registers them.

#include "platform/Engine.h"
#include "platform/SceneNode.h"

namespace bv {

class MenuScreen;

void BuildOnlineLobby(SceneNode& screen, MenuScreen& menu);
void WireOnlinePlay(Engine& engine, MenuScreen& menu, SceneNode& networkNode);

}  // namespace bv

/*
 * Makes the lobby's menu entry with its back button and title, records the node in the menu, where
 * WireOnlinePlay looks for it, and returns ownership to the caller.
 */
#include "layout/OnlineScreenLayout.h"

#include "layout/MenuWidgets.h"
#include "layout/OnlineLobbyLayout.h"
#include "shell/MenuScreen.h"

namespace bv {

std::unique_ptr<SceneNode> BuildOnlineScreen(MenuScreen& menu) {
    auto screen = menu::MakeScreen("OnlineScreen", false);
    menu::AddBackButton(*screen, &menu, "RevertActiveScreen");
    menu::AddLabel(*screen, "Title", "Online", {0, 300, 0}, {480, 80}, menu::kHeadingSize);
    menu.onlineScreenObject = screen.get();
    BuildOnlineLobby(*screen, menu);
    return screen;
}

}  // namespace bv

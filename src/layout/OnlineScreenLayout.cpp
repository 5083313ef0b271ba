/*
 * Builds the lobby's menu entry hidden, with its back button and title, and stores it in the
 * menu's onlineScreenObject before BuildOnlineLobby fills it; the caller receives ownership of the
 * node.
 */
#include "layout/OnlineScreenLayout.h"

#include "layout/MenuWidgets.h"
#include "layout/OnlineLobbyLayout.h"
#include "platform/Placement.h"
#include "shell/MenuScreen.h"

namespace bv {

std::unique_ptr<SceneNode> BuildOnlineScreen(MenuScreen& menu) {
    auto screen = menu::MakeScreen("OnlineScreen", false);
    menu::AddBackButton(*screen, &menu, "RevertActiveScreen");
    Placement::Set(
        *menu::AddLabel(*screen, "Title", "Online", {0, 300, 0}, {480, 80}, menu::kHeadingSize),
        {menu::kWideLeftX, 200, 0}, {400, 80});
    menu.onlineScreenObject = screen.get();
    BuildOnlineLobby(*screen, menu);
    return screen;
}

}  // namespace bv

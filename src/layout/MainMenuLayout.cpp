#include "layout/MainMenuLayout.h"

#include "layout/MenuWidgets.h"
#include "platform/TextLabel.h"
#include "platform/VerticalLayout.h"
#include "shell/MenuScreen.h"
#include "shell/VerticalLayoutAnimators.h"

namespace bv {

std::unique_ptr<SceneNode> BuildMainMenuScreen(MenuScreen& menu) {
    auto screen = menu::MakeScreen("MainMenuScreen", false);
    menu::AddLabel(*screen, "Title", "Brimvale", {0, 330, 0}, {480, 90}, menu::kTitleSize);
    SceneNode* greeting = menu::AddLabel(*screen, "PlayerNameText", "", {0, 250, 0}, {480, 50},
                                         menu::kBodySize, menu::kDimText);
    menu.playerNameTextObject = greeting->GetComponent<TextLabel>();

    const float spacing = 24;
    SceneNode* list = screen->AddChild("MenuList");
    list->SetLocalPosition({0, -90, 0});
    list->SetSize({menu::kButtonSize.x, 6 * menu::kButtonSize.y + 5 * spacing});
    list->AddComponent<VerticalLayout>()->spacing = spacing;
    list->AddComponent<VerticalLayoutAnimators>();
    menu::AddButton(*list, "QuickPlayButton", "Quick play", {}, &menu, "QuickPlayButtonPressed");
    menu::AddButton(*list, "OnlineButton", "Online", {}, &menu, "OnlineButtonPressed");
    menu::AddButton(*list, "StatsButton", "Statistics", {}, &menu, "StatsButtonPressed");
    menu::AddButton(*list, "HistoryButton", "History", {}, &menu, "HistoryButtonPressed");
    menu::AddButton(*list, "RulesButton", "Rules", {}, &menu, "RulesButtonPressed");
    menu::AddButton(*list, "SettingsButton", "Settings", {}, &menu, "SettingsButtonPressed");
    return screen;
}

}  // namespace bv

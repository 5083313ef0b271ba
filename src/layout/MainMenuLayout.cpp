/*
 * Builds the hidden main menu page as a tree of nodes, giving them upright places and, through
 * Placement, other ones for a wide screen. The greeting's label is handed to the MenuScreen, which
 * is also the target of the six buttons, and the tree itself goes to the caller. The buttons must
 * be added before the closing loop, which gives each one its wide size.
 */
#include "layout/MainMenuLayout.h"

#include "layout/MenuWidgets.h"
#include "platform/Placement.h"
#include "platform/TextLabel.h"
#include "platform/VerticalLayout.h"
#include "shell/MenuScreen.h"
#include "shell/VerticalLayoutAnimators.h"

namespace bv {

std::unique_ptr<SceneNode> BuildMainMenuScreen(MenuScreen& menu) {
    auto screen = menu::MakeScreen("MainMenuScreen", false);
    // Wide: the title and the greeting on the left, the list on the right, its buttons lower
    // and closer so that all six fit the screen's height.
    Placement::Set(
        *menu::AddLabel(*screen, "Title", "Brimvale", {0, 330, 0}, {480, 90}, menu::kTitleSize),
        {menu::kWideLeftX, 40, 0}, {440, 90});
    SceneNode* greeting = menu::AddLabel(*screen, "PlayerNameText", "", {0, 250, 0}, {480, 50},
                                         menu::kBodySize, menu::kDimText);
    Placement::Set(*greeting, {menu::kWideLeftX, -40, 0}, {440, 50});
    menu.playerNameTextObject = greeting->GetComponent<TextLabel>();

    const float spacing = 24;
    SceneNode* list = screen->AddChild("MenuList");
    list->SetLocalPosition({0, -90, 0});
    // The height counts six buttons and the five gaps between them: 6 * 84 + 5 * 24 = 624. A
    // button more or less changes both factors here and in the wide size below.
    list->SetSize({menu::kButtonSize.x, 6 * menu::kButtonSize.y + 5 * spacing});
    list->AddComponent<VerticalLayout>()->spacing = spacing;
    list->AddComponent<VerticalLayoutAnimators>();
    menu::AddButton(*list, "QuickPlayButton", "Quick play", {}, &menu, "QuickPlayButtonPressed");
    menu::AddButton(*list, "OnlineButton", "Online", {}, &menu, "OnlineButtonPressed");
    menu::AddButton(*list, "StatsButton", "Statistics", {}, &menu, "StatsButtonPressed");
    menu::AddButton(*list, "HistoryButton", "History", {}, &menu, "HistoryButtonPressed");
    menu::AddButton(*list, "RulesButton", "Rules", {}, &menu, "RulesButtonPressed");
    menu::AddButton(*list, "SettingsButton", "Settings", {}, &menu, "SettingsButtonPressed");
    constexpr Vec2 kWideButton{menu::kButtonSize.x, 72};
    constexpr float kWideSpacing = 14;
    Placement::Set(*list, {menu::kWideRightX, 0, 0},
                   {kWideButton.x, 6 * kWideButton.y + 5 * kWideSpacing}, kWideSpacing);
    // The caption, child 0, got the button's upright size from AddButton, so it is resized along
    // with its button.
    for (size_t i = 0; i < list->ChildCount(); ++i) {
        Placement::Set(*list->Child(i), {}, kWideButton);
        Placement::Set(*list->Child(i)->Child(0), {}, kWideButton);
    }
    return screen;
}

}  // namespace bv

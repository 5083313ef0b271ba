/*
 * Builds the hidden difficulty page of the menu, whose two choices call the QuickPlayScreen
 * component placed on the page's own node. Labels and list are given one position when made and a
 * second through Placement for the wide layout.
 */
#include "layout/QuickPlayScreenLayout.h"

#include "layout/MenuWidgets.h"
#include "platform/Placement.h"
#include "platform/VerticalLayout.h"
#include "shell/MenuScreen.h"
#include "shell/QuickPlayScreen.h"
#include "shell/VerticalLayoutAnimators.h"

namespace bv {

std::unique_ptr<SceneNode> BuildQuickPlayScreen(MenuScreen& menu) {
    auto screen = menu::MakeScreen("QuickPlayScreen", false);
    auto* quickPlay = screen->AddComponent<QuickPlayScreen>();
    quickPlay->menuScreen = menu.node();
    menu::AddBackButton(*screen, &menu, "RevertActiveScreen");
    Placement::Set(
        *menu::AddLabel(*screen, "Title", "Quick play", {0, 300, 0}, {480, 80}, menu::kHeadingSize),
        {menu::kWideLeftX, 50, 0}, {440, 80});
    Placement::Set(
        *menu::AddLabel(*screen, "Subtitle", "Play the computer. You choose your colour next.",
                        {0, 220, 0}, {460, 80}, menu::kBodySize, menu::kDimText),
        {menu::kWideLeftX, -40, 0}, {420, 80});

    const float spacing = 30;
    SceneNode* list = screen->AddChild("DifficultyList");
    list->SetLocalPosition({0, -20, 0});
    // Room for exactly two buttons and the one gap of 30 between them; a third button would need
    // three heights and two gaps.
    list->SetSize({menu::kButtonSize.x, 2 * menu::kButtonSize.y + spacing});
    list->AddComponent<VerticalLayout>()->spacing = spacing;
    list->AddComponent<VerticalLayoutAnimators>();
    Placement::Set(*list, {menu::kWideRightX, 0, 0});
    // The empty position is deliberate: the list's VerticalLayout spaces the buttons out.
    menu::AddButton(*list, "BeginnerButton", "Beginner", {}, quickPlay, "BeginnerButtonPressed");
    menu::AddButton(*list, "ExpertButton", "Expert", {}, quickPlay, "ExpertButtonPressed");
    return screen;
}

}  // namespace bv

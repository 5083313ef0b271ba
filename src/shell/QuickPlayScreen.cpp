/*
 * Turns a press of either difficulty button into a match against the computer: both handlers go
 * through Load, which records the choice and then asks the menu to open the game.
 */
#include "shell/QuickPlayScreen.h"

#include "platform/SceneNode.h"
#include "shell/GameAutoloader.h"
#include "shell/MenuScreen.h"

namespace bv {

QuickPlayScreen::QuickPlayScreen() {
    RegisterOperation("BeginnerButtonPressed", &QuickPlayScreen::BeginnerButtonPressed);
    RegisterOperation("ExpertButtonPressed", &QuickPlayScreen::ExpertButtonPressed);
}

void QuickPlayScreen::BeginnerButtonPressed() { Load("beginner"); }
void QuickPlayScreen::ExpertButtonPressed() { Load("expert"); }

void QuickPlayScreen::Load(const std::string& difficulty) {
    // Set before the menu is called, and kept even when no menu is linked.
    GameAutoloader::GetInstance().computerDifficulty = difficulty;
    if (!menuScreen) return;
    if (auto* menu = menuScreen->GetComponent<MenuScreen>())
        menu->LoadSingleplayerGameScreen(difficulty);
}

}  // namespace bv

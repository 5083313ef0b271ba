/*
 * Turns a press on one of two colour buttons into a choice and starts a match with it. A press
 * stores the colour and repaints the buttons; SubmitSeedType then finds the grid, gives the player
 * its colour, sets up the board and passes the colour to the match controller.
 * `playerSelectedSeed` ties the steps together: while it is empty the confirm button is dimmed and
 * a submit does nothing.
 */
#include "match/SelectSeedUI.h"

#include "board/Grid.h"
#include "board/Player.h"
#include "match/GameManager.h"
#include "platform/Button.h"
#include "platform/Engine.h"
#include "platform/Image.h"
#include "platform/SceneNode.h"
#include "platform/Sprite.h"
#include "platform/TextLabel.h"
#include "shell/AudioManager.h"
#include "shell/GameAutoloader.h"

namespace bv {

namespace {

void SetBackground(const Ref<SceneNode>& button, Color color) {
    if (SceneNode* b = button.get())
        if (auto* sprite = b->GetComponent<Sprite>()) sprite->color = color;
}

}  // namespace

SelectSeedUI::SelectSeedUI() {
    // The pointer names a virtual method, so a derived panel that overrides it gets the press
    // without registering again.
    RegisterOperation("WhiteSeedButtonPressed", &SelectSeedUI::WhiteSeedButtonPressed);
    RegisterOperation("BlackSeedButtonPressed", &SelectSeedUI::BlackSeedButtonPressed);
    RegisterOperation("SubmitSeedType", &SelectSeedUI::SubmitSeedType);
    RegisterOperation("ResetSeedButtonColor", &SelectSeedUI::ResetSeedButtonColor);
    RegisterOperation("SetSelectingSeed", &SelectSeedUI::SetSelectingSeed);
}

void SelectSeedUI::OnShow() {
    // Later shows skip the reset, so showing the panel again does not by itself drop a choice that
    // was not yet submitted.
    if (shownOnce_) return;
    shownOnce_ = true;
    ResetSeedButtonColor();
}

// Only the background takes the inactive colour; the picture and caption keep the active one. Each
// child is looked up on its own, so a button that lacks one still gets the rest.
void SelectSeedUI::ResetButton(SceneNode* button) {
    if (!button) return;
    if (auto* sprite = button->GetComponent<Sprite>()) sprite->color = Color::Inactive();
    if (SceneNode* picture = button->Child(0))
        if (auto* sprite = picture->GetComponent<Sprite>()) sprite->color = Color::Active();
    if (SceneNode* caption = button->Child(1))
        if (auto* text = caption->GetComponent<TextLabel>()) text->color = Color::Active();
    if (SceneNode* marker = button->Child(2)) marker->SetActive(false);
    if (auto* touch = button->GetComponent<Button>()) touch->interactable = true;
}

void SelectSeedUI::ResetSeedButtonColor() {
    // Cleared before ShowWhetherChosen, which reads it to pick the confirm button's colour.
    playerSelectedSeed.clear();
    ResetButton(whiteSeedButtonObject.get());
    ResetButton(blackSeedButtonObject.get());
    ShowWhetherChosen();
}

void SelectSeedUI::ShowWhetherChosen() {
    if (SceneNode* confirm = confirmButtonObject.get())
        if (auto* image = confirm->GetComponent<Image>())
            image->color = playerSelectedSeed.empty() ? Color::Inactive() : Color::Active();
}

void SelectSeedUI::WhiteSeedButtonPressed() {
    if (AudioManager* audio = theAudioManager.get()) audio->PlayButtonPressedSfx();
    playerSelectedSeed = "white";
    // Both backgrounds are written on each press, so changing from black to white needs no
    // knowledge of the earlier choice.
    SetBackground(whiteSeedButtonObject, Color::Active());
    SetBackground(blackSeedButtonObject, Color::Inactive());
    ShowWhetherChosen();
}

void SelectSeedUI::BlackSeedButtonPressed() {
    if (AudioManager* audio = theAudioManager.get()) audio->PlayButtonPressedSfx();
    playerSelectedSeed = "black";
    SetBackground(blackSeedButtonObject, Color::Active());
    SetBackground(whiteSeedButtonObject, Color::Inactive());
    ShowWhetherChosen();
}

void SelectSeedUI::SubmitSeedType() {
    if (playerSelectedSeed.empty()) return;
    // Comes before the board is set up: with `theGrid` still empty, SetGridStartConditions below
    // would be skipped.
    SetGridProperties();
    if (Player* p = thePlayer.get()) p->playerSeedType = playerSelectedSeed;
    if (Grid* grid = theGrid.get()) grid->SetGridStartConditions();
    if (AudioManager* audio = theAudioManager.get()) audio->PlayButtonPressedSfx();
    // Copy: the match start may reset the panel through a subclass.
    const std::string chosen = playerSelectedSeed;
    if (GameManager* manager = theGameManager.get()) manager->EnterBeginGameState(chosen);
    // Empties the choice, so a second submit without a new press returns at the first check.
    ResetSeedButtonColor();
}

void SelectSeedUI::SetGridProperties() {
    // A grid already set is kept; the search runs only while there is none. It goes by name for an
    // offline match and by tag for an online one, and any other type leaves `theGrid` empty.
    if (theGrid) return;
    Engine* e = engine();
    if (!e) e = Engine::Current();
    if (!e) return;
    const std::string& type = GameAutoloader::GetInstance().gameType;
    SceneNode* holder = nullptr;
    if (type == "offline")
        holder = e->FindByName("Grid");
    else if (type == "online")
        holder = e->FindWithTag("multiplayerGrid");
    // The online board derives from Grid, so one lookup serves both kinds of match.
    if (holder) theGrid = holder->GetComponent<Grid>();
}

void SelectSeedUI::SetSelectingSeed() {
    if (AudioManager* audio = theAudioManager.get()) audio->PlaySelectSeedSfx();
}

void SelectSeedUI::SetInstanceData(Ref<AudioManager> audioManager,
                                   Ref<NetworkManager> networkManager) {
    theAudioManager = audioManager;
    theNetworkManager = networkManager;
}

}  // namespace bv

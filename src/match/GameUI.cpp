/*
 * Runs the buttons, pop-ups and name plates over the board. A press on one of the five guarded
 * buttons must pass PopupGateOpen, then opens its pop-up through OpenPopup; the matching Confirmed
 * operation calls the GameManager or the device and closes the pop-ups. These steps share
 * currentPopup, which has to be idle again before another pop-up can be asked for. SetBoardUIData
 * fills the plates, and has to run after the controls are shown, because showing them hides the
 * plates.
 */
#include "match/GameUI.h"

#include "match/GameManager.h"
#include "platform/Engine.h"
#include "platform/RoomService.h"
#include "platform/SceneNode.h"
#include "platform/Sprite.h"
#include "platform/TextLabel.h"
#include "shell/AudioManager.h"
#include "shell/GameAutoloader.h"

namespace bv {

namespace {

void Hide(const Ref<SceneNode>& node) {
    if (SceneNode* n = node.get()) n->SetActive(false);
}

// Gives null when the plate, the child or its label is absent, so callers test the result before
// they write.
TextLabel* TextOf(const Ref<SceneNode>& plate, size_t child) {
    SceneNode* p = plate.get();
    SceneNode* c = p ? p->Child(child) : nullptr;
    return c ? c->GetComponent<TextLabel>() : nullptr;
}

// The child number is passed in because the plates mirror each other: the colour sprite is child 1
// on the player's plate and child 0 on the opponent's.
void ShowPicture(const Ref<SceneNode>& plate, size_t child, const GameUI::SeedPicture& picture) {
    SceneNode* p = plate.get();
    SceneNode* c = p ? p->Child(child) : nullptr;
    if (auto* sprite = c ? c->GetComponent<Sprite>() : nullptr) {
        sprite->picture = picture.picture;
        sprite->color = picture.color;
    }
}

}  // namespace

GameUI::GameUI() {
    RegisterOperation("MainMenuButtonPressed", &GameUI::MainMenuButtonPressed);
    RegisterOperation("RateUsButtonPressed", &GameUI::RateUsButtonPressed);
    // This operation is virtual, as are the main menu, restart and back confirmations. A pointer
    // to a virtual member still calls the override, so a derived class does not have to register
    // these names again.
    RegisterOperation("RestartButtonPressed", &GameUI::RestartButtonPressed);
    RegisterOperation("BackButtonPressed", &GameUI::BackButtonPressed);
    RegisterOperation("CloseButtonPressed", &GameUI::CloseButtonPressed);
    RegisterOperation("HintsButtonPressed", &GameUI::HintsButtonPressed);
    RegisterOperation("SeedsButtonPressed", &GameUI::SeedsButtonPressed);
    RegisterOperation("MainMenuConfirmedPressed", &GameUI::MainMenuConfirmedPressed);
    RegisterOperation("RateUsConfirmedPressed", &GameUI::RateUsConfirmedPressed);
    RegisterOperation("RestartConfirmedPressed", &GameUI::RestartConfirmedPressed);
    RegisterOperation("BackConfirmedPressed", &GameUI::BackConfirmedPressed);
    RegisterOperation("CloseConfirmedPressed", &GameUI::CloseConfirmedPressed);
    RegisterOperation("AllPopupCancelDisabled", &GameUI::AllPopupCancelDisabled);
    RegisterOperation("DisablePopUpsOnLoad", &GameUI::DisablePopUpsOnLoad);
    RegisterOperation("EnableSelf", &GameUI::EnableSelf);
    RegisterOperation("DisableSelf", &GameUI::DisableSelf);
}

void GameUI::OnShow() { DisablePopUpsOnLoad(); }

// False without a manager, and then a guarded button does nothing at all, not even its sound.
// Testing currentPopup keeps a second pop-up from opening over the first.
bool GameUI::PopupGateOpen() const {
    const GameManager* manager = theGameManager.get();
    return manager && manager->ReturnGamePlaying() && currentPopup == allPossiblePopup::idle &&
           manager->canInteractWithSeed;
}

void GameUI::PlayButtonSound() {
    // The audio manager is looked up by node name when none was handed over, and kept for later
    // presses. If the lookup fails the press stays silent and the next one tries again.
    if (!theAudioManager) {
        Engine* e = engine();
        if (!e) e = Engine::Current();
        if (SceneNode* holder = e ? e->FindByName("AudioManager") : nullptr)
            theAudioManager = holder->GetComponent<AudioManager>();
    }
    if (AudioManager* audio = theAudioManager.get()) audio->PlayButtonPressedSfx();
}

// currentPopup is set last because AllPopupCancelDisabled resets it to idle; set earlier, it would
// be lost and the gate would stay open behind the visible pop-up.
void GameUI::OpenPopup(const Ref<SceneNode>& popup, allPossiblePopup which) {
    AllPopupCancelDisabled();
    if (SceneNode* p = popup.get()) p->SetActive(true);
    currentPopup = which;
}

// These openers do not test the gate themselves; the ButtonPressed operations do that before
// calling them.
void GameUI::MainMenuPopup() { OpenPopup(mainMenuPopupObject, allPossiblePopup::mainMenu); }
void GameUI::RateUsPopup() { OpenPopup(rateUsPopupObject, allPossiblePopup::rateUs); }
void GameUI::RestartPopup() { OpenPopup(restartPopupObject, allPossiblePopup::restart); }
void GameUI::BackPopup() { OpenPopup(backPopupObject, allPossiblePopup::back); }
void GameUI::ClosePopup() { OpenPopup(closePopupObject, allPossiblePopup::close); }

void GameUI::MainMenuButtonPressed() {
    if (!PopupGateOpen()) return;
    PlayButtonSound();
    MainMenuPopup();
}

void GameUI::RateUsButtonPressed() {
    if (!PopupGateOpen()) return;
    PlayButtonSound();
    RateUsPopup();
}

void GameUI::RestartButtonPressed() {
    if (!PopupGateOpen()) return;
    PlayButtonSound();
    RestartPopup();
}

void GameUI::BackButtonPressed() {
    if (!PopupGateOpen()) return;
    PlayButtonSound();
    BackPopup();
}

void GameUI::CloseButtonPressed() {
    if (!PopupGateOpen()) return;
    PlayButtonSound();
    ClosePopup();
}

// The hint asks for no confirmation and skips the pop-up gate, so whether a hint is given now is
// left to CallHint.
void GameUI::HintsButtonPressed() {
    PlayButtonSound();
    if (GameManager* manager = theGameManager.get()) manager->CallHint();
}

// The seeds button is there for the layout's looks; pressing it changes nothing.
void GameUI::SeedsButtonPressed() {}

// The call is virtual, so an online controller runs its own reset here. The pop-ups close
// afterwards even when no manager is set.
void GameUI::MainMenuConfirmedPressed() {
    PlayButtonSound();
    if (GameManager* manager = theGameManager.get()) manager->ResetGameActivities();
    AllPopupCancelDisabled();
}

void GameUI::RateUsConfirmedPressed() {
    PlayButtonSound();
    Engine* e = engine();
    if (!e) e = Engine::Current();
    if (e)
        e->device().OpenURL(std::string(kStorePageUriPrefix) +
                            std::string(kStorePackageIdentifier));
    AllPopupCancelDisabled();
}

void GameUI::RestartConfirmedPressed() {
    PlayButtonSound();
    if (GameManager* manager = theGameManager.get()) manager->RestartGameActivities();
    AllPopupCancelDisabled();
}

void GameUI::BackConfirmedPressed() {
    PlayButtonSound();
    if (GameManager* manager = theGameManager.get()) manager->ReturnToQuickPlay();
    AllPopupCancelDisabled();
}

void GameUI::CloseConfirmedPressed() {
    PlayButtonSound();
    // Closed before the quit, so currentPopup is already idle should the app go on running after
    // the request.
    AllPopupCancelDisabled();
    Engine* e = engine();
    if (!e) e = Engine::Current();
    if (e) e->device().Quit();
}

// Serves both as the cancel operation and as the clean-up of the confirmations. It may be called
// with no pop-up open, since hiding a hidden node changes nothing.
void GameUI::AllPopupCancelDisabled() {
    currentPopup = allPossiblePopup::idle;
    PlayButtonSound();
    Hide(restartPopupObject);
    Hide(rateUsPopupObject);
    Hide(mainMenuPopupObject);
    Hide(closePopupObject);
    Hide(backPopupObject);
}

// Unlike AllPopupCancelDisabled this makes no sound and also hides both name plates. They stay
// hidden until SetPlayerNameUI activates them again.
void GameUI::DisablePopUpsOnLoad() {
    currentPopup = allPossiblePopup::idle;
    Hide(playerBoardDataObject);
    Hide(enemyBoardDataObject);
    Hide(restartPopupObject);
    Hide(rateUsPopupObject);
    Hide(mainMenuPopupObject);
    Hide(closePopupObject);
    Hide(backPopupObject);
}

// The opponent gets the other colour: for "white" the player's plate takes the white picture and
// the opponent's the black one. With another string the names are still refreshed and the pictures
// stay as they were.
void GameUI::SetBoardUIData(const std::string& playerSeedType) {
    SetPlayerNameUI();
    if (playerSeedType == "white") {
        ShowPicture(playerBoardDataObject, 1, whiteSeedUIImage);
        ShowPicture(enemyBoardDataObject, 0, blackSeedUIImage);
    } else if (playerSeedType == "black") {
        ShowPicture(playerBoardDataObject, 1, blackSeedUIImage);
        ShowPicture(enemyBoardDataObject, 0, whiteSeedUIImage);
    }
}

void GameUI::SetPlayerNameUI() {
    if (SceneNode* p = playerBoardDataObject.get()) p->SetActive(true);
    if (SceneNode* p = enemyBoardDataObject.get()) p->SetActive(true);
    // The game type decides where the opponent's name comes from: a fixed "Computer" offline, the
    // room's player list online. Under another type both texts keep what they had.
    const GameAutoloader& autoloader = GameAutoloader::GetInstance();
    TextLabel* own = TextOf(playerBoardDataObject, 0);
    TextLabel* other = TextOf(enemyBoardDataObject, 1);
    if (autoloader.gameType == "offline") {
        if (own) own->text = autoloader.playerName();
        if (other) other->text = "Computer";
    } else if (autoloader.gameType == "online") {
        if (own && own->text != autoloader.playerName()) own->text = autoloader.playerName();
        // The opponent's name may reach this device after the match began (its property comes
        // through the room service on its own): take it whenever the service knows it, so the
        // plate is never left empty.
        if (std::string name = OpponentName(); other && !name.empty()) other->text = name;
    }
}

std::string GameUI::OpponentPlateName() const {
    TextLabel* other = TextOf(enemyBoardDataObject, 1);
    return other ? other->text : "";
}

std::string GameUI::OpponentName() const {
    Engine* e = engine();
    if (!e) e = Engine::Current();
    RoomService* rooms = e ? e->rooms() : nullptr;
    const RoomState* room = rooms ? rooms->Room() : nullptr;
    if (!room) return "";
    for (const RoomPlayer& player : room->players) {
        // The first player who is not the local one settles the answer. If that player's "name" is
        // absent or is not a string, the result is empty and nobody further down the list is
        // tried.
        if (player.actorNumber == room->localActor) continue;
        if (const auto* name = player.Find("name"))
            if (const auto* text = std::get_if<std::string>(name)) return *text;
        return "";
    }
    return "";
}

void GameUI::EnableSelf() {
    if (SceneNode* n = node()) n->SetActive(true);
}

void GameUI::DisableSelf() {
    if (SceneNode* n = node()) n->SetActive(false);
}

void GameUI::SetInstanceData(Ref<AudioManager> audioManager) { theAudioManager = audioManager; }

}  // namespace bv

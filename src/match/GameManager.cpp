/*
 * Runs a match as a small state machine: gameState is changed first, and SetActiveScreen then
 * makes the panels, the board and the game UI fit it, at once or after the delay in
 * InvokeActiveScreen. A quick-play match goes from LoadOfflineGame through the colour choice to
 * EnterBeginGameState, and AlternatePlayState then passes the turn back and forth until CallWin or
 * CallGameOver ends it. The disconnect results bypass that path and show their panel straight
 * away, without touching gameState. Restarting or leaving a match sets the state to idle before
 * the board is reset or the children are hidden.
 */
#include "match/GameManager.h"

#include "board/Grid.h"
#include "board/Player.h"
#include "bot/Bot.h"
#include "match/GameOverUI.h"
#include "match/GameUI.h"
#include "match/SelectSeedUI.h"
#include "match/WinUI.h"
#include "platform/DebugLog.h"
#include "platform/DelayedCall.h"
#include "platform/Engine.h"
#include "platform/SceneNode.h"
#include "platform/TextLabel.h"
#include "shell/AudioManager.h"
#include "shell/MenuScreen.h"
#include "shell/PreferenceKeys.h"

namespace bv {

namespace {

// A handle that gives no node is skipped, so callers need not check whether a panel was wired.
void SetShown(const Ref<SceneNode>& node, bool shown) {
    if (SceneNode* n = node.get()) n->SetActive(shown);
}

void SetTextColor(SceneNode* plate, size_t child, Color color) {
    if (!plate) return;
    if (SceneNode* c = plate->Child(child))
        if (auto* text = c->GetComponent<TextLabel>()) text->color = color;
}

}  // namespace

// Operations are looked up by these strings. The delayed calls below ask for "SetActiveScreen" and
// "DestroyGameScreen" by name, so a string changed here must be changed there too.
GameManager::GameManager() {
    RegisterOperation("ResetGameActivities", &GameManager::ResetGameActivities);
    RegisterOperation("CallGameOver", &GameManager::CallGameOver);
    RegisterOperation("CallWin", &GameManager::CallWin);
    RegisterOperation("CallDisconnectWin", &GameManager::CallDisconnectWin);
    RegisterOperation("CallDisconnectLoss", &GameManager::CallDisconnectLoss);
    RegisterOperation("SetActiveScreen", &GameManager::SetActiveScreen);
    RegisterOperation("AlternatePlayState", &GameManager::AlternatePlayState);
    RegisterOperation("InvokeActiveScreen", &GameManager::InvokeActiveScreen);
    RegisterOperation("SetPlayStateUI", &GameManager::SetPlayStateUI);
    RegisterOperation("RestartGameActivities", &GameManager::RestartGameActivities);
    RegisterOperation("ReturnToQuickPlay", &GameManager::ReturnToQuickPlay);
    RegisterOperation("HideAllChildren", &GameManager::HideAllChildren);
    RegisterOperation("CallHint", &GameManager::CallHint);
    RegisterOperation("SetWinLossSeedImageActive", &GameManager::SetWinLossSeedImageActive);
    RegisterOperation("VibrateDevice", &GameManager::VibrateDevice);
    RegisterOperation("DestroyGameScreen", &GameManager::DestroyGameScreen);
}

// Passes the shared audio manager on to the four UI components, so their handles must be set
// before this runs: one that is still empty is skipped and does not get it later from here. The
// network manager goes only to the colour choice.
void GameManager::SetInstanceData(Ref<MenuScreen> menuScreenScript,
                                  Ref<AudioManager> audioManagerScript, Ref<Camera> cam,
                                  Ref<NetworkManager> theNetworkManager) {
    worldCamera = cam;
    theAudioManager = audioManagerScript;
    theMenuScreen = menuScreenScript;
    if (GameUI* ui = theGameUI.get()) ui->theAudioManager = audioManagerScript;
    if (GameOverUI* ui = theGameOverUI.get()) ui->theAudioManager = audioManagerScript;
    if (SelectSeedUI* ui = theSelectSeedUI.get()) {
        ui->theAudioManager = audioManagerScript;
        ui->theNetworkManager = theNetworkManager;
    }
    if (WinUI* ui = theWinUi.get()) ui->theAudioManager = audioManagerScript;
    if (SceneNode* box = gameBoxObject.get()) box->SetWorldPosition(kGameBoxPlayPosition);
}

// Opens the colour choice; play itself starts in EnterBeginGameState. The difficulty is kept in
// enemyDifficulty so that LoadRestartedMatch can start again at the same level.
void GameManager::LoadOfflineGame(const std::string& difficulty) {
    if (Bot* bot = theBot.get()) bot->SetBotDifficulty(difficulty);
    enemyDifficulty = difficulty;
    gameState = allGameStates::seedSelection;
    OpenResultCount();
    SetShown(InGameUIObject, true);
    InvokeActiveScreen();
    VibrateDevice();
}

// Takes exactly "white" or "black"; anything else is logged and leaves the state, the panels and
// the result count as they were. White moves first: with "white" the human begins, with "black"
// the computer gets white and is asked to play at once.
void GameManager::EnterBeginGameState(const std::string& playerSeedType) {
    if (playerSeedType == "white") {
        if (Player* p = thePlayer.get()) p->playerSeedType = "white";
        if (Bot* bot = theBot.get()) bot->enemySeedType = "black";
        gameState = allGameStates::playerPlaying;
    } else if (playerSeedType == "black") {
        if (Player* p = thePlayer.get()) p->playerSeedType = "black";
        if (Bot* bot = theBot.get()) bot->enemySeedType = "white";
        gameState = allGameStates::enemyPlaying;
        // The human's seeds are locked before the computer is asked to play; AlternatePlayState
        // unlocks them when the turn comes back.
        if (Grid* grid = theGrid.get()) grid->DisableAllPlayerSeedButton();
        if (Bot* bot = theBot.get()) bot->BotPlaysSeed();
    } else {
        Log("Player seed type not selected properly in the select seed ui script");
        return;
    }
    OpenResultCount();
    if (GameUI* ui = theGameUI.get()) ui->SetBoardUIData(playerSeedType);
    SetActiveScreen();
    // Comes after SetActiveScreen, because that activates the game UI, whose OnShow hides both
    // name plates. SetPlayStateUI shows them again through SetPlayerNameUI.
    SetPlayStateUI();
}

// Reads gameState but does not change it. Idle and the two playing states share one arrangement:
// no panel over the board, with the board and the game UI enabled. The two result states are the
// ones that move the box aside, lock the human's seeds and vibrate.
void GameManager::SetActiveScreen() {
    Grid* grid = theGrid.get();
    GameUI* ui = theGameUI.get();
    const std::string colour = SendPlayerSeedType();
    switch (gameState) {
        case allGameStates::idle:
        case allGameStates::playerPlaying:
        case allGameStates::enemyPlaying:
            SetShown(SelectSeedUIObject, false);
            SetShown(GameOverUIObject, false);
            SetShown(WinUIObject, false);
            if (grid) grid->EnableSelf();
            if (ui) ui->EnableSelf();
            break;
        case allGameStates::seedSelection:
            SetShown(SelectSeedUIObject, true);
            SetShown(GameOverUIObject, false);
            SetShown(WinUIObject, false);
            // The board is already enabled behind the colour choice, while the game UI is left as
            // it was until play begins.
            if (grid) grid->EnableSelf();
            if (AudioManager* audio = theAudioManager.get()) audio->PlaySelectSeedSfx();
            break;
        case allGameStates::gameOver:
            SetShown(SelectSeedUIObject, false);
            SetShown(GameOverUIObject, true);
            SetShown(WinUIObject, false);
            if (ui) ui->DisableSelf();
            if (SceneNode* box = gameBoxObject.get()) box->SetWorldPosition(kGameBoxLossPosition);
            if (grid) grid->DisableAllPlayerSeedButton();
            // The panel is already shown at this point; SetGameOver then fills it in for the
            // human's colour and counts the match. Without a parent that holds a GameOverUI,
            // neither of those happens.
            if (SceneNode* panel = GameOverUIObject.get(); panel && panel->parent())
                if (auto* screen = panel->parent()->GetComponent<GameOverUI>())
                    screen->SetGameOver(colour);
            VibrateDevice();
            break;
        case allGameStates::win:
            SetShown(SelectSeedUIObject, false);
            SetShown(GameOverUIObject, false);
            SetShown(WinUIObject, true);
            if (ui) ui->DisableSelf();
            if (SceneNode* box = gameBoxObject.get()) box->SetWorldPosition(kGameBoxWinPosition);
            if (grid) grid->DisableAllPlayerSeedButton();
            if (SceneNode* panel = WinUIObject.get(); panel && panel->parent())
                if (auto* screen = panel->parent()->GetComponent<WinUI>())
                    screen->SetWinner(colour);
            VibrateDevice();
            break;
    }
}

// What appears depends on gameState when the call fires, not when it was asked for, so callers set
// the state first. For a result, the delay of one second keeps the panel back after CallWin or
// CallGameOver has raised its notice.
void GameManager::InvokeActiveScreen() {
    DelayedCall::Once(*this, "SetActiveScreen", kActiveScreenDelaySeconds);
}

// Does nothing outside the two playing states. In the human's turn the human's name gets the
// active colour and the opponent's the inactive one, and the other way round in the computer's
// turn.
void GameManager::SetPlayStateUI() {
    const bool human = gameState == allGameStates::playerPlaying;
    if (!human && gameState != allGameStates::enemyPlaying) return;
    // Each turn takes up the opponent's name again, should it have come late.
    if (GameUI* ui = theGameUI.get()) ui->SetPlayerNameUI();
    SetShown(playerTurnHolderObject, human);
    SetShown(opponentTurnHolderObject, !human);
    SetTextColor(playerBoardData.get(), 0, human ? Color::Active() : Color::Inactive());
    SetTextColor(enemyBoardData.get(), 1, human ? Color::Inactive() : Color::Active());
}

// Passes the turn to the other side, unless the grid's answer is anything but the word "null". In
// that case the turn stays where it is, so the computer is not asked for a move and no turn sound
// plays. Without a grid the check is skipped and the turn still passes.
void GameManager::AlternatePlayState() {
    if (Grid* grid = theGrid.get()) {
        if (grid->CheckForGameState(SendPlayerSeedType()) != "null") return;
    }
    if (gameState == allGameStates::enemyPlaying) {
        gameState = allGameStates::playerPlaying;
        if (Grid* grid = theGrid.get()) grid->EnableAllPlayerSeedButton();
    } else if (gameState == allGameStates::playerPlaying) {
        // Set before the computer is asked to play, because SendCurrentTurn and
        // GetActiveSeedBasedOnState go by gameState and would otherwise still answer for the
        // human.
        gameState = allGameStates::enemyPlaying;
        if (Grid* grid = theGrid.get()) grid->DisableAllPlayerSeedButton();
        if (Bot* bot = theBot.get()) bot->BotPlaysSeed();
    }
    SetPlayStateUI();
    if (AudioManager* audio = theAudioManager.get()) audio->PlayChangePlayStateSfx();
}

// Ignored in idle (0) and seedSelection (1), which lie below playerPlaying (2), so a late call
// cannot bring up a result before a match is under way. The check rests on the numeric order of
// the enum, which must be kept when a state is added.
void GameManager::CallWin() {
    if (static_cast<int32_t>(gameState) < static_cast<int32_t>(allGameStates::playerPlaying))
        return;
    if (SceneNode* panel = WinUIObject.get(); panel && panel->parent())
        if (auto* screen = panel->parent()->GetComponent<WinUI>()) screen->ShowWinNotice();
    gameState = allGameStates::win;
    InvokeActiveScreen();
}

// Has the same gate as CallWin. The state changes at once although the panel comes later, so
// ReturnGamePlaying is already false in between and GameUI opens no new popup.
void GameManager::CallGameOver() {
    if (static_cast<int32_t>(gameState) < static_cast<int32_t>(allGameStates::playerPlaying))
        return;
    if (SceneNode* panel = GameOverUIObject.get(); panel && panel->parent())
        if (auto* screen = panel->parent()->GetComponent<GameOverUI>())
            screen->ShowGameOverNoticeUI();
    gameState = allGameStates::gameOver;
    InvokeActiveScreen();
}

// Shows the panel with no notice and no delay. The board is disabled as well, whereas the win
// state in SetActiveScreen only locks its seeds.
void GameManager::CallDisconnectWin() {
    SetShown(SelectSeedUIObject, false);
    SetShown(GameOverUIObject, false);
    if (GameUI* ui = theGameUI.get()) ui->DisableSelf();
    if (Grid* grid = theGrid.get()) grid->DisableSelf();
    SetShown(WinUIObject, true);
    if (SceneNode* panel = WinUIObject.get(); panel && panel->parent())
        if (auto* screen = panel->parent()->GetComponent<WinUI>())
            screen->SetDisconnectWinner(SendPlayerSeedType());
    VibrateDevice();
}

// The win panel is switched off first, so that it cannot stay up together with the loss panel.
void GameManager::CallDisconnectLoss() {
    SetShown(SelectSeedUIObject, false);
    SetShown(WinUIObject, false);
    if (GameUI* ui = theGameUI.get()) ui->DisableSelf();
    if (Grid* grid = theGrid.get()) grid->DisableSelf();
    SetShown(GameOverUIObject, true);
    if (SceneNode* panel = GameOverUIObject.get(); panel && panel->parent())
        if (auto* screen = panel->parent()->GetComponent<GameOverUI>())
            screen->SetDisconnectGameOver(SendPlayerSeedType());
    VibrateDevice();
}

void GameManager::ResetGameActivities() {
    gameState = allGameStates::idle;
    SetActiveScreen();
    // Must follow SetActiveScreen, which in the idle state enables the board and the game UI and
    // would undo the hiding.
    HideAllChildren();
    if (MenuScreen* menu = theMenuScreen.get()) menu->ReturnToMenu();
}

// During the colour choice there is no match to restart, so the call is dropped; CanRestartGame
// tells callers the same. Otherwise the old match is cleared step by step, and LoadRestartedMatch,
// which a subclass may replace, opens the next one.
void GameManager::RestartGameActivities() {
    if (gameState == allGameStates::seedSelection) return;
    // Panels due from the match being left must not show over the new colour choice.
    DelayedCall::CancelAll(*this);
    gameState = allGameStates::idle;
    SetActiveScreen();
    // The computer's pending steps are dropped before the grid is reset, so that none of them can
    // act on the cleared board.
    CloseBotTurn();
    if (Grid* grid = theGrid.get()) grid->ResetGridActivities();
    // The result moved the box (and the board in it) aside; the next match is set up in place.
    if (SceneNode* box = gameBoxObject.get()) box->SetWorldPosition(kGameBoxPlayPosition);
    LoadRestartedMatch();
}

void GameManager::LoadRestartedMatch() { LoadOfflineGame(enemyDifficulty); }

// Leaves the match and has the menu open quick play again. This screen is hidden at once but
// destroyed only two seconds later, through a delayed call.
void GameManager::ReturnToQuickPlay() {
    // Has to come before the removal is scheduled at the end, since cancelling afterwards would
    // drop that call too and leave the hidden screen in place.
    DelayedCall::CancelAll(*this);
    gameState = allGameStates::idle;
    SetActiveScreen();
    if (Grid* grid = theGrid.get()) grid->ResetGridActivities();
    CloseBotTurn();
    HideAllChildren();
    if (MenuScreen* menu = theMenuScreen.get()) {
        menu->ReturnToMenu();
        menu->QuickPlayButtonPressed();
    }
    // The menu may already have removed the screen; then this component is gone too.
    if (!IsAlive()) return;
    if (SceneNode* root = node()) {
        root->SetActive(false);
        DelayedCall::Once(*this, "DestroyGameScreen", kDestroyAfterBackSeconds);
    }
}

void GameManager::DestroyGameScreen() {
    if (SceneNode* root = node()) root->Destroy();
}

// Switches off the direct children only; the root keeps its own active flag.
void GameManager::HideAllChildren() {
    SceneNode* root = node();
    if (!root) return;
    for (size_t i = 0; i < root->ChildCount(); ++i) root->Child(i)->SetActive(false);
}

bool GameManager::CanRestartGame() const { return gameState != allGameStates::seedSelection; }

// A hint is given only in the human's turn, and for the human's colour.
void GameManager::CallHint() {
    if (gameState != allGameStates::playerPlaying) return;
    if (Grid* grid = theGrid.get()) grid->CheckForHint(SendPlayerSeedType());
}

// Brings back the colour picture on the result screens; GameOverUI::SetGameOver, for one, hides
// its holder while it fills in the panel.
void GameManager::SetWinLossSeedImageActive() {
    if (WinUI* ui = theWinUi.get()) SetShown(ui->seedImageHolder, true);
    if (GameOverUI* ui = theGameOverUI.get()) SetShown(ui->seedImageHolder, true);
}

// Vibration counts as on until the player has chosen: a missing key or a stored 1 vibrates, any
// other stored value, such as 0, does not. When the component has no engine of its own, the
// current one is used, and without either nothing happens.
void GameManager::VibrateDevice() {
    Engine* e = engine();
    if (!e) e = Engine::Current();
    if (!e) return;
    PreferenceStore& store = e->preferences();
    const std::string key(prefs::kVibrationWeight);
    if (!store.HasKey(key) || store.GetInt(key) == 1) e->device().Vibrate();
}

// Null has two meanings: no side is on turn, or the side on turn has no active seed. Only the
// second is logged.
SceneNode* GameManager::GetActiveSeedBasedOnState() {
    if (gameState == allGameStates::enemyPlaying) {
        SceneNode* seed = theBot ? theBot->activeSeed.get() : nullptr;
        if (!seed) Log("Cant get the active bot seed from game manager");
        return seed;
    }
    if (gameState == allGameStates::playerPlaying) {
        SceneNode* seed = theGrid ? theGrid->activeSeedObject.get() : nullptr;
        if (!seed) Log("Cant get the active player seed from game manager");
        return seed;
    }
    return nullptr;
}

std::string GameManager::SendCurrentTurn() {
    if (gameState == allGameStates::enemyPlaying) return theBot ? theBot->enemySeedType : "";
    if (gameState == allGameStates::playerPlaying) return SendPlayerSeedType();
    Log("gameState Not Set In Game Manager");
    return "";
}

bool GameManager::SendPlayerTurn() const { return gameState == allGameStates::playerPlaying; }

bool GameManager::ReturnGamePlaying() const {
    return gameState == allGameStates::playerPlaying || gameState == allGameStates::enemyPlaying;
}

// An empty string means that no Player is wired; SendCurrentTurn passes it on unchanged in the
// human's turn.
std::string GameManager::SendPlayerSeedType() const {
    return thePlayer ? thePlayer->playerSeedType : "";
}

bool GameManager::ReturnCanInteractWithSeed() const { return canInteractWithSeed; }
void GameManager::DisableCanInteractWithSeed() { canInteractWithSeed = false; }
void GameManager::EnableCanInteractWithSeed() { canInteractWithSeed = true; }

// Tests and sets in one step: after OpenResultCount the first call returns true and each later one
// false, so a caller should record the match only on true.
bool GameManager::TakeResultCount() {
    if (resultCounted_) return false;
    resultCounted_ = true;
    return true;
}

void GameManager::OpenResultCount() { resultCounted_ = false; }

void GameManager::CloseBotTurn() {
    if (Bot* bot = theBot.get()) bot->CloseBotState();
}

}  // namespace bv

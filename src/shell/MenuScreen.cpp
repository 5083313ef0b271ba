/*
 * Switches the app between its screens and owns the game, replay and watch screens that are
 * created on demand. Handlers set screenState and then call MatchActiveScreen, which makes the
 * node tree agree with it. Menu screens are entries of allMenuScreensObject under the menu root;
 * games, boards, replays and the watch screen are instantiated beside that root, so they stay
 * visible when it is hidden. An online match needs its game screen before its board, and
 * RemoveGame takes both down.
 */
#include "shell/MenuScreen.h"

#include "match/GameManager.h"
#include "match/MatchRecord.h"
#include "online/LiveSlot.h"
#include "online/MatchWatcher.h"
#include "online/MultiplayerGameManager.h"
#include "online/MultiplayerGrid.h"
#include "online/NetworkManager.h"
#include "online/OnlineWire.h"
#include "platform/Camera.h"
#include "platform/DelayedCall.h"
#include "platform/Engine.h"
#include "platform/TextLabel.h"
#include "shell/AudioManager.h"
#include "shell/GameAutoloader.h"
#include "shell/InternetConnectionChecker.h"
#include "shell/OnlineScreen.h"
#include "shell/ReplayScreen.h"

namespace bv {

// The switch has no default, so a compiler that warns about unhandled enum values points at a new
// state without a name. The return after it serves values outside the enum.
std::string_view MenuScreen::StateName(allScreenState state) {
    switch (state) {
        case allScreenState::loading:
            return "loading";
        case allScreenState::menu:
            return "menu";
        case allScreenState::quickplay:
            return "quickplay";
        case allScreenState::online:
            return "online";
        case allScreenState::stats:
            return "stats";
        case allScreenState::rules:
            return "rules";
        case allScreenState::settings:
            return "settings";
        case allScreenState::game:
            return "game";
        case allScreenState::disconnected:
            return "disconnected";
        case allScreenState::history:
            return "history";
        case allScreenState::replay:
            return "replay";
        case allScreenState::watch:
            return "watch";
    }
    return "";
}

// Operations are reachable by these names. The delayed calls in this class use
// "ResetMultiplayerGameScreen" and "OnlineButtonPressed" as strings, so a renamed operation must
// change there as well, and the compiler will not notice a mismatch.
MenuScreen::MenuScreen() {
    RegisterOperation("StartMenu", &MenuScreen::StartMenu);
    RegisterOperation("ReturnToMenu", &MenuScreen::ReturnToMenu);
    RegisterOperation("DisplayPlayerName", &MenuScreen::DisplayPlayerName);
    RegisterOperation("MatchActiveScreen", &MenuScreen::MatchActiveScreen);
    RegisterOperation("QuickPlayButtonPressed", &MenuScreen::QuickPlayButtonPressed);
    RegisterOperation("OnlineButtonPressed", &MenuScreen::OnlineButtonPressed);
    RegisterOperation("StatsButtonPressed", &MenuScreen::StatsButtonPressed);
    RegisterOperation("RulesButtonPressed", &MenuScreen::RulesButtonPressed);
    RegisterOperation("SettingsButtonPressed", &MenuScreen::SettingsButtonPressed);
    RegisterOperation("HistoryButtonPressed", &MenuScreen::HistoryButtonPressed);
    RegisterOperation("OpenWatchScreen", &MenuScreen::OpenWatchScreen);
    RegisterOperation("RevertActiveScreen", &MenuScreen::RevertActiveScreen);
    RegisterOperation("InstanceMultiplayerGameScreen", &MenuScreen::InstanceMultiplayerGameScreen);
    RegisterOperation("InstanceMultiplayerBoard", &MenuScreen::InstanceMultiplayerBoard);
    RegisterOperation("LoadMultiplayerGameScreen", &MenuScreen::LoadMultiplayerGameScreen);
    RegisterOperation("BeginMultiplayerGameScreen", &MenuScreen::BeginMultiplayerGameScreen);
    RegisterOperation("UnLoadMultiplayerGameScreen", &MenuScreen::UnLoadMultiplayerGameScreen);
    RegisterOperation("HostDisconnectedFromGame", &MenuScreen::HostDisconnectedFromGame);
    RegisterOperation("MatchAbandoned", &MenuScreen::MatchAbandoned);
    RegisterOperation("MatchAbandonedByPeer", &MenuScreen::MatchAbandonedByPeer);
    RegisterOperation("ReturnToOnlineFromMultiplayerMatch",
                      &MenuScreen::ReturnToOnlineFromMultiplayerMatch);
    RegisterOperation("ResetMultiplayerGameScreen", &MenuScreen::ResetMultiplayerGameScreen);
    RegisterOperation("RemoveGame", &MenuScreen::RemoveGame);
    RegisterOperation("EnableMultiplayerScreenSeedImages",
                      &MenuScreen::EnableMultiplayerScreenSeedImages);
}

// The tree is screen root, menu root, then this component's node. Both lookups return null when a
// level is absent, and callers check for it.
SceneNode* MenuScreen::MenuRoot() const { return node() ? node()->parent() : nullptr; }

SceneNode* MenuScreen::ScreenRoot() const {
    SceneNode* menuRoot = MenuRoot();
    return menuRoot ? menuRoot->parent() : nullptr;
}

void MenuScreen::Start() {
    // The state stays at loading until StartMenu is called, which LoadingScreen does once its wait
    // is over.
    screenState = allScreenState::loading;
    MatchActiveScreen();
}

void MenuScreen::OnShow() {
    // The app keeps running in the background so that an online match is not dropped when the
    // player switches away for a moment.
    if (Engine* e = engine()) e->device().SetRunInBackground(true);
    link_.Register(engine());
}

void MenuScreen::OnHide() { link_.Unregister(); }

void MenuScreen::OnEvent(std::uint8_t code, const NetArray& /*content*/, int /*senderActor*/) {
    // The game screen opens on receipt of this event, not where LoadMultiplayerGameScreen raises
    // it.
    if (code == LOAD_MULTIPLAYER_GAME_SCREEN_EVENT) BeginMultiplayerGameScreen();
}

void MenuScreen::StartMenu() {
    // The root is switched on before the screen is chosen, because it is hidden during a game, a
    // replay or a watched match.
    if (SceneNode* menuRoot = MenuRoot()) menuRoot->SetActive(true);
    if (node()) node()->SetActive(true);
    screenState = allScreenState::menu;
    MatchActiveScreen();
    DisplayPlayerName();
    if (!pendingReplay.empty()) {
        const std::string text = std::move(pendingReplay);
        // Cleared before opening, as a moved-from string has no guaranteed content and a later
        // StartMenu must not open the same replay again.
        pendingReplay.clear();
        OpenReplayText(text);
    }
    // Comes after the replay on purpose or not, the order matters: if a replay has just opened,
    // the state is no longer menu, and JoinMatchFromLink puts the code back into linkCode_ for the
    // next StartMenu.
    if (!linkCode_.empty()) {
        const std::string code = std::move(linkCode_);
        linkCode_.clear();
        JoinMatchFromLink(code);
    }
}

void MenuScreen::JoinMatchFromLink(const std::string& code) {
    if (code.empty()) return;
    // Joining starts only from the main menu. In any other state the code waits for the next
    // StartMenu, and a newer code replaces one already waiting.
    if (screenState != allScreenState::menu) {
        linkCode_ = code;
        return;
    }
    SceneNode* lobbyNode = onlineScreenObject.get();
    OnlineScreen* lobby = lobbyNode ? lobbyNode->GetComponent<OnlineScreen>() : nullptr;
    // Checked before the screen changes, so without a lobby the player stays on the menu.
    if (!lobby) return;
    // The lobby must be showing and the game type set to "online" before the code is handed over,
    // since the connectivity check does nothing for other game types.
    OnlineButtonPressed();
    lobby->JoinMatchWithCode(code);
}

void MenuScreen::ReturnToMenu() {
    StartMenu();
    RemoveGame();
}

void MenuScreen::DisplayPlayerName() {
    if (playerNameTextObject)
        playerNameTextObject->text = "Welcome back, " + GameAutoloader::GetInstance().playerName();
}

// An entry outside the array hides all the screens and shows none; game, replay and watch pass -1
// for this. The chosen entry is not hidden first, so a screen that is already showing is not
// switched off and on again.
void MenuScreen::ShowOnly(int entry) {
    // Hide first, then show, so that a screen's hide step (settings are stored there) comes
    // before the next screen's show step.
    for (size_t i = 0; i < allMenuScreensObject.size(); ++i)
        if (static_cast<int>(i) != entry)
            if (SceneNode* n = allMenuScreensObject[i].get()) n->SetActive(false);
    if (entry >= 0 && static_cast<size_t>(entry) < allMenuScreensObject.size())
        if (SceneNode* n = allMenuScreensObject[entry].get()) n->SetActive(true);
}

void MenuScreen::MatchActiveScreen() {
    SceneNode* menuRoot = MenuRoot();
    switch (screenState) {
        case allScreenState::loading:
            ShowOnly(0);
            break;
        case allScreenState::menu:
        case allScreenState::quickplay:
        case allScreenState::online:
        case allScreenState::stats:
        case allScreenState::rules:
        case allScreenState::settings:
            if (menuRoot && !menuRoot->ActiveInTree()) menuRoot->SetActive(true);
            // The enum value serves as the array index here, so the states from menu to settings
            // must keep the same order as their entries in allMenuScreensObject.
            ShowOnly(static_cast<int>(screenState));
            break;
        case allScreenState::game:
            // Game screens hang beside the menu root, so hiding the root clears the whole menu and
            // leaves the match visible.
            if (menuRoot && menuRoot->ActiveInTree()) menuRoot->SetActive(false);
            ShowOnly(-1);
            break;
        case allScreenState::disconnected:
            if (menuRoot && !menuRoot->ActiveInTree()) menuRoot->SetActive(true);
            ShowOnly(7);
            break;
        case allScreenState::history:
            if (menuRoot && !menuRoot->ActiveInTree()) menuRoot->SetActive(true);
            // History and the disconnected notice use fixed entries instead of their enum values;
            // moving them in the array means changing the numbers here.
            ShowOnly(8);
            break;
        case allScreenState::replay:
        case allScreenState::watch:
            if (menuRoot && menuRoot->ActiveInTree()) menuRoot->SetActive(false);
            ShowOnly(-1);
            break;
    }
}

void MenuScreen::HistoryButtonPressed() {
    screenState = allScreenState::history;
    MatchActiveScreen();
}

// Returns an empty string on success and otherwise the reason, for the caller to show. The screen
// state changes only after the replay has accepted the record, so a record refused from the
// history screen leaves the history showing.
std::string MenuScreen::OpenReplay(const MatchRecord& record) {
    Engine* e = engine();
    SceneNode* screenRoot = ScreenRoot();
    if (!e || !screenRoot) return "the replay screen is not available";
    // An earlier replay goes first, so that no two exist side by side.
    if (SceneNode* old = replayScreenObject.get()) old->Destroy();
    SceneNode* copy = e->Instantiate(replayScreen, screenRoot, {});
    auto* replay = copy ? copy->GetComponent<ReplayScreen>() : nullptr;
    if (!replay) {
        if (copy) copy->Destroy();
        return "the replay screen could not be created";
    }
    // Set before Open, so that the replay already has its way back to the menu while it loads the
    // record.
    replay->theMenuScreen = this;
    if (std::string e2 = replay->Open(record); !e2.empty()) {
        // The copy is already in the tree at this point, so a refused record must take it out
        // again.
        copy->Destroy();
        return e2;
    }
    replayScreenObject = copy;
    screenState = allScreenState::replay;
    MatchActiveScreen();
    return "";
}

std::string MenuScreen::OpenReplayText(const std::string& text) {
    MatchRecord record;
    std::string why = MatchRecord::Decode(ReplayScreen::FindReplayLine(text), record);
    // Only a text that decoded is opened; a failure at either step arrives in the same string.
    if (why.empty()) why = OpenReplay(record);
    // Logged as well as returned, because StartMenu ignores the result and a failed replay would
    // otherwise leave no trace there.
    if (!why.empty()) Log("Replay not opened: " + why);
    return why;
}

void MenuScreen::OpenWatchScreen() {
    Engine* e = engine();
    SceneNode* screenRoot = ScreenRoot();
    if (!e || !screenRoot) return;
    // As with replays, an earlier watch screen is destroyed before a new one is made.
    if (SceneNode* old = watchScreenObject.get()) old->Destroy();
    SceneNode* copy = e->Instantiate(watchScreen, screenRoot, {});
    auto* watcher = copy ? copy->GetComponent<MatchWatcher>() : nullptr;
    if (!watcher) {
        LogError("The watch screen could not be created");
        if (copy) copy->Destroy();
        return;
    }
    // The menu reference comes before Attach, since room calls may reach the watcher from then on.
    watcher->theMenuScreen = this;
    // The room's replay follows the joined callback: the board hears it from the first call.
    watcher->Attach();
    watchScreenObject = copy;
    screenState = allScreenState::watch;
    MatchActiveScreen();
}

void MenuScreen::CloseWatch() {
    if (SceneNode* watch = watchScreenObject.get()) watch->Destroy();
    watchScreenObject = nullptr;
    screenState = allScreenState::online;
    // The lobby is made visible first and only then sent back to its match selection.
    MatchActiveScreen();
    if (SceneNode* lobby = onlineScreenObject.get())
        if (auto* screen = lobby->GetComponent<OnlineScreen>()) screen->ResetToSelectMatchScreen();
}

void MenuScreen::CloseReplay() {
    if (SceneNode* replay = replayScreenObject.get()) replay->Destroy();
    replayScreenObject = nullptr;
    // Leads to the history screen wherever the replay was opened from, including one opened by
    // StartMenu.
    screenState = allScreenState::history;
    MatchActiveScreen();
}

std::string MenuScreen::PageAddress() const {
    const NetworkManager* net = theNetworkManager.get();
    if (!net) return "";
    const std::string& a = net->serviceSettings.address;
    if (a.rfind("ws://", 0) == 0) return "http://" + a.substr(5) + "/";
    if (a.rfind("wss://", 0) == 0) return "https://" + a.substr(6) + "/";
    return "";
}

void MenuScreen::QuickPlayButtonPressed() {
    // The game type is set before the screen is shown, so that code running as the screen appears
    // already sees the new value.
    GameAutoloader::GetInstance().gameType = "offline";
    screenState = allScreenState::quickplay;
    MatchActiveScreen();
}

void MenuScreen::OnlineButtonPressed() {
    GameAutoloader::GetInstance().gameType = "online";
    screenState = allScreenState::online;
    MatchActiveScreen();
}

void MenuScreen::StatsButtonPressed() {
    screenState = allScreenState::stats;
    MatchActiveScreen();
}

void MenuScreen::RulesButtonPressed() {
    screenState = allScreenState::rules;
    MatchActiveScreen();
}

void MenuScreen::SettingsButtonPressed() {
    screenState = allScreenState::settings;
    MatchActiveScreen();
}

// With an empty game type the connectivity check returns at once and the shared sound cues stay
// silent.
void MenuScreen::ClearGameType() {
    std::string& gameType = GameAutoloader::GetInstance().gameType;
    if (!gameType.empty()) gameType.clear();
}

// Steps back from a menu screen to the main menu. Loading, game, the notice, replay and watch fall
// to the default and keep their screen; the last two are left through CloseReplay and CloseWatch.
void MenuScreen::RevertActiveScreen() {
    switch (screenState) {
        case allScreenState::quickplay:
        case allScreenState::stats:
        case allScreenState::rules:
        case allScreenState::settings:
        case allScreenState::history:
            screenState = allScreenState::menu;
            MatchActiveScreen();
            ClearGameType();
            break;
        case allScreenState::online:
            screenState = allScreenState::menu;
            MatchActiveScreen();
            ClearGameType();
            // Leaving the lobby also ends the connection and removes the game screen and board,
            // which may already exist while the player waits for an opponent.
            if (NetworkManager* net = theNetworkManager.get()) net->DisconnectConnection();
            RemoveGame();
            break;
        default:
            break;
    }
    // Runs for every state, so the no-network notice does not stay up over the next screen.
    if (InternetConnectionChecker* checker = theInternetConnectionChecker.get())
        checker->DisableVisibility();
}

void MenuScreen::LoadSingleplayerGameScreen(const std::string& difficultyValue) {
    screenState = allScreenState::game;
    // The menu is hidden before the game is built; the failure branch below therefore has to bring
    // the quick-play screen back itself.
    MatchActiveScreen();
    gameManagerObject = InstanceSingleplayerGame();
    if (!gameManagerObject) {
        // Without a game screen the player would face an empty screen: back to the choice.
        LogError("The quick-play game screen could not be created");
        screenState = allScreenState::quickplay;
        MatchActiveScreen();
        return;
    }
    // InstanceSingleplayerGame has already given the manager its menu, sounds, camera and network
    // manager, which must be in place before the game loads.
    if (auto* manager = gameManagerObject->GetComponent<GameManager>())
        manager->LoadOfflineGame(difficultyValue);
}

// Returns null if the engine, the screen root or the copy is not available. The caller stores the
// result, unlike InstanceMultiplayerGameScreen, which sets gameManagerObject itself.
SceneNode* MenuScreen::InstanceSingleplayerGame() {
    Engine* e = engine();
    SceneNode* screenRoot = ScreenRoot();
    if (!e || !screenRoot) return nullptr;
    SceneNode* copy = e->Instantiate(singleplayerScreen, screenRoot, {});
    if (!copy) return nullptr;
    if (auto* manager = copy->GetComponent<GameManager>())
        manager->SetInstanceData(this, theAudioManager, mainCamera, theNetworkManager);
    return copy;
}

void MenuScreen::InstanceMultiplayerGameScreen() {
    Engine* e = engine();
    SceneNode* screenRoot = ScreenRoot();
    if (!e || !screenRoot) return;
    SceneNode* copy = e->Instantiate(multiplayerScreen, screenRoot, {});
    if (!copy) return;
    if (auto* manager = copy->GetComponent<GameManager>())
        manager->SetInstanceData(this, theAudioManager, mainCamera, theNetworkManager);
    if (auto* manager = copy->GetComponent<MultiplayerGameManager>())
        manager->SetDependencies(theNetworkManager);
    // Assigned last, after the managers have their references. A failed attempt returns earlier
    // and leaves gameManagerObject as it was, so callers that need to detect failure must clear it
    // beforehand.
    gameManagerObject = copy;
}

void MenuScreen::ResumeMultiplayerMatch(const LiveSlot& slot) {
    // Clears any earlier match, and with it gameManagerObject, so the null check below tells
    // whether this new screen was made.
    RemoveGame();
    GameAutoloader::GetInstance().gameType = "online";
    InstanceMultiplayerGameScreen();
    if (!gameManagerObject) return;
    if (InternetConnectionChecker* checker = theInternetConnectionChecker.get())
        checker->CancelInternetCheck();
    // The screen is active and the state is game before the manager gets the slot, the same order
    // BeginMultiplayerGameScreen uses for a new match.
    gameManagerObject->SetActive(true);
    screenState = allScreenState::game;
    MatchActiveScreen();
    if (auto* manager = gameManagerObject->GetComponent<MultiplayerGameManager>())
        manager->ResumeOnlineGame(slot);
}

void MenuScreen::InstanceMultiplayerBoard() {
    NetworkManager* net = theNetworkManager.get();
    // A player who finds the room already full makes no board, so that the room does not get a
    // second one.
    if (net && net->IsRoomFull()) return;
    // The board is wired to the game screen's manager below, so InstanceMultiplayerGameScreen has
    // to come first.
    if (!gameManagerObject) return;
    Engine* e = engine();
    RoomService* rooms = RoomsOf(e);
    if (!e || !rooms) return;
    const Vec3 at{0, 0.32f, 0};
    const int view = rooms->CreateRoomObject(multiplayerBoardObject, at);
    // A view of 0 means the room object was not created; stopping here avoids a local board that
    // the room knows nothing about.
    if (view == 0) return;
    // The room's creator builds the room object itself; the service builds it elsewhere.
    SceneNode* board = e->Instantiate(multiplayerBoardObject, ScreenRoot(), at);
    if (!board) return;
    // Made on joining, it waits hidden over the lobby (taking no touch there) until the online
    // game screen shows it; it was shown once, so it already hears the room's calls.
    if (!gameManagerObject->ActiveInTree()) board->SetActive(false);
    multiplayerBoardInstance = board;
    auto* grid = board->GetComponent<MultiplayerGrid>();
    auto* manager = gameManagerObject->GetComponent<GameManager>();
    if (!grid || !manager) return;
    // The local copy takes the number the room service gave the object, which ties the two
    // together.
    grid->networkView = view;
    // Grid and manager refer to each other, so both directions are set here.
    manager->theGrid = grid;
    grid->SetGameMangerOnInstance(manager);
    grid->SetAudioManagerOnInstance(theAudioManager);
}

void MenuScreen::LoadMultiplayerGameScreen() {
    RoomService* rooms = RoomsOf(engine());
    // Outside a room there is nobody to send to, and nothing happens on this device either.
    if (!rooms || !rooms->InRoom()) return;
    rooms->RaiseEvent(LOAD_MULTIPLAYER_GAME_SCREEN_EVENT, {}, Receivers::All);
}

// Opens the match once the room's event has arrived. The lobby's polling stops, the game screen is
// activated, the menu is hidden, and only then is the manager asked to start, so it runs on an
// active node.
void MenuScreen::BeginMultiplayerGameScreen() {
    if (InternetConnectionChecker* checker = theInternetConnectionChecker.get())
        checker->CancelInternetCheck();
    if (gameManagerObject) gameManagerObject->SetActive(true);
    screenState = allScreenState::game;
    MatchActiveScreen();
    if (gameManagerObject)
        if (auto* manager = gameManagerObject->GetComponent<MultiplayerGameManager>())
            manager->TryToStartOnlineGame();
}

void MenuScreen::HideGameScreen() {
    if (gameManagerObject) gameManagerObject->SetActive(false);
}

namespace {
constexpr const char* kPlayerLeftTitle = "Player left";
constexpr const char* kPlayerLeftMessage =
    "The other player has left the room. Back to the lobby in a moment.";
}  // namespace

void MenuScreen::ShowDisconnectedNotice(const std::string& title, const std::string& message) {
    // Must come out as 7, the entry MatchActiveScreen shows for this state; otherwise the texts
    // would go to a different screen.
    const size_t entry = static_cast<size_t>(allScreenState::disconnected) - 1;
    if (entry < allMenuScreensObject.size())
        if (SceneNode* notice = allMenuScreensObject[entry].get())
            for (auto [name, text] : {std::pair{"Title", &title}, std::pair{"Message", &message}})
                if (SceneNode* n = notice->Find(name))
                    if (auto* label = n->GetComponent<TextLabel>()) label->text = *text;
    // The texts are in place before the notice becomes visible, so it does not appear with those
    // of an earlier one.
    screenState = allScreenState::disconnected;
    MatchActiveScreen();
}

void MenuScreen::MatchAbandoned() { AbandonMatch("The room service lost this match."); }

void MenuScreen::MatchAbandonedByPeer() { AbandonMatch("The other device broke the rules."); }

void MenuScreen::AbandonMatch(const std::string& why) {
    ShowDisconnectedNotice("Match abandoned",
                           why + " It counts for neither player. Back to the lobby in a moment.");
    // The lobby returns by itself after the notice. The call is scheduled on this component, not
    // on the game screen, which the next line destroys.
    DelayedCall::Once(*this, "ResetMultiplayerGameScreen", kDisconnectedNoticeSeconds);
    RemoveGame();
}

void MenuScreen::UnLoadMultiplayerGameScreen() {
    ShowDisconnectedNotice(kPlayerLeftTitle, kPlayerLeftMessage);
    DelayedCall::Once(*this, "ResetMultiplayerGameScreen", kDisconnectedNoticeSeconds);
    // The match goes at once, while the notice is showing; when ResetMultiplayerGameScreen runs
    // later, its hide step normally finds no game screen left.
    RemoveGame();
}

void MenuScreen::HostDisconnectedFromGame() {
    ShowDisconnectedNotice(kPlayerLeftTitle, kPlayerLeftMessage);
    // Goes straight to the lobby operation, as the game screen is removed right below and needs no
    // hiding later.
    DelayedCall::Once(*this, "OnlineButtonPressed", kDisconnectedNoticeSeconds);
    RemoveGame();
}

// Returns to the lobby without a notice or a delay: the game is hidden, the lobby shown, and the
// match destroyed last.
void MenuScreen::ReturnToOnlineFromMultiplayerMatch() {
    HideGameScreen();
    OnlineButtonPressed();
    RemoveGame();
}

// Only hides the game screen; the callers that schedule this have already removed the match with
// RemoveGame.
void MenuScreen::ResetMultiplayerGameScreen() {
    HideGameScreen();
    OnlineButtonPressed();
}

// Each reference is set to null after its node is destroyed, so a second call, or one without a
// match, does nothing. Game and board are checked separately because the board is a node of its
// own beside the game screen and may exist or be absent independently.
void MenuScreen::RemoveGame() {
    if (SceneNode* game = gameManagerObject.get()) {
        game->Destroy();
        gameManagerObject = nullptr;
    }
    if (SceneNode* board = multiplayerBoardInstance.get()) {
        board->Destroy();
        multiplayerBoardInstance = nullptr;
    }
}

void MenuScreen::EnableMultiplayerScreenSeedImages() {
    // Without a match there are no images to enable, and the call is ignored.
    if (!gameManagerObject) return;
    if (auto* manager = gameManagerObject->GetComponent<GameManager>())
        manager->SetWinLossSeedImageActive();
}

}  // namespace bv

#pragma once
// The app's screen switcher and the owner of the game screens. One state value picks which of
// the menu's screens shows (or none during a match); the menu copies a fresh game screen for
// every match, beside its own root, and destroys it when the match is left.
//
// Nodes: the MenuScreen sits on its own node; that node's parent is the menu root, which holds
// the menu's screens and is hidden during a match; the menu root's parent is the screen root,
// under which the game screens are created.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "online/RoomLink.h"
#include "platform/Component.h"
#include "platform/Ref.h"
#include "platform/RoomListener.h"

namespace bv {

class AudioManager;
class Camera;
class InternetConnectionChecker;
struct LiveSlot;
class MatchRecord;
class NetworkManager;
class SceneNode;
class TextLabel;

class MenuScreen : public Component, public RoomListener {
  public:
    enum class allScreenState : int32_t {
        loading = 0,
        menu = 1,
        quickplay = 2,
        online = 3,
        stats = 4,
        rules = 5,
        settings = 6,
        game = 7,
        disconnected = 8,
        history = 9,
        replay = 10,
        watch = 11,
    };
    static std::string_view StateName(allScreenState state);

    MenuScreen();

    static constexpr std::uint8_t LOAD_MULTIPLAYER_GAME_SCREEN_EVENT = 1;
    // The menu screens in entry order: loading, main menu, difficulty choice, online lobby,
    // statistics, rules, settings, other player left, history.
    std::vector<Ref<SceneNode>> allMenuScreensObject;
    Ref<SceneNode> gameManagerObject;  // root of the current game screen copy
    Ref<SceneNode> onlineScreenObject;
    Ref<TextLabel> playerNameTextObject;
    std::string singleplayerScreen;  // name of the quick-play game screen's template
    Ref<AudioManager> theAudioManager;
    Ref<Camera> mainCamera;
    std::string multiplayerScreen;  // name of the online game screen's template
    Ref<NetworkManager> theNetworkManager;
    std::string multiplayerBoardObject;       // name of the online board's template
    Ref<SceneNode> multiplayerBoardInstance;  // the online board this device created
    Ref<InternetConnectionChecker> theInternetConnectionChecker;
    allScreenState screenState = allScreenState::loading;
    std::string replayScreen;           // name of the replay screen's template
    Ref<SceneNode> replayScreenObject;  // the open replay, beside the menu root
    // A replay to open as soon as the main menu first shows (one given on the command line or
    // in the page's link); "" for none.
    std::string pendingReplay;
    std::string watchScreen;           // name of the watch screen's template
    Ref<SceneNode> watchScreenObject;  // the watched match, beside the menu root

    void Start() override;
    void OnShow() override;
    void OnHide() override;
    // Event 1 begins the online match (the sender receives its own copy too).
    void OnEvent(std::uint8_t code, const NetArray& content, int senderActor) override;

    void StartMenu();
    void ReturnToMenu();
    void DisplayPlayerName();
    void MatchActiveScreen();
    void QuickPlayButtonPressed();
    void OnlineButtonPressed();
    void StatsButtonPressed();
    void RulesButtonPressed();
    void SettingsButtonPressed();
    void HistoryButtonPressed();
    // Opens the replay screen on a match. Empty when it opened, otherwise why not.
    std::string OpenReplay(const MatchRecord& record);
    // Opens a replay from a pasted text, a link or a file's contents; nothing is stored. Empty
    // when it opened, otherwise what is wrong with the text.
    std::string OpenReplayText(const std::string& text);
    // Closes the replay screen and shows the history.
    void CloseReplay();
    // The room is joined as a watcher: the watch screen shows its match.
    void OpenWatchScreen();
    // Back from watching: the online screen shows again.
    void CloseWatch();
    // The browser page of the room service this app plays through ("http://host:port/"), where
    // a shared replay's link leads; "" when there is none.
    std::string PageAddress() const;
    void RevertActiveScreen();
    void LoadSingleplayerGameScreen(const std::string& difficultyValue);
    SceneNode* InstanceSingleplayerGame();
    void InstanceMultiplayerGameScreen();
    // The game started again in a match whose seat the service gave back: its online game
    // screen shows at once, with no colour choice, and takes the match up (the board follows
    // the room's replay).
    void ResumeMultiplayerMatch(const LiveSlot& slot);
    void InstanceMultiplayerBoard();
    void LoadMultiplayerGameScreen();
    void BeginMultiplayerGameScreen();
    void UnLoadMultiplayerGameScreen();
    void HostDisconnectedFromGame();
    // The room of the running match is gone from the service (restarted, it lost it): the
    // notice says so and that the match counts for no one, then the lobby comes back.
    void MatchAbandoned();
    // The other device sent what the rules forbid too often: the match ends, for neither.
    void MatchAbandonedByPeer();
    void ReturnToOnlineFromMultiplayerMatch();
    void ResetMultiplayerGameScreen();
    void RemoveGame();
    void EnableMultiplayerScreenSeedImages();

    static constexpr double kDisconnectedNoticeSeconds = 3;

    // A match link was opened (a page's "#join=CODE", `brimvale --join CODE`): the join starts
    // with the code filled in, at once on the main menu, else as soon as the main menu first
    // shows (after the name entry on a first launch). A link opened during a match waits for
    // the menu.
    void JoinMatchFromLink(const std::string& code);

  private:
    SceneNode* MenuRoot() const;
    SceneNode* ScreenRoot() const;
    void ShowOnly(int entry);
    void HideGameScreen();
    void ClearGameType();
    void ShowDisconnectedNotice(const std::string& title, const std::string& message);
    void AbandonMatch(const std::string& why);

    RoomLink link_{*this};
    std::string linkCode_;  // a link's code waiting for the main menu
};

}  // namespace bv

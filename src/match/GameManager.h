#pragma once
// The controller of one quick-play match: the match state, whose turn it is, which panels of the
// game screen show in each state, the computer's turns, and what happens on a win or a loss.
// The online controller derives from it and overrides the virtual operations; every internal
// call of those (the delayed "SetActiveScreen" too) goes through virtual dispatch.

#include <cstdint>
#include <string>

#include "platform/Component.h"
#include "platform/Ref.h"
#include "platform/Types.h"

namespace bv {

class AudioManager;
class Bot;
class Camera;
class Canvas;
class GameOverUI;
class GameUI;
class Grid;
class MenuScreen;
class NetworkManager;
class Player;
class SceneNode;
class SelectSeedUI;
class TouchNotice;
class WinUI;

class GameManager : public Component {
  public:
    enum class allGameStates : int32_t {
        idle = 0,
        seedSelection = 1,
        playerPlaying = 2,
        enemyPlaying = 3,
        gameOver = 4,
        win = 5,
    };

    // Delay of the panels after a match starts or ends, and of the screen's removal after back.
    static constexpr double kActiveScreenDelaySeconds = 1.0;
    static constexpr double kDestroyAfterBackSeconds = 2.0;
    // World positions of the box that frames the board: in play, and on a loss or a win.
    static constexpr Vec3 kGameBoxPlayPosition{0, 0.32f, 0};
    static constexpr Vec3 kGameBoxLossPosition{0, 3.5f, 0};
    static constexpr Vec3 kGameBoxWinPosition{0, 3.0f, 0};

    GameManager();
    ~GameManager() override = default;

    std::string enemyDifficulty;
    Ref<Canvas> backgroundCanvas;
    Ref<SceneNode> SelectSeedUIObject;
    Ref<SceneNode> InGameUIObject;
    Ref<SceneNode> WinUIObject;       // the WinUI sits on its parent
    Ref<SceneNode> GameOverUIObject;  // the GameOverUI sits on its parent
    Ref<SceneNode> playerTurnHolderObject;
    Ref<SceneNode> opponentTurnHolderObject;
    Ref<SceneNode> gameBoxObject;
    Ref<SceneNode> playerBoardData;  // child 0: the human's name text, child 1: colour sprite
    Ref<SceneNode> enemyBoardData;   // child 0: colour sprite, child 1: the opponent's name text
    bool canInteractWithSeed = true;
    allGameStates gameState = allGameStates::idle;
    Ref<Player> thePlayer;
    Ref<Bot> theBot;
    Ref<Grid> theGrid;
    Ref<MenuScreen> theMenuScreen;
    Ref<GameUI> theGameUI;
    Ref<GameOverUI> theGameOverUI;
    Ref<SelectSeedUI> theSelectSeedUI;
    Ref<WinUI> theWinUi;
    Ref<TouchNotice> theTouchNotice;  // the line saying why a touch on the board did nothing
    Ref<AudioManager> theAudioManager;
    // Canvases here draw in interface units over the world, so the background canvas needs no
    // camera to draw; the camera the menu hands over is kept for whoever maps touches to it.
    Ref<Camera> worldCamera;

    // Wiring by the main menu right after it creates the game screen.
    void SetInstanceData(Ref<MenuScreen> menuScreenScript, Ref<AudioManager> audioManagerScript,
                         Ref<Camera> cam, Ref<NetworkManager> theNetworkManager);
    // Starts a quick-play match against the computer ("beginner" or "expert").
    void LoadOfflineGame(const std::string& difficulty);

    virtual void ResetGameActivities();
    virtual void EnterBeginGameState(const std::string& playerSeedType);
    virtual void CallGameOver();
    virtual void CallWin();
    virtual void CallDisconnectWin();
    virtual void CallDisconnectLoss();
    virtual void SetActiveScreen();
    virtual void AlternatePlayState();

    // The match that follows a restart: quick play starts again against the same computer level;
    // the online match, which has no computer, opens its own colour choice instead.
    virtual void LoadRestartedMatch();

    void InvokeActiveScreen();
    void SetPlayStateUI();
    void RestartGameActivities();
    void ReturnToQuickPlay();
    void HideAllChildren();
    bool CanRestartGame() const;
    void CallHint();
    void SetWinLossSeedImageActive();
    void VibrateDevice();

    // The seed being moved: the computer's in its turn, the human's pick in the human's turn.
    SceneNode* GetActiveSeedBasedOnState();
    // The colour on turn, or "" outside the two playing states.
    std::string SendCurrentTurn();
    bool SendPlayerTurn() const;
    bool ReturnGamePlaying() const;
    std::string SendPlayerSeedType() const;
    bool ReturnCanInteractWithSeed() const;
    void DisableCanInteractWithSeed();
    void EnableCanInteractWithSeed();

    // A finished match goes into the statistics once, however often a result screen is asked
    // to show it: the first result screen to take the count records the match, later ones
    // (a repeated CallWin, a stale delayed "SetActiveScreen") do not. Every start of a match
    // opens the count again; a subclass that starts matches by other means calls
    // OpenResultCount itself.
    bool TakeResultCount();
    void OpenResultCount();
    bool ResultCounted() const { return resultCounted_; }

  protected:
    // Ends the computer's turn and drops its pending timed steps, so that a restart or a way
    // out cannot be followed by a stale move or concession acting on the next match.
    void CloseBotTurn();

  private:
    void DestroyGameScreen();

    bool resultCounted_ = false;
};

}  // namespace bv

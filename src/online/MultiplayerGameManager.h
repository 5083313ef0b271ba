#pragma once
// The controller of one online match. It keeps the two devices in step: the start of play,
// every change of turn, a result of the end-of-game scan and a result by disconnection each go
// to the opponent as an event, and the opponent's events are applied here. The room's creator
// moves first, whatever colours were chosen.
//
// Results: a device that has found its result by its own scan takes the opponent's outcome
// event only when it agrees (the loser's "I lost" to a winner, the winner's "I won" to a
// loser); a disagreeing one is dropped with a log line, and an agreeing one changes nothing
// more, so the result screen is set up (and counted) once. A claimed result by disconnection
// (events 14 and 15) is taken only when the room service shows the player said to be gone as
// away, or this device has itself reported its absence: the service sees connections, a
// tampered opponent only claims. A real concession is followed by the opponent's leave, which
// gives the same win.

#include <cstdint>
#include <string>

#include "match/GameManager.h"
#include "online/OnlineWire.h"
#include "online/RoomLink.h"
#include "platform/RoomListener.h"

namespace bv {

class InGameInternetChecker;
struct LiveSlot;
class OpponentConnectionLine;
class MultiplayerGrid;
class NetworkManager;

class MultiplayerGameManager : public GameManager, public RoomListener {
  public:
    static constexpr std::uint8_t BEGIN_GAME_STATE_EVENT = wire::BEGIN_GAME_STATE_EVENT;
    static constexpr std::uint8_t ALTERNATE_GAME_STATE_EVENT = wire::ALTERNATE_GAME_STATE_EVENT;
    static constexpr std::uint8_t GAME_WIN_EVENT = wire::GAME_WIN_EVENT;
    static constexpr std::uint8_t GAME_OVER_EVENT = wire::GAME_OVER_EVENT;
    static constexpr std::uint8_t DISCONNECT_LOSS_EVENT = wire::DISCONNECT_LOSS_EVENT;
    static constexpr std::uint8_t DISCONNECT_WIN_EVENT = wire::DISCONNECT_WIN_EVENT;
    // Where the shared board stands during play and after the match.
    static constexpr Vec3 kBoardPlayPosition{0, 0.32f, 0};
    static constexpr Vec3 kBoardEndPosition{0, 3.5f, 0};

    MultiplayerGameManager();
    ~MultiplayerGameManager() override;

    Ref<NetworkManager> theNetworkManager;
    bool multiplayerMatchStarted = false;
    Ref<InGameInternetChecker> theInGameInternetChecker;
    Ref<OpponentConnectionLine> theOpponentConnectionLine;
    // One line on the board, shown for a while when this device plays another colour than the
    // one it confirmed (both confirmed the same one and the room's creator kept it).
    Ref<SceneNode> colourNoticeTextObject;
    static constexpr float kColourNoticeSeconds = 5;

    void SetDependencies(Ref<NetworkManager> networkManager) { theNetworkManager = networkManager; }
    void TryToStartOnlineGame();
    void LoadOnlineGame();

    void ResetGameActivities() override;
    void EnterBeginGameState(const std::string& playerSeedType) override;
    void CallGameOver() override;
    void CallWin() override;
    void CallDisconnectWin() override;
    void CallDisconnectLoss() override;
    void SetActiveScreen() override;
    void AlternatePlayState() override;
    // An accepted restart opens a new online colour choice; there is no computer level to set.
    void LoadRestartedMatch() override;

    void EnterBeginGameStateOverNetwork(const std::string& colour);
    void AlternatePlayStateOverNetwork();
    // The opponent's report of its end of the move, held while this board's own travel of the
    // move was still underway, applied once it has arrived.
    void ApplyHeldOpponentMoveEnd();
    void CallGameOverOnNetwork();
    void CallWinOnNetwork();
    void CallDisconnectWinOverNetwork();
    void CallDisconnectLossOverNetwork();
    void BeginOpponentDisconnectedCountdown();
    // After an accepted restart: clears the online start state on both ends (this screen's
    // flag, the matchmaking flags and count, the colour panel, the watchdog's turn limit),
    // clears the shared board, puts it back in place, and opens a new colour choice.
    void RestartOnlineMatch();
    void HideColourNotice();
    void AbandonForBrokenRules();

    // The shared board, found by its tag; null when there is none.
    MultiplayerGrid* SharedBoard();

    // The other device's report that a move ended (event 11) is due: a move started on this
    // board since its last report. Takes the report when it is.
    bool TakePeerMoveEnd();
    // How long this device has been on turn; 0 while it is not.
    double SecondsOnTurn();
    // The turn changed to this device now (or it goes on after its turn ran out): its clock
    // starts again.
    void StartTurnClock();
    // The other device sent what this device refused (`line` says what): logged, and the
    // third in a match ends it as abandoned, counted for neither player.
    void PeerBrokeTheRules(const std::string& line);
    static constexpr int kRefusalsBeforeAbandon = 3;
    int peerRefusals() const { return peerRefusals_; }

    // This device's state of the match, for the game started again to take it up.
    void FillLiveSlot(LiveSlot& slot);
    // Takes up the match an earlier run of the game on this device played, with its seat back:
    // its colour and counts now; whose turn it is once the board is rebuilt from the room's
    // replay (FinishResume, from the board, with the moves made so far). No colour choice.
    void ResumeOnlineGame(const LiveSlot& slot);
    void FinishResume(int moves);
    bool Resuming() const { return resuming_; }

    void OnShow() override;
    void OnHide() override;
    void OnEvent(std::uint8_t code, const NetArray& content, int senderActor) override;

  private:
    void Raise(std::uint8_t code, const NetArray& content = {});
    void ShowDisconnectPanels(bool win);
    // Whether this device's own view agrees with the opponent's claim of a result by
    // disconnection (event 14: the sender lost; 15: this device lost); else a log line.
    bool DisconnectionClaimHolds(std::uint8_t code, int senderActor);
    // Every result ends the watchdog's panels and limits.
    void EndWatchdog();

    void StartMatchCounts();

    RoomLink link_{*this};
    bool resuming_ = false;
    bool resumeOnTurn_ = false;
    int callsBase_ = 0;  // the board's calls before this match's start of play
    bool opponentMoveEndHeld_ = false;
    int ownMoveEnds_ = 0;
    int peerMoveEnds_ = 0;
    int peerRefusals_ = 0;
    double turnStartedAt_ = -1;
};

}  // namespace bv

#pragma once
// The watchdog of an online match: a player who leaves the app, one whose turn runs past
// 35 s, and one who drops the connection. It shows the local reconnect panel or the opponent
// panel, blocks seed touches while either is up, tells the opponent through events 50 to 52,
// limits an absence to 50 s, and ends the match by disconnection when a limit or a counter is
// reached.
//
// Reconnecting after a dropped connection: the service's rejoin completes after the attempt
// has been judged. While it is on its way the attempt waits (the indicator stays) instead of
// counting as lost; when it completes the device is back in the same match, as after a
// successful attempt, and when the service refuses it the match is lost.
//
// A connection that drops by itself is taken up again by the matchmaking component without a
// press: meanwhile the reconnect panel shows "Reconnecting..." and the seconds left of the
// service's rejoin window, no limit runs against the opponent (who cannot be heard), and a
// touch on the panel is refused visibly.
//
// The turn limit is seen on both devices: the last seconds of each turn are counted down on
// the board. When it runs out, the idle player is told so ("Your turn ran out") and goes on with
// the panel's button; the waiting player's panel says so too, and the absence limit runs: if
// the idle player does not come back within it, the waiting player wins by disconnection. Every
// panel of this watchdog has a Main menu button (the one Escape reaches), so none is ever a
// screen without a way out.
//
// Losing input focus is not leaving: a tab switch or another window in front is an absence only
// once it has lasted as long as the service's rejoin window. A return before that changes
// nothing for either player; past it, the absence steps run as they always did.

#include <cstdint>

#include "online/OnlineWire.h"
#include "online/RoomLink.h"
#include "platform/Component.h"
#include "platform/Ref.h"
#include "platform/RoomListener.h"
#include "platform/TimedTask.h"

namespace bv {

class GameUI;
class MultiplayerGameManager;
class NetworkManager;
class SceneNode;
class TextLabel;

class InGameInternetChecker : public Component, public RoomListener {
  public:
    static constexpr std::uint8_t POOR_INTERNET_ACCESS_EVENT = wire::POOR_INTERNET_ACCESS_EVENT;
    static constexpr std::uint8_t INTERNET_ACCESS_RESTORED_EVENT =
        wire::INTERNET_ACCESS_RESTORED_EVENT;
    static constexpr std::uint8_t OPPONENT_HAS_POOR_INTERNET_ACCESS_EVENT =
        wire::OPPONENT_HAS_POOR_INTERNET_ACCESS_EVENT;
    static constexpr int kTurnLimitSeconds = 35;
    static constexpr int kAbsenceLimitSeconds = 50;
    static constexpr int kAbsencesAllowed = 5;
    static constexpr int kReconnectAttemptsBeforeLoss = 5;
    // The turn's countdown shows over its last seconds.
    static constexpr int kTurnCountdownShownSeconds = 10;

    InGameInternetChecker();
    ~InGameInternetChecker() override;

    bool hasInternetAccess = true;
    bool recentlyAbsent = false;
    bool waitingForOpponentToReconnect = false;
    bool gameActive = false;
    int32_t abscentCount = 0;
    int32_t reconnectCounter = 0;
    Ref<SceneNode> reconnectUIObject;
    Ref<SceneNode> reconnectButtonHolderObject;  // child 0: the button, child 1: the indicator
    Ref<SceneNode> opponentTryingToReconnectUIObject;
    Ref<TextLabel> reconnectCountdownText;  // seconds left to rejoin, while reconnecting by itself
    Ref<TextLabel> reconnectTitleText;      // what the reconnect panel is about
    Ref<TextLabel> reconnectButtonCaption;
    Ref<TextLabel> opponentPanelText;
    Ref<TextLabel> turnCountdownText;  // the turn's last seconds, on the board
    Ref<GameUI> theGameUI;
    Ref<MultiplayerGameManager> theGameManager;
    Ref<NetworkManager> theNetworkManager;

    void Start() override;
    void OnShow() override;
    void OnHide() override;
    void OnFocusChanged(bool focusStatus) override;

    void RepeatCheckForInternet();
    void CheckForInternet();
    void ReturnHasInternet();
    void CancelInternetCheck();
    void CheckOpponentTimeToLastPlay();
    void StopCheckOpponentTimeToLastPlay();
    void InformOpponentOnPoorInternetAccess();
    void InformOpponentOnInternetRestored();
    void EnableNoInternetAccess();
    void DisableAllReconnectUI();
    void ReconnectButtonPressed();
    void BeginReconnecting();
    void PoorInternetAccess();
    void SetReconnectButtonHolderDataToDefault();
    void OpponentTimedOutCountdownFinished();
    void DisableReconnectVisibility();
    void OpponentDisconnectedForInactive();
    void InternetAccessRestored();
    TimedTask Countdown(int time);
    TimedTask TimeOutCountdown(int time);
    TimedTask ReconnectCountdown(int time);
    TimedTask TurnCountdown(int unused);
    TimedTask FocusGrace(int seconds);

    // The turn has changed (or play has begun): the countdown follows whoever is on turn.
    void TurnChanged();
    // This player's turn ran out: its panel says so, and its button goes on with the match.
    void OwnTurnRanOut();
    // The Main menu button of a panel: this player leaves the match.
    void LeaveMatchPressed();

    // The service has put this device back into its room after a dropped connection.
    void RejoinedMatch();
    // The rejoin on its way did not complete: refused by the room, or no connection.
    void RejoinFailed(bool refusedByRoom);
    // A restarted match starts with no turn limit running.
    void ResetForNewMatch();
    // The match has a result: every panel, limit and reconnect attempt of this watchdog ends,
    // and none starts again until a restart, so nothing covers the result screen.
    void MatchEnded();
    // The connection dropped by itself and is being taken up again.
    void ConnectionDropped();
    // The service's rejoin window ran out before the rejoin: the match is lost.
    void ReconnectWindowOver();
    // A touch on the reconnect panel.
    void TouchWhileReconnecting();

    void OnEvent(std::uint8_t code, const NetArray& content, int senderActor) override;

    // This device has told the opponent it is away (event 50) and not yet that it is back
    // (event 51): the opponent may end the match by this absence.
    bool ReportedAway() const { return reportedAway_; }

  private:
    void LossStep();
    // The focus has been away for the whole grace period: the absence counts from now.
    void FocusLostTooLong();
    void ReconnectSucceeded();
    void ShowIndicator(bool attempting);
    void RaiseIfInRoom(std::uint8_t code);
    // The reconnect panel's title and button caption.
    void SetReconnectPanelText(const char* title, const char* button);
    void SetOpponentPanelText(const char* text);
    // Seconds left of the turn under way, whoever's it is; a large number when none.
    double TurnSecondsLeft();

    RoomLink link_{*this};
    bool awaitingRejoin_ = false;
    bool ended_ = false;
    bool reconnectingByItself_ = false;
    bool panelUpBeforeDrop_ = false;
    bool reportedAway_ = false;
    double opponentTurnStartedAt_ = -1;
};

}  // namespace bv

/*
 * Turns lost focus, dropped connections, expired turns and room events into two panels, a block on
 * seed touches and, in the end, a win or loss by disconnection. The other device's signals enter
 * through OnEvent, focus changes through OnFocusChanged, and the outcome of a rejoin through
 * RejoinedMatch, RejoinFailed or ReconnectWindowOver. Time is measured by TimedTask countdowns and
 * DelayedCall operations that are started by name, so the constructor has to register them first.
 * ReconnectSucceeded is the shared way back into play and LossStep the shared way to a loss. The
 * two share gameActive, which is cleared once the match is decided, while ended_ keeps panels and
 * countdowns from starting again until ResetForNewMatch.
 */
#include "online/InGameInternetChecker.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "board/Grid.h"
#include "match/GameUI.h"
#include "online/MultiplayerGameManager.h"
#include "online/NetworkManager.h"
#include "platform/DebugLog.h"
#include "platform/DelayedCall.h"
#include "platform/Engine.h"
#include "platform/RoomService.h"
#include "platform/TextLabel.h"
#include "shell/AudioManager.h"
#include "shell/GameAutoloader.h"

namespace bv {

namespace {

void Show(const Ref<SceneNode>& node, bool shown) {
    if (SceneNode* n = node.get()) n->SetActive(shown);
}

}  // namespace

// The strings are the names under which DelayedCall and TimedTask look these methods up, so
// renaming one here means renaming it at each Start, Stop, Once or Repeating that uses it.
InGameInternetChecker::InGameInternetChecker() {
    RegisterOperation("RepeatCheckForInternet", &InGameInternetChecker::RepeatCheckForInternet);
    RegisterOperation("CheckForInternet", &InGameInternetChecker::CheckForInternet);
    RegisterOperation("ReturnHasInternet", &InGameInternetChecker::ReturnHasInternet);
    RegisterOperation("CancelInternetCheck", &InGameInternetChecker::CancelInternetCheck);
    RegisterOperation("ReconnectButtonPressed", &InGameInternetChecker::ReconnectButtonPressed);
    RegisterOperation("BeginReconnecting", &InGameInternetChecker::BeginReconnecting);
    RegisterOperation("InternetAccessRestored", &InGameInternetChecker::InternetAccessRestored);
    RegisterOperation("DisableAllReconnectUI", &InGameInternetChecker::DisableAllReconnectUI);
    RegisterTask("Countdown", &InGameInternetChecker::Countdown);
    RegisterTask("TimeOutCountdown", &InGameInternetChecker::TimeOutCountdown);
    RegisterTask("ReconnectCountdown", &InGameInternetChecker::ReconnectCountdown);
    RegisterOperation("TouchWhileReconnecting", &InGameInternetChecker::TouchWhileReconnecting);
    RegisterOperation("LeaveMatchPressed", &InGameInternetChecker::LeaveMatchPressed);
    RegisterTask("TurnCountdown", &InGameInternetChecker::TurnCountdown);
    RegisterTask("FocusGrace", &InGameInternetChecker::FocusGrace);
}

InGameInternetChecker::~InGameInternetChecker() = default;

void InGameInternetChecker::Start() {
    if (Engine* e = engine())
        if (SceneNode* n = e->FindWithTag("networkManager"))
            theNetworkManager = n->GetComponent<NetworkManager>();
    gameActive = true;
    reconnectCounter = 0;
}

void InGameInternetChecker::OnShow() {
    Show(opponentTryingToReconnectUIObject, false);
    Show(reconnectUIObject, false);
    link_.Register(engine());
}

void InGameInternetChecker::OnHide() { link_.Unregister(); }

// The away flag is updated before the room is looked at, so it follows the code even when there is
// no room to send the event to.
void InGameInternetChecker::RaiseIfInRoom(std::uint8_t code) {
    if (code == POOR_INTERNET_ACCESS_EVENT) reportedAway_ = true;
    if (code == INTERNET_ACCESS_RESTORED_EVENT) reportedAway_ = false;
    RoomService* rooms = RoomsOf(engine());
    if (rooms && rooms->InRoom()) rooms->RaiseEvent(code, {}, wire::ReceiversOf(code));
}

// Cancelling first keeps a second call from stacking another repeating check. It also drops a
// reconnect attempt still waiting in DelayedCall, since both belong to this component.
void InGameInternetChecker::RepeatCheckForInternet() {
    DelayedCall::CancelAll(*this);
    DelayedCall::Repeating(*this, "CheckForInternet", 2, 5);
}

// Only records the state and shows nothing; ReturnHasInternet is the variant that also raises the
// panel. On the first failed check it cancels the repeating call that may have led here, so
// RepeatCheckForInternet has to be called to resume polling.
void InGameInternetChecker::CheckForInternet() {
    if (GameAutoloader::GetInstance().gameType != "online") return;
    Engine* e = engine();
    if (!e) return;
    if (NetworkManager::ServiceReachable(*e)) {
        hasInternetAccess = true;
    } else if (hasInternetAccess) {
        hasInternetAccess = false;
        DelayedCall::CancelAll(*this);
    }
}

void InGameInternetChecker::ReturnHasInternet() {
    CheckForInternet();
    if (!hasInternetAccess) PoorInternetAccess();
}

void InGameInternetChecker::CancelInternetCheck() { DelayedCall::CancelAll(*this); }

void InGameInternetChecker::PoorInternetAccess() {
    EnableNoInternetAccess();
    RaiseIfInRoom(POOR_INTERNET_ACCESS_EVENT);
}

// Opens the local panel with its button ready for a press. Callers that need another text, such as
// OwnTurnRanOut, set it after this call, because the default title and caption are written here.
void InGameInternetChecker::EnableNoInternetAccess() {
    if (ended_) return;
    SetReconnectPanelText("Connection lost", "Reconnect");
    if (TextLabel* t = turnCountdownText.get()) t->node()->SetActive(false);
    if (GameUI* ui = theGameUI.get()) ui->AllPopupCancelDisabled();
    // A BeginReconnecting still pending from an earlier press must not fire behind the freshly
    // opened panel.
    DelayedCall::CancelAll(*this);
    Show(reconnectUIObject, true);
    if (MultiplayerGameManager* m = theGameManager.get()) m->canInteractWithSeed = false;
    SetReconnectButtonHolderDataToDefault();
}

void InGameInternetChecker::SetReconnectButtonHolderDataToDefault() { ShowIndicator(false); }

// Button and indicator are two children of one holder and swap places: while an attempt runs the
// button is hidden, so it cannot be pressed twice.
void InGameInternetChecker::ShowIndicator(bool attempting) {
    SceneNode* holder = reconnectButtonHolderObject.get();
    if (!holder) return;
    if (SceneNode* button = holder->Child(0)) button->SetActive(!attempting);
    if (SceneNode* indicator = holder->Child(1)) indicator->SetActive(attempting);
}

// Hides the panel and gives the seeds back together. When the opponent panel must stay up,
// ReconnectSucceeded hides only the panel instead, so that the seeds remain blocked.
void InGameInternetChecker::DisableReconnectVisibility() {
    Show(reconnectUIObject, false);
    if (MultiplayerGameManager* m = theGameManager.get()) m->canInteractWithSeed = true;
}

// Leaves canInteractWithSeed as it is; a caller that wants play to go on has to set it, as
// ResetForNewMatch does.
void InGameInternetChecker::DisableAllReconnectUI() {
    Show(reconnectUIObject, false);
    Show(opponentTryingToReconnectUIObject, false);
    reconnectingByItself_ = false;
    TimedTask::Stop(*this, "ReconnectCountdown");
}

void InGameInternetChecker::InformOpponentOnPoorInternetAccess() {
    if (ended_) return;
    // With the panel already up an absence is already being counted. Returning here keeps a
    // further event from restarting Countdown and giving the opponent another 50 s.
    if (SceneNode* panel = opponentTryingToReconnectUIObject.get(); panel && panel->activeSelf())
        return;
    StopCheckOpponentTimeToLastPlay();
    Log("it is in");
    SetOpponentPanelText("Your opponent is trying to reconnect...");
    if (TextLabel* t = turnCountdownText.get()) t->node()->SetActive(false);
    waitingForOpponentToReconnect = true;
    if (MultiplayerGameManager* m = theGameManager.get()) m->canInteractWithSeed = false;
    Show(opponentTryingToReconnectUIObject, true);
    TimedTask::Start(*this, "Countdown", kAbsenceLimitSeconds);
}

// Takes one wait of a second per unit, so a start value of 50 ends after 50 waits. Stopping the
// task by name is what calls off the win.
TimedTask InGameInternetChecker::Countdown(int time) {
    while (time > 0) {
        --time;
        co_await WaitSeconds{1};
    }
    OpponentDisconnectedForInactive();
}

void InGameInternetChecker::OpponentDisconnectedForInactive() {
    gameActive = false;
    if (NetworkManager* net = theNetworkManager.get()) net->ActivateDisconnectWin();
}

// Undoes InformOpponentOnPoorInternetAccess: the turn limits start afresh, the seeds are released,
// and Countdown is stopped so that the absence no longer leads to a win.
void InGameInternetChecker::InformOpponentOnInternetRestored() {
    // The turn under way starts again, whoever's it is, as the opponent's own count does.
    if (MultiplayerGameManager* m = theGameManager.get();
        m && m->gameState == GameManager::allGameStates::playerPlaying)
        m->StartTurnClock();
    CheckOpponentTimeToLastPlay();
    Log("it is out");
    waitingForOpponentToReconnect = false;
    if (MultiplayerGameManager* m = theGameManager.get()) m->canInteractWithSeed = true;
    Show(opponentTryingToReconnectUIObject, false);
    TimedTask::Stop(*this, "Countdown");
}

// Starts two measures of the same limit: the TimeOutCountdown task acts when the time is up, while
// the start time lets TurnSecondsLeft work out what to display. The time is stored before
// TurnChanged because the display task reads it.
void InGameInternetChecker::CheckOpponentTimeToLastPlay() {
    if (Engine* e = engine()) opponentTurnStartedAt_ = e->time();
    TimedTask::Start(*this, "TimeOutCountdown", kTurnLimitSeconds);
    TurnChanged();
}

void InGameInternetChecker::StopCheckOpponentTimeToLastPlay() {
    opponentTurnStartedAt_ = -1;
    TimedTask::Stop(*this, "TimeOutCountdown");
}

// Each side has its own clock: the game manager's for this player, the stored start time for the
// opponent. With an opponent's turn started at 100.0 and the engine at 112.5, the result is 35 -
// 12.5 = 22.5. A start time of -1 means that no count is running.
double InGameInternetChecker::TurnSecondsLeft() {
    constexpr double kNone = 1e9;
    MultiplayerGameManager* m = theGameManager.get();
    Engine* e = engine();
    if (!m || !e) return kNone;
    if (m->gameState == GameManager::allGameStates::playerPlaying) {
        return kTurnLimitSeconds - m->SecondsOnTurn();
    }
    if (m->gameState == GameManager::allGameStates::enemyPlaying && opponentTurnStartedAt_ >= 0)
        return kTurnLimitSeconds - (e->time() - opponentTurnStartedAt_);
    return kNone;
}

// Stopping before starting leaves a single TurnCountdown at work. The 0 passed is ignored by the
// task, which reads the time left for itself.
void InGameInternetChecker::TurnChanged() {
    TimedTask::Stop(*this, "TurnCountdown");
    if (TextLabel* t = turnCountdownText.get()) t->node()->SetActive(false);
    if (!ended_) TimedTask::Start(*this, "TurnCountdown", 0);
}

// Runs the on-board countdown and, for this player's own turn, its expiry. Rather than counting
// down a variable it asks TurnSecondsLeft afresh in each round, so a restarted clock is picked up
// without restarting the task.
TimedTask InGameInternetChecker::TurnCountdown(int /*unused*/) {
    for (;;) {
        const double left = TurnSecondsLeft();
        TextLabel* t = turnCountdownText.get();
        const bool panelUp =
            (reconnectUIObject && reconnectUIObject->activeSelf()) ||
            (opponentTryingToReconnectUIObject && opponentTryingToReconnectUIObject->activeSelf());
        // No turn can have more than its 35 s left, so a value above 36 is the large "none" value
        // and the task ends. TurnChanged starts it again for the next turn.
        if (left > kTurnLimitSeconds + 1 || ended_) {
            if (t) t->node()->SetActive(false);
            co_return;
        }
        MultiplayerGameManager* m = theGameManager.get();
        const bool own = m && m->gameState == GameManager::allGameStates::playerPlaying;
        if (panelUp) {
            // Nobody can play while a panel is up: the turn waits, and starts again after it.
            if (t) t->node()->SetActive(false);
            // The panel is polled once a second, so the countdown may reappear up to a second
            // after the panel closes.
            co_await WaitSeconds{1};
            continue;
        }
        // The small tolerance absorbs rounding in the time arithmetic. Only the own turn is acted
        // on here; the opponent's expiry comes from TimeOutCountdown.
        if (left <= 1e-6) {
            if (t) t->node()->SetActive(false);
            // A move already on its way ends the turn by itself.
            Grid* board = m ? m->theGrid.get() : nullptr;
            if (own && !(board && board->IsTravelUnderway())) OwnTurnRanOut();
            co_return;
        }
        // Rounds up, so 9.4 s left reads as 10. Subtracting the tolerance first keeps a value a
        // hair above 10 from reading as 11.
        const int whole = static_cast<int>(std::ceil(left - 1e-6));
        if (t) {
            t->node()->SetActive(!panelUp && whole <= kTurnCountdownShownSeconds);
            t->text = (own ? "Your turn: " : "Your opponent's turn: ") + std::to_string(whole) +
                      " s left";
        }
        // Until the number shown next changes, or the countdown begins to show.
        const double next = whole > kTurnCountdownShownSeconds ? left - kTurnCountdownShownSeconds
                                                               : left - (whole - 1);
        // With 35 s left the wait is 35 - 10 = 25 s, to the moment the text appears; with 9.4 s
        // left it is 9.4 - 9 = 0.4 s, to the change from 10 to 9. The floor of 1/60 s prevents a
        // near-zero wait from spinning the loop.
        co_await WaitSeconds{std::max(next, 1.0 / 60)};
    }
}

// Reached both from this device's TurnCountdown and from the opponent's event 52. Whichever comes
// second finds the panel up and returns, so the title of a panel already shown is not replaced.
void InGameInternetChecker::OwnTurnRanOut() {
    if (ended_ || !gameActive) return;
    if (reconnectUIObject && reconnectUIObject->activeSelf()) return;
    EnableNoInternetAccess();
    SetReconnectPanelText("Your turn ran out", "Play on");
    // Idle past the limit is away, as the opponent now counts it, until "Play on" says back.
    reportedAway_ = true;
}

void InGameInternetChecker::LeaveMatchPressed() {
    if (GameUI* ui = theGameUI.get()) ui->MainMenuConfirmedPressed();
}

void InGameInternetChecker::SetReconnectPanelText(const char* title, const char* button) {
    if (TextLabel* t = reconnectTitleText.get()) t->text = title;
    if (TextLabel* t = reconnectButtonCaption.get()) t->text = button;
}

void InGameInternetChecker::SetOpponentPanelText(const char* text) {
    if (TextLabel* t = opponentPanelText.get()) t->text = text;
}

// Stopped by StopCheckOpponentTimeToLastPlay when the limit should no longer run; reaching the end
// means the opponent used up the whole limit.
TimedTask InGameInternetChecker::TimeOutCountdown(int time) {
    while (time > 0) {
        --time;
        co_await WaitSeconds{1};
    }
    OpponentTimedOutCountdownFinished();
}

void InGameInternetChecker::OpponentTimedOutCountdownFinished() {
    if (ended_) return;
    // Clearing the start time makes TurnSecondsLeft report no opponent turn, so the on-board
    // countdown cannot go on below zero.
    opponentTurnStartedAt_ = -1;
    waitingForOpponentToReconnect = true;
    if (MultiplayerGameManager* m = theGameManager.get()) m->canInteractWithSeed = false;
    SetOpponentPanelText("Your opponent's turn ran out");
    Show(opponentTryingToReconnectUIObject, true);
    if (TextLabel* t = turnCountdownText.get()) t->node()->SetActive(false);
    // An idle opponent is an absent one: if it does not come back within the absence limit,
    // this player wins, rather than wait with no end.
    TimedTask::Stop(*this, "Countdown");
    TimedTask::Start(*this, "Countdown", kAbsenceLimitSeconds);
    // Tells the idle device that its turn ran out, in case its own countdown has not already
    // opened the panel there.
    RaiseIfInRoom(OPPONENT_HAS_POOR_INTERNET_ACCESS_EVENT);
}

// Losing focus only starts the grace task. On return there are three cases: the grace task still
// runs and is stopped, no absence was counted and nothing happens, or an absence was counted and
// the room decides what follows.
void InGameInternetChecker::OnFocusChanged(bool focusStatus) {
    NetworkManager* net = theNetworkManager.get();
    if (!net || !net->multiplayerMatchStarted || net->multiplayerMatchEnded) return;
    if (!focusStatus) {
        if (recentlyAbsent || TimedTask::Running(*this, "FocusGrace") > 0) return;
        RoomService* rooms = RoomsOf(engine());
        // Rounded up so that the grace period is not shorter than the rejoin window: a window of
        // 9.2 s gives 10. Without a room service the grace is 0.
        const int grace = rooms ? static_cast<int>(std::ceil(rooms->RejoinWindowSeconds())) : 0;
        TimedTask::Start(*this, "FocusGrace", grace);
        return;
    }
    if (TimedTask::Running(*this, "FocusGrace") > 0) {
        // Back within the grace period: nobody saw the absence.
        TimedTask::Stop(*this, "FocusGrace");
        return;
    }
    if (!recentlyAbsent) return;
    recentlyAbsent = false;
    RoomService* rooms = RoomsOf(engine());
    if (!rooms || !rooms->IsConnected()) {
        EnableNoInternetAccess();
        return;
    }
    // Both players are still there, so the panel opened by FocusLostTooLong stays and the player
    // comes back through its button. With fewer than two the match is given up below.
    if (rooms->PlayerCount() >= 2) return;
    LossStep();
}

TimedTask InGameInternetChecker::FocusGrace(int seconds) {
    co_await WaitSeconds{static_cast<double>(seconds)};
    FocusLostTooLong();
}

// The match may have ended during the grace wait, so the conditions are tested again here.
void InGameInternetChecker::FocusLostTooLong() {
    NetworkManager* net = theNetworkManager.get();
    if (!net || !net->multiplayerMatchStarted || net->multiplayerMatchEnded || ended_) return;
    // Counts 0 to 4 pass, which allows five absences; the sixth goes straight to LossStep.
    if (abscentCount <= kAbsencesAllowed - 1) {
        recentlyAbsent = true;
        ++abscentCount;
        PoorInternetAccess();
        return;
    }
    LossStep();
}

// Several paths can arrive here for the same match. Clearing gameActive before the call makes the
// loss count once.
void InGameInternetChecker::LossStep() {
    if (!gameActive) return;
    gameActive = false;
    if (MultiplayerGameManager* m = theGameManager.get()) m->CallDisconnectLoss();
}

void InGameInternetChecker::ReconnectButtonPressed() {
    if (ended_) return;
    if (Engine* e = engine())
        if (SceneNode* n = e->FindByName("AudioManager"))
            if (auto* audio = n->GetComponent<AudioManager>()) audio->PlayButtonPressedSfx();
    ShowIndicator(true);
    // The attempt is a delayed call rather than a direct one, so MatchEnded can still cancel it
    // during these two seconds.
    DelayedCall::Once(*this, "BeginReconnecting", 2);
}

// Common end of a successful button attempt and of an automatic rejoin. The automatic case has
// more to restore, because ConnectionDropped stopped the opponent's limit and may have found a
// panel already open.
void InGameInternetChecker::ReconnectSucceeded() {
    awaitingRejoin_ = false;
    reconnectCounter = 0;
    // Back from a panel in this player's turn: the turn starts again, with its whole limit.
    if (MultiplayerGameManager* m = theGameManager.get();
        m && m->gameState == GameManager::allGameStates::playerPlaying) {
        m->StartTurnClock();
        TurnChanged();
    }
    if (reconnectingByItself_) {
        reconnectingByItself_ = false;
        TimedTask::Stop(*this, "ReconnectCountdown");
        if (TextLabel* t = reconnectCountdownText.get()) t->node()->SetActive(false);
        // The opponent's turn starts again from the return.
        if (MultiplayerGameManager* m = theGameManager.get();
            m && m->gameState == GameManager::allGameStates::enemyPlaying)
            CheckOpponentTimeToLastPlay();
        // The restored event is not sent on this path: the player has yet to press the button, so
        // the opponent should go on seeing an absence.
        if (panelUpBeforeDrop_) {
            // The player had left the app: the panel goes back to its button, as before.
            ShowIndicator(false);
            return;
        }
        if (!waitingForOpponentToReconnect) {
            DisableReconnectVisibility();
        } else {
            Show(reconnectUIObject, false);
        }
        RaiseIfInRoom(INTERNET_ACCESS_RESTORED_EVENT);
        return;
    }
    DisableReconnectVisibility();
    RaiseIfInRoom(INTERNET_ACCESS_RESTORED_EVENT);
}

// Judges one attempt: back in a room with both players is a success, a connection still being made
// is left pending, and another state after an accepted request is a loss.
void InGameInternetChecker::BeginReconnecting() {
    ++reconnectCounter;
    NetworkManager* net = theNetworkManager.get();
    const bool r = net && net->ReconnectToMatch();
    RoomService* rooms = RoomsOf(engine());
    if (r) {
        if (rooms && rooms->InRoom() && rooms->PlayerCount() >= 2) {
            ReconnectSucceeded();
            return;
        }
        // The rejoin has been asked for and is on its way: wait for it rather than judge it.
        const ClientState state = rooms ? rooms->State() : ClientState::Disconnected;
        if (state == ClientState::Connecting || state == ClientState::Joining) {
            // From here the outcome is delivered by RejoinedMatch or RejoinFailed; the latter
            // ignores calls made without this flag.
            awaitingRejoin_ = true;
            return;
        }
        LossStep();
        return;
    }
    if (net && net->ReconnectToMatch()) return;
    ShowIndicator(false);
    // The counter was raised at the top, so the fifth failed attempt in a row loses the match. A
    // success sets it back to 0.
    if (gameActive && reconnectCounter >= kReconnectAttemptsBeforeLoss) LossStep();
}

// Being back in the room is not enough: with fewer than two players there is nobody to play on
// with, and the match goes to LossStep.
void InGameInternetChecker::RejoinedMatch() {
    if (!gameActive) return;
    RoomService* rooms = RoomsOf(engine());
    if (rooms && rooms->PlayerCount() >= 2) {
        ReconnectSucceeded();
    } else {
        awaitingRejoin_ = false;
        LossStep();
    }
}

void InGameInternetChecker::RejoinFailed(bool refusedByRoom) {
    if (!awaitingRejoin_) return;
    awaitingRejoin_ = false;
    // The room has no slot for this device any more: the match is lost. A connection that
    // could not be made is an attempt like any other: the button comes back.
    if (refusedByRoom) {
        LossStep();
        return;
    }
    ShowIndicator(false);
    if (gameActive && reconnectCounter >= kReconnectAttemptsBeforeLoss) LossStep();
}

void InGameInternetChecker::ConnectionDropped() {
    NetworkManager* net = theNetworkManager.get();
    if (ended_ || !gameActive || (net && net->multiplayerMatchEnded)) return;
    reconnectingByItself_ = true;
    // Has to be read before the panel is shown below, otherwise it would be true after each drop
    // and ReconnectSucceeded would leave the panel open.
    panelUpBeforeDrop_ = reconnectUIObject && reconnectUIObject->activeSelf();
    if (GameUI* ui = theGameUI.get()) ui->AllPopupCancelDisabled();
    // Nothing the opponent does can arrive now: no limit runs against it meanwhile.
    StopCheckOpponentTimeToLastPlay();
    TimedTask::Stop(*this, "Countdown");
    TimedTask::Stop(*this, "ReconnectCountdown");
    TimedTask::Stop(*this, "TurnCountdown");
    if (TextLabel* t = turnCountdownText.get()) t->node()->SetActive(false);
    SetReconnectPanelText("Connection lost", "Reconnect");
    Show(reconnectUIObject, true);
    ShowIndicator(true);
    if (MultiplayerGameManager* m = theGameManager.get()) m->canInteractWithSeed = false;
    const int left = net ? net->SecondsLeftToRejoin() : 0;
    if (TextLabel* t = reconnectCountdownText.get()) t->node()->SetActive(true);
    TimedTask::Start(*this, "ReconnectCountdown", left);
}

// Only updates the text. Reaching zero does not lose the match; that is done by
// ReconnectWindowOver.
TimedTask InGameInternetChecker::ReconnectCountdown(int time) {
    while (time > 0) {
        if (TextLabel* t = reconnectCountdownText.get())
            t->text = std::to_string(time) + " s left to rejoin the match";
        --time;
        co_await WaitSeconds{1};
    }
    if (TextLabel* t = reconnectCountdownText.get()) t->text = "";
}

void InGameInternetChecker::ReconnectWindowOver() {
    reconnectingByItself_ = false;
    TimedTask::Stop(*this, "ReconnectCountdown");
    LossStep();
}

void InGameInternetChecker::TouchWhileReconnecting() {
    NetworkManager* net = theNetworkManager.get();
    if (net && reconnectingByItself_) net->RefuseTouchWhileDisconnected();
}

void InGameInternetChecker::InternetAccessRestored() {
    RepeatCheckForInternet();
    Show(reconnectUIObject, true);
    if (MultiplayerGameManager* m = theGameManager.get()) m->canInteractWithSeed = true;
}

void InGameInternetChecker::MatchEnded() {
    // Set before the clean-up, because EnableNoInternetAccess, OwnTurnRanOut and TurnChanged test
    // it and so cannot reopen a panel or restart the countdown afterwards.
    ended_ = true;
    TimedTask::Stop(*this, "FocusGrace");
    TimedTask::Stop(*this, "TurnCountdown");
    if (TextLabel* t = turnCountdownText.get()) t->node()->SetActive(false);
    gameActive = false;
    awaitingRejoin_ = false;
    waitingForOpponentToReconnect = false;
    recentlyAbsent = false;
    StopCheckOpponentTimeToLastPlay();
    TimedTask::Stop(*this, "Countdown");
    DelayedCall::CancelAll(*this);
    DisableAllReconnectUI();
}

// Clears ended_ so that panels and countdowns may run again, but starts none of them. The seeds
// are released explicitly because DisableAllReconnectUI does not do it.
void InGameInternetChecker::ResetForNewMatch() {
    ended_ = false;
    TimedTask::Stop(*this, "TurnCountdown");
    if (TextLabel* t = turnCountdownText.get()) t->node()->SetActive(false);
    reportedAway_ = false;
    gameActive = true;
    StopCheckOpponentTimeToLastPlay();
    TimedTask::Stop(*this, "Countdown");
    waitingForOpponentToReconnect = false;
    DisableAllReconnectUI();
    if (MultiplayerGameManager* m = theGameManager.get()) m->canInteractWithSeed = true;
}

void InGameInternetChecker::OnEvent(std::uint8_t code, const NetArray& /*content*/,
                                    int /*senderActor*/) {
    switch (code) {
        case POOR_INTERNET_ACCESS_EVENT:
            InformOpponentOnPoorInternetAccess();
            break;
        case INTERNET_ACCESS_RESTORED_EVENT:
            InformOpponentOnInternetRestored();
            break;
        // Seen from the sender, the opponent is the idle one; on the receiving device that is this
        // player, hence the own-turn handler.
        case OPPONENT_HAS_POOR_INTERNET_ACCESS_EVENT:
            OwnTurnRanOut();
            break;
        default:
            break;
    }
}

}  // namespace bv

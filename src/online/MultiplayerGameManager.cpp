/*
 * Runs an online match between two devices that each hold a board and keep in step through room
 * events. The begin event fixes colours and the first turn; after that each device reports the end
 * of a move on its board, and a report received makes this device scan its own board and pass the
 * turn if there is no result. Claimed results are checked against this board, and claimed
 * disconnections against the room service's player list and this device's own reports. A match cut
 * short by a restart of the game is taken up in two steps, ResumeOnlineGame and then FinishResume.
 */
#include "online/MultiplayerGameManager.h"

#include "board/Player.h"
#include "bot/Bot.h"
#include "match/GameOverUI.h"
#include "match/GameUI.h"
#include "match/WinUI.h"
#include "online/InGameInternetChecker.h"
#include "online/LiveSlot.h"
#include "online/MultiplayerGrid.h"
#include "online/MultiplayerSelectSeedUI.h"
#include "online/NetworkManager.h"
#include "online/OpponentConnectionLine.h"
#include "platform/DebugLog.h"
#include "platform/DelayedCall.h"
#include "platform/Engine.h"
#include "platform/RoomService.h"
#include "platform/TextLabel.h"
#include "shell/AudioManager.h"
#include "shell/MenuScreen.h"

namespace bv {

namespace {

void Show(const Ref<SceneNode>& node, bool shown) {
    if (SceneNode* n = node.get()) n->SetActive(shown);
}

// Depends on the numeric order of allGameStates: a state placed before playerPlaying makes the
// handlers of the opponent's result events return at once. Reordering the enum changes which
// reports are considered.
bool AtLeastPlaying(GameManager::allGameStates s) {
    return static_cast<int32_t>(s) >=
           static_cast<int32_t>(GameManager::allGameStates::playerPlaying);
}

}  // namespace

MultiplayerGameManager::MultiplayerGameManager() {
    // DelayedCall finds methods by these texts, for example "ApplyHeldOpponentMoveEnd" and
    // "HideColourNotice", so a renamed method needs its name changed in both places.
    RegisterOperation("TryToStartOnlineGame", &MultiplayerGameManager::TryToStartOnlineGame);
    RegisterOperation("LoadOnlineGame", &MultiplayerGameManager::LoadOnlineGame);
    RegisterOperation("AlternatePlayStateOverNetwork",
                      &MultiplayerGameManager::AlternatePlayStateOverNetwork);
    RegisterOperation("ApplyHeldOpponentMoveEnd",
                      &MultiplayerGameManager::ApplyHeldOpponentMoveEnd);
    RegisterOperation("CallGameOverOnNetwork", &MultiplayerGameManager::CallGameOverOnNetwork);
    RegisterOperation("CallWinOnNetwork", &MultiplayerGameManager::CallWinOnNetwork);
    RegisterOperation("CallDisconnectWinOverNetwork",
                      &MultiplayerGameManager::CallDisconnectWinOverNetwork);
    RegisterOperation("CallDisconnectLossOverNetwork",
                      &MultiplayerGameManager::CallDisconnectLossOverNetwork);
    RegisterOperation("BeginOpponentDisconnectedCountdown",
                      &MultiplayerGameManager::BeginOpponentDisconnectedCountdown);
    RegisterOperation("RestartOnlineMatch", &MultiplayerGameManager::RestartOnlineMatch);
    RegisterOperation("HideColourNotice", &MultiplayerGameManager::HideColourNotice);
    RegisterOperation("AbandonForBrokenRules", &MultiplayerGameManager::AbandonForBrokenRules);
}

MultiplayerGameManager::~MultiplayerGameManager() = default;

void MultiplayerGameManager::OnShow() {
    link_.Register(engine());
    // Must be down before a match begins, or EnterBeginGameState would return at its first line.
    multiplayerMatchStarted = false;
    // The shared board waited hidden while this screen was; it shows with it.
    if (MultiplayerGrid* board = SharedBoard()) board->EnableSelf();
}

void MultiplayerGameManager::OnHide() { link_.Unregister(); }

// Looks the board up by tag on each call and keeps no pointer. The result is nullptr while there
// is no engine or no tagged node, so callers have to test it.
MultiplayerGrid* MultiplayerGameManager::SharedBoard() {
    Engine* e = engine();
    SceneNode* n = e ? e->FindWithTag("multiplayerGrid") : nullptr;
    return n ? n->GetComponent<MultiplayerGrid>() : nullptr;
}

// The event code alone decides who receives the event. Without a room service nothing is sent, and
// the caller is not told.
void MultiplayerGameManager::Raise(std::uint8_t code, const NetArray& content) {
    if (RoomService* rooms = RoomsOf(engine()))
        rooms->RaiseEvent(code, content, wire::ReceiversOf(code));
}

void MultiplayerGameManager::HideColourNotice() { Show(colourNoticeTextObject, false); }

void MultiplayerGameManager::TryToStartOnlineGame() { LoadOnlineGame(); }

// A restarted match goes through colour selection again, with its counts back at zero.
void MultiplayerGameManager::LoadRestartedMatch() { LoadOnlineGame(); }

void MultiplayerGameManager::StartMatchCounts() {
    ownMoveEnds_ = peerMoveEnds_ = peerRefusals_ = 0;
    // A negative value means that no turn has been timed yet; 0 would not do, as it can be a real
    // engine time.
    turnStartedAt_ = -1;
}

void MultiplayerGameManager::StartTurnClock() {
    if (Engine* e = engine()) turnStartedAt_ = e->time();
}

// Gives 0 unless this device is on turn and its clock has started. A turn begun at 40.0 and asked
// about at 52.5 gives 12.5.
double MultiplayerGameManager::SecondsOnTurn() {
    Engine* e = engine();
    if (!e || gameState != allGameStates::playerPlaying || turnStartedAt_ < 0) return 0;
    return e->time() - turnStartedAt_;
}

// Accepts a move-end report from the other device only as far as this board has moves to match it.
// With 3 moves finished here and none travelling, a third report is taken and a fourth refused;
// during the travel of move 4 the fourth is taken as well. This only counts: the turn itself
// changes in AlternatePlayStateOverNetwork.
bool MultiplayerGameManager::TakePeerMoveEnd() {
    MultiplayerGrid* board = SharedBoard();
    // The other board may finish a move first: its report then arrives during this board's
    // travel of it.
    const int due = ownMoveEnds_ + (board && board->IsTravelUnderway() ? 1 : 0);
    if (peerMoveEnds_ >= due) return false;
    ++peerMoveEnds_;
    return true;
}

void MultiplayerGameManager::PeerBrokeTheRules(const std::string& line) {
    Log(line);
    NetworkManager* net = theNetworkManager.get();
    // The comparison is for inequality, so the abandonment is scheduled just once, when the count
    // reaches the limit; higher counts return here. The count goes up even if the match has ended,
    // because the increment is evaluated first.
    if (++peerRefusals_ != kRefusalsBeforeAbandon || (net && net->multiplayerMatchEnded)) return;
    // Not from inside the room service's delivery, which the abandonment would pull away.
    DelayedCall::Once(*this, "AbandonForBrokenRules", 0);
}

void MultiplayerGameManager::AbandonForBrokenRules() {
    NetworkManager* net = theNetworkManager.get();
    // Asked again because the match may have ended between the scheduling of this call and its
    // run.
    if (net && net->multiplayerMatchEnded) return;
    Log("Match abandoned: the other device broke the rules");
    EndWatchdog();
    // No result is set: the match counts for neither player.
    gameState = allGameStates::idle;
    if (net) {
        net->UpdateNetworkerMatchCompleted();
        net->DisconnectConnection();
    }
    if (MenuScreen* menu = theMenuScreen.get()) menu->MatchAbandonedByPeer();
}

void MultiplayerGameManager::LoadOnlineGame() {
    StartMatchCounts();
    // Set before the screen is invoked, because SetActiveScreen picks the panels from gameState.
    gameState = allGameStates::seedSelection;
    Show(InGameUIObject, true);
    InvokeActiveScreen();
    VibrateDevice();
}

// Starts play with the colour named by the begin event, then sends the opposite colour back. A
// device told "white" starts as white and answers "black"; the other, if it has not started,
// starts as black and answers "white", which the first one drops here because it has already
// started. Without this test the two would go on answering each other.
void MultiplayerGameManager::EnterBeginGameState(const std::string& playerSeedType) {
    if (multiplayerMatchStarted) return;
    if (NetworkManager* net = theNetworkManager.get()) net->TellNetworkerMatchStarted();
    if (InGameInternetChecker* checker = theInGameInternetChecker.get())
        checker->RepeatCheckForInternet();
    MultiplayerGrid* board = SharedBoard();
    if (board) theGrid = board;
    // The board's call counter is not reset here, so its value now marks where this match begins.
    // With a base of 12 and 17 calls seen later, 5 belong to this match.
    callsBase_ = board ? board->callsSeen() : 0;
    InGameInternetChecker* watchdog = theInGameInternetChecker.get();
    // The master of the board moves first, whatever its colour. A missing board leads to the
    // waiting branch, too.
    if (board && board->ReturnIfMaster()) {
        gameState = allGameStates::playerPlaying;
        StartTurnClock();
        if (watchdog) watchdog->TurnChanged();
    } else {
        gameState = allGameStates::enemyPlaying;
        if (board) board->DisableAllPlayerSeedButton();
        // The first turn has its limit as every other: both devices count it.
        if (watchdog) watchdog->CheckOpponentTimeToLastPlay();
    }
    if (playerSeedType != "white" && playerSeedType != "black") {
        Log("Player seed type not selected properly in the multiplayer select seed ui script");
        return;
    }
    Player* player = thePlayer.get();
    // Event 10 names the colour this device plays; when two picks crossed it can differ from
    // the colour the board was set up for, and the board is set up again for the right one.
    const std::string confirmed = player ? player->playerSeedType : "";
    // For example, a board set up for "white" and an event naming "black" give true, and the board
    // is rebuilt for black below. Without a player there is nothing to compare.
    const bool colourChanged = player && confirmed != playerSeedType;
    if (player) player->playerSeedType = playerSeedType;
    if (Bot* bot = theBot.get()) bot->enemySeedType = playerSeedType == "white" ? "black" : "white";
    if (colourChanged && board) {
        // The old set-up is cleared before the new one is made. The waiting side's buttons are
        // then disabled a second time, since the first time was before this set-up.
        board->ResetGridActivities();
        board->SetGridStartConditions();
        if (gameState == allGameStates::enemyPlaying) board->DisableAllPlayerSeedButton();
    }
    // Both players are told who moves first: online that is the room's creator, whatever its
    // colour, where the quick-play rule says white.
    if (SceneNode* n = colourNoticeTextObject.get()) {
        // The turn line is chosen from gameState, which the branch above has already set. The
        // sentence about both choosing the same colour goes before it only if an earlier colour
        // was known.
        std::string line = gameState == allGameStates::playerPlaying ? "You move first."
                                                                     : "Your opponent moves first.";
        if (colourChanged && !confirmed.empty())
            line = "You both chose " + confirmed + "; the room's creator keeps it: you play " +
                   playerSeedType + ". " + line;
        if (auto* text = n->GetComponent<TextLabel>()) text->text = line;
        n->SetActive(true);
        DelayedCall::Once(*this, "HideColourNotice", kColourNoticeSeconds);
    }
    OpenResultCount();
    if (GameUI* ui = theGameUI.get()) ui->SetBoardUIData(playerSeedType);
    SetActiveScreen();
    SetPlayStateUI();
    EnterBeginGameStateOverNetwork(playerSeedType == "white" ? "black" : "white");
}

// Fills in the match's part of the slot; the room, the token and the time of the last connection
// are left to the caller. While the board is being rebuilt callsSeen keeps the value the slot came
// with, because the board's own count is not yet complete.
void MultiplayerGameManager::FillLiveSlot(LiveSlot& slot) {
    MultiplayerGrid* board = SharedBoard();
    if (Player* player = thePlayer.get()) slot.colour = player->playerSeedType;
    // Rebuilt but not yet taken up, the match is still the one the slot was read from.
    slot.onTurn = resuming_ ? resumeOnTurn_ : gameState == allGameStates::playerPlaying;
    slot.callsBase = callsBase_;
    // The room's replay may not have yet the calls this board ran as it sent them.
    if (board && !board->Rebuilding()) {
        RoomService* rooms = RoomsOf(engine());
        // If the board has run 9 calls and 2 of its own are unconfirmed, 7 is stored, so that a
        // rebuilt board does not count on calls the room may never have received.
        slot.callsSeen = board->callsSeen() - (rooms ? rooms->OwnCallsUnconfirmed() : 0);
    }
    slot.ownMoveEnds = ownMoveEnds_;
    slot.peerMoveEnds = peerMoveEnds_;
    slot.peerMoveEndHeld = opponentMoveEndHeld_;
    slot.peerRefusals = peerRefusals_;
}

// First step of taking up a match: restores the counts and colours from the slot and leaves the
// state idle, without starting a turn. The stored turn waits in resumeOnTurn_, where FillLiveSlot
// also finds it, so a slot saved in the meantime does not lose whose turn it was.
void MultiplayerGameManager::ResumeOnlineGame(const LiveSlot& slot) {
    resuming_ = true;
    resumeOnTurn_ = slot.onTurn;
    callsBase_ = slot.callsBase;
    ownMoveEnds_ = slot.ownMoveEnds;
    peerMoveEnds_ = slot.peerMoveEnds;
    opponentMoveEndHeld_ = slot.peerMoveEndHeld;
    peerRefusals_ = slot.peerRefusals;
    turnStartedAt_ = -1;
    if (Player* player = thePlayer.get()) player->playerSeedType = slot.colour;
    if (Bot* bot = theBot.get()) bot->enemySeedType = slot.colour == "white" ? "black" : "white";
    gameState = allGameStates::idle;
    Show(InGameUIObject, true);
}

// Second step of taking up a match, for when the board has been rebuilt; `moves` is how many moves
// have been made on it. A call with no resume pending, or a second one, does nothing.
void MultiplayerGameManager::FinishResume(int moves) {
    if (!resuming_) return;
    resuming_ = false;
    MultiplayerGrid* board = SharedBoard();
    if (board) theGrid = board;
    if (NetworkManager* net = theNetworkManager.get()) net->TellNetworkerMatchStarted();
    // Set directly and without a begin event, as the match is already under way. A begin event
    // that arrives later is then dropped by EnterBeginGameState.
    multiplayerMatchStarted = true;
    InGameInternetChecker* watchdog = theInGameInternetChecker.get();
    if (watchdog) watchdog->RepeatCheckForInternet();
    const std::string colour = thePlayer ? thePlayer->playerSeedType : "";
    OpenResultCount();
    if (GameUI* ui = theGameUI.get()) ui->SetBoardUIData(colour);
    if (resumeOnTurn_) {
        gameState = allGameStates::playerPlaying;
        // The clock starts from now: the slot holds no time already used in the turn.
        StartTurnClock();
        if (watchdog) watchdog->TurnChanged();
        if (board) board->EnableAllPlayerSeedButton();
    } else {
        gameState = allGameStates::enemyPlaying;
        if (board) board->DisableAllPlayerSeedButton();
        if (watchdog) watchdog->CheckOpponentTimeToLastPlay();
    }
    SetActiveScreen();
    SetPlayStateUI();
    Log("Back in the match after a restart of the game, " + std::to_string(moves) + " moves made");
    // The opponent left the match while this device was away: won, as when it leaves in play.
    if (RoomService* rooms = RoomsOf(engine()); rooms && rooms->PlayerCount() < 2) {
        if (NetworkManager* net = theNetworkManager.get()) net->ActivateDisconnectWin();
        // Ends here so that no move reports are sent after the match has been decided by the
        // opponent's absence.
        return;
    }
    // The board now stands after every move the room has; the earlier run reported those it
    // had finished, and the rest are reported now, as each board reports each move once.
    while (ownMoveEnds_ < moves) AlternatePlayState();
    if (opponentMoveEndHeld_) {
        // Lowered before the call, because AlternatePlayStateOverNetwork schedules its retry only
        // while the flag is down. Were it still up and the board travelling, the report would stay
        // held with nothing left to apply it.
        opponentMoveEndHeld_ = false;
        AlternatePlayStateOverNetwork();
    }
}

void MultiplayerGameManager::EnterBeginGameStateOverNetwork(const std::string& colour) {
    // Outside a room nothing is sent and the match does not count as started, so a later begin
    // event can still start it.
    if (!InRoom(engine())) return;
    Raise(BEGIN_GAME_STATE_EVENT, {colour});
    multiplayerMatchStarted = true;
}

// Reports that this board has finished a move, counting it and sending it together so that the
// stored count matches what was sent. The turn does not change here; it changes when the other
// device's report comes in.
void MultiplayerGameManager::AlternatePlayState() {
    ++ownMoveEnds_;
    Raise(ALTERNATE_GAME_STATE_EVENT);
}

// Applies the other device's report of a finished move: scans this board and, if play goes on,
// passes the turn. The same event serves both directions, because the present gameState tells
// which side comes next.
void MultiplayerGameManager::AlternatePlayStateOverNetwork() {
    MultiplayerGrid* board = SharedBoard();
    if (!board) return;
    // The opponent's report can arrive while this board still shows the move (a device with
    // slower frames, or the remote call delivered later): scanned now, a seed half-way between
    // two points would count as off the board, and the result could be a win or loss the
    // other board does not show. The report waits for this board's own end of the move.
    if (board->IsTravelUnderway()) {
        // The flag keeps a repeated report from starting a second chain of delayed calls; the
        // first chain goes on until the travel is over.
        if (!opponentMoveEndHeld_) DelayedCall::Once(*this, "ApplyHeldOpponentMoveEnd", 0);
        opponentMoveEndHeld_ = true;
        return;
    }
    theGrid = board;
    const std::string verdict = board->CheckForGameState(SendPlayerSeedType());
    // The text "null" stands for no result. With another verdict the turn stays where it is, and
    // neither the clocks nor the buttons change hands here.
    if (verdict == "null") {
        InGameInternetChecker* checker = theInGameInternetChecker.get();
        if (gameState == allGameStates::enemyPlaying) {
            // This device comes on turn: the count against the opponent stops before the own clock
            // starts, so the two do not run together. The opposite branch starts the count against
            // the opponent and locks the seeds.
            if (checker) checker->StopCheckOpponentTimeToLastPlay();
            gameState = allGameStates::playerPlaying;
            StartTurnClock();
            if (checker) checker->TurnChanged();
            board->EnableAllPlayerSeedButton();
        } else if (gameState == allGameStates::playerPlaying) {
            if (checker) checker->CheckOpponentTimeToLastPlay();
            gameState = allGameStates::enemyPlaying;
            board->DisableAllPlayerSeedButton();
        }
    }
    SetPlayStateUI();
    if (AudioManager* audio = theAudioManager.get()) audio->PlayChangePlayStateSfx();
}

void MultiplayerGameManager::ApplyHeldOpponentMoveEnd() {
    if (!opponentMoveEndHeld_) return;  // the match was reset meanwhile
    MultiplayerGrid* board = SharedBoard();
    if (board && board->IsTravelUnderway()) {
        // Schedules itself again with no delay until the board is at rest, so the report is
        // applied at the first run after the travel ends.
        DelayedCall::Once(*this, "ApplyHeldOpponentMoveEnd", 0);
        return;
    }
    opponentMoveEndHeld_ = false;
    // The opponent's outcome event can come first, once its scan has seen this device's report
    // of the end of the move; this board's own scan agreed with it then, and the result stands.
    if (gameState != allGameStates::playerPlaying && gameState != allGameStates::enemyPlaying)
        return;
    AlternatePlayStateOverNetwork();
}

// Shared by the ways a match can end, so that the internet checker and the opponent's connection
// line both stop following a match that is over.
void MultiplayerGameManager::EndWatchdog() {
    if (InGameInternetChecker* checker = theInGameInternetChecker.get()) checker->MatchEnded();
    if (OpponentConnectionLine* line = theOpponentConnectionLine.get()) line->Clear();
}

void MultiplayerGameManager::CallWin() {
    GameManager::CallWin();
    // The base class decides whether the state becomes a win, so the state is read after its call
    // and the watchdog stops only if the win was taken.
    if (gameState == allGameStates::win) EndWatchdog();
    Raise(GAME_WIN_EVENT);
}

void MultiplayerGameManager::CallGameOver() {
    GameManager::CallGameOver();
    if (gameState == allGameStates::gameOver) EndWatchdog();
    // Events are named from the sender's side: this loss reaches the other device as
    // GAME_OVER_EVENT, which it handles in CallWinOnNetwork.
    Raise(GAME_OVER_EVENT);
}

// Handles the opponent's claim to have won, which would be a loss here. Before play the claim is
// ignored; a win already shown here contradicts it, and a loss already shown makes it a duplicate.
// Otherwise a scan of this board decides.
void MultiplayerGameManager::CallGameOverOnNetwork() {
    if (!AtLeastPlaying(gameState)) return;
    if (gameState == allGameStates::win) {
        Log("Opponent reports a win that this board does not show; dropped");
        return;
    }
    if (gameState == allGameStates::gameOver) return;  // the own scan found the same result
    // The two boards are equal by construction: a loss this board does not show is a claim
    // of a tampered opponent, and the result is only ever this board's.
    MultiplayerGrid* board = SharedBoard();
    if (!board || board->ScanGameState(SendPlayerSeedType()) != "gameover") {
        Log("Opponent reports a win that this board does not show; dropped");
        return;
    }
    if (SceneNode* panel = GameOverUIObject.get(); panel && panel->parent())
        if (auto* screen = panel->parent()->GetComponent<GameOverUI>())
            screen->ShowGameOverNoticeUI();
    // The state is set directly and not through CallGameOver, which would send an event back to
    // the device that has just reported the result.
    gameState = allGameStates::gameOver;
    EndWatchdog();
    InvokeActiveScreen();
}

// The mirror of CallGameOverOnNetwork: the opponent's loss is a win here, accepted only if this
// board's scan says "win". It sends no event back either.
void MultiplayerGameManager::CallWinOnNetwork() {
    if (!AtLeastPlaying(gameState)) return;
    if (gameState == allGameStates::gameOver) {
        Log("Opponent reports a loss that this board does not show; dropped");
        return;
    }
    if (gameState == allGameStates::win) return;
    MultiplayerGrid* board = SharedBoard();
    if (!board || board->ScanGameState(SendPlayerSeedType()) != "win") {
        Log("Opponent reports a loss that this board does not show; dropped");
        return;
    }
    if (SceneNode* panel = WinUIObject.get(); panel && panel->parent())
        if (auto* screen = panel->parent()->GetComponent<WinUI>()) screen->ShowWinNotice();
    gameState = allGameStates::win;
    EndWatchdog();
    InvokeActiveScreen();
}

// Shows the panels that belong to gameState, so the state has to be set before the call. Idle
// shares the branch of the two playing states: all result and selection panels hidden, game UI on.
void MultiplayerGameManager::SetActiveScreen() {
    MultiplayerGrid* board = SharedBoard();
    GameUI* ui = theGameUI.get();
    // Steps common to both results. The board moves to its end position, from which
    // RestartOnlineMatch brings it back, and its seeds are locked so that no further move can be
    // picked on the finished board.
    auto endSteps = [&] {
        VibrateDevice();
        if (board) {
            board->node()->SetWorldPosition(kBoardEndPosition);
            board->DisableAllPlayerSeedButton();
        }
        if (NetworkManager* net = theNetworkManager.get()) net->UpdateNetworkerMatchCompleted();
    };
    switch (gameState) {
        case allGameStates::idle:
        case allGameStates::playerPlaying:
        case allGameStates::enemyPlaying:
            Show(SelectSeedUIObject, false);
            Show(GameOverUIObject, false);
            Show(WinUIObject, false);
            if (ui) ui->EnableSelf();
            break;
        case allGameStates::seedSelection:
            Show(SelectSeedUIObject, true);
            Show(GameOverUIObject, false);
            Show(WinUIObject, false);
            if (AudioManager* audio = theAudioManager.get()) audio->PlaySelectSeedSfx();
            break;
        case allGameStates::gameOver:
            Show(SelectSeedUIObject, false);
            Show(GameOverUIObject, true);
            Show(WinUIObject, false);
            if (ui) ui->DisableSelf();
            if (SceneNode* panel = GameOverUIObject.get(); panel && panel->parent())
                if (auto* screen = panel->parent()->GetComponent<GameOverUI>())
                    screen->SetGameOver(SendPlayerSeedType());
            endSteps();
            break;
        case allGameStates::win:
            Show(SelectSeedUIObject, false);
            Show(GameOverUIObject, false);
            Show(WinUIObject, true);
            if (ui) ui->DisableSelf();
            if (SceneNode* panel = WinUIObject.get(); panel && panel->parent())
                if (auto* screen = panel->parent()->GetComponent<WinUI>())
                    screen->SetWinner(SendPlayerSeedType());
            endSteps();
            break;
    }
}

void MultiplayerGameManager::CallDisconnectWin() {
    NetworkManager* net = theNetworkManager.get();
    // A result that already stands must not be replaced by a connection lost afterwards.
    if (net && net->multiplayerMatchEnded) return;
    if (net) net->DisconnectConnection();
    GameManager::CallDisconnectWin();
    if (net) net->UpdateNetworkerMatchCompleted();
    if (MultiplayerGrid* board = SharedBoard()) board->node()->SetActive(false);
    EndWatchdog();
    if (InRoom(engine())) Raise(DISCONNECT_WIN_EVENT);
}

void MultiplayerGameManager::CallDisconnectLoss() {
    NetworkManager* net = theNetworkManager.get();
    if (net && net->multiplayerMatchEnded) return;
    if (net) net->DisconnectConnection();
    GameManager::CallDisconnectLoss();
    if (net) net->UpdateNetworkerMatchCompleted();
    if (MultiplayerGrid* board = SharedBoard()) board->node()->SetActive(false);
    EndWatchdog();
    if (InRoom(engine())) Raise(DISCONNECT_LOSS_EVENT);
}

// Shows the end of a match decided by a disconnection that the other device reported. The panels
// are switched here and not through SetActiveScreen, and gameState is left as it was. Unlike
// CallDisconnectWin and CallDisconnectLoss, it raises no event, so a report is not answered with
// another.
void MultiplayerGameManager::ShowDisconnectPanels(bool win) {
    NetworkManager* net = theNetworkManager.get();
    if (net && net->multiplayerMatchEnded) return;
    EndWatchdog();
    if (MultiplayerGrid* board = SharedBoard()) board->node()->SetActive(false);
    Show(SelectSeedUIObject, false);
    if (GameUI* ui = theGameUI.get()) ui->DisableSelf();
    if (win) {
        Show(GameOverUIObject, false);
        if (Grid* grid = theGrid.get()) grid->DisableSelf();
        Show(WinUIObject, true);
        if (SceneNode* panel = WinUIObject.get(); panel && panel->parent())
            if (auto* screen = panel->parent()->GetComponent<WinUI>())
                screen->SetDisconnectWinner(SendPlayerSeedType());
    } else {
        Show(WinUIObject, false);
        Show(GameOverUIObject, true);
        if (SceneNode* panel = GameOverUIObject.get(); panel && panel->parent())
            if (auto* screen = panel->parent()->GetComponent<GameOverUI>())
                screen->SetDisconnectGameOver(SendPlayerSeedType());
    }
    VibrateDevice();
    if (net) net->UpdateNetworkerMatchCompleted();
}

bool MultiplayerGameManager::DisconnectionClaimHolds(std::uint8_t code, int senderActor) {
    NetworkManager* net = theNetworkManager.get();
    if (net && net->multiplayerMatchEnded) return false;  // a result stands; nothing to judge
    // Only the room service sees the connections; a device can claim anything. A claim holds
    // when the service shows the player said to be gone as away, or, for a claim against this
    // device, when this device has itself told the opponent that it is away.
    RoomService* rooms = RoomsOf(engine());
    const bool againstThisDevice = code == DISCONNECT_WIN_EVENT;
    // The player to look up is the one said to be gone. If actor 2 reports its own loss, actor 2
    // is looked up; if it reports a win, this device's own actor is.
    const int actor = againstThisDevice ? (rooms ? rooms->LocalActorNumber() : 0) : senderActor;
    const RoomPlayer* player = rooms ? rooms->FindPlayer(actor) : nullptr;
    // A player no longer in the list counts as gone, as does one marked inactive. The claim also
    // holds when there is no room service to ask.
    if (player == nullptr || player->inactive) return true;
    InGameInternetChecker* checker = theInGameInternetChecker.get();
    if (againstThisDevice && checker && checker->ReportedAway()) return true;
    Log(againstThisDevice ? "Opponent reports a win by this device's disconnection, which this "
                            "device does not show; dropped"
                          : "Opponent reports its own loss by disconnection while the room "
                            "service shows it connected; dropped");
    return false;
}

void MultiplayerGameManager::CallDisconnectWinOverNetwork() { ShowDisconnectPanels(true); }
void MultiplayerGameManager::CallDisconnectLossOverNetwork() { ShowDisconnectPanels(false); }

// Leaves the match for the menu. The held report is dropped first, so a delayed
// ApplyHeldOpponentMoveEnd still pending finds the flag down and returns.
void MultiplayerGameManager::ResetGameActivities() {
    opponentMoveEndHeld_ = false;
    StartMatchCounts();
    gameState = allGameStates::idle;
    SetActiveScreen();
    if (NetworkManager* net = theNetworkManager.get()) net->DisconnectConnection();
    // Comes after SetActiveScreen, whose idle branch switches the game UI on.
    HideAllChildren();
    if (MenuScreen* menu = theMenuScreen.get()) menu->ReturnToMenu();
}

void MultiplayerGameManager::BeginOpponentDisconnectedCountdown() {
    if (InGameInternetChecker* checker = theInGameInternetChecker.get())
        checker->InformOpponentOnPoorInternetAccess();
}

// Prepares another match in the same room: unlike ResetGameActivities, it does not disconnect. A
// second request during colour selection returns at once, so choices being made are not wiped.
void MultiplayerGameManager::RestartOnlineMatch() {
    if (gameState == allGameStates::seedSelection) return;
    // Has to be lowered again, or the begin event of the new match would be dropped as a repeat.
    multiplayerMatchStarted = false;
    opponentMoveEndHeld_ = false;
    if (NetworkManager* net = theNetworkManager.get()) net->ClearOnlineStartState();
    if (auto* select = dynamic_cast<MultiplayerSelectSeedUI*>(theSelectSeedUI.get()))
        select->ResetForNewMatch();
    if (InGameInternetChecker* checker = theInGameInternetChecker.get())
        checker->ResetForNewMatch();
    if (OpponentConnectionLine* line = theOpponentConnectionLine.get()) line->ResetForNewMatch();
    MultiplayerGrid* board = SharedBoard();
    if (board) {
        theGrid = board;
        // Undoes the move to the end position made when the last match finished.
        board->node()->SetWorldPosition(kBoardPlayPosition);
        board->EnableSelf();
    }
    RestartGameActivities();
}

void MultiplayerGameManager::OnEvent(std::uint8_t code, const NetArray& content, int senderActor) {
    switch (code) {
        case BEGIN_GAME_STATE_EVENT: {
            // The content comes from the other device, so both its presence and its type are
            // tested before use; an empty or non-text value is logged and starts nothing.
            const std::string* colour =
                content.empty() ? nullptr : std::get_if<std::string>(&content[0]);
            if (!colour) {
                Log("Start of play without a colour ignored");
                return;
            }
            EnterBeginGameState(*colour);
            break;
        }
        case ALTERNATE_GAME_STATE_EVENT:
            AlternatePlayStateOverNetwork();
            break;
        // Reports are seen from the sender's side and turned round here: its win is this device's
        // loss and its loss this device's win. The disconnection events below follow the same
        // rule, after their claim has been checked.
        case GAME_WIN_EVENT:
            CallGameOverOnNetwork();
            break;
        case GAME_OVER_EVENT:
            CallWinOnNetwork();
            break;
        case DISCONNECT_LOSS_EVENT:
            if (DisconnectionClaimHolds(code, senderActor)) CallDisconnectWinOverNetwork();
            break;
        case DISCONNECT_WIN_EVENT:
            if (DisconnectionClaimHolds(code, senderActor)) CallDisconnectLossOverNetwork();
            break;
        default:
            break;
    }
}

}  // namespace bv

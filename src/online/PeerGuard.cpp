/*
 * Decides whether an incoming event or remote call may go further. An event has its values checked
 * first; then StateAllows holds its arrival rule from the wire table against the present state of
 * the match. A remote call has only its values checked, and only when it is aimed at the shared
 * board. Refusals go through Refuse, which reports to the match manager if there is one, while two
 * kinds of mistimed event are just logged. No match state is kept here: the manager is looked up
 * anew each time.
 */
#include "online/PeerGuard.h"

#include "online/InGameInternetChecker.h"
#include "online/MultiplayerGameManager.h"
#include "online/MultiplayerGameUI.h"
#include "online/MultiplayerGrid.h"
#include "online/OnlineWire.h"
#include "platform/Component.h"
#include "platform/DebugLog.h"
#include "platform/Engine.h"
#include "platform/RoomService.h"

namespace bv {

namespace {
using State = GameManager::allGameStates;
bool Playing(State s) { return s == State::playerPlaying || s == State::enemyPlaying; }
bool PlayingOrEnded(State s) {
    // Relies on the order of allGameStates: every state from playerPlaying on passes, so a state
    // added to the enum must go on the right side of it.
    return static_cast<int>(s) >= static_cast<int>(State::playerPlaying);
}
}  // namespace

MultiplayerGameManager* PeerGuard::Match() const {
    Engine* e = owner_.engine();
    SceneNode* n = e ? e->FindWithTag("multiplayerGameManager") : nullptr;
    return n ? n->GetComponent<MultiplayerGameManager>() : nullptr;
}

// The result is always false, so a check can refuse and return in one statement.
bool PeerGuard::Refuse(int senderActor, const std::string& what) {
    const std::string line = "Refused from player " + std::to_string(senderActor) + ": " + what;
    if (MultiplayerGameManager* m = Match())
        m->PeerBrokeTheRules(line);
    else
        Log(line);
    return false;
}

bool PeerGuard::StateAllows(std::uint8_t code, int senderActor, std::string& why) {
    MultiplayerGameManager* m = Match();
    // Outside a match nothing of it can be disturbed; the lobby's own events pass.
    if (!m) return true;
    const State s = m->gameState;
    const wire::EventRow* row = wire::FindEvent(code);
    // A code with no row counts as Any and passes. `why` is set before the test is made, so it has
    // a meaning only when the result is false.
    switch (row ? row->arrival : wire::Arrival::Any) {
        case wire::Arrival::Any:
            return true;
        case wire::Arrival::BeforePlay:
            why = "the colour choice is over";
            return !PlayingOrEnded(s);
        case wire::Arrival::MoveEnded:
            why = "a turn passing with no move made";
            // The state is tested first, so TakePeerMoveEnd is not called outside play.
            return Playing(s) && m->TakePeerMoveEnd();
        case wire::Arrival::PlayOrResult:
            why = "a restart request before play";
            return PlayingOrEnded(s);
        case wire::Arrival::OwnRequestOpen: {
            why = "an answer to a restart this device did not ask for";
            auto* ui = dynamic_cast<MultiplayerGameUI*>(m->theGameUI.get());
            return ui && ui->AwaitingRestartAnswer();
        }
        case wire::Arrival::AwayByService: {
            why = "an absence the room service does not show, in this player's turn";
            RoomService* rooms = owner_.engine() ? owner_.engine()->rooms() : nullptr;
            const RoomPlayer* sender = rooms ? rooms->FindPlayer(senderActor) : nullptr;
            // In the opponent's turn the report is enough; in this player's turn the room service
            // must also show the sender as inactive.
            return Playing(s) && (s == State::enemyPlaying || (sender && sender->inactive));
        }
        case wire::Arrival::OpponentPanelUp: {
            why = "a return with no absence";
            InGameInternetChecker* checker = m->theInGameInternetChecker.get();
            return checker && checker->waitingForOpponentToReconnect;
        }
        case wire::Arrival::OwnTurnRanOut:
            why = "a turn limit this device's clock does not show";
            // One second short of the limit is accepted: were the limit 30, a report at 29 would
            // pass and one at 28 would not.
            return s == State::playerPlaying &&
                   m->SecondsOnTurn() >= InGameInternetChecker::kTurnLimitSeconds - 1;
    }
    return true;
}

bool PeerGuard::AdmitEvent(std::uint8_t code, const NetArray& content, int senderActor) {
    if (std::string problem = wire::CheckEvent(code, content); !problem.empty())
        return Refuse(senderActor, problem);
    std::string why;
    if (!StateAllows(code, senderActor, why)) {
        // The row cannot be null here, because StateAllows returns true for a code without one.
        const wire::EventRow* row = wire::FindEvent(code);
        const std::string what = std::string(row->constant) + " now: " + why;
        // A device that loses its focus tells the other at once, whoever is on turn, and says
        // it is back when it returns: such reports are dropped, but held against nobody.
        if (row->arrival == wire::Arrival::AwayByService ||
            row->arrival == wire::Arrival::OpponentPanelUp) {
            Log("Dropped from player " + std::to_string(senderActor) + ": " + what);
            return false;
        }
        return Refuse(senderActor, what);
    }
    return true;
}

bool PeerGuard::AdmitRemoteCall(int viewId, const std::string& method, const NetArray& args,
                                int senderActor) {
    MultiplayerGameManager* m = Match();
    MultiplayerGrid* board = m ? m->SharedBoard() : nullptr;
    // Calls of other views reach no board of this match.
    if (!board || viewId != board->networkView) return true;
    if (std::string problem = wire::CheckCall(method, args, board->Area()); !problem.empty())
        return Refuse(senderActor, problem);
    return true;
}

}  // namespace bv

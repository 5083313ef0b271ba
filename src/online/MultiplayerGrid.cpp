#include "online/MultiplayerGrid.h"

#include <cmath>

#include "board/Highlighter.h"
#include "board/Seed.h"
#include "match/GameManager.h"
#include "online/MultiplayerGameManager.h"
#include "online/NetworkManager.h"
#include "online/OnlineWire.h"
#include "platform/DebugLog.h"
#include "platform/Engine.h"
#include "platform/RoomService.h"

namespace bv {

MultiplayerGrid::MultiplayerGrid() {
    RegisterOperation("SetGridStartConditions", &MultiplayerGrid::SetGridStartConditions);
}

MultiplayerGrid::~MultiplayerGrid() = default;

// The board stays registered while hidden as well: every call it misses would make it differ
// from the other board.
void MultiplayerGrid::OnShow() { link_.Register(engine()); }

// The manager is set before the base class runs. If the tag finds none, the previous reference is
// kept; with no manager at all, SenderOnTurn refuses every call.
void MultiplayerGrid::SetGridStartConditions() {
    if (Engine* e = engine()) {
        if (SceneNode* n = e->FindWithTag("multiplayerGameManager"))
            if (auto* m = n->GetComponent<MultiplayerGameManager>()) theGameManager = m;
    }
    Grid::SetGridStartConditions();
}

bool MultiplayerGrid::RefusedWhileDisconnected() {
    Engine* e = engine();
    RoomService* rooms = RoomsOf(e);
    // Without a room service this answers false, and the touch ends in SendCall's log line
    // instead.
    if (!rooms || rooms->InRoom()) return false;
    SceneNode* n = e ? e->FindWithTag("networkManager") : nullptr;
    if (auto* net = n ? n->GetComponent<NetworkManager>() : nullptr)
        net->RefuseTouchWhileDisconnected();
    return true;
}

void MultiplayerGrid::SelectedSeed(Vec2 seedPosition) {
    if (RefusedWhileDisconnected()) return;
    if (!theGameManager || !theGameManager->canInteractWithSeed) return;
    // A selection travels as a grid point, whereas a move below travels as a board position, and
    // each RPC_ method expects its own form.
    SendCall(wire::kSelectSeedCall, PosToGrid(seedPosition.x, seedPosition.y));
}

void MultiplayerGrid::TranslateSeedBetweenPoint(Vec2 targetPos) {
    if (RefusedWhileDisconnected()) return;
    // The touched cell drops its flag as soon as it has asked for the move, before the call
    // comes back to this board; remember that it was flagged, so that its own move is applied
    // here as on the other board, which still holds the flag.
    const std::optional<BoardPoint> p = PointAt(targetPos.x, targetPos.y);
    Highlighter* cell = p ? HighlighterOf(highlighterGrid[p->x][p->y]) : nullptr;
    ownMoveCell_ = cell && cell->prepareToMoveSeed ? highlighterGrid[p->x][p->y] : Ref<SceneNode>{};
    SendCall(wire::kTranslateSeedCall, targetPos);
}

bool MultiplayerGrid::SendCall(std::string_view method, Vec2 arg) {
    RoomService* rooms = RoomsOf(engine());
    if (rooms && rooms->SendRemoteCall(networkView, std::string(method), {arg})) return true;
    Log("Board touch not sent: not in a room");
    return false;
}

void MultiplayerGrid::RPC_OnSelectSeed(Vec2 gridPos) {
    boardArray = gridArray;
    const float fx = std::round(gridPos.x), fy = std::round(gridPos.y);
    if (!(fx >= 0 && fx < kPoints && fy >= 0 && fy < kPoints)) {
        Log("Selection off the board dropped");
        return;
    }
    if (Seed* seed = SeedOf(gridArray[static_cast<int>(fx)][static_cast<int>(fy)]))
        seed->SeedTouched();
}

void MultiplayerGrid::RPC_TranslateSeedBetweenPoint(Vec2 targetPos) {
    if (!activeSeedObject) return;
    if (Highlighter* cell = HighlighterOf(ownMoveCell_)) {
        const std::optional<BoardPoint> target = PointAt(targetPos.x, targetPos.y);
        if (target && IndexIn(highlighterGrid, ownMoveCell_.get()) == target)
            cell->prepareToMoveSeed = true;
    }
    ownMoveCell_ = {};
    CommenceMatchingBehaviour({targetPos.x, targetPos.y, 0});
}

wire::BoardArea MultiplayerGrid::Area() const {
    return {startingXPos - xOffset / 2, startingYPos - yOffSet / 2,
            startingXPos + xOffset * (kPoints - 0.5f), startingYPos + yOffSet * (kPoints - 0.5f)};
}

// Asks whether this device owns the board's networked view, which is a different question from who
// created the room.
bool MultiplayerGrid::ReturnIfMaster() const {
    RoomService* rooms = RoomsOf(const_cast<MultiplayerGrid*>(this)->engine());
    return rooms && rooms->IsViewMine(networkView);
}

bool MultiplayerGrid::SenderOnTurn(int senderActor) const {
    RoomService* rooms = RoomsOf(const_cast<MultiplayerGrid*>(this)->engine());
    if (!rooms || !theGameManager) return false;
    const bool own = senderActor == rooms->LocalActorNumber();
    // Each device names itself the player and the other the enemy, so the same sender is matched
    // against opposite states on the two boards. In any other state nobody is on turn.
    switch (theGameManager->gameState) {
        case GameManager::allGameStates::playerPlaying:
            return own;
        case GameManager::allGameStates::enemyPlaying:
            return !own;
        default:
            return false;
    }
}

void MultiplayerGrid::OnJoinedRoom(bool rejoined) {
    // Only a rejoin starts the replay count; after a first join every call is new.
    if (rejoined) replayPosition_ = 0;
}

void MultiplayerGrid::Resume(int base, int seen) {
    SetGridStartConditions();
    rebuildFrom_ = base;
    rebuildUpTo_ = seen;
    rebuilt_ = BoardModel::Start();
    rebuiltMoves_.clear();
    // The room's creator moves first, as each board set it at the start of the match.
    RoomService* rooms = RoomsOf(engine());
    reader_.Reset(rooms && rooms->Room() ? rooms->Room()->masterActor : 0);
    callsSeen_ = 0;
    replayPosition_ = -1;
    if (callsSeen_ >= rebuildUpTo_) FinishRebuild();
}

void MultiplayerGrid::FinishRebuild() {
    rebuildUpTo_ = -1;
    if (!ContinueFrom(rebuiltMoves_)) Log("The room's calls do not make a position by the rules");
    if (auto* m = dynamic_cast<MultiplayerGameManager*>(theGameManager.get()))
        m->FinishResume(static_cast<int>(rebuiltMoves_.size()));
}

void MultiplayerGrid::OnRemoteCall(int viewId, const std::string& method, const NetArray& args,
                                   int senderActor) {
    if (viewId != networkView || networkView == 0) return;
    if (rebuildUpTo_ >= 0) {
        // This device applied these calls before the game was started again: their moves are
        // taken as made, with nothing judged or sent.
        if (++callsSeen_ > rebuildFrom_)
            if (auto move = reader_.Read(rebuilt_, method, args, this, senderActor)) {
                rebuilt_ = rebuilt_.AfterMove(move->from, move->to);
                rebuiltMoves_.push_back({move->from.x, move->from.y, move->to.x, move->to.y});
            }
        if (callsSeen_ >= rebuildUpTo_) FinishRebuild();
        return;
    }
    if (replayPosition_ >= 0) {
        if (++replayPosition_ <= callsSeen_) return;  // applied before the connection dropped
        replayPosition_ = -1;
    }
    const bool live = replayPosition_ < 0;
    ++callsSeen_;
    RoomService* rooms = RoomsOf(engine());
    const bool own = rooms && senderActor == rooms->LocalActorNumber();
    const Vec2* arg = args.size() == 1 ? std::get_if<Vec2>(&args[0]) : nullptr;
    if (!arg) {
        Log("Remote call " + method + " with a malformed argument dropped");
        return;
    }
    if (method != wire::kSelectSeedCall && method != wire::kTranslateSeedCall) {
        Log("Unknown remote call " + method + " dropped");
        return;
    }
    // This device's own board sends a touch only in its own turn, and a move only to a target
    // the board flagged: from the other device, anything else is a broken rule.
    auto foul = [&](const std::string& what) {
        auto* m = dynamic_cast<MultiplayerGameManager*>(theGameManager.get());
        const std::string line = "Refused from player " + std::to_string(senderActor) + ": " + what;
        if (m && live && !own)
            m->PeerBrokeTheRules(line);
        else
            Log(line);
    };
    if (!SenderOnTurn(senderActor)) {
        foul(method + " out of turn");
        return;
    }
    if (method == wire::kSelectSeedCall) {
        RPC_OnSelectSeed(*arg);
        return;
    }
    if (!own) {
        const std::optional<BoardPoint> from = PointOfSeed(activeSeedObject);
        const std::optional<BoardPoint> to = PointAt(arg->x, arg->y);
        const BoardModel position = Model();
        if (!from || !to || IsTravelUnderway() ||
            position.KindOfMove(*from, *to) != BoardModel::MoveKind::whole ||
            !position.IsLegalMove(position.At(*from).colour, *from, *to)) {
            foul(method + " to a point the rules do not allow");
            return;
        }
    }
    // Only this board's own request may restore the flag of the cell it touched.
    if (!own) ownMoveCell_ = {};
    RPC_TranslateSeedBetweenPoint(*arg);
}

}  // namespace bv

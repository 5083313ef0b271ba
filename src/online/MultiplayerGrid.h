#pragma once
// The board of an online match. It is the quick-play board with one change: a touch on a seed
// or on a target cell is not applied where it happens but sent as a remote call on the board's
// networked view to both players, and applied on each board when the call arrives.
//
// A call is applied only from the player whose turn it is on this board (the local player in
// its own turn, the opponent in the opponent's), and a move only to a point this board flagged
// as a legal target; anything else is dropped with a log line. Both boards judge the same
// calls with the same state, so they drop the same ones.
//
// On a rejoin the room replays every call it kept; this board has already applied the ones it
// saw before the connection dropped, so it skips that many and applies only the rest.

#include <cstdint>
#include <string>
#include <vector>

#include "board/Grid.h"
#include "online/BoardCallReader.h"
#include "online/OnlineWire.h"
#include "online/RoomLink.h"
#include "platform/RoomListener.h"

namespace bv {

class MultiplayerGrid : public Grid, public RoomListener {
  public:
    MultiplayerGrid();
    ~MultiplayerGrid() override;

    PointArray boardArray;
    int networkView = 0;  // the view id the room gave the board; 0 before it has one

    void SetGridStartConditions() override;
    void SelectedSeed(Vec2 seedPosition) override;
    void TranslateSeedBetweenPoint(Vec2 targetPos) override;
    void RPC_OnSelectSeed(Vec2 gridPos);
    void RPC_TranslateSeedBetweenPoint(Vec2 targetPos);
    bool ReturnIfMaster() const;
    void SetGameMangerOnInstance(Ref<GameManager> manager) { theGameManager = manager; }
    void SetAudioManagerOnInstance(Ref<AudioManager> audio) { theAudioManager = audio; }

    // Calls of this view this board has applied or judged since it was created.
    int callsSeen() const { return callsSeen_; }
    // Takes up the board of a match that an earlier run of the game on this device followed,
    // from the room's replay: the first `base` calls belong to earlier matches of the room and
    // are passed over, the calls up to `seen` are read as moves (no touches, no travel) and the
    // board shows the position they make; later calls are applied as they come. The match's
    // manager hears when the position is rebuilt (MultiplayerGameManager::FinishResume).
    void Resume(int base, int seen);
    bool Rebuilding() const { return rebuildUpTo_ >= 0; }
    // The world rectangle a position on this board falls in: half a point past its edge points.
    wire::BoardArea Area() const;

    void OnShow() override;
    void OnJoinedRoom(bool rejoined) override;
    void OnRemoteCall(int viewId, const std::string& method, const NetArray& args,
                      int senderActor) override;

  private:
    // Whether `senderActor` is the player on turn on this board.
    bool SenderOnTurn(int senderActor) const;
    bool SendCall(std::string_view method, Vec2 arg);
    // A touch while the connection is down cannot reach the other board: it is refused, and
    // the connection indicators flash.
    bool RefusedWhileDisconnected();

    RoomLink link_{*this};
    Ref<SceneNode> ownMoveCell_;  // the flagged cell this board's own move request came from
    int callsSeen_ = 0;
    int replayPosition_ = -1;  // counting replayed calls after a rejoin; -1 when not replaying
    // Rebuilding from the replay: the calls before rebuildFrom_ are passed over, the ones up to
    // rebuildUpTo_ read into moves; -1 when not rebuilding.
    void FinishRebuild();
    int rebuildFrom_ = 0;
    int rebuildUpTo_ = -1;
    BoardModel rebuilt_;
    std::vector<MoveEnds> rebuiltMoves_;
    BoardCallReader reader_;
};

}  // namespace bv

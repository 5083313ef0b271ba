#pragma once
// Reads the moves out of the shared board's remote calls by the rules, without the board's own
// touches and travel: a seed picked, then a merge onto its partner (a second pick) or a whole
// seed moved to a point. The watcher follows a match this way, and a device that takes its seat
// back after a restart rebuilds its board from the room's replay this way.

#include <optional>
#include <string>

#include "board/BoardModel.h"
#include "platform/RoomTypes.h"

namespace bv {

class Grid;

class BoardCallReader {
  public:
    struct Move {
        BoardPoint from, to;
    };
    // The move this call from `senderActor` completes on `position`, if any. `grid` turns a
    // move's world position into a board point (the board where the calls are shown; its
    // placement is the players').
    std::optional<Move> Read(const BoardModel& position, const std::string& method,
                             const NetArray& args, const Grid* grid, int senderActor);
    // A new match, no seed picked, in which the player `firstMover` (0 when not known) moves
    // first and the players then take turns. The players' boards take calls from the player on
    // turn only, so a call from the other is no part of the match, here either.
    void Reset(int firstMover = 0) {
        selected_.reset();
        firstMover_ = firstMover;
        moves_ = 0;
    }

  private:
    std::optional<BoardPoint> selected_;
    int firstMover_ = 0;
    int moves_ = 0;
};

}  // namespace bv

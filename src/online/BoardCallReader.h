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
    // The move this call completes on `position`, if any. `grid` turns a move's world position
    // into a board point (the board where the calls are shown; its placement is the players').
    std::optional<Move> Read(const BoardModel& position, const std::string& method,
                             const NetArray& args, const Grid* grid);
    // A new match: no seed picked.
    void Reset() { selected_.reset(); }

  private:
    std::optional<BoardPoint> selected_;
};

}  // namespace bv

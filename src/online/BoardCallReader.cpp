// The shared board's calls read as moves by the rules.
#include "online/BoardCallReader.h"

#include <cmath>

#include "board/Grid.h"
#include "online/OnlineWire.h"

namespace bv {

// Picks the moves out of a stream of calls by remembering the picked seed and the number of moves
// made. A completed move clears the pick and passes the turn. `position` is only read, so the
// caller must bring it up to date before the next call.
std::optional<BoardCallReader::Move> BoardCallReader::Read(const BoardModel& position,
                                                           const std::string& method,
                                                           const NetArray& args, const Grid* grid,
                                                           int senderActor) {
    // Even counts belong to the first mover: with `firstMover_` 1 and `moves_` 3, a call from
    // actor 1 is refused. At 0 turns are not checked.
    if (firstMover_ != 0 && (senderActor == firstMover_) != (moves_ % 2 == 0)) return std::nullopt;
    if (args.size() != 1) return std::nullopt;
    const Vec2* arg = std::get_if<Vec2>(&args[0]);
    if (!arg) return std::nullopt;
    if (method == wire::kSelectSeedCall) {
        const BoardPoint p{static_cast<int>(std::lround(arg->x)),
                           static_cast<int>(std::lround(arg->y))};
        if (!BoardModel::OnBoard(p)) return std::nullopt;
        // A touch on the merge partner of the picked seed merges; on any other seed, picks it.
        if (selected_ && !(*selected_ == p) &&
            position.KindOfMove(*selected_, p) == BoardModel::MoveKind::merge &&
            position.IsLegalMove(position.At(*selected_).colour, *selected_, p)) {
            const Move m{*selected_, p};
            selected_.reset();
            ++moves_;
            return m;
        }
        // A touch on an empty point leaves the earlier pick standing.
        if (!position.At(p).empty()) selected_ = p;
        return std::nullopt;
    }
    if (method != wire::kTranslateSeedCall || !selected_ || !grid) return std::nullopt;
    const std::optional<BoardPoint> to = grid->PointAt(arg->x, arg->y);
    // An illegal target also keeps the pick, so a later call can still complete the move.
    if (!to || !position.IsLegalMove(position.At(*selected_).colour, *selected_, *to))
        return std::nullopt;
    const Move m{*selected_, *to};
    selected_.reset();
    ++moves_;
    return m;
}

}  // namespace bv

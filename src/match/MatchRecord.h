#pragma once
// One finished match as the history keeps it: when, against whom, with which colour, how it
// ended and every move. It travels as one line of text, the same in the preference store and
// in a shared replay:
//
//   BV1 2027-01-02T07:30:00Z quick expert white win six a2b3c1c3...
//
// the version, the date (UTC), the mode ("quick" or "online"), the opponent (the computer's
// level, or the other player's name with %XX for a byte that is not a plain printable
// letter, "~" for no name), the colour played, "win" or "loss", the reason ("six": a seed of
// height 6, "nomove": a side that cannot move, "conceded": the computer gave the match up,
// "left": the opponent left, "lost": this device's connection was lost) and the moves, four
// characters each (the column "a" to "f" and the row "1" to "6" of the seed, then of its target),
// "-" for none. The moves alone rebuild the match: the board starts as every match starts, the
// first move's seed names the side that moved first, and the sides take turns.

#include <cstdint>
#include <string>
#include <vector>

#include "board/BoardModel.h"

namespace bv {

class MatchRecord {
  public:
    struct Move {
        BoardPoint from, to;
        friend bool operator==(const Move&, const Move&) = default;
    };

    // The result screens' lines for a match ended by a disconnection.
    static constexpr const char* kOpponentLeftLine = "Your opponent left";
    static constexpr const char* kConnectionLostLine = "The connection was lost";

    // The version of the notation written now; a line of another version is not read.
    static constexpr const char* kVersion = "BV1";
    // A bound on the moves of one line, far above any match played, so that a line read from
    // outside cannot ask for unbounded work.
    static constexpr std::size_t kMaxMoves = 4000;

    std::string date;      // "YYYY-MM-DDTHH:MM:SSZ"
    std::string mode;      // "quick" or "online"
    std::string opponent;  // "beginner", "expert", or the other player's name
    std::string colour;    // "white" or "black": the side this device played
    std::string result;    // "win" or "loss", for `colour`
    std::string reason;    // "six", "nomove", "conceded", "left" or "lost"
    std::vector<Move> moves;

    // The line of this record.
    std::string Encode() const;
    // Reads a line; empty when it was read into `out`, otherwise what is wrong with it (and
    // `out` is left as it was).
    static std::string Decode(const std::string& line, MatchRecord& out);

    // The positions of the match, the start first and one after each move, rebuilt by the
    // rules from the moves alone; the end must agree with the recorded result. Empty when it
    // does, otherwise what does not hold (and `positions` is left as it was).
    std::string Rebuild(std::vector<BoardModel>& positions) const;
    // The side that made move `index` (0 the first).
    SeedColour MoverOf(std::size_t index) const;
    // The line the result screen showed: the board's reason, or the disconnection's.
    std::string ResultLine(const BoardModel& end) const;

    // "YYYY-MM-DDTHH:MM:SSZ" for seconds since 1970 (UTC).
    static std::string DateOf(std::int64_t unixSeconds);

    friend bool operator==(const MatchRecord&, const MatchRecord&) = default;
};

}  // namespace bv

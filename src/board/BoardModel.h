#pragma once
// The rules of the game as a value: a 6 by 6 board of stacks {colour, height} and pure
// functions of it. Line dominance and what blocks a seed, a seed's legal targets, a move, the
// end-of-game scan with its reason, and the hint. Nothing here knows the scene: the board's
// components, both computer players, the online board's checks, the rules pictures and the
// state dump all ask this, and only draw and mark what it answers.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

class RandomSource;

enum class SeedColour : std::uint8_t { none, white, black };

// "white", "black", or "" for none.
std::string_view ColourName(SeedColour colour);
// The colour of a name; none for anything but "white" and "black".
SeedColour ColourFromName(std::string_view name);
// The other side's colour; none for none.
SeedColour Opposite(SeedColour colour);

struct BoardPoint {
    int x = 0, y = 0;
    friend bool operator==(const BoardPoint&, const BoardPoint&) = default;
};

class BoardModel {
  public:
    static constexpr int kPoints = 6;
    static constexpr int kMaxHeight = 6;

    struct Stack {
        SeedColour colour = SeedColour::none;
        int height = 0;
        bool empty() const { return colour == SeedColour::none; }
        friend bool operator==(const Stack&, const Stack&) = default;
    };

    // A seed's standing in its two lines.
    enum class Dominance : std::uint8_t {
        absent,    // no seed there
        dominant,  // the tallest of its colour in its row and in its column are at least as tall
        blocked,   // the other colour is taller in its row or in its column
    };
    enum class MoveKind : std::uint8_t { none, merge, whole };
    // The end-of-game scan, judged for one side.
    enum class Outcome : std::uint8_t { none, win, gameover };
    enum class EndReason : std::uint8_t { none, heightSix, noMove };

    // The opposing seeds that block a seed: when its column is lost, the lowest seed of the
    // column's greatest opposing height (only that one, the column being judged first);
    // otherwise every seed of the row's greatest opposing height, in order of x.
    struct Blockers {
        bool inColumn = false;
        SeedColour colour = SeedColour::none;
        std::vector<BoardPoint> points;
    };

    struct Scan {
        Outcome outcome = Outcome::none;
        EndReason reason = EndReason::none;
        // The side the reason speaks of: the one with a seed of height 6, or the one that
        // cannot move.
        SeedColour side = SeedColour::none;
        friend bool operator==(const Scan&, const Scan&) = default;
    };

    // One possible move shown to a player: the seed and the cells marked beside it (its merge
    // partner, or every empty point of its colour).
    struct Hint {
        BoardPoint seed;
        bool merge = true;
        std::vector<BoardPoint> marks;
    };

    // The start: one seed of height 1 on every point, black where x + y is even.
    static BoardModel Start();
    // No seed anywhere.
    BoardModel() = default;
    // Six rows, top (y = 5) first, of six tokens each: "." (empty), "wN" or "bN" (a white or
    // black seed of height N, 1 to 6). Empty when placed; otherwise what is wrong with the
    // diagram, and `out` is left as it was.
    static std::string FromDiagram(const std::string& diagram, BoardModel& out);
    // The same notation, one row a line.
    std::string Diagram() const;

    static bool OnBoard(int x, int y) { return x >= 0 && x < kPoints && y >= 0 && y < kPoints; }
    static bool OnBoard(BoardPoint p) { return OnBoard(p.x, p.y); }
    // The colour of the square at (x, y): (0, 0) is black.
    static SeedColour SquareColour(int x, int y) {
        return (x + y) % 2 == 0 ? SeedColour::black : SeedColour::white;
    }

    // The stack on a point; an empty one off the board.
    const Stack& At(int x, int y) const;
    const Stack& At(BoardPoint p) const { return At(p.x, p.y); }
    void Put(int x, int y, Stack stack);

    Dominance LineDominance(BoardPoint p) const;
    // The same judgement of the lines through `p` for a seed of colour `as`, whatever stands
    // at `p`: absent when no seed of that colour stands in p's row.
    Dominance LineDominanceAs(BoardPoint p, SeedColour as) const;
    Blockers BlockersOf(BoardPoint p) const;
    // What moving the seed at `from` to `to` would be, by the seed's heights and colours
    // alone (its dominance is not looked at): a merge onto a seed of its colour and height (at
    // most 5), a whole move of a seed of height 2 or more onto an empty point of its colour.
    MoveKind KindOfMove(BoardPoint from, BoardPoint to) const;
    // Every point KindOfMove allows for the seed at `from`, x outer and y inner.
    std::vector<BoardPoint> Targets(BoardPoint from) const;
    bool HasTarget(BoardPoint from) const;
    // Dominant, with somewhere to go.
    bool MayMove(BoardPoint p) const;
    // A move `side` may make now: its own seed, dominant, to one of its targets.
    bool IsLegalMove(SeedColour side, BoardPoint from, BoardPoint to) const;
    // The position after a move IsLegalMove allows (any other leaves the position as it was):
    // a merge hands one piece over, a whole move carries the stack.
    BoardModel AfterMove(BoardPoint from, BoardPoint to) const;

    // Whether no seed of `side` may move (and it has at least one that the scan counts).
    bool SideCannotMove(SeedColour side) const;
    // Whether the match is won for `side`: it owns a seed of height 6, or no opposing seed may
    // move.
    bool Wins(SeedColour side) const;
    // The end-of-game scan for the player of `human`: a win when `human` owns a seed of
    // height 6 or no opposing seed may move, else a loss in the mirrored cases. The win is
    // tested first.
    Scan ScanFor(SeedColour human) const;
    // The line a result screen shows for a scan: "A seed of height 6", "No black seed can
    // move"; empty when nothing is decided.
    static std::string ReasonLine(const Scan& scan);

    // The hint search for `side`: up to 1000 random trials (y drawn before x, then the kind of
    // hint), each on a dominant seed of `side`. None when every trial failed.
    std::optional<Hint> FindHint(SeedColour side, RandomSource& random) const;

    // Pieces of a colour: the sum of its heights.
    int Pieces(SeedColour colour) const;
    // Every seed on a square of its colour with a height of 1 to 6. Empty when that holds,
    // otherwise the first broken rule.
    std::string CheckPlacement() const;

    friend bool operator==(const BoardModel&, const BoardModel&) = default;

  private:
    static int Index(int x, int y) { return x * kPoints + y; }
    std::array<Stack, kPoints * kPoints> stacks_{};
};

}  // namespace bv

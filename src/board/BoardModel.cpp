/*
 * Holds a 6 by 6 position in one array and answers each rule question by scanning it afresh, with
 * no stored verdict to keep in step. Measure gathers the tallest stacks of both colours in a
 * point's row and column; LineDominance and BlockersOf judge from those maxima. KindOfMove looks
 * only at the two ends of a move, and legality, the end-of-game scan and stuck sides need both
 * judgements together. AfterMove returns a new position and leaves the one it was asked on
 * unchanged.
 */
#include "board/BoardModel.h"

#include <algorithm>
#include <sstream>

#include "platform/RandomSource.h"

namespace bv {

std::string_view ColourName(SeedColour colour) {
    switch (colour) {
        case SeedColour::white:
            return "white";
        case SeedColour::black:
            return "black";
        case SeedColour::none:
            break;
    }
    return "";
}

// The match is exact and case-sensitive, so "White" gives none.
SeedColour ColourFromName(std::string_view name) {
    if (name == "white") return SeedColour::white;
    if (name == "black") return SeedColour::black;
    return SeedColour::none;
}

SeedColour Opposite(SeedColour colour) {
    switch (colour) {
        case SeedColour::white:
            return SeedColour::black;
        case SeedColour::black:
            return SeedColour::white;
        case SeedColour::none:
            break;
    }
    return SeedColour::none;
}

// Exactly half of the 36 points have an even x + y, so each side starts with 18 pieces, the total
// Grid::CheckConsistency expects.
BoardModel BoardModel::Start() {
    BoardModel m;
    for (int x = 0; x < kPoints; ++x)
        for (int y = 0; y < kPoints; ++y) m.Put(x, y, {SquareColour(x, y), 1});
    return m;
}

std::string BoardModel::FromDiagram(const std::string& diagram, BoardModel& out) {
    std::vector<std::string> tokens;
    // Reading by whitespace gives line breaks no meaning: 36 tokens on one line are the same board
    // as six rows of six.
    std::istringstream in(diagram);
    for (std::string token; in >> token;) tokens.push_back(token);
    if (tokens.size() != kPoints * kPoints)
        return "a diagram has 36 tokens, got " + std::to_string(tokens.size());
    // Filled apart from `out` and copied only after the last token, so a bad token halfway cannot
    // leave a half-read board behind.
    BoardModel m;
    for (int row = 0; row < kPoints; ++row) {
        for (int x = 0; x < kPoints; ++x) {
            // Row 0 is the top, y = 5. Token 8 is row 1, x = 2, and so lands on (2, 4).
            const std::string& t = tokens[static_cast<size_t>(row * kPoints + x)];
            if (t == ".") continue;
            // The length is tested first, so t[1] is read only when it exists. "w0", "w7" and
            // "b10" all fail here.
            if (t.size() != 2 || (t[0] != 'w' && t[0] != 'b') || t[1] < '1' ||
                t[1] > '0' + kMaxHeight)
                return "bad diagram token " + t;
            m.Put(x, kPoints - 1 - row,
                  {t[0] == 'w' ? SeedColour::white : SeedColour::black, t[1] - '0'});
        }
    }
    out = m;
    return "";
}

std::string BoardModel::Diagram() const {
    std::string s;
    for (int y = kPoints - 1; y >= 0; --y) {
        for (int x = 0; x < kPoints; ++x) {
            const Stack& st = At(x, y);
            if (x > 0) s += ' ';
            if (st.empty()) {
                s += '.';
            } else {
                s += st.colour == SeedColour::white ? 'w' : 'b';
                s += std::to_string(st.height);
            }
        }
        s += '\n';
    }
    return s;
}

const BoardModel::Stack& BoardModel::At(int x, int y) const {
    // Static, because At returns a reference: a local empty stack would be gone by the time the
    // caller read it.
    static const Stack kNone{};
    return OnBoard(x, y) ? stacks_[static_cast<size_t>(Index(x, y))] : kNone;
}

void BoardModel::Put(int x, int y, Stack stack) {
    if (!OnBoard(x, y)) return;
    // Every empty point gets the same form, colour none with height 0. Without this, two boards
    // that look alike could compare unequal, and a merge that uses up a seed of height 1 would
    // leave a coloured stack of height 0.
    if (stack.colour == SeedColour::none || stack.height <= 0) stack = {};
    stacks_[static_cast<size_t>(Index(x, y))] = stack;
}

namespace {
// The four maxima of line dominance, each starting at 1.
struct LineMaxima {
    // A colour missing from a line counts as height 1, which can never beat the other side, since
    // a real stack is at least 1 high.
    int ownRow = 1, otherRow = 1, ownColumn = 1, otherColumn = 1;
    bool ownInRow = false;
};
// One loop walks both lines: i is x along the row and y along the column, so p itself is visited
// in each. `c` must be white or black, because none would equal the colour of an empty point and
// set ownInRow; both callers rule it out first.
LineMaxima Measure(const BoardModel& m, BoardPoint p, SeedColour c) {
    LineMaxima l;
    auto raise = [](int& maximum, int height) { maximum = std::max(maximum, height); };
    for (int i = 0; i < BoardModel::kPoints; ++i) {
        const BoardModel::Stack& r = m.At(i, p.y);
        if (!r.empty()) raise(r.colour == c ? l.ownRow : l.otherRow, r.height);
        l.ownInRow = l.ownInRow || r.colour == c;
        const BoardModel::Stack& k = m.At(p.x, i);
        if (!k.empty()) raise(k.colour == c ? l.ownColumn : l.otherColumn, k.height);
    }
    return l;
}
}  // namespace

BoardModel::Dominance BoardModel::LineDominance(BoardPoint p) const {
    const Stack& s = At(p);
    return s.empty() ? Dominance::absent : LineDominanceAs(p, s.colour);
}

BoardModel::Dominance BoardModel::LineDominanceAs(BoardPoint p, SeedColour as) const {
    if (as == SeedColour::none || !OnBoard(p)) return Dominance::absent;
    const LineMaxima l = Measure(*this, p, as);
    if (!l.ownInRow) return Dominance::absent;
    // A tie is enough. The colour's tallest seed in each line is compared, not the seed at p: a
    // seed of height 1 with a 4 of its own colour in its row holds that row against an opposing 4,
    // but not against a 5.
    return l.ownRow >= l.otherRow && l.ownColumn >= l.otherColumn ? Dominance::dominant
                                                                  : Dominance::blocked;
}

BoardModel::Blockers BoardModel::BlockersOf(BoardPoint p) const {
    Blockers b;
    const Stack& s = At(p);
    if (s.empty()) return b;
    const LineMaxima l = Measure(*this, p, s.colour);
    // The colour is filled in even when nothing blocks the seed, so an empty `points` is what
    // tells that its lines are held.
    b.colour = Opposite(s.colour);
    if (l.ownColumn < l.otherColumn) {
        b.inColumn = true;
        for (int y = 0; y < kPoints; ++y) {
            const Stack& t = At(p.x, y);
            // The loop finds a match: the own maximum is at least 1, so a line is lost only to an
            // opposing height of 2 or more, which came from a real stack.
            if (!t.empty() && t.colour != s.colour && t.height == l.otherColumn) {
                b.points.push_back({p.x, y});
                break;
            }
        }
    } else if (l.ownRow < l.otherRow) {
        for (int x = 0; x < kPoints; ++x) {
            const Stack& t = At(x, p.y);
            if (!t.empty() && t.colour != s.colour && t.height == l.otherRow)
                b.points.push_back({x, p.y});
        }
    }
    return b;
}

BoardModel::MoveKind BoardModel::KindOfMove(BoardPoint from, BoardPoint to) const {
    const Stack& f = At(from);
    if (f.empty() || !OnBoard(to) || from == to) return MoveKind::none;
    const Stack& t = At(to);
    if (t.empty()) {
        // A seed of height 1 can only merge, and a taller one keeps to squares of its colour,
        // which is what CheckPlacement relies on.
        return f.height >= 2 && SquareColour(to.x, to.y) == f.colour ? MoveKind::whole
                                                                     : MoveKind::none;
    }
    // Heights must be equal, so 3 goes onto 3 but not onto 2, and two seeds of height 6 do not
    // merge.
    return t.colour == f.colour && t.height == f.height && t.height < kMaxHeight ? MoveKind::merge
                                                                                 : MoveKind::none;
}

std::vector<BoardPoint> BoardModel::Targets(BoardPoint from) const {
    std::vector<BoardPoint> out;
    for (int x = 0; x < kPoints; ++x)
        for (int y = 0; y < kPoints; ++y)
            if (KindOfMove(from, {x, y}) != MoveKind::none) out.push_back({x, y});
    return out;
}

// The same test as Targets, stopping at the first hit; a change to one belongs in the other.
bool BoardModel::HasTarget(BoardPoint from) const {
    for (int x = 0; x < kPoints; ++x)
        for (int y = 0; y < kPoints; ++y)
            if (KindOfMove(from, {x, y}) != MoveKind::none) return true;
    return false;
}

bool BoardModel::MayMove(BoardPoint p) const {
    return LineDominance(p) == Dominance::dominant && HasTarget(p);
}

bool BoardModel::IsLegalMove(SeedColour side, BoardPoint from, BoardPoint to) const {
    // Without the test for none, an empty `from` would match a side of none.
    return side != SeedColour::none && At(from).colour == side &&
           LineDominance(from) == Dominance::dominant && KindOfMove(from, to) != MoveKind::none;
}

BoardModel BoardModel::AfterMove(BoardPoint from, BoardPoint to) const {
    BoardModel next = *this;
    const Stack f = At(from);
    switch (KindOfMove(from, to)) {
        case MoveKind::merge:
            // Both heights are read from this position, not from `next`. Merging 3 onto 3 gives 4
            // at the target and leaves 2 behind, so the total stays 6; merging 1 onto 1 leaves 0,
            // which Put turns into an empty point.
            next.Put(to.x, to.y, {f.colour, At(to).height + 1});
            next.Put(from.x, from.y, {f.colour, f.height - 1});
            break;
        case MoveKind::whole:
            next.Put(to.x, to.y, f);
            next.Put(from.x, from.y, {});
            break;
        case MoveKind::none:
            break;
    }
    return next;
}

bool BoardModel::SideCannotMove(SeedColour side) const {
    // A side with no seed at all is not reported as stuck, so the result is false for it rather
    // than true by default.
    bool counted = false;
    for (int x = 0; x < kPoints; ++x) {
        for (int y = 0; y < kPoints; ++y) {
            if (At(x, y).colour != side) continue;
            counted = true;
            if (MayMove({x, y})) return false;
        }
    }
    return counted;
}

namespace {
bool OwnsHeightSix(const BoardModel& m, SeedColour side) {
    for (int x = 0; x < BoardModel::kPoints; ++x)
        for (int y = 0; y < BoardModel::kPoints; ++y)
            if (m.At(x, y).colour == side && m.At(x, y).height >= BoardModel::kMaxHeight)
                return true;
    return false;
}
}  // namespace

bool BoardModel::Wins(SeedColour side) const {
    return side != SeedColour::none &&
           (OwnsHeightSix(*this, side) || SideCannotMove(Opposite(side)));
}

BoardModel::Scan BoardModel::ScanFor(SeedColour human) const {
    const SeedColour other = Opposite(human);
    if (other == SeedColour::none) return {};
    // The order settles positions where both sides meet a condition: if `human` has just built a 6
    // and is also left without a move, the result is a win. With noMove the side reported is the
    // stuck one, so it is the loser in both outcomes.
    if (OwnsHeightSix(*this, human)) return {Outcome::win, EndReason::heightSix, human};
    if (SideCannotMove(other)) return {Outcome::win, EndReason::noMove, other};
    if (OwnsHeightSix(*this, other)) return {Outcome::gameover, EndReason::heightSix, other};
    if (SideCannotMove(human)) return {Outcome::gameover, EndReason::noMove, human};
    return {};
}

std::string BoardModel::ReasonLine(const Scan& scan) {
    switch (scan.reason) {
        case EndReason::heightSix:
            return "A seed of height 6";
        case EndReason::noMove:
            return "No " + std::string(ColourName(scan.side)) + " seed can move";
        case EndReason::none:
            break;
    }
    return "";
}

std::optional<BoardModel::Hint> BoardModel::FindHint(SeedColour side, RandomSource& random) const {
    for (int trial = 0; trial < 1000; ++trial) {
        // The order of the draws is part of the result: swapping them, or drawing k earlier, gives
        // a different hint from the same random sequence.
        const int y = random.IntBelow(kPoints);
        const int x = random.IntBelow(kPoints);
        const Stack& s = At(x, y);
        if (s.colour != side || LineDominance({x, y}) != Dominance::dominant) continue;
        const int k = random.IntBelow(2);
        // A seed of height 1 has no whole move, so it gets a merge hint whatever k says. A merge
        // hint keeps a single mark, while a whole-move hint collects every empty point of the
        // colour.
        Hint hint{{x, y}, k == 0 || s.height < 2, {}};
        for (int px = 0; px < kPoints; ++px) {
            for (int py = 0; py < kPoints; ++py) {
                const Stack& t = At(px, py);
                if (hint.merge) {
                    // The partner's height is the seed's, which the running match holds
                    // below 6; only the first one is shown.
                    if (hint.marks.empty() && !(px == x && py == y) && t.colour == side &&
                        t.height == s.height)
                        hint.marks.push_back({px, py});
                } else if (t.empty() && SquareColour(px, py) == side) {
                    hint.marks.push_back({px, py});
                }
            }
        }
        // A kind of hint with nothing to mark costs one trial, and the search draws again, perhaps
        // the same seed with the other kind.
        if (!hint.marks.empty()) return hint;
    }
    return std::nullopt;
}

int BoardModel::Pieces(SeedColour colour) const {
    int n = 0;
    for (const Stack& s : stacks_)
        if (s.colour == colour) n += s.height;
    return n;
}

std::string BoardModel::CheckPlacement() const {
    for (int x = 0; x < kPoints; ++x) {
        for (int y = 0; y < kPoints; ++y) {
            const Stack& s = At(x, y);
            if (s.empty()) continue;
            const std::string at = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
            if (s.colour != SquareColour(x, y))
                return std::string(ColourName(s.colour)) + " seed on the wrong square at " + at;
            // Put does not cap heights, so a stack above 6 can be stored and is caught only here.
            if (s.height < 1 || s.height > kMaxHeight)
                return "height " + std::to_string(s.height) + " at " + at;
        }
    }
    return "";
}

}  // namespace bv

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/BoardModel.h"
#include "bot/BotChoice.h"
#include "platform/ScriptedRandom.h"
#include "platform/SeededRandom.h"

namespace bv::test {
namespace {

using D = BoardModel::Dominance;
using K = BoardModel::MoveKind;
using O = BoardModel::Outcome;
using R = BoardModel::EndReason;
constexpr SeedColour W = SeedColour::white;
constexpr SeedColour B = SeedColour::black;

BoardModel Position(const char* diagram) {
    BoardModel m;
    const std::string problem = BoardModel::FromDiagram(diagram, m);
    EXPECT_EQ(problem, "") << diagram;
    return m;
}

std::string Points(const std::vector<BoardPoint>& points) {
    std::string s;
    for (const BoardPoint& p : points)
        s += (s.empty() ? "" : " ") + std::to_string(p.x) + "," + std::to_string(p.y);
    return s;
}

// Line dominance and what blocks: one row a case, judged for the seed at `at`.
struct DominanceCase {
    const char* name;
    const char* diagram;
    BoardPoint at;
    D dominance;
    bool inColumn;
    const char* blockers;
};

TEST(BoardModelRules, DominanceAndBlockers) {
    const DominanceCase cases[] = {
        {"start, every seed free", nullptr, {2, 3}, D::dominant, false, ""},
        {"a taller black seed in the column blocks; only the lowest of them is named",
         ".  b2 .  .  .  .\n"
         ".  .  .  .  .  .\n"
         ".  b2 .  .  .  .\n"
         ".  .  .  .  .  .\n"
         ".  .  .  .  .  .\n"
         ".  w1 .  .  .  .",
         {1, 0},
         D::blocked,
         true,
         "1,3"},
        {"a taller row names every seed of its height, by x",
         ".  .  .  .  .  .\n"
         ".  .  .  .  .  .\n"
         ".  .  .  .  .  .\n"
         "b3 w2 b3 .  b1 .\n"
         ".  .  .  .  .  .\n"
         ".  .  .  .  .  .",
         {1, 2},
         D::blocked,
         false,
         "0,2 2,2"},
        {"the column is judged first, even when the row is lost too",
         ".  .  .  .  .  .\n"
         ".  .  .  .  .  .\n"
         ".  .  .  .  .  .\n"
         "b3 w2 .  .  .  .\n"
         ".  b4 .  .  .  .\n"
         ".  .  .  .  .  .",
         {1, 2},
         D::blocked,
         true,
         "1,1"},
        {"equal maxima count for the seed",
         ".  .  .  .  .  .\n"
         ".  .  .  .  .  .\n"
         ".  .  .  .  .  .\n"
         "b2 w1 .  w2 .  .\n"
         ".  b2 .  .  .  .\n"
         ".  w2 .  .  .  .",
         {1, 2},
         D::dominant,
         false,
         ""},
        {"an own taller seed elsewhere in the line frees a short one",
         ".  .  .  .  .  .\n"
         ".  w4 .  .  .  .\n"
         ".  .  .  .  .  .\n"
         ".  .  .  .  .  .\n"
         ".  b3 .  .  .  .\n"
         ".  w1 .  .  .  .",
         {1, 0},
         D::dominant,
         false,
         ""},
        {"no seed", nullptr, {9, 9}, D::absent, false, ""},
    };
    for (const DominanceCase& c : cases) {
        const BoardModel m = c.diagram ? Position(c.diagram) : BoardModel::Start();
        EXPECT_EQ(m.LineDominance(c.at), c.dominance) << c.name;
        const BoardModel::Blockers b = m.BlockersOf(c.at);
        EXPECT_EQ(Points(b.points), c.blockers) << c.name;
        if (!b.points.empty()) {
            EXPECT_EQ(b.inColumn, c.inColumn) << c.name;
            EXPECT_EQ(b.colour, B) << c.name;
        }
    }
}

TEST(BoardModelRules, TargetsAndMoves) {
    const BoardModel start = BoardModel::Start();
    // A white seed of height 1 may merge with each of the 17 other white seeds and go nowhere.
    EXPECT_EQ(start.Targets({0, 1}).size(), 17u);
    EXPECT_EQ(start.KindOfMove({0, 1}, {0, 3}), K::merge);
    EXPECT_EQ(start.KindOfMove({0, 1}, {0, 0}), K::none);  // black
    EXPECT_EQ(start.KindOfMove({0, 1}, {0, 1}), K::none);  // itself

    const BoardModel m = Position(
        "w5 .  w5 .  .  .\n"
        ".  w2 .  .  .  .\n"
        ".  .  w2 .  .  .\n"
        ".  .  .  .  .  .\n"
        "w6 .  .  .  .  .\n"
        ".  w1 .  .  .  .");
    // Height 2: every other white seed of height 2 and every empty white point.
    EXPECT_EQ(m.KindOfMove({1, 4}, {2, 3}), K::merge);
    EXPECT_EQ(m.KindOfMove({1, 4}, {3, 4}), K::whole);
    EXPECT_EQ(m.KindOfMove({1, 4}, {2, 4}), K::none);   // a black point
    EXPECT_EQ(m.KindOfMove({1, 0}, {3, 0}), K::none);   // height 1 never moves whole
    EXPECT_EQ(m.KindOfMove({0, 5}, {2, 5}), K::merge);  // 5 on 5 makes 6
    for (const BoardPoint& t : m.Targets({0, 1}))       // a 6 never merges
        EXPECT_EQ(m.KindOfMove({0, 1}, t), K::whole);

    // A merge hands one piece over; a whole move carries the stack; an illegal one changes
    // nothing.
    const BoardModel merged = start.AfterMove({0, 1}, {0, 3});
    EXPECT_EQ(merged.At(0, 3), (BoardModel::Stack{W, 2}));
    EXPECT_TRUE(merged.At(0, 1).empty());
    const BoardModel moved = merged.AfterMove({0, 3}, {0, 1});
    EXPECT_EQ(moved.At(0, 1), (BoardModel::Stack{W, 2}));
    EXPECT_TRUE(moved.At(0, 3).empty());
    EXPECT_EQ(start.AfterMove({0, 0}, {0, 1}), start);
    EXPECT_EQ(moved.Pieces(W), 18);
    EXPECT_EQ(moved.Pieces(B), 18);

    // Legal only for the side named, and only for a dominant seed.
    const BoardModel blocked = Position(
        ".  .  .  .  .  .\n"
        ".  .  .  .  .  .\n"
        ".  b2 .  .  .  .\n"
        ".  .  .  .  .  .\n"
        ".  .  .  .  .  .\n"
        ".  w1 .  w1 .  .");
    EXPECT_FALSE(blocked.IsLegalMove(W, {1, 0}, {3, 0}));
    EXPECT_TRUE(blocked.IsLegalMove(W, {3, 0}, {1, 0}));
    EXPECT_FALSE(blocked.IsLegalMove(B, {3, 0}, {1, 0}));
    EXPECT_FALSE(blocked.IsLegalMove(SeedColour::none, {3, 0}, {1, 0}));
}

// The end-of-game scan for the human's colour, with the reason a result panel shows.
TEST(BoardModelRules, ScanAndItsReason) {
    struct Case {
        const char* name;
        const char* diagram;
        SeedColour human;
        BoardModel::Scan scan;
        const char* line;
    };
    const Case cases[] = {
        {"start plays on", nullptr, W, {}, ""},
        {"an own six wins",
         "w6 .  .  .  .  .\n"
         ".  .  .  .  .  .\n"
         ".  .  .  .  .  .\n"
         ".  .  .  .  .  .\n"
         ".  .  .  .  .  .\n"
         "b1 .  b1 .  .  .",
         W,
         {O::win, R::heightSix, W},
         "A seed of height 6"},
        {"the other's six loses",
         "w1 .  w1 .  .  .\n"
         ".  .  .  .  .  .\n"
         ".  .  .  .  .  .\n"
         ".  .  .  .  .  .\n"
         ".  .  .  .  .  .\n"
         "b6 .  .  .  .  .",
         W,
         {O::gameover, R::heightSix, B},
         "A seed of height 6"},
        {"no black seed may move: blocked, or alone at height 1",
         ".  .  .  .  .  .\n"
         ".  .  .  .  .  .\n"
         ".  .  .  .  .  .\n"
         "b2 w3 .  .  .  .\n"
         "w3 b2 .  .  .  .\n"
         ".  .  .  .  b1 .",
         W,
         {O::win, R::noMove, B},
         "No black seed can move"},
        {"the mirror for a black human",
         ".  .  .  .  .  .\n"
         ".  .  .  .  .  .\n"
         ".  .  .  .  .  .\n"
         "b2 w3 .  .  .  .\n"
         "w3 b2 .  .  .  .\n"
         ".  .  .  .  b1 .",
         B,
         {O::gameover, R::noMove, B},
         "No black seed can move"},
        {"a human left without a move loses though the other could move",
         ".  .  .  .  .  .\n"
         ".  .  .  .  .  .\n"
         ".  .  .  .  .  .\n"
         ".  .  .  .  .  .\n"
         ".  .  .  .  .  .\n"
         "b2 w1 .  .  .  .",
         W,
         {O::gameover, R::noMove, W},
         "No white seed can move"},
        {"no colour, no result", nullptr, SeedColour::none, {}, ""},
    };
    for (const Case& c : cases) {
        const BoardModel m = c.diagram ? Position(c.diagram) : BoardModel::Start();
        EXPECT_EQ(m.ScanFor(c.human), c.scan) << c.name;
        EXPECT_EQ(BoardModel::ReasonLine(m.ScanFor(c.human)), c.line) << c.name;
    }
}

TEST(BoardModelRules, HintDrawsAsTheBoardDoes) {
    ScriptedRandom random;
    // (0, 0) is black: no try; (0, 5) is white and free, a merge by the draw of 0: its first
    // partner in visiting order is (0, 1).
    random.PushInts({0, 0, 5, 0, 0});
    const auto hint = BoardModel::Start().FindHint(W, random);
    ASSERT_TRUE(hint);
    EXPECT_EQ(Points({hint->seed}), "0,5");
    EXPECT_TRUE(hint->merge);
    EXPECT_EQ(Points(hint->marks), "0,1");

    // A move hint marks every empty point of the colour.
    const BoardModel m = Position(
        ".  .  .  .  .  .\n"
        ".  .  .  .  .  .\n"
        ".  .  .  .  .  .\n"
        ".  .  .  .  .  .\n"
        ".  .  .  .  .  .\n"
        ".  w3 .  .  .  .");
    random.PushInts({0, 1, 1});
    const auto move = m.FindHint(W, random);
    ASSERT_TRUE(move);
    EXPECT_FALSE(move->merge);
    EXPECT_EQ(move->marks.size(), 17u);
    // Nobody to hint for: every trial fails.
    SeededRandom seeded(3);
    EXPECT_FALSE(BoardModel().FindHint(W, seeded));
}

TEST(BoardModelRules, DiagramsThatAreNotPositions) {
    std::string dots;
    for (int i = 0; i < 35; ++i) dots += " .";
    const struct {
        std::string diagram;
        const char* problem;
    } cases[] = {
        {"w1 b1", "a diagram has 36 tokens, got 2"},
        {"w7" + dots, "bad diagram token w7"},
        {"x1" + dots, "bad diagram token x1"},
        {"w" + dots, "bad diagram token w"},
    };
    for (const auto& c : cases) {
        BoardModel m = BoardModel::Start();
        EXPECT_EQ(BoardModel::FromDiagram(c.diagram, m), c.problem);
        EXPECT_EQ(m, BoardModel::Start()) << "a bad diagram leaves the position as it was";
    }
    BoardModel wrong;
    wrong.Put(0, 0, {W, 1});
    EXPECT_EQ(wrong.CheckPlacement(), "white seed on the wrong square at (0, 0)");
    EXPECT_EQ(BoardModel::Start().Diagram().substr(0, 18), "w1 b1 w1 b1 w1 b1\n");
}

// Whole games of the computer against itself keep every invariant, and every move is legal.
TEST(BoardModelRules, SeededGamesKeepTheRules) {
    for (int seed = 1; seed <= 40; ++seed) {
        SeededRandom random(static_cast<uint32_t>(seed));
        BoardModel m = BoardModel::Start();
        SeedColour side = W;
        bool wants[2] = {false, false};
        for (int move = 0; move < 400; ++move) {
            if (m.ScanFor(W).outcome != O::none) break;
            const auto turn = BotChoice::Turn(m, side, seed % 2 ? "expert" : "beginner",
                                              wants[side == W ? 0 : 1], random);
            if (!turn) break;
            ASSERT_TRUE(m.IsLegalMove(side, turn->from, turn->to)) << "seed " << seed;
            m = m.AfterMove(turn->from, turn->to);
            ASSERT_EQ(m.CheckPlacement(), "") << "seed " << seed;
            ASSERT_EQ(m.Pieces(W), 18);
            ASSERT_EQ(m.Pieces(B), 18);
            side = Opposite(side);
        }
    }
}

}  // namespace
}  // namespace bv::test

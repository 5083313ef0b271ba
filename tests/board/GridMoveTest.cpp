/*
 * Plays single moves on a six-by-six board through a fixture and checks what is left once the
 * travelling seed arrives. Touching a seed flags its legal targets, and touching a target starts
 * the travel; the host's frames then carry it until the board, the move count, the turn and the
 * sounds change together. Some tests interfere on the way, with second touches, relayed calls or a
 * reset, and expect one completed move or none. Diagrams read from the row y = 5 at the top down
 * to y = 0, with x growing to the right.
 */
#include <gtest/gtest.h>

#include "board/BoardFixture.h"
#include "board/Grid.h"
#include "platform/Animator.h"
#include "platform/TextLabel.h"

namespace bv::test {
namespace {

using Points = std::vector<std::string>;
using State = GameManager::allGameStates;

// The starting position: 18 seeds of height 1 for each colour, laid out like a chessboard with
// black at (0, 0). It ends without a line break, while Diagram() ends every row with one, so a
// comparison has to append it.
constexpr const char* kStart =
    "w1 b1 w1 b1 w1 b1\n"
    "b1 w1 b1 w1 b1 w1\n"
    "w1 b1 w1 b1 w1 b1\n"
    "b1 w1 b1 w1 b1 w1\n"
    "w1 b1 w1 b1 w1 b1\n"
    "b1 w1 b1 w1 b1 w1";

// After every completed move nothing is left picked, flagged or marked.
void ExpectReleased(BoardFixture& f) {
    EXPECT_FALSE(f.grid->activeSeedObject);
    EXPECT_FALSE(f.grid->seedSelectedForPairing);
    EXPECT_EQ(f.MergeTargets(), Points{});
    EXPECT_EQ(f.MoveTargets(), Points{});
    // The four marks share one expectation, so the name is streamed into the failure message to
    // tell them apart.
    for (const char* mark : {"current", "target", "danger", "hint"})
        EXPECT_EQ(f.Marked(mark), Points{}) << mark;
}

// The frame count is pinned from both sides: after 41 frames the target still has height 1 and no
// move is counted, and one more frame finishes everything. A partial change during the travel
// would show up in the first group of checks.
TEST(GridMove, OnePointTravelSnapsAndCompletesInItsFortySecondFrame) {
    BoardFixture f("white");
    ASSERT_TRUE(f.TouchSeed(1, 0));
    ASSERT_TRUE(f.TouchSeed(0, 1));  // a diagonal neighbour of the same colour
    EXPECT_EQ(f.SeedAt(0, 1)->seedTouchedReturnValue, "paired");
    EXPECT_TRUE(f.SeedAt(1, 0)->moveSeedAnimationObject->activeSelf());
    // Reading the sounds empties the record, so the comparison after the arrival covers only what
    // is played from here on.
    f.Sounds();
    f.host.RunFrames(41);
    EXPECT_TRUE(f.grid->IsTravelUnderway());
    EXPECT_EQ(f.SeedAt(0, 1)->seedHeight(), 1);
    EXPECT_EQ(f.gm->alternations, 0);
    f.host.RunFrames(1);
    EXPECT_FALSE(f.grid->IsTravelUnderway());
    EXPECT_EQ(f.gm->alternations, 1);
    EXPECT_EQ(f.Diagram(),
              "w1 b1 w1 b1 w1 b1\n"
              "b1 w1 b1 w1 b1 w1\n"
              "w1 b1 w1 b1 w1 b1\n"
              "b1 w1 b1 w1 b1 w1\n"
              "w2 b1 w1 b1 w1 b1\n"
              "b1 .  b1 w1 b1 w1\n");
    EXPECT_EQ(f.grid->CheckConsistency(), "");
    // The turn passes before the drop is heard.
    EXPECT_EQ(f.Sounds(), (Points{"changePlayState", "seedDropped"}));
    EXPECT_EQ(f.gm->gameState, State::enemyPlaying);
    ExpectReleased(f);
}

// The travel is counted in the game's steps of 1/60 s, not in drawn frames: a page that draws
// 15 or 16 frames a second sees the same move arrive after the same 42 steps, within one of its
// frames of the 0.7 s it takes at 60.
TEST(GridMove, ATravelTakesTheSameTimeAtEveryFrameRate) {
    for (int fps : {60, 30, 16, 15}) {
        SCOPED_TRACE(fps);
        BoardFixture f("white", 7, fps);
        ASSERT_TRUE(f.TouchSeed(1, 0));
        ASSERT_TRUE(f.TouchSeed(0, 1));
        const double start = f.host.engine().time();
        const uint64_t firstStep = f.host.engine().stepCount();
        int frames = 0;
        // The cap of ten seconds' worth of frames turns a travel that never ends into a failed
        // expectation instead of a test that hangs.
        while (f.grid->IsTravelUnderway() && frames < 10 * fps) {
            f.host.RunFrames(1);
            ++frames;
        }
        EXPECT_FALSE(f.grid->IsTravelUnderway());
        EXPECT_EQ(f.gm->alternations, 1);
        const double took = f.host.engine().time() - start;
        EXPECT_GE(took, 42.0 / 60 - 1e-6);
        EXPECT_LT(took, 42.0 / 60 + 1.0 / fps);
        const uint64_t steps = f.host.engine().stepCount() - firstStep;
        EXPECT_GE(steps, 42u);
        // Integer division keeps the margin in whole steps: at 60 frames a second the bound is 43,
        // so exactly 42 steps must pass, while at 16 it is 42 + 3 = 45 and at 15 it is 42 + 4 =
        // 46.
        EXPECT_LT(steps, 42u + 60u / static_cast<unsigned>(fps));
        EXPECT_EQ(f.SeedAt(0, 1)->seedHeight(), 2);
    }
}

// A debug build stops at the end of the move that broke the board (here, a piece made out of
// nothing while the seed travelled), naming what broke.
TEST(GridMoveDeathTest, ADebugBuildStopsAtAMoveThatBreaksTheBoard) {
#ifdef NDEBUG
    GTEST_SKIP() << "the check after every move is in debug builds only";
#else
    // The whole scenario sits inside the statement because a death test runs it in a child process
    // and compares that process's error output with the text. The start has 18 white pieces;
    // raising (3, 0) from 1 to 2 by hand makes 19, and the merge only passes a piece on, so the
    // total is still 19 at the arrival.
    EXPECT_DEATH(
        {
            BoardFixture f("white");
            f.TouchSeed(1, 0);
            f.TouchSeed(0, 1);
            f.SeedAt(3, 0)->seedHeight(2);
            f.RunUntilArrived();
        },
        "broke its own rules after a move: pieces: white 19");
#endif
}

// One entry of the move table. The position before is given without a final line break, while the
// one after is compared with Diagram() and so needs a break after its last row too.
struct MoveCase {
    const char* name;
    const char* before;
    int fromX, fromY, toX, toY;
    bool toCell;  // a whole-seed move onto an empty point, else a merge onto a seed
    const char* after;
    State state;  // after the move
    Points sounds;
    // Lets googletest print a failing case by its name; without it the struct would be shown as
    // raw bytes.
    friend void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }
};

class Moves : public ::testing::TestWithParam<MoveCase> {};

// The position is checked before the move as well, so that a mistake in a table diagram is not
// taken for a broken move. One move is expected to be counted in every case, including the one
// that ends the match.
TEST_P(Moves, ChangeTheBoardOnceAndHandOver) {
    const MoveCase& c = GetParam();
    BoardFixture f("white");
    f.SetPosition(c.before);
    ASSERT_EQ(f.grid->CheckConsistency(), "");
    ASSERT_TRUE(f.TouchSeed(c.fromX, c.fromY));
    ASSERT_EQ(f.SeedAt(c.fromX, c.fromY)->seedTouchedReturnValue, "pairing");
    ASSERT_TRUE(c.toCell ? f.TouchCell(c.toX, c.toY) : f.TouchSeed(c.toX, c.toY));
    // The human's buttons are hidden while the move travels.
    EXPECT_FALSE(f.TouchSeed(5, 2));
    f.Sounds();
    EXPECT_GT(f.RunUntilArrived(), 0);
    EXPECT_EQ(f.Diagram(), c.after);
    EXPECT_EQ(f.grid->CheckConsistency(), "");
    EXPECT_EQ(f.gm->alternations, 1);
    EXPECT_EQ(f.gm->gameState, c.state);
    EXPECT_EQ(f.Sounds(), c.sounds);
    ExpectReleased(f);
    if (c.toCell) {
        // The moved seed's node is compared with the position of the grid point itself, so the
        // arrival has to place it there and not merely close by.
        Vec2 p = f.grid->GridToPos(c.toX, c.toY);
        EXPECT_EQ(f.SeedNode(c.toX, c.toY)->WorldPosition(), (Vec3{p.x, p.y, 0}));
    }
}

// Each position holds 18 pieces per colour, before and after. A merge hands over one piece: w3
// onto w3 leaves w2 and w4, and w5 onto w5 leaves w4 and w6, which wins. A move onto an empty
// point takes the whole seed, so w2 leaves (1, 0) empty and stands at (3, 0).
INSTANTIATE_TEST_SUITE_P(
    Table, Moves,
    ::testing::Values(
        MoveCase{"MergeOfThrees",
                 "w1 b1 w1 b1 w1 b1\n"
                 "b1 w1 b1 w1 b1 w1\n"
                 "w1 b1 w1 b1 w1 b1\n"
                 "b1 .  b1 .  b1 .\n"
                 "w1 b1 w1 b1 w1 b1\n"
                 "b1 w3 b1 w3 b1 .",
                 1,
                 0,
                 3,
                 0,
                 false,
                 "w1 b1 w1 b1 w1 b1\n"
                 "b1 w1 b1 w1 b1 w1\n"
                 "w1 b1 w1 b1 w1 b1\n"
                 "b1 .  b1 .  b1 .\n"
                 "w1 b1 w1 b1 w1 b1\n"
                 "b1 w2 b1 w4 b1 .\n",
                 State::enemyPlaying,
                 {"changePlayState", "seedDropped"}},
        MoveCase{"WholeSeedOfTwo",
                 "w1 b1 w1 b1 w1 b1\n"
                 "b1 w1 b1 w1 b1 w1\n"
                 "w1 b1 w1 b1 w1 b1\n"
                 "b1 w1 b1 w1 b1 w1\n"
                 "w1 b1 w1 b1 w1 b1\n"
                 "b1 w2 b1 .  b1 w1",
                 1,
                 0,
                 3,
                 0,
                 true,
                 "w1 b1 w1 b1 w1 b1\n"
                 "b1 w1 b1 w1 b1 w1\n"
                 "w1 b1 w1 b1 w1 b1\n"
                 "b1 w1 b1 w1 b1 w1\n"
                 "w1 b1 w1 b1 w1 b1\n"
                 "b1 .  b1 w2 b1 w1\n",
                 State::enemyPlaying,
                 {"changePlayState", "seedDropped"}},
        MoveCase{"MergeOntoFiveWins",  // the scan ends the match: no turn change, no turn cue
                 "w1 b1 w1 b1 w1 b1\n"
                 "b1 w1 b1 w1 b1 w1\n"
                 "w1 b1 .  b1 .  b1\n"
                 "b1 .  b1 .  b1 .\n"
                 "w1 b1 .  b1 .  b1\n"
                 "b1 w5 b1 w5 b1 .",
                 1,
                 0,
                 3,
                 0,
                 false,
                 "w1 b1 w1 b1 w1 b1\n"
                 "b1 w1 b1 w1 b1 w1\n"
                 "w1 b1 .  b1 .  b1\n"
                 "b1 .  b1 .  b1 .\n"
                 "w1 b1 .  b1 .  b1\n"
                 "b1 w4 b1 w6 b1 .\n",
                 State::win,
                 {"seedDropped"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GridMove, NoSecondTravelWhileAWholeSeedIsOnItsWay) {
    BoardFixture f("white");
    f.SetPosition(
        "w1 b1 w1 b1 w1 b1\n"
        "b1 w1 b1 w1 b1 w1\n"
        "w1 b1 w1 b1 w1 b1\n"
        "b1 w1 b1 w1 b1 w1\n"
        "w1 b1 .  b1 w1 b1\n"
        "b1 w3 b1 .  b1 w1");
    ASSERT_TRUE(f.TouchSeed(1, 0));
    ASSERT_EQ(f.MoveTargets(), (Points{"2,1", "3,0"}));
    ASSERT_TRUE(f.TouchCell(3, 0));
    f.host.RunFrames(10);
    // The other target still shows its mark and its flag; a touch on it, a relayed move, a
    // relayed seed touch and a hint request all leave the travel alone.
    EXPECT_TRUE(f.CellAt(2, 1)->prepareToMoveSeed);
    f.TouchCell(2, 1);
    f.grid->CommenceMatchingBehaviour(f.CellNode(2, 1)->WorldPosition());
    f.SeedAt(5, 0)->SeedTouched();
    f.grid->CheckForHint("white");
    // Checked before the arrival, because a completed move releases the active seed and would hide
    // that another one had been picked meanwhile.
    EXPECT_EQ(f.grid->activeSeedObject.get(), f.SeedNode(1, 0));
    f.RunUntilArrived();
    EXPECT_EQ(f.grid->CheckConsistency(), "");
    EXPECT_NE(f.SeedAt(3, 0), nullptr);
    EXPECT_EQ(f.SeedAt(2, 1), nullptr);
    EXPECT_EQ(f.gm->alternations, 1);
}

// A second accepted touch would show in the end as a height above 2 at (0, 1), a height above 1 at
// (3, 0) or a second counted move.
TEST(GridMove, NoSecondTravelWhileAPieceIsOnItsWay) {
    BoardFixture f("white");
    ASSERT_TRUE(f.TouchSeed(1, 0));
    ASSERT_TRUE(f.TouchSeed(0, 1));
    f.host.RunFrames(5);
    f.SeedAt(0, 1)->SeedTouched();  // a relayed touch on the merge target, still flagged
    f.SeedAt(3, 0)->SeedTouched();  // another flagged target
    f.RunUntilArrived();
    EXPECT_EQ(f.SeedAt(0, 1)->seedHeight(), 2);
    EXPECT_EQ(f.SeedAt(3, 0)->seedHeight(), 1);
    EXPECT_EQ(f.gm->alternations, 1);
    EXPECT_EQ(f.grid->CheckConsistency(), "");
}

// The move call takes a world position, so it can be handed a point without a flag or one outside
// the grid. Each is refused with its own log line, and the lines are expected in the order of the
// calls.
TEST(GridMove, OnlyFlaggedTargetsStartATravel) {
    BoardFixture f("white");
    ASSERT_TRUE(f.TouchSeed(1, 0));
    f.grid->CommenceMatchingBehaviour(f.SeedNode(0, 0)->WorldPosition());  // a black seed
    f.grid->CommenceMatchingBehaviour({100, 100, 0});                      // off the board
    EXPECT_FALSE(f.grid->IsTravelUnderway());
    EXPECT_EQ(f.LogLines(),
              (Points{"Move target is not a legal target", "Move target is off the board"}));
}

TEST(GridMove, CellsIgnoreTheHumanInTheOpponentsTurn) {
    BoardFixture f("black");  // white, the computer, is on turn
    f.SetPosition(
        "w1 b1 w1 b1 w1 b1\n"
        "b1 w1 b1 w1 b1 w1\n"
        "w1 b1 w1 b1 w1 b1\n"
        "b1 w1 b1 w1 b1 w1\n"
        "w1 b1 w1 b1 w1 b1\n"
        "b1 w2 b1 .  b1 w1");
    // The computer's choice is made by hand: its active seed is set and the seed is touched
    // directly instead of through TouchSeed. That flags (3, 0), the only empty point.
    f.bot->activeSeed = f.SeedNode(1, 0);
    f.SeedAt(1, 0)->SeedTouched();
    ASSERT_TRUE(f.CellAt(3, 0)->prepareToMoveSeed);
    // The human's touch must neither start the travel nor use up the flag, as the computer presses
    // the same cell next.
    f.TouchCell(3, 0);
    EXPECT_FALSE(f.grid->IsTravelUnderway());
    EXPECT_TRUE(f.CellAt(3, 0)->prepareToMoveSeed);
    f.CellAt(3, 0)->HighlighterButtonPressed();  // the computer's own call
    EXPECT_TRUE(f.grid->IsTravelUnderway());
    f.RunUntilArrived();
    EXPECT_EQ(f.gm->gameState, State::playerPlaying);
    EXPECT_EQ(f.grid->CheckConsistency(), "");
}

TEST(GridMove, ResetCutsATravelShort) {
    BoardFixture f("white");
    ASSERT_TRUE(f.TouchSeed(1, 0));
    ASSERT_TRUE(f.TouchSeed(0, 1));
    f.host.RunFrames(10);
    f.grid->ResetGridActivities();
    EXPECT_FALSE(f.grid->IsTravelUnderway());
    // Only 10 of the 42 frames had passed at the reset. These 120 are far more than the rest of
    // the travel would need, so a step that survived the reset would complete the move and raise
    // the count.
    f.host.RunFrames(120);
    EXPECT_EQ(f.gm->alternations, 0);
    // The reset may leave no seed at (1, 0), so the pointer is tested before the animation object
    // is read.
    EXPECT_FALSE(f.SeedAt(1, 0) && f.SeedAt(1, 0)->moveSeedAnimationObject->activeSelf());
    f.grid->SetGridStartConditions();
    EXPECT_EQ(f.Diagram(), std::string(kStart) + "\n");
    EXPECT_EQ(f.grid->CheckConsistency(), "");
}

TEST(GridMove, NumberEffectsFollowTheMerge) {
    BoardFixture f("white");
    ASSERT_TRUE(f.TouchSeed(1, 0));
    ASSERT_TRUE(f.TouchSeed(0, 1));
    // Both seeds are fetched before the travel: the giver's only piece leaves (1, 0) empty, and
    // SeedAt could not find it there afterwards.
    Seed* giver = f.SeedAt(1, 0);
    Seed* taker = f.SeedAt(0, 1);
    f.RunUntilArrived();
    EXPECT_EQ(taker->updateNumberEffectObject->GetComponent<Animator>()->history(),
              (Points{"Increase"}));
    EXPECT_EQ(giver->updateNumberEffectObject->GetComponent<Animator>()->history(),
              (Points{"Decrease"}));
    EXPECT_EQ(taker->pieceCountObject->GetComponent<TextLabel>()->text, "2");
}

}  // namespace
}  // namespace bv::test

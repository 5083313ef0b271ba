/*
 * Follows the board from its set-up through a touch on a seed to the marks, sounds and notice that
 * the touch produces. A touch first decides whether the seed is free or blocked by a taller
 * opponent in its column or row; a free seed then gets its merge and move targets flagged. Two
 * tables cover these steps, and single tests cover restart, cancelling, the opponent's turn, the
 * hint search and the line under the board. A pick lives in the grid until it is released, so the
 * order of touches matters throughout.
 */
#include <gtest/gtest.h>

#include "board/BoardFixture.h"
#include "board/Grid.h"

namespace bv::test {
namespace {

using Points = std::vector<std::string>;

TEST(GridSetup, StartPositionIsACheckerboardOfSingleSeeds) {
    BoardFixture f("white");
    EXPECT_EQ(f.grid->CheckConsistency(), "");
    ASSERT_NE(f.SeedAt(0, 0), nullptr);
    EXPECT_EQ(f.SeedAt(0, 0)->seedType(), "black");
    EXPECT_EQ(f.SeedAt(1, 0)->seedType(), "white");
    EXPECT_EQ(f.SeedAt(5, 5)->seedType(), "black");
    int buttons = 0;
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 6; ++y) {
            // The start position leaves no point empty, so the pointer is used without a null
            // check.
            Seed* s = f.SeedAt(x, y);
            EXPECT_EQ(s->seedHeight(), 1);
            EXPECT_EQ(f.CellAt(x, y)->highlighterType, s->seedType()) << "at " << x << "," << y;
            // A seed's world position must convert back to its own point, and so must the cell's
            // below, because a world position is what PosToGrid gets to work with.
            Vec3 p = f.SeedNode(x, y)->WorldPosition();
            EXPECT_EQ(f.grid->PosToGrid(p.x, p.y), (Vec2{float(x), float(y)}));
            Vec3 c = f.CellNode(x, y)->WorldPosition();
            EXPECT_EQ(f.grid->PosToGrid(c.x, c.y), (Vec2{float(x), float(y)}));
            // Only the human's seeds have a live button. A touch on any other seed falls through
            // to the cell below it.
            if (s->seedButtonObject->activeSelf()) {
                ++buttons;
                EXPECT_EQ(s->seedType(), "white");
            }
        }
    // Half of the 36 points; together with the colour check above this means every white seed has
    // its button.
    EXPECT_EQ(buttons, 18);
}

TEST(GridSetup, PosToGridSendsExactTiesToTheEvenNeighbour) {
    BoardFixture f;
    // With origin 0 and spacing 2 a world coordinate is simply halved, which makes exact ties easy
    // to write down.
    f.grid->startingXPos = 0;
    f.grid->startingYPos = 0;
    f.grid->xOffset = 2;
    f.grid->yOffSet = 2;
    struct Case {
        float world;
        float expected;
    };
    // 5 / 2 = 2.5 goes to 2 and 7 / 2 = 3.5 goes to 4, both even; -2.5 goes to -2. Rounding halves
    // away from zero would give 3 and -3 instead. 5.000001 lies just above the tie and goes to 3,
    // while 4.9 / 2 = 2.45 goes down to 2.
    for (Case c : {Case{5, 2}, Case{7, 4}, Case{-5, -2}, Case{5.000001f, 3}, Case{4.9f, 2}})
        EXPECT_EQ(f.grid->PosToGrid(c.world, c.world), (Vec2{c.expected, c.expected}))
            << "world " << c.world;
}

TEST(GridSetup, RestartWhilePickedStartsTheNextMatchClean) {
    BoardFixture f("white");
    // Leaves a pick with flagged targets open, which is the state the restart has to clear.
    ASSERT_TRUE(f.TouchSeed(1, 0));
    ASSERT_EQ(f.SeedAt(1, 0)->seedTouchedReturnValue, "pairing");
    // The first half of a restart: it gathers all seeds at the origin, and the board is not
    // playable until SetGridStartConditions has laid them out again.
    f.grid->ResetGridActivities();
    for (size_t i = 0; i < f.grid->seedHolder->ChildCount(); ++i)
        EXPECT_EQ(f.grid->seedHolder->Child(i)->WorldPosition(), (Vec3{0, 0, 0}));
    f.grid->SetGridStartConditions();
    EXPECT_EQ(f.grid->CheckConsistency(), "");
    EXPECT_FALSE(f.grid->activeSeedObject);
    EXPECT_EQ(f.MergeTargets(), Points{});
    EXPECT_EQ(f.Marked("current"), Points{});
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 6; ++y) EXPECT_EQ(f.SeedAt(x, y)->seedTouchedReturnValue, "no pair");
    // (3, 0) was a merge partner of the seed picked before the restart. If that pick or its flags
    // had survived, this touch would complete or cancel it and would not start a new one.
    ASSERT_TRUE(f.TouchSeed(3, 0));
    EXPECT_EQ(f.SeedAt(3, 0)->seedTouchedReturnValue, "pairing");
}

TEST(GridSetup, RemoveSeedAtHeightZeroEmptiesThePoint) {
    BoardFixture f;
    Seed* s = f.SeedAt(2, 2);
    // The height is set to 0 by hand to bring about the state of a seed that has given away its
    // last piece.
    s->seedHeight(0);
    s->RemoveSeed();
    EXPECT_EQ(f.SeedNode(2, 2), nullptr);
    // The node is switched off, not destroyed, so s can still be read here. Its height is back at
    // 1, as in the start position.
    EXPECT_FALSE(s->node()->activeSelf());
    EXPECT_EQ(s->seedHeight(), 1);
}

// Line dominance: the human (white) touches one seed; the table gives what the board marks.
struct DominanceCase {
    const char* name;
    const char* diagram;
    // Column first, then row counted from the bottom, so (1, 0) is the second seed of a diagram's
    // last line.
    int x, y;
    bool dominant;
    // The blockers the board marks, in board order: by x, then by y.
    Points danger;
    std::string notice;  // the line that says why the seed cannot move
    friend void PrintTo(const DominanceCase& c, std::ostream* os) { *os << c.name; }
};

class Dominance : public ::testing::TestWithParam<DominanceCase> {};

TEST_P(Dominance, PicksTheSeedAndMarksItsBlockers) {
    const DominanceCase& c = GetParam();
    BoardFixture f("white");
    f.SetPosition(c.diagram);
    ASSERT_TRUE(f.TouchSeed(c.x, c.y));
    Seed* s = f.SeedAt(c.x, c.y);
    EXPECT_EQ(s->seedTouchedReturnValue, c.dominant ? "pairing" : "no pair");
    EXPECT_EQ(f.grid->seedSelectedForPairing, c.dominant);
    // A blocked seed becomes the current one too. That keeps its danger marks up and lets the
    // second touch below release it.
    EXPECT_TRUE(s->isCurrent);
    EXPECT_EQ(f.grid->activeSeedObject.get(), s->node());
    EXPECT_EQ(f.Marked("current"), (Points{std::to_string(c.x) + "," + std::to_string(c.y)}));
    EXPECT_EQ(f.Marked("danger"), c.danger);
    // One cue is expected per marked blocker, so two blockers in a row give two cues. The round
    // brackets matter: they build a list of that many equal strings.
    Points expectedSounds(c.danger.size(), "seedCantMove");
    // A free seed has no blockers and gives the single pick sound instead.
    if (c.dominant) expectedSounds = {"seedPicked"};
    EXPECT_EQ(f.Sounds(), expectedSounds);
    EXPECT_EQ(f.notice->Shown(), c.notice);
    // A second touch on the picked seed lets it go.
    ASSERT_TRUE(f.TouchSeed(c.x, c.y));
    EXPECT_FALSE(f.grid->activeSeedObject);
    EXPECT_EQ(f.Marked("current"), Points{});
    EXPECT_EQ(f.Marked("danger"), Points{});
}

// The column is looked at before the row. In ColumnBlockerWinsOverRow the white 1 at (1, 2) has
// black 2s at (1, 1) and (1, 3) and a black 3 at (0, 2), yet just (1, 1) is marked. A column
// yields one mark, the lowest blocker, while a row can yield two, as (0, 2) and (2, 2) in
// TwoTallerOpponentsInRow. In TiesCountForTheSeed the white 2 meets black 2s in both directions
// and stays free, since a blocker has to be taller.
INSTANTIATE_TEST_SUITE_P(
    Table, Dominance,
    ::testing::Values(
        DominanceCase{"StartPosition",
                      "w1 b1 w1 b1 w1 b1\n"
                      "b1 w1 b1 w1 b1 w1\n"
                      "w1 b1 w1 b1 w1 b1\n"
                      "b1 w1 b1 w1 b1 w1\n"
                      "w1 b1 w1 b1 w1 b1\n"
                      "b1 w1 b1 w1 b1 w1",
                      1,
                      0,
                      true,
                      {},
                      ""},
        DominanceCase{"TallerOpponentInColumn",  // the lowest black 2 of the column blocks
                      ".  .  .  .  .  .\n"
                      ".  .  .  .  .  .\n"
                      ".  b2 .  .  .  .\n"
                      ".  .  .  .  .  .\n"
                      ".  b2 .  .  .  .\n"
                      ".  w1 .  .  .  .",
                      1,
                      0,
                      false,
                      {"1,1"},
                      "Blocked by the tall black seed in its column"},
        DominanceCase{"TwoTallerOpponentsInRow",
                      ".  .  .  .  .  .\n"
                      ".  .  .  .  .  .\n"
                      ".  .  .  .  .  .\n"
                      "b3 w2 b3 w1 .  .\n"
                      ".  .  .  .  .  .\n"
                      ".  .  .  .  .  .",
                      1,
                      2,
                      false,
                      {"0,2", "2,2"},
                      "Blocked by the tall black seeds in its row"},
        DominanceCase{"TallerOpponentInRow",
                      ".  .  .  .  .  .\n"
                      ".  .  .  .  .  .\n"
                      ".  .  .  .  .  .\n"
                      ".  .  .  .  .  .\n"
                      ".  .  .  .  .  .\n"
                      "b3 w2 .  .  .  .",
                      1,
                      0,
                      false,
                      {"0,0"},
                      "Blocked by the tall black seed in its row"},
        DominanceCase{"TiesCountForTheSeed",
                      ".  .  .  .  .  .\n"
                      ".  .  .  .  .  .\n"
                      ".  b2 .  .  .  .\n"
                      ".  w2 b2 .  .  .\n"
                      ".  .  .  .  .  .\n"
                      ".  .  .  .  .  .",
                      1,
                      2,
                      true,
                      {},
                      ""},
        DominanceCase{"ColumnBlockerWinsOverRow",  // the row is not marked when the column blocks
                      ".  .  .  .  .  .\n"
                      ".  .  .  .  .  .\n"
                      ".  b2 .  .  .  .\n"
                      "b3 w1 .  .  .  .\n"
                      ".  b2 .  .  .  .\n"
                      ".  .  .  .  .  .",
                      1,
                      2,
                      false,
                      {"1,1"},
                      "Blocked by the tall black seed in its column"}),
    [](const auto& info) { return std::string(info.param.name); });

// Legal targets of a dominant white seed.
struct TargetCase {
    const char* name;
    const char* diagram;
    int x, y;
    Points merges;
    size_t moves;  // empty white points flagged
    friend void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }
};

class Targets : public ::testing::TestWithParam<TargetCase> {};

TEST_P(Targets, FlagsEqualSeedsAndEmptyPointsOfItsColour) {
    const TargetCase& c = GetParam();
    BoardFixture f("white");
    f.SetPosition(c.diagram);
    ASSERT_TRUE(f.TouchSeed(c.x, c.y));
    // The targets below are only meaningful for a free seed, so a position that blocks it ends the
    // case here.
    ASSERT_EQ(f.SeedAt(c.x, c.y)->seedTouchedReturnValue, "pairing");
    EXPECT_EQ(f.MergeTargets(), c.merges);
    EXPECT_EQ(f.MoveTargets().size(), c.moves);
    for (const std::string& p : f.MoveTargets()) {
        // Points come as "x,y" with one digit each, which holds on a board of six by six; index 1
        // is the comma.
        const int x = p[0] - '0', y = p[2] - '0';
        EXPECT_EQ(f.CellAt(x, y)->highlighterType, "white") << p;
        EXPECT_EQ(f.SeedAt(x, y), nullptr) << p;
    }
    // Every flagged target shows its mark in the human's turn.
    EXPECT_EQ(f.Marked("target").size(), c.merges.size() + c.moves);
}

// The move counts follow from the 18 white points: three of them are taken in
// HeightTwoMergesAndMoves, which leaves 15, and two in HeightSixHasNoMerge, which leaves 16. A 1
// gets no move targets although white points are empty. A 5 merges with the 5 at (3, 2) but not
// with the 4 next to it, and a 6 can still move but finds no partner, not even another 6.
INSTANTIATE_TEST_SUITE_P(
    Table, Targets,
    ::testing::Values(TargetCase{"HeightOneMergesOnly",
                                 "w1 .  w1 .  .  .\n"
                                 ".  .  .  .  .  .\n"
                                 "w1 .  .  .  .  .\n"
                                 ".  w2 .  .  .  .\n"
                                 ".  .  .  .  .  .\n"
                                 ".  w1 .  .  .  .",
                                 1,
                                 0,
                                 {"0,3", "0,5", "2,5"},
                                 0},
                      TargetCase{"HeightTwoMergesAndMoves",
                                 ".  .  .  .  .  .\n"
                                 ".  .  .  .  .  .\n"
                                 ".  .  .  .  .  .\n"
                                 ".  w2 .  w2 .  .\n"
                                 ".  .  .  .  .  .\n"
                                 ".  w1 .  .  .  .",
                                 1,
                                 2,
                                 {"3,2"},
                                 15},
                      TargetCase{
                          "HeightFiveOnlyWithFive",
                          "w1 w1 w1 w1 w1 w1\n"  // colours are not checked here, only heights
                          "w1 w1 w1 w1 w1 w1\n"
                          "w1 w1 w1 w1 w1 w1\n"
                          "w1 w5 w4 w5 w1 w1\n"
                          "w1 w1 w1 w1 w1 w1\n"
                          "w1 w1 w1 w1 w1 w1",
                          1,
                          2,
                          {"3,2"},
                          0},
                      TargetCase{"HeightSixHasNoMerge",
                                 ".  .  .  .  .  .\n"
                                 ".  .  .  .  .  .\n"
                                 ".  .  .  .  .  .\n"
                                 ".  w6 .  w6 .  .\n"
                                 ".  .  .  .  .  .\n"
                                 ".  .  .  .  .  .",
                                 1,
                                 2,
                                 {},
                                 16}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GridSelection, TouchingASecondOwnSeedOnlyCancels) {
    BoardFixture f("white");
    f.SetPosition(
        ".  .  .  .  .  .\n"
        ".  .  .  .  .  .\n"
        ".  .  .  .  .  .\n"
        ".  .  .  .  .  .\n"
        ".  .  .  .  .  .\n"
        ".  w1 .  w2 .  .");  // not each other's targets
    ASSERT_TRUE(f.TouchSeed(1, 0));
    // A 1 and a 2 cannot merge, so this touch ends the first pick without starting one for (3, 0);
    // picking it takes the further touch below.
    ASSERT_TRUE(f.TouchSeed(3, 0));
    EXPECT_FALSE(f.grid->activeSeedObject);
    EXPECT_EQ(f.SeedAt(3, 0)->seedTouchedReturnValue, "no pair");
    EXPECT_EQ(f.SeedAt(3, 0)->canBeCrossed, false);
    ASSERT_TRUE(f.TouchSeed(3, 0));
    EXPECT_EQ(f.SeedAt(3, 0)->seedTouchedReturnValue, "pairing");
}

TEST(GridSelection, CheckGridForSeedHeightsWhilePickedAnswersBlackAndChangesNothing) {
    BoardFixture f("white");
    ASSERT_TRUE(f.TouchSeed(1, 0));
    // "black" is the answer for a question asked while a seed is already picked, distinct from
    // "green" for a free seed. The seed asked about is not judged and the earlier pick stays.
    EXPECT_EQ(f.grid->CheckGridForSeedHeights(f.SeedNode(3, 0)), "black");
    EXPECT_FALSE(f.SeedAt(3, 0)->isCurrent);
    EXPECT_EQ(f.grid->activeSeedObject.get(), f.SeedNode(1, 0));
}

TEST(GridSelection, OpponentsTurnFlagsTargetsWithoutShowingThem) {
    BoardFixture f("black");  // white, the computer, is on turn
    f.SetPosition(
        ".  .  .  .  .  .\n"
        ".  .  .  .  .  .\n"
        ".  b2 .  .  .  .\n"
        ".  .  .  w2 .  .\n"
        ".  b2 .  .  .  .\n"
        ".  w1 .  w2 .  .");
    // SeedTouched is called directly because the computer's seeds have no live button for
    // TouchSeed to press.
    f.SeedAt(1, 0)->SeedTouched();  // blocked by the black 2 at (1, 1)
    EXPECT_EQ(f.Marked("danger"), (Points{"1,1"}));
    EXPECT_EQ(f.Marked("current"), (Points{"1,0"}));
    // The blocked seed is still the current one and has to be released first, otherwise the touch
    // on (3, 0) would only cancel it.
    f.SeedAt(1, 0)->SeedTouched();
    f.SeedAt(3, 0)->SeedTouched();
    EXPECT_EQ(f.SeedAt(3, 0)->seedTouchedReturnValue, "pairing");
    EXPECT_EQ(f.MergeTargets(), (Points{"3,2"}));
    // Three of the 18 white points hold seeds: (1, 0), (3, 0) and (3, 2).
    EXPECT_EQ(f.MoveTargets().size(), 15u);
    // The flags must exist for the computer to choose from, but the visible marks belong to the
    // human's turn.
    EXPECT_EQ(f.Marked("target"), Points{});
    EXPECT_EQ(f.Sounds(), (Points{"seedPicked"}));  // no can't-move cue outside the human's turn
}

TEST(GridSelection, MarkingIsOffWhileTheHintSearches) {
    BoardFixture f("white");
    f.grid->currentlyCheckingForHint = true;
    // Both questions get the answer they would get for a free seed with targets, while the pick,
    // flags and marks they normally leave are suppressed. The hint relies on this to try seeds
    // without disturbing the board.
    EXPECT_EQ(f.grid->CheckGridForSeedHeights(f.SeedNode(1, 0)), "green");
    EXPECT_TRUE(f.grid->CheckPossibleMovementSlots(f.SeedNode(1, 0)));
    EXPECT_FALSE(f.grid->activeSeedObject);
    EXPECT_EQ(f.MergeTargets(), Points{});
    EXPECT_EQ(f.Marked("current"), Points{});
}

// A touch on a seed without a button reaches its point's cell, which moves nothing; the line
// under the board says why, and only to the human.
TEST(GridSelection, ATouchThatMovesNothingSaysWhy) {
    struct Case {
        const char* name;
        const char* human;
        GameManager::allGameStates state;
        int x, y;
        const char* line;
    };
    using S = GameManager::allGameStates;
    // Whose turn it is comes before whose seed it is: a white seed touched by a black player
    // during the opponent's turn gives "Not your turn". The last two cases stay silent: an own
    // seed in the own turn, and a touch after the match is decided.
    const Case cases[] = {
        {"OpponentsSeedInOwnTurn", "white", S::playerPlaying, 0, 0,
         "Not your seed: you play white"},
        {"OwnSeedInOpponentsTurn", "white", S::enemyPlaying, 1, 0, "Not your turn"},
        {"OpponentsSeedInOpponentsTurn", "black", S::enemyPlaying, 1, 0, "Not your turn"},
        {"OwnSeedOnItsWay", "white", S::playerPlaying, 1, 0, ""},
        {"AfterTheResult", "white", S::win, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoardFixture f(c.human);
        f.gm->gameState = c.state;
        // With the buttons off, a touch on an own seed reaches the cell as well, which is the path
        // under test.
        f.grid->DisableAllPlayerSeedButton();
        ASSERT_TRUE(f.TouchCell(c.x, c.y));
        EXPECT_EQ(f.notice->Shown(), c.line);
        EXPECT_FALSE(f.grid->activeSeedObject);
    }
}

TEST(GridSelection, TheLineShowsTwoSecondsAndTheOpponentsBlockedPickShowsNone) {
    BoardFixture f("white");
    f.SetPosition(
        ".  .  .  .  .  .\n"
        ".  .  .  .  .  .\n"
        ".  .  .  .  .  .\n"
        ".  .  .  .  .  .\n"
        "w2 .  .  .  .  .\n"
        "b1 w2 b3 .  .  .");
    ASSERT_TRUE(f.TouchCell(0, 0));
    EXPECT_EQ(f.notice->Shown(), "Not your seed: you play white");
    // The first line would end at frame 120. The second starts at frame 60, and after 66 more
    // frames, at frame 126, it must still show. Another 60 frames make 126 for the second line,
    // 2.1 s, so it is gone.
    f.host.RunFrames(60);  // 1 s
    ASSERT_TRUE(f.TouchSeed(1, 0));
    EXPECT_EQ(f.notice->Shown(), "Blocked by the tall black seed in its row");
    // The newer line has its whole time: it outlasts the first one's.
    f.host.RunFrames(66);
    EXPECT_EQ(f.notice->Shown(), "Blocked by the tall black seed in its row");
    f.host.RunFrames(60);
    EXPECT_EQ(f.notice->Shown(), "");

    // The opponent picks its blocked seed in its own turn: marks, but no line.
    f.grid->UnSelectSeeds();
    f.gm->gameState = GameManager::allGameStates::enemyPlaying;
    f.SeedAt(0, 0)->SeedTouched();
    // The black 1 at (0, 0) has a white 2 above it and another at (1, 0) in its row. The column
    // decides first, so only (0, 1) is marked.
    EXPECT_EQ(f.Marked("danger"), (Points{"0,1"}));
    EXPECT_EQ(f.notice->Shown(), "");
}

}  // namespace
}  // namespace bv::test

/*
 * Checks how the board judges the end of a match and how it answers a request for a hint. The
 * table-driven half lays out a diagram, runs the scan for one colour and compares the verdict, the
 * log, the counters and the reason text; it also checks that no pick, mark or sound is left
 * behind. The hint half swaps the engine's random source for a scripted one, so the points the
 * search tries are known beforehand. In both halves a diagram lists the row y=5 first and y=0
 * last, and points are written as "x,y".
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "board/BoardFixture.h"
#include "board/Grid.h"
#include "platform/ScriptedRandom.h"

namespace bv::test {
namespace {

using Points = std::vector<std::string>;
using State = GameManager::allGameStates;

// The last row begins with (0, 0), a black seed. White seeds stand where x + y is odd, so each
// side has 18 seeds of height 1.
constexpr const char* kStart =
    "w1 b1 w1 b1 w1 b1\n"
    "b1 w1 b1 w1 b1 w1\n"
    "w1 b1 w1 b1 w1 b1\n"
    "b1 w1 b1 w1 b1 w1\n"
    "w1 b1 w1 b1 w1 b1\n"
    "b1 w1 b1 w1 b1 w1";

// The end-of-game scan, always for the human's colour (white here unless the case says so).
struct ScanCase {
    // Doubles as the gtest case name, so it must be unique and alphanumeric, and as the key into
    // the reasons of the second test.
    const char* name;
    const char* diagram;
    const char* human;
    // The verdict as text: "win", "gameover" or, while the match goes on, the word "null", which
    // is not a null pointer.
    const char* result;
    Points log;
    // Totals after one scan. They are 0 or 1 because each case starts with a new fixture.
    int wins, losses;
    // gtest finds this through argument-dependent lookup and shows the case name on a failure;
    // without it the struct would be printed as raw bytes.
    friend void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }
};

class Scan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(Scan, DecidesTheMatchForTheHuman) {
    const ScanCase& c = GetParam();
    BoardFixture f("white");
    f.SetPosition(c.diagram);
    // Reading the log and the sounds also empties them. These two calls drop what the set-up left,
    // so the comparisons below see only what the scan adds.
    f.LogLines();
    f.Sounds();
    EXPECT_EQ(f.grid->CheckForGameState(c.human), c.result);
    EXPECT_EQ(f.LogLines(), c.log);
    EXPECT_EQ(f.gm->wins, c.wins);
    EXPECT_EQ(f.gm->losses, c.losses);
    // The scan marks nothing, flags nothing and asks for no sound.
    EXPECT_FALSE(f.grid->checkingForStateOfGame);
    EXPECT_FALSE(f.grid->activeSeedObject);
    EXPECT_EQ(f.MergeTargets(), Points{});
    EXPECT_EQ(f.MoveTargets(), Points{});
    for (const char* mark : {"current", "target", "danger", "hint"})
        EXPECT_EQ(f.Marked(mark), Points{}) << mark;
    EXPECT_EQ(f.Sounds(), Points{});
}

// The line a result panel shows for each position of the table.
TEST_P(Scan, SaysWhyTheMatchIsDecided) {
    const ScanCase& c = GetParam();
    // Each position of the table needs an entry here, also the ones that play on, whose reason is
    // empty.
    const std::map<std::string, std::string> reasons = {
        {"StartPlaysOn", ""},
        {"HumanSixWins", "A seed of height 6"},
        {"OpponentSixLoses", "A seed of height 6"},
        {"EveryOpponentBlocked", "No black seed can move"},
        {"LoneFreeOpponentOfHeightOneHasNoPartner", "No black seed can move"},
        {"HumanLeftWithoutAMove", "No white seed can move"},
        {"HumanBlackSeesTheMirror", "No white seed can move"},
        {"UnsetColourPlaysOn", ""}};
    // Stops before reasons.at(), which would throw on a missing key without naming the case.
    ASSERT_TRUE(reasons.count(c.name)) << "no reason written for " << c.name;
    BoardFixture f("white");
    f.SetPosition(c.diagram);
    EXPECT_EQ(f.grid->EndReason(c.human), reasons.at(c.name));
    EXPECT_EQ(f.Sounds(), Points{}) << "saying why asks for no sound";
}

// In LoneFreeOpponentOfHeightOneHasNoPartner the black 2 at (2, 2) is held by the white 3 at (1,
// 2). The black 1 at (0, 0) is free, but a 1 can only merge with another 1 and there is none, so
// black is out of moves. HumanLeftWithoutAMove and HumanBlackSeesTheMirror share one board, a
// black 2 at (1, 1) over a white 1 at (1, 0): the stuck white side reads it as "gameover", the
// black side as "win".
INSTANTIATE_TEST_SUITE_P(
    Table, Scan,
    ::testing::Values(ScanCase{"StartPlaysOn", kStart, "white", "null", {}, 0, 0},
                      ScanCase{"HumanSixWins",  // even with no further move of the human's
                               ".  .  .  .  .  .\n"
                               ".  .  .  .  .  .\n"
                               ".  b2 .  .  .  .\n"
                               ".  .  .  .  .  .\n"
                               ".  .  .  .  .  .\n"
                               ".  w6 .  .  .  .",
                               "white",
                               "win",
                               {"Win"},
                               1,
                               0},
                      ScanCase{"OpponentSixLoses",
                               ".  .  .  .  .  .\n"
                               ".  .  .  .  .  .\n"
                               ".  .  .  .  .  .\n"
                               ".  .  .  .  .  .\n"
                               ".  .  b6 .  .  .\n"
                               ".  w1 .  w1 .  .",
                               "white",
                               "gameover",
                               {"Loss"},
                               0,
                               1},
                      ScanCase{"EveryOpponentBlocked",
                               ".  .  .  .  .  .\n"
                               ".  .  .  .  .  .\n"
                               ".  .  .  .  .  .\n"
                               "b1 w3 b1 w3 b1 .\n"
                               ".  .  .  .  .  .\n"
                               ".  .  .  .  .  .",
                               "white",
                               "win",
                               {"Win"},
                               1,
                               0},
                      ScanCase{"LoneFreeOpponentOfHeightOneHasNoPartner",
                               ".  .  .  .  .  .\n"
                               ".  .  .  .  .  .\n"
                               ".  .  .  .  .  .\n"
                               ".  w3 b2 .  .  .\n"
                               ".  .  .  .  .  .\n"
                               "b1 .  .  .  .  .",
                               "white",
                               "win",
                               {"Win"},
                               1,
                               0},
                      ScanCase{"HumanLeftWithoutAMove",
                               ".  .  .  .  .  .\n"
                               ".  .  .  .  .  .\n"
                               ".  .  .  .  .  .\n"
                               ".  .  .  .  .  .\n"
                               ".  b2 .  .  .  .\n"
                               ".  w1 .  .  .  .",
                               "white",
                               "gameover",
                               {"Loss"},
                               0,
                               1},
                      ScanCase{"HumanBlackSeesTheMirror",
                               ".  .  .  .  .  .\n"
                               ".  .  .  .  .  .\n"
                               ".  .  .  .  .  .\n"
                               ".  .  .  .  .  .\n"
                               ".  b2 .  .  .  .\n"
                               ".  w1 .  .  .  .",
                               "black",
                               "win",
                               {"Win"},
                               1,
                               0},
                      ScanCase{"UnsetColourPlaysOn",
                               kStart,
                               "",
                               "null",
                               {"error: Seed type not set for check for win gameover",
                                "error: Seed type not set for check for win gameover"},
                               0,
                               0}),
    [](const auto& info) { return std::string(info.param.name); });

// The human is white here, so a search accepts white seeds and refuses black ones.
class Hint : public ::testing::Test {
  protected:
    Hint() {
        auto random = std::make_unique<ScriptedRandom>();
        // The plain pointer has to be taken before the move below hands the object to the engine;
        // the tests use it to script and read draws while f is alive.
        draws = random.get();
        f.host.engine().SetRandom(std::move(random));
    }
    BoardFixture f{"white"};
    ScriptedRandom* draws = nullptr;
};

TEST_F(Hint, StartPositionPairsWithTheFirstWhiteSeedInBoardOrder) {
    // A trial draws y first, then x, then a coin for merge or move, so {0, 1, 1} stands for y=0,
    // x=1, coin 1.
    draws->PushInts({0, 0});     // (0, 0) is black: the trial fails before its third draw
    draws->PushInts({0, 1, 1});  // (1, 0): height 1 always gives a merge hint
    f.gm->CallHint();
    EXPECT_EQ(draws->Draws(), (Points{"int6=0", "int6=0", "int6=0", "int6=1", "int2=1"}));
    // The partner is not drawn. Board order runs through y within each x, so (0, 1) is the first
    // white seed it meets.
    EXPECT_EQ(f.Marked("hint"), (Points{"0,1", "1,0"}));
    EXPECT_TRUE(f.grid->checkedForHint);
    EXPECT_FALSE(f.grid->activeSeedObject);
    EXPECT_EQ(f.Sounds(), Points{});

    // A second request while the hint shows changes nothing and draws nothing.
    f.gm->CallHint();
    EXPECT_EQ(draws->Draws().size(), 5u);
    EXPECT_EQ(f.Marked("hint"), (Points{"0,1", "1,0"}));

    // The next touch releases the hint and is judged as usual.
    ASSERT_TRUE(f.TouchSeed(3, 0));
    EXPECT_EQ(f.Marked("hint"), Points{});
    // "pairing" shows that this touch really picked the seed and was not used up by clearing the
    // hint.
    EXPECT_EQ(f.SeedAt(3, 0)->seedTouchedReturnValue, "pairing");
}

TEST_F(Hint, TheFirstWhiteSeedPairsWithTheNext) {
    // y=1, x=0 lands on (0, 1) itself, the first white seed, so the partner search has to pass
    // over it and reaches (0, 3).
    draws->PushInts({1, 0, 0});
    f.gm->CallHint();
    EXPECT_EQ(f.Marked("hint"), (Points{"0,1", "0,3"}));
}

TEST_F(Hint, AMoveHintMarksEveryEmptyPointOfTheColour) {
    f.SetPosition(
        "w1 b1 w1 b1 w1 b1\n"
        "b1 w1 b1 w1 b1 w1\n"
        "w1 b1 w1 b1 w1 b1\n"
        "b1 w1 b1 w1 b1 .\n"
        "w1 b1 w1 b1 w1 b1\n"
        "b1 w3 b1 .  b1 w1");
    // Coin 1 asks for a move, which the white 3 at (1, 0) can make. Both gaps, (3, 0) and (5, 2),
    // have an odd x + y and are therefore white points.
    draws->PushInts({0, 1, 1});
    f.gm->CallHint();
    EXPECT_EQ(f.Marked("hint"), (Points{"1,0", "3,0", "5,2"}));
}

TEST_F(Hint, ARequestWhilePickedDropsThePickFirst) {
    ASSERT_TRUE(f.TouchSeed(3, 0));
    // Coin 0 leads to the same marks as coin 1 did for this seed in the first hint test, since
    // height 1 leaves only the merge.
    draws->PushInts({0, 1, 0});
    f.gm->CallHint();
    EXPECT_EQ(f.Marked("current"), Points{});
    EXPECT_EQ(f.Marked("target"), Points{});
    EXPECT_EQ(f.Marked("hint"), (Points{"0,1", "1,0"}));
}

TEST_F(Hint, RightAfterAWholeSeedMoveIsSearchedAsUsual) {
    f.SetPosition(
        "w1 b1 w1 b1 w1 b1\n"
        "b1 w1 b1 w1 b1 w1\n"
        "w1 b1 w1 b1 w1 b1\n"
        "b1 w1 b1 w1 b1 w1\n"
        "w1 b1 w1 b1 w1 b1\n"
        "b1 w2 b1 .  b1 w1");
    // The white 2 travels as a whole to the gap at (3, 0) and leaves (1, 0) empty, so the later
    // search must work on the new layout.
    ASSERT_TRUE(f.TouchSeed(1, 0));
    ASSERT_TRUE(f.TouchCell(3, 0));
    f.RunUntilArrived();
    f.gm->gameState = State::playerPlaying;  // as if the opponent had moved meanwhile
    // y=0, x=3 finds the seed at its new point; coin 1 asks for a move, and its old point (1, 0)
    // is now the one empty white point.
    draws->PushInts({0, 3, 1});
    f.gm->CallHint();
    EXPECT_EQ(f.Marked("hint"), (Points{"1,0", "3,0"}));
}

}  // namespace
}  // namespace bv::test

/*
 * Drives the computer player with scripted random numbers and checks which seed and target it
 * picks, and when. A turn has two stages: after a wait it chooses a seed and touches it so that
 * the grid flags the targets, and after a second wait it chooses a target and starts the travel,
 * or concedes. Some tests let the clock run through these stages, others open the turn by hand and
 * call one stage directly. Scripted numbers are used in the order they were pushed, so a script
 * has to match the exact order of the draws.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "board/BoardFixture.h"
#include "bot/Bot.h"
#include "platform/DelayedCall.h"
#include "platform/ScriptedRandom.h"

namespace bv::test {
namespace {

using Points = std::vector<std::string>;
using State = GameManager::allGameStates;

// Compares whole entries, so a longer line that merely contains the text does not count.
bool Has(const Points& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}
// A recorded integer draw reads like "int6=4", the range and then the result, so the prefix
// "int6=" counts the draws from that range whatever they gave. Searching backwards from position 0
// can match only at the start of the entry.
size_t Count(const Points& draws, const std::string& prefix) {
    return static_cast<size_t>(std::count_if(
        draws.begin(), draws.end(), [&](const std::string& d) { return d.rfind(prefix, 0) == 0; }));
}

// The human plays black, so the computer (white) is on turn.
class BotTurn : public ::testing::Test {
  protected:
    BotTurn() {
        auto random = std::make_unique<ScriptedRandom>();
        // The pointer is taken before the source is moved into the engine, which owns it from then
        // on; the tests use it to push numbers and read the record.
        draws = random.get();
        f.host.engine().SetRandom(std::move(random));
    }
    // The draws so far, without the fallback draws that follow the scripted ones.
    Points FirstDraws(size_t n) const {
        const Points& all = draws->Draws();
        // The length is clamped to what was recorded, so too few draws give a failed comparison
        // and not a read past the end.
        return Points(all.begin(), all.begin() + static_cast<long>(std::min(n, all.size())));
    }
    BoardFixture f{"black"};
    ScriptedRandom* draws = nullptr;
};

TEST_F(BotTurn, WrongDifficultyIsLoggedAndIgnored) {
    f.bot->SetBotDifficulty("hard");
    EXPECT_EQ(f.bot->botDifficulty, "beginner");
    EXPECT_EQ(f.LogLines(), (Points{"Wrong bot difficulty set"}));
    f.bot->SetBotDifficulty("expert");
    EXPECT_EQ(f.bot->botDifficulty, "expert");
}

// The seed choice is due at 2.5 s, so nothing is picked at 2.4 and (1, 0) is picked by 2.6. The
// second wait of 2.0 s then ends near 4.5: no travel at 4.4, but one is underway at 4.7. Points
// are drawn y first, so the pair 1, 0 means (0, 1).
TEST_F(BotTurn, FirstMoveFollowsTwoWaits) {
    draws->PushFloat(2.5f);      // the wait before the seed choice
    draws->PushInts({0, 1, 1});  // (1, 0), merge attempt: chosen
    draws->PushFloat(2.0f);      // the wait before the target choice
    draws->PushInts({1, 0});     // (0, 1), a flagged partner
    f.gm->gameState = State::seedSelection;
    f.gm->EnterBeginGameState("black");
    f.host.Advance(2.4);
    EXPECT_FALSE(f.grid->activeSeedObject);
    f.host.Advance(0.2);
    EXPECT_EQ(f.grid->activeSeedObject.get(), f.SeedNode(1, 0));
    EXPECT_EQ(f.Marked("current"), (Points{"1,0"}));
    EXPECT_EQ(f.Marked("target"), Points{});  // the computer's targets stay unmarked
    f.host.Advance(1.8);
    EXPECT_FALSE(f.grid->IsTravelUnderway());
    f.host.Advance(0.3);
    EXPECT_TRUE(f.grid->IsTravelUnderway());
    // Fetched while the seed still stands at (1, 0), because that point is empty after the merge.
    SceneNode* mover = f.SeedNode(1, 0);
    f.RunUntilArrived();
    EXPECT_EQ(f.SeedAt(0, 1)->seedHeight(), 2);
    EXPECT_EQ(f.grid->CheckConsistency(), "");
    EXPECT_EQ(f.gm->gameState, State::playerPlaying);
    EXPECT_FALSE(f.bot->botCanPlay);
    EXPECT_EQ(f.bot->activeSeed.get(), mover);  // kept until the next choice begins
    EXPECT_EQ(FirstDraws(7),
              (Points{"float[2.000000,3.000000]=2.500000", "int6=0", "int6=1", "int3=1",
                      "float[2.000000,3.000000]=2.000000", "int6=1", "int6=0"}));
}

TEST_F(BotTurn, BeginnerLooksAtTheTallestSeedsFirst) {
    f.SetPosition(
        ".  .  .  .  .  .\n"
        ".  .  .  .  .  .\n"
        ".  .  .  .  .  .\n"
        "b3 w3 .  .  .  .\n"
        ".  .  .  .  .  .\n"
        "b1 .  b3 .  .  .");
    // Iteration 1 learns the level and looks at (0, 0); then the queue (0, 2), (1, 2).
    draws->PushInts({1, 1, 0});
    f.bot->botCanPlay = true;
    f.bot->SelectBeginnertCurrentSeed();
    // These draws choose only the kind of attempt; the points come from the queue of tall seeds.
    // The seed at (0, 2) is black and gives nothing, and the 0 drawn for (1, 2) means a move
    // attempt, which its height of 3 allows.
    EXPECT_EQ(FirstDraws(3), (Points{"int3=1", "int3=1", "int3=0"}));
    EXPECT_EQ(f.bot->activeSeed.get(), f.SeedNode(1, 2));
    EXPECT_TRUE(f.bot->botWantsToMoveSeed);
    EXPECT_TRUE(Has(f.LogLines(), "1 2"));
    EXPECT_TRUE(DelayedCall::IsPending(*f.bot, "SelectTargetSeed"));
}

TEST_F(BotTurn, BeginnerDrawsYThenXThenTheKindOfAttempt) {
    draws->PushInts({0, 0, 1});  // (0, 0) is the human's: refused
    draws->PushInts({0, 1, 0});  // (1, 0), a move attempt on height 1: not even touched
    draws->PushInts({0, 1, 2});  // (1, 0), a merge attempt: chosen
    f.bot->botCanPlay = true;
    f.bot->SelectBeginnertCurrentSeed();
    // Three draws for each look make nine for three looks. Of the last numbers, 0 stands for a
    // move attempt, while 1 and 2 both stand for a merge.
    EXPECT_EQ(FirstDraws(9), (Points{"int6=0", "int6=0", "int3=1", "int6=0", "int6=1", "int3=0",
                                     "int6=0", "int6=1", "int3=2"}));
    EXPECT_EQ(f.bot->activeSeed.get(), f.SeedNode(1, 0));
    EXPECT_FALSE(f.bot->botWantsToMoveSeed);
}

TEST_F(BotTurn, ExpertTakesTheFirstSeedWithAPartnerAndDrawsACoinPerPartner) {
    draws->PushInts({0, 0});  // the human's seed: touched and refused
    draws->PushInts({0, 1});  // (1, 0): seventeen partners
    f.bot->botCanPlay = true;
    f.bot->SelectExpertCurrentSeed();
    EXPECT_EQ(f.bot->activeSeed.get(), f.SeedNode(1, 0));
    EXPECT_FALSE(f.bot->botWantsToMoveSeed);  // height 1 always merges
    // All 18 white seeds have height 1, so (1, 0) has the 17 others as partners and draws one coin
    // for each. The four point draws are two looks of two draws, which shows that the search
    // stopped at the first fitting seed.
    EXPECT_EQ(Count(draws->Draws(), "int2="), 17u);
    EXPECT_EQ(Count(draws->Draws(), "int6="), 4u);
}

TEST_F(BotTurn, ExpertLateRuleMovesASeedWithoutPartnerFromIteration3001) {
    f.SetPosition(
        ".  .  .  .  .  .\n"
        ".  .  .  .  .  .\n"
        ".  .  .  .  .  .\n"
        ".  w3 .  .  .  .\n"
        ".  .  .  .  .  .\n"
        "b1 .  .  .  .  .");
    // Every scripted look lands on (1, 2), the only white seed, so it never has a partner. Two
    // draws per look make 2 * 3001 = 6002.
    for (int i = 0; i < 3001; ++i) draws->PushInts({2, 1});
    // Cleared first, so that the true value checked below can only come from the choice itself.
    f.bot->botWantsToMoveSeed = false;
    f.bot->botCanPlay = true;
    f.bot->SelectExpertCurrentSeed();
    EXPECT_EQ(f.bot->activeSeed.get(), f.SeedNode(1, 2));
    EXPECT_TRUE(f.bot->botWantsToMoveSeed);
    EXPECT_EQ(Count(draws->Draws(), "int6="), 6002u) << "chosen in iteration 3001, not before";
}

TEST_F(BotTurn, TargetChoiceMovesToTheOnlyEmptyPoint) {
    f.SetPosition(
        "w1 b1 w1 b1 w1 b1\n"
        "b1 w1 b1 w1 b1 w1\n"
        "w1 b1 w1 b1 w1 b1\n"
        "b1 w1 b1 w1 b1 w1\n"
        "w1 b1 w1 b1 w1 b1\n"
        "b1 w2 b1 .  b1 w1");
    // The touch comes first because it flags the targets that the choice looks for.
    f.SeedAt(1, 0)->SeedTouched();
    f.bot->activeSeed = f.SeedNode(1, 0);
    f.bot->botWantsToMoveSeed = true;
    f.bot->botCanPlay = true;
    f.bot->SelectTargetSeed();
    EXPECT_FALSE(f.bot->botWantsToMoveSeed);
    EXPECT_FALSE(f.bot->botCanPlay);
    f.RunUntilArrived();
    EXPECT_NE(f.SeedAt(3, 0), nullptr);
    EXPECT_EQ(f.grid->CheckConsistency(), "");
    EXPECT_EQ(f.gm->gameState, State::playerPlaying);
}

TEST_F(BotTurn, TargetChoiceWithoutAnEmptyPointConcedes) {
    f.SetPosition(
        "w1 b1 w1 b1 w1 b1\n"
        "b1 w1 b1 w1 b1 w1\n"
        "w1 b1 w1 b1 w1 b1\n"
        "b1 w1 b1 w1 b1 w1\n"
        "w1 b1 w1 b1 w1 b1\n"
        "b1 w2 b1 w1 b1 w1");
    f.SeedAt(1, 0)->SeedTouched();
    f.bot->activeSeed = f.SeedNode(1, 0);
    f.bot->botWantsToMoveSeed = true;
    f.bot->botCanPlay = true;
    f.bot->SelectTargetSeed();
    // 4000 tries of two draws each, all without success because the board has no empty point. The
    // white seeds it could merge with do not help, since the flag asks for a move.
    EXPECT_EQ(Count(draws->Draws(), "int6="), 8000u);
    EXPECT_TRUE(Has(f.LogLines(), "cant find target marching seed in bots"));
    EXPECT_EQ(f.gm->wins, 1);
    EXPECT_EQ(f.gm->gameState, State::win);
}

TEST_F(BotTurn, TargetChoiceTouchesOnlyTheFirstPartnerItLandsOn) {
    f.SetPosition(
        ".  .  .  .  .  .\n"
        ".  .  .  .  .  .\n"
        ".  .  .  .  .  .\n"
        ".  .  .  .  .  .\n"
        ".  .  .  .  .  .\n"
        "b1 w2 .  w2 .  w2");
    f.SeedAt(1, 0)->SeedTouched();
    ASSERT_EQ(f.MergeTargets(), (Points{"3,0", "5,0"}));
    f.bot->activeSeed = f.SeedNode(1, 0);
    f.bot->botWantsToMoveSeed = false;
    f.bot->botCanPlay = true;
    // These are the points (5, 0) and then (3, 0), both legal partners. The first must end the
    // choice, so only (5, 0) gains a piece: w2 and w2 become w1 and w3.
    draws->PushInts({0, 5, 0, 3});
    f.bot->SelectTargetSeed();
    EXPECT_EQ(f.SeedAt(5, 0)->seedTouchedReturnValue, "paired");
    EXPECT_EQ(f.SeedAt(3, 0)->seedTouchedReturnValue, "no pair");
    EXPECT_EQ(f.gm->wins, 0);
    f.RunUntilArrived();
    // Cuts out the bottom row: the search starts before the final line break and finds the one
    // that ends the row above.
    EXPECT_EQ(f.Diagram().substr(f.Diagram().rfind('\n', f.Diagram().size() - 2) + 1),
              "b1 w1 .  w2 .  w3\n");
}

// White has only seeds of height 1, and the seeds of height 2 are all black. The last resort
// therefore finds nothing to pick, and the human is given the win.
TEST_F(BotTurn, LastResortConcedesWhenNoSeedOfTwoOrMoreIsFree) {
    f.SetPosition(
        ".  .  .  .  .  .\n"
        ".  .  .  .  .  .\n"
        ".  .  .  .  .  .\n"
        ".  .  .  .  .  .\n"
        ".  b2 .  b2 .  b2\n"
        ".  w1 .  w1 .  w1");
    f.bot->botCanPlay = true;
    f.bot->SelectBeginnertCurrentSeed();
    EXPECT_FALSE(f.bot->activeSeed);
    EXPECT_TRUE(Has(f.LogLines(), "running out of loop call"));
    EXPECT_EQ(f.gm->wins, 1);
    EXPECT_FALSE(f.grid->activeSeedObject);
}

TEST_F(BotTurn, LastResortSeedIsPickedAndTheTurnGoesOn) {
    f.SetPosition(
        ".  .  .  .  .  .\n"
        ".  .  .  .  .  .\n"
        ".  .  .  .  .  .\n"
        ".  w3 .  .  .  .\n"
        ".  .  .  .  .  .\n"
        "b1 .  b1 .  .  .");
    f.bot->SetBotDifficulty("expert");
    // Using up all 4000 tries on the empty point (5, 5) forces the last resort, which finds the w3
    // at (1, 2).
    for (int i = 0; i < 4000; ++i) draws->PushInts({5, 5});  // an empty point every time
    f.bot->botCanPlay = true;
    f.bot->SelectExpertCurrentSeed();
    EXPECT_EQ(f.bot->activeSeed.get(), f.SeedNode(1, 2));
    EXPECT_EQ(f.grid->activeSeedObject.get(), f.SeedNode(1, 2));
    EXPECT_TRUE(DelayedCall::IsPending(*f.bot, "SelectTargetSeed"));
    // Longer than the longest wait of 3 s, so the target choice has run. The w3 has no partner and
    // must travel whole, which leaves (1, 2) empty.
    f.host.Advance(3.1);
    f.RunUntilArrived();
    EXPECT_EQ(f.SeedAt(1, 2), nullptr);
    EXPECT_EQ(f.gm->alternations, 1);
    EXPECT_EQ(f.gm->wins, 0);
    EXPECT_EQ(f.gm->gameState, State::playerPlaying);
}

TEST_F(BotTurn, ClosedTurnLeavesNoStaleCallForTheNextMatch) {
    f.bot->BotPlaysSeed();
    f.bot->CloseBotState();
    // Outlasts the longest wait, so a call that survived the closing would have run by now.
    f.host.Advance(4);
    // The next match has begun meanwhile and the computer is on turn again.
    f.bot->BotPlaysSeed();
    // At 3.1 s the seed choice has run, as its wait is at most 3 s, but the target choice has not,
    // as the two waits together take at least 4 s. Closing here therefore catches the turn between
    // its stages.
    f.host.Advance(3.1);
    ASSERT_TRUE(f.bot->activeSeed);
    f.bot->CloseBotState();
    f.host.Advance(4);
    EXPECT_EQ(f.gm->wins, 0);
    EXPECT_FALSE(f.grid->IsTravelUnderway());
    const Points log = f.LogLines();
    EXPECT_FALSE(Has(log, "running out of loop call"));
    EXPECT_FALSE(Has(log, "cant find target marching seed in bots"));
}

TEST(BotDominance, ReadsOnlyTheArrayItIsGiven) {
    BoardFixture f("black");
    f.SetPosition(
        ".  .  .  .  .  .\n"
        ".  w5 .  .  .  .\n"  // the column is the bot's, by far
        ".  .  .  .  .  .\n"
        "b3 w2 .  .  .  .\n"
        ".  .  .  .  .  .\n"
        ".  .  .  .  .  .");
    Grid::PointArray& a = f.grid->ReturnGridArray();
    // The row of (1, 2) holds b3 against w2, while its column holds w5 and w2 and no black. The
    // answer "red" shows that the column does not outweigh the row; at (1, 4) the w5 stands alone
    // in its row and gives "green".
    EXPECT_EQ(f.bot->CheckGridForSeedHeights({1, 2}, a, "white"), "red");
    EXPECT_EQ(f.bot->CheckGridForSeedHeights({1, 4}, a, "white"), "green");
    // A colour that is neither side's gives an empty answer.
    EXPECT_EQ(f.bot->CheckGridForSeedHeights({1, 2}, a, "grey"), "");
    EXPECT_EQ(f.Marked("current"), Points{});
}

}  // namespace
}  // namespace bv::test

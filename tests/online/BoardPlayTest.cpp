#include <gtest/gtest.h>

#include "TwoDeviceFixture.h"
#include "online/MultiplayerGrid.h"

namespace bv::testing {

class BoardPlayTest : public TwoDeviceTest {
  protected:
    void SetUp() override {
        JoinPrivateRoom();
        BeginBoth();
        ChooseColours("white");  // A: white, on turn; B: black
        ASSERT_EQ(a->state(), State::playerPlaying);
    }
    Vec2 WorldOf(Device& d, int x, int y) {
        Vec3 p = d.board()->highlighterGrid[x][y]->WorldPosition();
        return {p.x, p.y};
    }
    void Forge(Device& sender, const char* method, Vec2 arg) {
        Engine::Scope s(sender.engine());
        ASSERT_TRUE(sender.rooms().SendRemoteCall(sender.board()->networkView, method, {arg}));
    }
};

namespace {

TEST_F(BoardPlayTest, BothBoardsPlayEveryMoveAndChangeTurnOnTheOthersReport) {
    ExpectBoardsAgree();
    Move(*a, 1, 0, 3, 0);  // white merges onto white
    ExpectBoardsAgree();
    EXPECT_EQ(a->SeedAt(3, 0)->seedHeight(), 2);
    EXPECT_EQ(a->SeedAt(1, 0), nullptr);
    EXPECT_EQ(a->state(), State::enemyPlaying) << "got " << StateName(a->state());
    EXPECT_EQ(b->state(), State::playerPlaying) << "got " << StateName(b->state());
    Move(*b, 0, 2, 2, 2);  // black merges onto black (row 0 is white's now)
    ExpectBoardsAgree();
    ASSERT_NE(b->SeedAt(2, 2), nullptr);
    EXPECT_EQ(b->SeedAt(2, 2)->seedHeight(), 2);
    EXPECT_EQ(a->state(), State::playerPlaying);
    // A whole-seed move onto an empty point of its square colour.
    Move(*a, 3, 0, 1, 0);
    ExpectBoardsAgree();
    ASSERT_NE(b->SeedAt(1, 0), nullptr);
    EXPECT_EQ(b->SeedAt(1, 0)->seedHeight(), 2);
    EXPECT_EQ(a->board()->CheckConsistency(), "");
    EXPECT_EQ(b->board()->CheckConsistency(), "");
}

TEST_F(BoardPlayTest, WatcherSeesThePickButNoTargetMarks) {
    ASSERT_TRUE(a->TouchSeed(1, 0));
    Wait(0.2);
    EXPECT_TRUE(b->SeedAt(1, 0)->isCurrent) << "the watcher's board lost the pick";
    auto* cellA = a->board()->highlighterGrid[3][0]->GetComponent<Highlighter>();
    auto* cellB = b->board()->highlighterGrid[3][0]->GetComponent<Highlighter>();
    EXPECT_TRUE(cellA->targetHighlightObject->activeSelf());
    EXPECT_FALSE(cellB->targetHighlightObject->activeSelf());
    ExpectBoardsAgree();
}

TEST_F(BoardPlayTest, ForgedSelectionFromThePlayerNotOnTurnIsDroppedOnBothBoards) {
    Forge(*b, "RPC_OnSelectSeed", {0, 0});  // black's seed, but white is on turn
    Wait(0.2);
    for (Device* d : {a.get(), b.get()}) {
        EXPECT_FALSE(d->SeedAt(0, 0)->isCurrent) << "a forged pick was applied";
        EXPECT_TRUE(d->Logged("Refused from player 2: RPC_OnSelectSeed out of turn"));
    }
    // The honest player plays on unharmed.
    Move(*a, 1, 0, 3, 0);
    ExpectBoardsAgree();
    EXPECT_EQ(b->SeedAt(3, 0)->seedHeight(), 2);
}

TEST_F(BoardPlayTest, ForgedMoveToAPointThatIsNoTargetIsDroppedOnBothBoards) {
    ASSERT_TRUE(a->TouchSeed(1, 0));
    Wait(0.2);
    Forge(*a, "RPC_TranslateSeedBetweenPoint", WorldOf(*a, 0, 0));  // an opposing seed
    Wait(1);
    // The sender's own board refuses it as no flagged target; the other board holds it to the
    // rules before it is applied.
    EXPECT_TRUE(a->Logged("Move target is not a legal target"));
    EXPECT_TRUE(b->Logged(
        "Refused from player 1: RPC_TranslateSeedBetweenPoint to a point the rules do not allow"));
    for (Device* d : {a.get(), b.get()}) {
        EXPECT_NE(d->SeedAt(1, 0), nullptr);
        EXPECT_EQ(d->SeedAt(0, 0)->seedHeight(), 1);
    }
    Forge(*a, "RPC_OnSelectSeed", {7, 2});
    Wait(0.2);
    EXPECT_TRUE(
        b->Logged("Refused from player 1: RPC_OnSelectSeed with a point off the board (whole "
                  "numbers 0 to 5)"));
    ExpectBoardsAgree();
}

// B's frames come three times slower than A's, as on a slower device: A's report of the end
// of its move reaches B while B's board still shows the seed on its way. White's seed of
// height 2 goes from (1, 0) to (4, 5); half-way it stands on no point of its own, and if B
// judged the board then, white's only other seed (which cannot move) would leave white with
// no move, a win that A's board does not show. B's turn comes once its own board has the seed
// in place, and the match goes on on both.
TEST_F(BoardPlayTest, OpponentsEndOfMoveWaitsForTheTravelOnThisBoard) {
    const std::string diagram =
        ".  .  .  .  .  . \n"
        ".  .  .  .  .  . \n"
        ".  .  .  .  .  . \n"
        ".  .  b1 .  .  w1\n"
        ".  .  .  .  .  . \n"
        "b1 w2 .  .  .  . \n";
    for (Device* d : {a.get(), b.get()}) {
        Engine::Scope s(d->engine());
        ASSERT_EQ(d->board()->SetPosition(diagram), "");
    }
    {
        Engine::Scope s(b->engine());
        b->board()->DisableAllPlayerSeedButton();  // not B's turn
    }
    ASSERT_TRUE(a->TouchSeed(1, 0));
    Wait(0.2);
    ASSERT_TRUE(a->TouchCell(4, 5));
    bool sawTravelOnB = false;
    for (int frame = 0; frame < 60 * 12; ++frame) {
        clock.Advance(1.0 / 60);
        hub.Tick();
        a->host.RunFrames(1);
        if (frame % 3 == 0) b->host.RunFrames(1);
        const bool travelling = b->board()->IsTravelUnderway();
        sawTravelOnB = sawTravelOnB || travelling;
        if (travelling) {
            ASSERT_EQ(b->state(), State::enemyPlaying)
                << "B judged the board while it still showed the move: " << StateName(b->state());
        }
    }
    EXPECT_TRUE(sawTravelOnB);
    ExpectBoardsAgree();
    EXPECT_EQ(a->state(), State::enemyPlaying) << "got " << StateName(a->state());
    EXPECT_EQ(b->state(), State::playerPlaying) << "got " << StateName(b->state());
    EXPECT_FALSE(a->Logged("Opponent reports a win that this board does not show; dropped"));
}

TEST_F(BoardPlayTest, FinishedMatchAgreesOnTheResultAndCountsOnceOnEachDevice) {
    for (Device* d : {a.get(), b.get()}) {
        Engine::Scope s(d->engine());
        d->SeedAt(1, 0)->seedHeight(5);
        d->SeedAt(3, 0)->seedHeight(5);
    }
    Move(*a, 1, 0, 3, 0);  // white reaches 6
    Wait(2);
    ExpectBoardsAgree();
    EXPECT_EQ(a->state(), State::win) << "got " << StateName(a->state());
    EXPECT_EQ(b->state(), State::gameOver) << "got " << StateName(b->state());
    EXPECT_TRUE(a->Shown(a->manager->WinUIObject));
    EXPECT_TRUE(b->Shown(b->manager->GameOverUIObject));
    EXPECT_TRUE(a->net->multiplayerMatchEnded && b->net->multiplayerMatchEnded);
    EXPECT_EQ(a->Pref(prefs::kMatchesPlayed), 1);
    EXPECT_EQ(a->Pref(prefs::kMatchesWon), 1);
    EXPECT_EQ(b->Pref(prefs::kMatchesPlayed), 1);
    EXPECT_EQ(b->Pref(prefs::kMatchesWon), 0);
    // The board moved up on both devices.
    EXPECT_FLOAT_EQ(a->board()->node()->WorldPosition().y, 3.5f);
    EXPECT_FLOAT_EQ(b->board()->node()->WorldPosition().y, 3.5f);
}

TEST_F(BoardPlayTest, OutcomeEventThatDisagreesWithTheOwnResultIsDropped) {
    for (Device* d : {a.get(), b.get()}) {
        Engine::Scope s(d->engine());
        d->SeedAt(1, 0)->seedHeight(5);
        d->SeedAt(3, 0)->seedHeight(5);
    }
    Move(*a, 1, 0, 3, 0);
    Wait(2);
    ASSERT_EQ(a->state(), State::win);
    {
        Engine::Scope s(b->engine());
        ASSERT_TRUE(b->rooms().RaiseEvent(wire::GAME_WIN_EVENT, {},
                                          Receivers::Others));  // "I won" from the loser
    }
    Wait(2);
    EXPECT_EQ(a->state(), State::win);
    EXPECT_TRUE(a->Logged("Opponent reports a win that this board does not show; dropped"));
    EXPECT_EQ(a->Pref(prefs::kMatchesPlayed), 1);
}

}  // namespace
}  // namespace bv::testing

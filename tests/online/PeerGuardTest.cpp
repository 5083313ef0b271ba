#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TwoDeviceFixture.h"
#include "online/InGameInternetChecker.h"
#include "online/MultiplayerGrid.h"
#include "online/PeerGuard.h"
#include "shell/PreferenceKeys.h"

namespace bv::testing {

// A tampered B sends one forged message in A's turn. A's turn, board, result and statistics
// stay as they were, no panel covers A's board, and A plays on; each refusal but the reports of
// an absence counts against B.
struct Forgery {
    const char* name;
    std::uint8_t event;  // 0: a remote call
    const char* method;
    NetValue value;
    bool counted;
};
void PrintTo(const Forgery& f, std::ostream* os) { *os << f.name; }

class ForgedByPeer : public TwoDeviceTest, public ::testing::WithParamInterface<Forgery> {
  protected:
    void SetUp() override {
        JoinPrivateRoom();
        BeginBoth();
        ChooseColours("white");  // A: white, on turn; B: black
        ASSERT_EQ(a->state(), State::playerPlaying);
    }
    void Send(const Forgery& f) {
        Engine::Scope s(b->engine());
        if (f.event != 0)
            ASSERT_TRUE(b->rooms().RaiseEvent(f.event, {}, Receivers::Others));
        else
            ASSERT_TRUE(b->rooms().SendRemoteCall(b->board()->networkView, f.method, {f.value}));
    }
};

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
const char* const kSelect = "RPC_OnSelectSeed";
const char* const kMove = "RPC_TranslateSeedBetweenPoint";

TEST_P(ForgedByPeer, ChangesNothingOfThisDevicesMatch) {
    const Forgery& f = GetParam();
    const std::string before = BoardText(*a);
    Send(f);
    Wait(4);  // past the 3 s of an accepted restart
    EXPECT_EQ(a->state(), State::playerPlaying) << "the turn was taken away";
    EXPECT_EQ(BoardText(*a), before);
    EXPECT_TRUE(a->manager->canInteractWithSeed);
    EXPECT_FALSE(a->Shown(a->checker()->reconnectUIObject));
    EXPECT_FALSE(a->Shown(a->checker()->opponentTryingToReconnectUIObject));
    EXPECT_EQ(a->manager->peerRefusals(), f.counted ? 1 : 0);
    EXPECT_FALSE(a->net->multiplayerMatchEnded);
    // A plays on, and B's board follows it.
    Move(*a, 1, 0, 3, 0);
    EXPECT_EQ(a->state(), State::enemyPlaying);
    ExpectBoardsAgree();
    EXPECT_EQ(a->Pref(prefs::kMatchesPlayed), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ForgedByPeer,
    ::testing::Values(
        Forgery{"TurnPassedWithNoMove", wire::ALTERNATE_GAME_STATE_EVENT, "", {}, true},
        Forgery{"RestartNobodyAskedFor", wire::ACCEPT_RESTART_REQUEST_EVENT, "", {}, true},
        Forgery{"AbsenceTheServiceDoesNotShow", wire::POOR_INTERNET_ACCESS_EVENT, "", {}, false},
        Forgery{"TurnRanOutAtOnce", wire::OPPONENT_HAS_POOR_INTERNET_ACCESS_EVENT, "", {}, true},
        Forgery{"ReturnWithNoAbsence", wire::INTERNET_ACCESS_RESTORED_EVENT, "", {}, false},
        Forgery{"UnknownEvent", 99, "", {}, true},
        Forgery{"SelectionAtAHugePoint", 0, kSelect, Vec2{1e30f, 1e30f}, true},
        Forgery{"SelectionAtMinusOne", 0, kSelect, Vec2{-1, 0}, true},
        Forgery{"SelectionAtSix", 0, kSelect, Vec2{6, 0}, true},
        // The room service takes no value that is not a number: it never reaches A.
        Forgery{"SelectionAtNaN", 0, kSelect, Vec2{kNaN, 0}, false},
        Forgery{"SelectionAsAString", 0, kSelect, std::string("1 0"), true},
        Forgery{"MoveToAHugePosition", 0, kMove, Vec2{1e30f, 1e30f}, true},
        Forgery{"MoveToMinusOne", 0, kMove, Vec2{-1e9f, 0}, true},
        Forgery{"MoveToNaN", 0, kMove, Vec2{kNaN, kNaN}, false},
        Forgery{"MoveAsAString", 0, kMove, std::string("far"), true}),
    [](const ::testing::TestParamInfo<Forgery>& i) { return std::string(i.param.name); });

// The turn limit, as the other device claims it: only once this device's own clock has run
// the turn to within a second of the limit.
TEST_F(ForgedByPeer, TurnLimitClaimedOnlyWhenThisDevicesClockAgrees) {
    // B counts A's turn from the turn change that gives it to A.
    Move(*a, 1, 0, 3, 0);
    Move(*b, 0, 2, 2, 2);
    ASSERT_EQ(a->state(), State::playerPlaying);
    // The limit is 35 s, as the players are told: not a second more or less.
    constexpr double kTurnLimit = 35;
    Wait(kTurnLimit - 1.5 - a->manager->SecondsOnTurn());
    Send({"early", wire::OPPONENT_HAS_POOR_INTERNET_ACCESS_EVENT, "", {}, true});
    Wait(0.2);
    EXPECT_FALSE(a->Shown(a->checker()->reconnectUIObject)) << "a claim 1.3 s early was taken";
    EXPECT_EQ(a->manager->peerRefusals(), 1);
    // B's own limit, counted on B's clock, runs out at 35 s and is taken.
    Wait(1.5);
    EXPECT_TRUE(a->Shown(a->checker()->reconnectUIObject));
    EXPECT_TRUE(b->Shown(b->checker()->opponentTryingToReconnectUIObject));
}

TEST_F(ForgedByPeer, TheThirdRefusalAbandonsTheMatchForNeitherPlayer) {
    for (int i = 0; i < 3; ++i) Send({"", wire::ALTERNATE_GAME_STATE_EVENT, "", {}, true});
    Wait(0.2);
    EXPECT_EQ(a->manager->peerRefusals(), 3);
    EXPECT_TRUE(a->Logged("Match abandoned: the other device broke the rules"));
    EXPECT_TRUE(a->net->multiplayerMatchEnded);
    EXPECT_EQ(a->Pref(prefs::kMatchesPlayed), 0);
    EXPECT_EQ(a->Pref(prefs::kMatchesWon), 0);
}

}  // namespace
}  // namespace bv::testing

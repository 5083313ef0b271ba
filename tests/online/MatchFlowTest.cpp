#include <gtest/gtest.h>

#include "TwoDeviceFixture.h"
#include "online/MultiplayerGameManager.h"
#include "platform/DelayedCall.h"
#include "platform/Image.h"
#include "platform/Sprite.h"
#include "platform/TextLabel.h"
#include "shell/PreferenceKeys.h"

namespace bv::testing {
namespace {

class MatchFlowTest : public TwoDeviceTest {};

// A random searcher whose own room cannot be made (the service is full, or cannot place it)
// searches again a few seconds later instead of waiting for ever.
TEST(RandomSearch, AFailedCreateOfTheSearchersOwnRoomSearchesAgain) {
    ManualClock clock;
    RoomSettings settings;
    // One room is the whole capacity, so once the host has its room, a create by the searcher must
    // be refused.
    settings.maxRooms = 1;
    LoopbackHub hub(clock, settings);
    Device host(hub, 11, "Ada");
    Device searcher(hub, 22, "Bo");
    // Each step runs the clock, then the hub, then a frame of each device, so the frames see a hub
    // that has already ticked for that time. The step count is cut to a whole number: 0.5 s gives
    // 30 steps and 7 s gives 420.
    auto wait = [&](double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 60); ++i) {
            clock.Advance(1.0 / 60);
            hub.Tick();
            host.host.RunFrames(1);
            searcher.host.RunFrames(1);
        }
    };
    {
        // The braces end the scope before wait runs the frames of both devices.
        Engine::Scope s(host.engine());
        host.net->CreateHostMatch("ada1000");
    }
    wait(0.5);
    ASSERT_TRUE(host.rooms().InRoom()) << "the one room there may be";
    {
        Engine::Scope s(searcher.engine());
        // The only room is a hosted one, which a random search does not join, so the searcher goes
        // on to create its own room and meets the limit.
        searcher.net->CreateRandomMatch();
    }
    wait(7);
    EXPECT_TRUE(
        searcher.Logged("Could not create a room: the service holds as many rooms as it may"))
        << "its own room was refused";
    EXPECT_FALSE(searcher.rooms().InRoom());
    // Leaving frees the single place, so a repeated search within the next 12 s can create its
    // room. Without a repeat the searcher would stay outside for good, as nothing here asks it
    // again.
    host.rooms().LeaveRoom();
    wait(12);
    EXPECT_TRUE(searcher.rooms().InRoom()) << "expected the searcher in its own room by now";
}

TEST_F(MatchFlowTest, TypedCodeInAnotherCaseJoinsTheLowerCaseRoom) {
    JoinPrivateRoom();
    EXPECT_EQ(a->rooms().Room()->name, "ada1000");
    EXPECT_EQ(b->rooms().Room()->name, "ada1000");
    // Actor numbers follow the order of entry: the creator is 1 and the joiner is 2. Only the
    // creator counts as master.
    EXPECT_EQ(a->rooms().LocalActorNumber(), 1);
    EXPECT_EQ(b->rooms().LocalActorNumber(), 2);
    EXPECT_TRUE(a->board()->ReturnIfMaster());
    EXPECT_FALSE(b->board()->ReturnIfMaster());
    Engine::Scope s(a->engine());
    EXPECT_EQ(a->net->GetOpponentName(), "Bo");
    // This scope nests in the one for A and ends first, as locals are destroyed in reverse order.
    Engine::Scope s2(b->engine());
    EXPECT_EQ(b->net->GetOpponentName(), "Ada");
}

TEST_F(MatchFlowTest, CreatorMovesFirstWhicheverColourItChose) {
    for (const char* colourA : {"white", "black"}) {
        SCOPED_TRACE(colourA);
        TearDownDevices();
        JoinPrivateRoom();
        BeginBoth();
        ChooseColours(colourA);
        EXPECT_EQ(a->state(), State::playerPlaying) << "got " << StateName(a->state());
        EXPECT_EQ(b->state(), State::enemyPlaying) << "got " << StateName(b->state());
        EXPECT_EQ(a->colour(), colourA);
        EXPECT_NE(b->colour(), colourA);
        EXPECT_TRUE(a->net->multiplayerMatchStarted && b->net->multiplayerMatchStarted);
        // Both are told who moves first.
        for (auto [d, line] : {std::pair{a.get(), "You move first."},
                               std::pair{b.get(), "Your opponent moves first."}}) {
            const Ref<SceneNode>& notice = d->manager->colourNoticeTextObject;
            EXPECT_TRUE(d->Shown(notice));
            EXPECT_EQ(notice->GetComponent<TextLabel>()->text, line);
        }
        // The first confirmer counts its own, the echo and the second; the second confirmer
        // starts at once and its panel, hidden by the start, no longer counts its own echo.
        EXPECT_EQ(a->net->playerReadyCount, 3);
        EXPECT_EQ(b->net->playerReadyCount, 2);
        // The device that waits does not answer touches during the creator's first turn.
        const int x = b->colour() == "white" ? 1 : 0;
        EXPECT_FALSE(b->TouchSeed(x, 0)) << "the waiting device's seed took a touch";
        ExpectBoardsAgree();
    }
}

// The colour panel covers the in-game controls; its own Main menu button leaves the match, even
// after this player has confirmed and waits for an opponent who never chooses.
TEST_F(MatchFlowTest, TheColourPanelHasAWayOutWhileWaitingForTheOpponent) {
    JoinPrivateRoom();
    BeginBoth();
    ASSERT_TRUE(a->Press("WhiteSeedButtonPressed"));
    ASSERT_TRUE(a->Press("SubmitSeedType"));
    Wait(0.5);
    ASSERT_TRUE(a->Shown(a->manager->SelectSeedUIObject));
    ASSERT_TRUE(a->Press("MainMenuConfirmedPressed"));
    Wait(0.5);
    EXPECT_FALSE(a->rooms().IsConnected()) << "the player did not leave the match";
    EXPECT_FALSE(b->rooms().InRoom()) << "the host left before play: the joiner leaves too";
}

TEST_F(MatchFlowTest, ConfirmationsThatCrossStartExactlyOneDevice) {
    JoinPrivateRoom();
    BeginBoth();
    ASSERT_TRUE(a->Press("WhiteSeedButtonPressed"));
    ASSERT_TRUE(b->Press("BlackSeedButtonPressed"));
    // The picks arrive first, so only the confirmations cross.
    Wait(0.1);
    // Both confirm before either confirmation has come round.
    ASSERT_TRUE(a->Press("SubmitSeedType"));
    ASSERT_TRUE(b->Press("SubmitSeedType"));
    // Checked before any further Wait: confirming locks the device's own buttons at once, without
    // waiting for the other side.
    EXPECT_FALSE(a->select()->canSelectButton);
    EXPECT_FALSE(b->select()->canSelectButton);
    Wait(0.5);
    EXPECT_EQ(a->state(), State::playerPlaying) << "got " << StateName(a->state());
    EXPECT_EQ(b->state(), State::enemyPlaying) << "got " << StateName(b->state());
    EXPECT_EQ(a->colour(), "white");
    EXPECT_EQ(b->colour(), "black");
    EXPECT_FALSE(a->Shown(a->manager->SelectSeedUIObject));
    EXPECT_FALSE(b->Shown(b->manager->SelectSeedUIObject));
}

TEST_F(MatchFlowTest, SameColourPicksThatCrossLeaveTwoColoursToChoose) {
    JoinPrivateRoom();
    BeginBoth();
    ASSERT_TRUE(a->Press("WhiteSeedButtonPressed"));
    ASSERT_TRUE(b->Press("WhiteSeedButtonPressed"));
    Wait(0.1);
    EXPECT_EQ(a->select()->playerSelectedSeed, "white") << "the creator keeps its pick";
    EXPECT_EQ(b->select()->playerSelectedSeed, "") << "the other device yields";
    // Play says so: lit where a colour is still chosen, dimmed where the pick was taken away.
    auto confirm = [](Device& d) {
        return d.select()->confirmButtonObject->GetComponent<Image>()->color;
    };
    EXPECT_EQ(confirm(*a), Color::Active());
    EXPECT_EQ(confirm(*b), Color::Inactive());
    // They cross again, the other way round.
    ASSERT_TRUE(a->Press("BlackSeedButtonPressed"));
    ASSERT_FALSE(b->Press("WhiteSeedButtonPressed")) << "white should be taken on the joiner";
    ASSERT_TRUE(b->Press("BlackSeedButtonPressed"));
    Wait(0.1);
    EXPECT_EQ(a->select()->playerSelectedSeed, "black");
    EXPECT_EQ(b->select()->playerSelectedSeed, "");
    ASSERT_TRUE(b->Press("WhiteSeedButtonPressed")) << "white must be free again for the joiner";
    Wait(0.1);
    ASSERT_TRUE(a->Press("SubmitSeedType"));
    Wait(0.1);
    ASSERT_TRUE(b->Press("SubmitSeedType"));
    Wait(0.3);
    EXPECT_EQ(a->colour(), "black");
    EXPECT_EQ(b->colour(), "white");
    EXPECT_EQ(a->state(), State::playerPlaying);
    EXPECT_EQ(b->state(), State::enemyPlaying);
}

TEST_F(MatchFlowTest, OpponentsPickMarksTheColourTakenAndKeepsTheOtherPick) {
    JoinPrivateRoom();
    BeginBoth();
    ASSERT_TRUE(b->Press("BlackSeedButtonPressed"));
    {
        Engine::Scope s(b->engine());
        const PropertyValue* team = b->rooms().FindPlayer(2)->Find("team");
        ASSERT_NE(team, nullptr) << "pressing black sets the team at once";
        EXPECT_EQ(std::get<std::int32_t>(*team), 1);
    }
    Wait(0.1);
    // B's black reached A: A's black is taken, so A picks white.
    EXPECT_FALSE(a->Press("BlackSeedButtonPressed"));
    ASSERT_TRUE(a->Press("WhiteSeedButtonPressed"));
    // Actor 1 is A itself, so this reads A's own copy of its properties.
    EXPECT_EQ(a->rooms().FindPlayer(1)->Find("team"), nullptr)
        << "white sets no team before confirming";
    Wait(0.1);
    SceneNode* white = b->select()->whiteSeedButtonObject.get();
    SceneNode* black = b->select()->blackSeedButtonObject.get();
    EXPECT_TRUE(white->Child(2)->activeSelf()) << "taken marker not shown";
    EXPECT_FALSE(b->Press("WhiteSeedButtonPressed")) << "a taken colour took a touch";
    // A refused press must leave the earlier pick as it was.
    EXPECT_EQ(b->select()->playerSelectedSeed, "black");
    EXPECT_EQ(black->GetComponent<Sprite>()->color, Color::Active())
        << "the kept pick lost its full sprite";
}

TEST_F(MatchFlowTest, ForgedStartEventsAreRefusedAndTheThirdAbandonsTheMatch) {
    JoinPrivateRoom();
    BeginBoth();
    {
        Engine::Scope s(a->engine());
        a->rooms().RaiseEvent(wire::BEGIN_GAME_STATE_EVENT, {}, Receivers::Others);
        a->rooms().RaiseEvent(wire::BEGIN_GAME_STATE_EVENT, {std::int32_t{3}}, Receivers::Others);
    }
    Wait(0.2);
    EXPECT_EQ(b->state(), State::seedSelection) << "a start without a colour began play";
    EXPECT_TRUE(b->Logged(
        "Refused from player 1: BEGIN_GAME_STATE_EVENT carries one colour, got 0 values"));
    EXPECT_TRUE(
        b->Logged("Refused from player 1: BEGIN_GAME_STATE_EVENT carries a colour, got an "
                  "integer"));
    ChooseColours("white");
    EXPECT_EQ(b->state(), State::enemyPlaying);
    // Event 10 again after the start changes nothing; a colour pick once play is on is the
    // third refusal, and the match ends for B, for neither player.
    {
        Engine::Scope s(a->engine());
        a->rooms().RaiseEvent(wire::BEGIN_GAME_STATE_EVENT, {std::string("white")},
                              Receivers::Others);
    }
    Wait(0.2);
    EXPECT_EQ(b->colour(), "black");
    EXPECT_EQ(b->state(), State::enemyPlaying);
    {
        Engine::Scope s(a->engine());
        a->rooms().RaiseEvent(wire::DISABLE_BLACK_BUTTON_EVENT, {}, Receivers::Others);
    }
    Wait(0.2);
    EXPECT_TRUE(b->Logged("Match abandoned: the other device broke the rules"));
    EXPECT_EQ(b->state(), State::idle);
    EXPECT_TRUE(b->net->multiplayerMatchEnded);
    EXPECT_EQ(b->Pref(prefs::kMatchesPlayed), 0);
    EXPECT_EQ(b->Pref(prefs::kMatchesWon), 0);
}

TEST_F(MatchFlowTest, LateDisconnectResultsAreIgnored) {
    JoinPrivateRoom();
    BeginBoth();
    ChooseColours("white");
    // After the own result screen, a disconnection result changes nothing.
    {
        Engine::Scope s(b->engine());
        b->net->UpdateNetworkerMatchCompleted();
        b->rooms().RaiseEvent(wire::DISCONNECT_LOSS_EVENT, {}, Receivers::Others);
    }
    {
        Engine::Scope s(a->engine());
        a->net->UpdateNetworkerMatchCompleted();
    }
    Wait(0.2);
    EXPECT_FALSE(a->Shown(a->manager->WinUIObject));
}

TEST_F(MatchFlowTest, LostReachabilityDuringPlayStopsThePollingAndShowsNoPanel) {
    JoinPrivateRoom();
    BeginBoth();
    ChooseColours("white");
    InGameInternetChecker* checker = b->checker();
    b->net->serviceSettings.address = "ws://rooms.example:7350";
    b->host.SetNetworkReachable(false);
    Wait(2.5);
    EXPECT_FALSE(checker->hasInternetAccess);
    EXPECT_FALSE(DelayedCall::IsPending(*checker, "CheckForInternet")) << "the polling goes on";
    EXPECT_FALSE(b->Shown(checker->reconnectUIObject));
    EXPECT_FALSE(a->Shown(a->checker()->opponentTryingToReconnectUIObject));
}

TEST_F(MatchFlowTest, ConfirmationBeforeTheOtherPanelShowsStillCounts) {
    JoinPrivateRoom();
    a->BeginMatch();
    Wait(1.2);
    ASSERT_TRUE(a->Press("WhiteSeedButtonPressed"));
    ASSERT_TRUE(a->Press("SubmitSeedType"));
    Wait(0.3);  // B's colour panel is not up yet: its own events are not delivered to it
    // A has already picked and confirmed by now. B must still end up in the match although its
    // panel was not there to receive those events.
    b->BeginMatch();
    Wait(1.2);
    ASSERT_TRUE(b->Press("BlackSeedButtonPressed"));
    ASSERT_TRUE(b->Press("SubmitSeedType"));
    Wait(0.3);
    EXPECT_EQ(a->state(), State::playerPlaying) << "got " << StateName(a->state());
    EXPECT_EQ(b->state(), State::enemyPlaying) << "got " << StateName(b->state());
}

}  // namespace
}  // namespace bv::testing

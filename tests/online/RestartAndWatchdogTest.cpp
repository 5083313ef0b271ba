#include <gtest/gtest.h>

#include "TwoDeviceFixture.h"
#include "online/ConnectionIndicator.h"
#include "online/InGameInternetChecker.h"
#include "online/OpponentConnectionLine.h"
#include "platform/TextLabel.h"

namespace bv::testing {

class InMatchTest : public TwoDeviceTest {
  protected:
    // How long the app may be without input focus before it counts as away: the loopback
    // service's rejoin window.
    static constexpr double kFocusGrace = 30;
    void SetUp() override {
        JoinPrivateRoom();
        BeginBoth();
        ChooseColours("white");
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // started match.
        ASSERT_EQ(a->state(), State::playerPlaying);
    }
    // A null node or one without a label gives a marker text, so a comparison fails with a
    // readable message instead of a crash.
    static std::string TextOf(const Ref<SceneNode>& n) {
        auto* l = n ? n->GetComponent<TextLabel>() : nullptr;
        return l ? l->text : "(no text)";
    }
};

namespace {

TEST_F(InMatchTest, RestartDeclinedThenAcceptedAndPlayedOnAsOftenAsAsked) {
    MultiplayerGameUI* uiA = a->ui();
    MultiplayerGameUI* uiB = b->ui();
    // Asked and declined.
    ASSERT_TRUE(a->Press("RestartButtonPressed"));
    ASSERT_TRUE(a->Press("RestartConfirmedPressed"));
    EXPECT_EQ(TextOf(uiA->restartWaitingForPlayerTextObject), "Waiting For Opponent \n To Accept");
    Wait(0.2);
    ASSERT_TRUE(b->Shown(uiB->restartRequestPopUpObject));
    ASSERT_TRUE(b->Press("RestartRequestDeclinePressed"));
    EXPECT_EQ(TextOf(uiB->restartRequestStateTextObject), "Request Declined");
    Wait(0.2);
    EXPECT_EQ(TextOf(uiA->restartWaitingForPlayerTextObject), "Opponent Declined \n The Request");
    // Nobody presses anything here: both pop-ups must close by themselves after showing the
    // answer.
    Wait(3.2);
    EXPECT_FALSE(a->Shown(uiA->restartPopupObject));
    EXPECT_FALSE(b->Shown(uiB->restartRequestPopUpObject));
    EXPECT_EQ(a->state(), State::playerPlaying) << "a declined request restarted";

    // Two passes cover both colours of the creator. A opens round 0 as white and then chooses
    // black; it opens round 1 as black and then chooses white, which is why the closing move after
    // the loop is a white one.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("accepted restart " + std::to_string(round + 1));
        // A, the creator, opens each match: white merges in row 0, black in row 0 too.
        if (a->colour() == "white")
            Move(*a, 1, 0, 3, 0);
        else
            Move(*a, 0, 0, 2, 0);
        ExpectBoardsAgree();
        // The opening move has passed the turn, so B asks for the restart during its own turn.
        ASSERT_EQ(b->state(), State::playerPlaying);
        // Asked by B: the request pop-up comes back on A with its buttons every time.
        ASSERT_TRUE(b->Press("RestartButtonPressed"));
        ASSERT_TRUE(b->Press("RestartConfirmedPressed"));
        Wait(0.2);
        ASSERT_TRUE(a->Shown(uiA->restartRequestPopUpObject));
        ASSERT_TRUE(a->Shown(uiA->restartRequestButtonHolderObject))
            << "the request came without its buttons";
        ASSERT_TRUE(a->Press("RestartRequestConfirmedPressed"));
        EXPECT_EQ(TextOf(uiA->restartRequestStateTextObject), "Request Accepted");
        Wait(3.2);
        EXPECT_EQ(a->state(), State::seedSelection) << "got " << StateName(a->state());
        EXPECT_EQ(b->state(), State::seedSelection) << "got " << StateName(b->state());
        EXPECT_FALSE(a->Shown(uiA->restartRequestPopUpObject));
        EXPECT_FALSE(b->Shown(uiB->restartPopupObject));
        EXPECT_FALSE(a->net->multiplayerMatchStarted || b->net->multiplayerMatchStarted);
        // A count left from the old match would add to the new confirmations and could start play
        // too early.
        EXPECT_EQ(a->net->playerReadyCount, 0);
        Wait(1.2);
        // Both boards were cleared, also on the device that did not create the board.
        EXPECT_EQ(b->SeedAt(2, 0), nullptr);
        EXPECT_EQ(a->SeedAt(2, 0), nullptr);
        // A new colour choice starts a new match; the creator again moves first.
        ChooseColours(round == 0 ? "black" : "white");
        EXPECT_EQ(a->state(), State::playerPlaying) << "got " << StateName(a->state());
        EXPECT_EQ(b->state(), State::enemyPlaying) << "got " << StateName(b->state());
        EXPECT_FLOAT_EQ(b->board()->node()->WorldPosition().y, 0.32f);
        ExpectBoardsAgree();
    }
    // And the last new match plays on.
    Move(*a, 1, 0, 3, 0);
    Move(*b, 0, 2, 2, 2);
    ExpectBoardsAgree();
    EXPECT_EQ(a->state(), State::playerPlaying);
}

// The online match has no computer: its restart opens a new colour choice without the quick-play
// check of the computer level, which would complain of an empty one on both devices.
TEST_F(InMatchTest, AnAcceptedRestartSetsNoComputerLevel) {
    ASSERT_TRUE(a->Press("RestartButtonPressed"));
    ASSERT_TRUE(a->Press("RestartConfirmedPressed"));
    Wait(0.2);
    ASSERT_TRUE(b->Press("RestartRequestConfirmedPressed"));
    // Covers the 3.2 s and 1.2 s that the restart test waits in turn: first the answer pop-up
    // closes, then the colour choice opens.
    Wait(4.4);
    for (Device* d : {a.get(), b.get()}) {
        EXPECT_EQ(d->state(), State::seedSelection) << "got " << StateName(d->state());
        EXPECT_TRUE(d->Shown(d->manager->SelectSeedUIObject)) << "expected the colour choice again";
        EXPECT_FALSE(d->Logged("Wrong bot difficulty set"))
            << "expected no computer level check, got one";
    }
}

// Both devices count the idle turn down over its last 10 s; at 35 s the idle player is told its
// turn ran out and the board takes no touch, and "Play on" goes on with a whole new turn.
TEST_F(InMatchTest, AnIdleTurnIsCountedDownOnBothDevicesAndGoesOnWithPlayOn) {
    Move(*a, 1, 0, 3, 0);
    ASSERT_EQ(b->state(), State::playerPlaying);
    // The limit runs from B's report that the move had finished there, within Move's wait.
    Wait(20);
    EXPECT_FALSE(a->Shown(a->checker()->turnCountdownText->node())) << "not before 10 s are left";
    for (int i = 0; i < 100 && !a->Shown(a->checker()->turnCountdownText->node()); ++i) Wait(0.1);
    ASSERT_TRUE(a->Shown(a->checker()->turnCountdownText->node()));
    EXPECT_EQ(a->checker()->turnCountdownText->text, "Your opponent's turn: 10 s left");
    Wait(5);
    ASSERT_TRUE(b->Shown(b->checker()->turnCountdownText->node()));
    EXPECT_EQ(b->checker()->turnCountdownText->text, "Your turn: 5 s left");
    EXPECT_EQ(a->checker()->turnCountdownText->text, "Your opponent's turn: 5 s left");
    EXPECT_FALSE(a->Shown(a->checker()->opponentTryingToReconnectUIObject));
    Wait(5.5);
    EXPECT_TRUE(a->Shown(a->checker()->opponentTryingToReconnectUIObject));
    EXPECT_EQ(a->checker()->opponentPanelText->text, "Your opponent's turn ran out");
    EXPECT_FALSE(a->manager->canInteractWithSeed);
    EXPECT_TRUE(b->Shown(b->checker()->reconnectUIObject));
    EXPECT_EQ(b->checker()->reconnectTitleText->text, "Your turn ran out");
    EXPECT_EQ(b->checker()->reconnectButtonCaption->text, "Play on");
    EXPECT_FALSE(b->manager->canInteractWithSeed);
    EXPECT_FALSE(b->Shown(b->checker()->turnCountdownText->node())) << "the panel tells it now";
    b->TouchSeed(0, 2);
    Wait(0.2);
    EXPECT_FALSE(a->SeedAt(0, 2)->isCurrent) << "a blocked device's touch reached the boards";
    // Back within the absence limit: play goes on, and B's turn starts again from 35 s.
    Wait(20);
    EXPECT_FALSE(a->net->multiplayerMatchEnded);
    ASSERT_TRUE(b->Press("ReconnectButtonPressed"));
    Wait(2.5);
    EXPECT_FALSE(b->Shown(b->checker()->reconnectUIObject));
    EXPECT_FALSE(a->Shown(a->checker()->opponentTryingToReconnectUIObject));
    Wait(30);
    EXPECT_FALSE(b->Shown(b->checker()->reconnectUIObject)) << "a new turn has its whole limit";
    Move(*b, 0, 2, 2, 2);
    ExpectBoardsAgree();
    EXPECT_EQ(a->state(), State::playerPlaying);
}

// An idle player who does not come back within the absence limit loses by disconnection, and
// the waiting player wins: nobody waits without an end. Either may leave the panel at any time.
TEST_F(InMatchTest, AnIdlePlayerWhoStaysAwayLosesAndEveryPanelHasAWayOut) {
    for (const bool leave : {false, true}) {
        SCOPED_TRACE(leave ? "the waiting player leaves" : "the idle player stays away");
        if (leave) {
            TearDownDevices();
            JoinPrivateRoom();
            BeginBoth();
            ChooseColours("white");
        }
        Move(*a, 1, 0, 3, 0);
        for (int i = 0; i < 400 && !a->Shown(a->checker()->opponentTryingToReconnectUIObject); ++i)
            Wait(0.1);
        ASSERT_TRUE(a->Shown(a->checker()->opponentTryingToReconnectUIObject));
        if (leave) {
            ASSERT_TRUE(a->Press("LeaveMatchPressed"));
            Wait(1);
            EXPECT_FALSE(a->Shown(a->checker()->opponentTryingToReconnectUIObject));
            EXPECT_TRUE(b->net->multiplayerMatchEnded);
            EXPECT_TRUE(b->Shown(b->manager->WinUIObject)) << "the one who stays wins";
            continue;
        }
        Wait(49.5);
        EXPECT_FALSE(a->net->multiplayerMatchEnded);
        Wait(1);
        EXPECT_TRUE(a->Shown(a->manager->WinUIObject));
        EXPECT_FALSE(a->Shown(a->checker()->opponentTryingToReconnectUIObject));
        EXPECT_TRUE(b->Shown(b->manager->GameOverUIObject));
        EXPECT_FALSE(b->Shown(b->checker()->reconnectUIObject));
    }
}

// A tab switch or another window for less than the service's rejoin window (here 20 s, inside
// the turn limit too) changes nothing for either player, in this player's turn or the other's.
TEST_F(InMatchTest, AFocusLossShorterThanTheRejoinWindowChangesNothing) {
    for (const bool onTurn : {true, false}) {
        SCOPED_TRACE(onTurn ? "on turn" : "waiting");
        Device& away = onTurn ? *a : *b;
        Device& other = onTurn ? *b : *a;
        away.host.SetFocus(false);
        Wait(20);
        away.host.SetFocus(true);
        Wait(0.5);
        for (Device* d : {a.get(), b.get()}) {
            EXPECT_FALSE(d->Shown(d->checker()->reconnectUIObject));
            EXPECT_FALSE(d->Shown(d->checker()->opponentTryingToReconnectUIObject));
            EXPECT_TRUE(d->manager->canInteractWithSeed);
            EXPECT_FALSE(d->net->multiplayerMatchEnded);
        }
        EXPECT_EQ(away.checker()->abscentCount, 0);
        EXPECT_FALSE(other.Logged("it is in"));
        if (onTurn)
            Move(*a, 1, 0, 3, 0);
        else
            Move(*a, 1, 2, 3, 2);
        ExpectBoardsAgree();
        EXPECT_EQ(b->state(), State::playerPlaying);
        if (onTurn)
            Move(*b, 0, 2, 0, 4);
        else
            Move(*b, 4, 4, 2, 4);
        ExpectBoardsAgree();
        EXPECT_EQ(a->state(), State::playerPlaying);
    }
}

// The absences fall in the absent player's own turn: in the other's turn, a report of an
// absence that the room service does not show changes nothing (the test below).
TEST_F(InMatchTest, LeavingTheAppFiveTimesWarnsTheOpponentAndTheSixthLoses) {
    Move(*a, 1, 0, 3, 0);
    for (int i = 1; i <= 5; ++i) {
        SCOPED_TRACE("absence " + std::to_string(i));
        b->host.SetFocus(false);
        Wait(kFocusGrace + 0.2);
        EXPECT_TRUE(b->Shown(b->checker()->reconnectUIObject));
        EXPECT_TRUE(a->Shown(a->checker()->opponentTryingToReconnectUIObject));
        EXPECT_EQ(b->checker()->abscentCount, i);
        b->host.SetFocus(true);
        Wait(0.2);
        EXPECT_TRUE(b->Shown(b->checker()->reconnectUIObject))
            << "the panel must stay until reconnect";
        ASSERT_TRUE(b->Press("ReconnectButtonPressed"));
        Wait(2.5);
        EXPECT_FALSE(b->Shown(b->checker()->reconnectUIObject));
        EXPECT_FALSE(a->Shown(a->checker()->opponentTryingToReconnectUIObject));
        EXPECT_TRUE(a->manager->canInteractWithSeed);
    }
    b->host.SetFocus(false);
    Wait(kFocusGrace + 0.5);
    EXPECT_TRUE(b->Shown(b->manager->GameOverUIObject)) << "the sixth absence must lose";
    EXPECT_TRUE(a->Shown(a->manager->WinUIObject)) << "the opponent must win by disconnection";
    EXPECT_TRUE(a->net->multiplayerMatchEnded && b->net->multiplayerMatchEnded);
}

TEST_F(InMatchTest, AbsenceOf50SecondsWinsForTheOneWhoStayed) {
    Move(*a, 1, 0, 3, 0);
    b->host.SetFocus(false);
    Wait(kFocusGrace + 0.2);
    ASSERT_TRUE(a->Shown(a->checker()->opponentTryingToReconnectUIObject));
    EXPECT_TRUE(a->Logged("it is in"));
    Wait(49);
    EXPECT_FALSE(a->net->multiplayerMatchEnded);
    Wait(1.5);
    EXPECT_TRUE(a->Shown(a->manager->WinUIObject));
    EXPECT_EQ(a->Pref(prefs::kMatchesWon), 1);
    Wait(0.5);
    EXPECT_TRUE(b->Shown(b->manager->GameOverUIObject)) << "the absent device hears of its loss";
}

// An absence reported in the other player's turn, which the room service does not show, holds
// that player behind no panel, and is held against nobody.
TEST_F(InMatchTest, AnAbsenceTheServiceDoesNotShowHoldsNobodyInTheirOwnTurn) {
    b->host.SetFocus(false);
    Wait(0.2);
    EXPECT_FALSE(a->Shown(a->checker()->opponentTryingToReconnectUIObject));
    EXPECT_TRUE(a->manager->canInteractWithSeed);
    EXPECT_EQ(a->manager->peerRefusals(), 0);
    Move(*a, 1, 0, 3, 0);
    ExpectBoardsAgree();
}

TEST_F(InMatchTest, OpponentLeavingDuringPlayIsADisconnectionWin) {
    {
        Engine::Scope s(b->engine());
        // A deliberate exit, unlike DropConnection: A does not wait for a return and has won
        // within half a second.
        b->net->DisconnectConnection();
    }
    Wait(0.5);
    EXPECT_TRUE(a->Shown(a->manager->WinUIObject));
    EXPECT_EQ(a->state(), State::playerPlaying) << "the state keeps its value under the win panel";
    EXPECT_FALSE(a->net->multiplayerMatchStarted);
    EXPECT_TRUE(a->net->multiplayerMatchEnded);
    // The winner's own connection is closed as well once the match has ended.
    EXPECT_FALSE(a->rooms().IsConnected());
}

TEST_F(InMatchTest, DroppedConnectionRejoinsTheSameMatchAndPlaysOn) {
    Move(*a, 1, 0, 3, 0);
    ASSERT_EQ(b->state(), State::playerPlaying);
    b->host.SetFocus(false);
    Wait(0.1);
    b->client.DropConnection();
    Wait(0.2);
    ASSERT_TRUE(b->Shown(b->checker()->reconnectUIObject)) << "the drop is shown at once";
    Wait(10);
    b->host.SetFocus(true);
    Wait(0.2);
    EXPECT_TRUE(b->rooms().InRoom()) << "not back in the room";
    EXPECT_FALSE(b->net->multiplayerMatchEnded) << "the late rejoin was judged a loss";
    EXPECT_FALSE(b->Shown(b->checker()->reconnectUIObject));
    EXPECT_FALSE(a->Shown(a->checker()->opponentTryingToReconnectUIObject));
    int screens = 0;
    for (size_t i = 0; i < b->engine().root().ChildCount(); ++i)
        if (b->engine().root().Child(i)->tag() == "multiplayerGameManager") ++screens;
    EXPECT_EQ(screens, 1) << "the rejoin built a second game screen";
    ExpectBoardsAgree();
    Move(*b, 0, 2, 2, 2);
    ExpectBoardsAgree();
    EXPECT_EQ(a->state(), State::playerPlaying) << "got " << StateName(a->state());
}

// The shown connection line of a device (the online board's, during a match).
ConnectionIndicator* ShownIndicator(Device& d) {
    // The subtree can hold indicators that are not on display, so the first one active in the tree
    // is taken; the result is null if there is none.
    for (ConnectionIndicator* c :
         d.host.engine().root().GetComponentsInSubtree<ConnectionIndicator>())
        if (c->node()->ActiveInTree()) return c;
    return nullptr;
}

TEST_F(InMatchTest, ADroppedConnectionIsTakenUpAgainByItselfAndTouchesMeanwhileAreRefusedVisibly) {
    using S = NetworkManager::allConnectionStatus;
    Move(*a, 1, 0, 3, 0);
    ASSERT_EQ(b->state(), State::playerPlaying);
    const std::string before = BoardText(*b);
    b->client.DropConnection();
    Frames(1);
    EXPECT_EQ(b->net->ConnectionStatus(), S::reconnecting);
    // The window the service announced, and the second this device counts past its deadline.
    EXPECT_EQ(b->net->SecondsLeftToRejoin(), 30 + 1);
    ASSERT_TRUE(b->Shown(b->checker()->reconnectUIObject)) << "the drop must be seen at once";
    SceneNode* holder = b->checker()->reconnectButtonHolderObject.get();
    EXPECT_FALSE(holder->Child(0)->ActiveInTree()) << "no button: the reconnect runs by itself";
    EXPECT_TRUE(holder->Child(1)->ActiveInTree()) << "\"Reconnecting...\" must show";
    ConnectionIndicator* line = ShownIndicator(*b);
    ASSERT_NE(line, nullptr);
    Frames(1);
    EXPECT_EQ(line->statusText->text, "Reconnecting...");
    EXPECT_FALSE(line->Flashing());

    b->TouchSeed(0, 2);
    Frames(1);
    EXPECT_EQ(b->net->refusedTouchCount(), 1);
    EXPECT_TRUE(line->Flashing()) << "a refused touch must be seen";
    EXPECT_TRUE(b->Logged("Touch refused: not connected to the room service"));
    EXPECT_EQ(BoardText(*b), before);

    Wait(1);
    EXPECT_TRUE(b->rooms().InRoom()) << "not back in the room";
    EXPECT_EQ(b->net->ConnectionStatus(), S::connected);
    EXPECT_FALSE(b->Shown(b->checker()->reconnectUIObject));
    EXPECT_TRUE(b->manager->canInteractWithSeed);
    Wait(1.5);
    EXPECT_FALSE(line->Flashing());
    EXPECT_EQ(line->statusText->text, "Connected");
    Move(*b, 0, 2, 2, 2);
    ExpectBoardsAgree();
    EXPECT_EQ(a->state(), State::playerPlaying) << "got " << StateName(a->state());
    EXPECT_FALSE(a->net->multiplayerMatchEnded || b->net->multiplayerMatchEnded);
}

TEST_F(InMatchTest, OpponentsDroppedConnectionIsShownWithItsSecondsLeftUntilItIsBack) {
    Move(*a, 1, 0, 3, 0);
    // Holding the node itself lets the same line be checked before the drop, during it and after
    // the return.
    const Ref<SceneNode> line = a->manager->theOpponentConnectionLine->lineTextObject;
    ASSERT_FALSE(a->Shown(line));
    b->client.DropConnection();
    // Two frames let the drop reach A through the room while the countdown still reads its full 30
    // s.
    Frames(2);
    ASSERT_TRUE(a->Shown(line)) << "not shown as soon as the room hears of the drop";
    EXPECT_EQ(TextOf(line), "Opponent disconnected: 30 s to come back");
    EXPECT_FALSE(b->Shown(b->manager->theOpponentConnectionLine->lineTextObject))
        << "the device that dropped shows its own absence";
    // B rejoins without a press, well inside its 30 s, and its return must hide the line on A.
    Wait(3);
    ASSERT_TRUE(b->rooms().InRoom());
    EXPECT_FALSE(a->Shown(line)) << "still shown with the opponent back";
}

}  // namespace
}  // namespace bv::testing

/*
 * Drives several clients through one shared in-process hub and compares the lines their recorders
 * collect with the expected ones. A call on a client records nothing by itself; its results are
 * heard when the listening client runs Service(), so a test acts, pumps, and then takes the lines.
 * Taking also empties the recorder, which is why setup lines are taken before the step under test.
 * The hub reads a manual clock, so the time a dropped player's slot is kept runs out when a test
 * advances it and not by waiting.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rooms/LoopbackClient.h"
#include "rooms/ManualClock.h"
#include "rooms/RoomRecorder.h"

namespace bv {
namespace {

// Holds one hub and the players connected to it. GoogleTest builds a fresh fixture for each test,
// so rooms, actor numbers and clock time do not carry over.
class LoopbackTest : public ::testing::Test {
  protected:
    // The client is given the address of rec as its listener, so a Player must stay where it was
    // created while callbacks can still come.
    struct Player {
        std::unique_ptr<LoopbackClient> client;
        Recorder rec;
    };

    // The reference returned stays valid when more players are added: the vector may move its
    // pointers, but not the Players they own. The Pump() inside services earlier players too, so
    // their waiting callbacks land in their recorders here.
    Player& NewPlayer() {
        players.push_back(std::make_unique<Player>());
        Player& p = *players.back();
        p.client = std::make_unique<LoopbackClient>(hub);
        // The listener goes in before Connect() so that the "connected" line checked below is
        // recorded.
        p.client->AddListener(&p.rec);
        EXPECT_TRUE(p.client->Connect({}, "1.0.0"));
        Pump();
        EXPECT_EQ(p.rec.Take(), Lines{"connected"});
        return p;
    }
    // One frame of every client.
    void Pump() {
        // Clients are serviced once each, in the order they were created. What a later client's
        // Service() causes for an earlier one is therefore heard in the next frame, and a test
        // with several steps to wait for pumps several times.
        for (auto& p : players) p->client->Service();
    }
    // The host is the first in the room and so gets actor number 1, the "from 1" of the expected
    // lines. With two seats, one further join fills the room.
    Player& HostRoom(const std::string& name) {
        Player& p = NewPlayer();
        RoomOptions o;
        o.maxPlayers = 2;
        EXPECT_TRUE(p.client->CreateRoom(name, o));
        Pump();
        EXPECT_EQ(p.rec.Take(), Lines{"joined"});
        return p;
    }
    // Leaves the joiner's lines in its recorder, unlike HostRoom(), so a test can check what a
    // late joiner is sent. The host's "entered 2" is also left waiting, as its client is serviced
    // in the same Pump().
    Player& JoinRoom(const std::string& name) {
        Player& p = NewPlayer();
        EXPECT_TRUE(p.client->JoinRoom(name));
        Pump();
        return p;
    }

    // The order of these three matters: the hub is built from the clock and the clients from the
    // hub, and destruction runs the other way, so the players go before the hub they refer to.
    ManualClock clock;
    LoopbackHub hub{clock};
    std::vector<std::unique_ptr<Player>> players;
};

// Both calls have a result for the caller itself, which makes it tempting to deliver at once. One
// Service() then hands over both lines in the order of the calls.
TEST_F(LoopbackTest, CallbacksComeOnlyFromService) {
    Player& a = HostRoom("room");
    a.client->RaiseEvent(1, {}, Receivers::All);
    a.client->SetLocalPlayerProperties({{"name", std::string("Ann")}});
    EXPECT_EQ(a.rec.lines, Lines{}) << "nothing may arrive inside a call";
    a.client->Service();
    EXPECT_EQ(a.rec.Take(), (Lines{"event 1 from 1", "properties 1"}));
}

// The hub puts the raises in one order, 32, 30, 11, and each client hears its part of it. Others
// leaves out the sender, so a hears 32 and 30 while b hears 32 and 11.
TEST_F(LoopbackTest, OwnCopyOfAnAllEventArrivesLaterInRoomOrder) {
    Player& a = HostRoom("room");
    Player& b = JoinRoom("room");
    a.rec.Take();
    b.rec.Take();
    // Colour confirmation: count once at once, once more when the copy comes back.
    int count = 0;
    // Counts the delivered copy; the other increment below is made by hand before the raise. The
    // count must be 1 right after RaiseEvent() and 2 after the frame.
    a.rec.onLine = [&](const std::string& l) {
        if (l == "event 32 from 1") ++count;
    };
    ++count;
    a.client->RaiseEvent(32, {}, Receivers::All);
    EXPECT_EQ(count, 1) << "the own copy came inside the raise";
    b.client->RaiseEvent(30, {}, Receivers::Others);
    a.client->RaiseEvent(11, {}, Receivers::Others);
    Pump();
    EXPECT_EQ(count, 2);
    EXPECT_EQ(a.rec.Take(), (Lines{"event 32 from 1", "event 30 from 2"}));
    EXPECT_EQ(b.rec.Take(), (Lines{"event 32 from 1", "event 11 from 1"}));
}

TEST_F(LoopbackTest, RoomStateMatchesTheCallbackBeingDelivered) {
    Player& a = HostRoom("room");
    // -1 is no possible player count, so it shows when the "entered 2" callback did not come at
    // all.
    int countAtEntered = -1;
    a.rec.onLine = [&](const std::string& l) {
        if (l == "entered 2") countAtEntered = a.client->PlayerCount();
    };
    // The count is captured inside a's callback, during the Pump() of this join. Reading it
    // afterwards would not show whether the room was updated before the listener was told.
    Player& b = JoinRoom("room");
    EXPECT_EQ(countAtEntered, 2);
    EXPECT_TRUE(a.client->IsMasterClient());
    EXPECT_FALSE(b.client->IsMasterClient());
    EXPECT_EQ(b.client->LocalActorNumber(), 2);
    EXPECT_EQ(b.client->MaxPlayers(), 2);
    EXPECT_EQ(b.client->Room()->name, "room");
    b.client->SetLocalPlayerProperties({{"name", std::string("Bo")}, {"team", 1}});
    // Read before the Pump(): the client that sets its properties sees them immediately, while a
    // is asked after the frame that carries them over.
    const PropertyValue* own = b.client->FindPlayer(2)->Find("name");
    ASSERT_NE(own, nullptr) << "own properties read back at once";
    Pump();
    const RoomPlayer* seen = a.client->FindPlayer(2);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(*seen->Find("name"), PropertyValue(std::string("Bo")));
    EXPECT_EQ(*seen->Find("team"), PropertyValue(1));
}

TEST_F(LoopbackTest, BoardObjectAndBufferedCallsReachEveryBoardAndLateJoiners) {
    Player& a = HostRoom("room");
    int view = a.client->CreateRoomObject("MultiplayerGrid", {0, 0.32f, 0});
    ASSERT_NE(view, 0);
    EXPECT_TRUE(a.client->IsViewMine(view));
    EXPECT_TRUE(a.client->SendRemoteCall(view, "RPC_OnSelectSeed", {Vec2{1, 2}}));
    // The answer is known from the view id alone, so it comes as a return value. The expected
    // lines below hold one call, which shows that this one was not sent.
    EXPECT_FALSE(a.client->SendRemoteCall(view + 1, "RPC_OnSelectSeed", {Vec2{1, 2}}))
        << "a view the room does not have";
    Pump();
    std::string call = "call RPC_OnSelectSeed (1,2) on " + std::to_string(view);
    EXPECT_EQ(a.rec.Take(), (Lines{call + " from 1"})) << "no object callback for the creator";
    Player& b = JoinRoom("room");
    // The object must come before the buffered call, since the call names a view that the joiner
    // has to know first.
    EXPECT_EQ(b.rec.Take(), (Lines{"joined", "object MultiplayerGrid " + std::to_string(view),
                                   call + " from 1"}));
    EXPECT_FALSE(b.client->IsViewMine(view));
    // A player who does not own the view may still call on it, and hears its own call back like
    // the others.
    b.client->SendRemoteCall(view, "RPC_TranslateSeedBetweenPoint", {Vec2{3, 4}});
    Pump();
    std::string second =
        "call RPC_TranslateSeedBetweenPoint (3,4) on " + std::to_string(view) + " from 2";
    EXPECT_EQ(a.rec.Take(), (Lines{"entered 2", second}));
    EXPECT_EQ(b.rec.Take(), (Lines{second}));
}

// Disconnect() is carried out by b's next Service(), so an event raised between the two still goes
// out and reaches a ahead of "left 2".
TEST_F(LoopbackTest, DisconnectOnPurposeIsPlayerLeftAtOnceAndEventsBeforeItGoFirst) {
    Player& a = HostRoom("room");
    Player& b = JoinRoom("room");
    a.rec.Take();
    b.rec.Take();
    b.client->Disconnect();
    EXPECT_TRUE(b.client->InRoom()) << "still in the room until the next Service()";
    EXPECT_TRUE(b.client->RaiseEvent(15, {}, Receivers::Others));
    // Serviced by hand with b first. Pump() would service a before b had carried out its
    // disconnect, and "left 2" would wait for another frame.
    b.client->Service();
    a.client->Service();
    EXPECT_EQ(a.rec.Take(), (Lines{"event 15 from 2", "left 2"}));
    EXPECT_EQ(b.rec.Take(), (Lines{"disconnected: client disconnect"}));
    EXPECT_FALSE(b.client->InRoom());
    EXPECT_FALSE(b.client->ReconnectAndRejoin()) << "a slot given up cannot be taken back";
}

// Both events are waiting when Service() starts. The handler disconnects on the first, so event 2
// is dropped and the same Service() ends with the disconnected line.
TEST_F(LoopbackTest, DisconnectAskedInsideACallbackStopsDeliveryThere) {
    Player& a = HostRoom("room");
    Player& b = JoinRoom("room");
    b.rec.Take();
    b.rec.onLine = [&](const std::string& l) {
        if (l == "event 1 from 1") b.client->Disconnect();
    };
    a.client->RaiseEvent(1, {}, Receivers::Others);
    a.client->RaiseEvent(2, {}, Receivers::Others);
    b.client->Service();
    EXPECT_EQ(b.rec.Take(), (Lines{"event 1 from 1", "disconnected: client disconnect"}));
}

TEST_F(LoopbackTest, DroppedPlayerRejoinsInsideTheWindowWithReplay) {
    Player& a = HostRoom("room");
    int view = a.client->CreateRoomObject("MultiplayerGrid", {});
    a.client->SendRemoteCall(view, "RPC_OnSelectSeed", {Vec2{0, 0}});
    Player& b = JoinRoom("room");
    Pump();
    a.rec.Take();
    b.rec.Take();
    // Unlike Disconnect(), a dropped connection keeps the slot: the host hears "inactive 2 for 30"
    // in place of "left 2", and the player still counts.
    b.client->DropConnection();
    Pump();
    EXPECT_EQ(b.rec.Take(), (Lines{"disconnected: connection lost"}));
    EXPECT_EQ(a.rec.Take(), (Lines{"inactive 2 for 30"}));
    EXPECT_EQ(a.client->PlayerCount(), 2) << "the slot is kept";
    clock.Advance(20);
    ASSERT_TRUE(b.client->ReconnectAndRejoin());
    Pump();
    Pump();
    // The object and its buffered call are sent again although b had them before the drop, so a
    // rejoining client can rebuild the board from nothing.
    EXPECT_EQ(b.rec.Take(),
              (Lines{"connected", "rejoined", "object MultiplayerGrid " + std::to_string(view),
                     "call RPC_OnSelectSeed (0,0) on " + std::to_string(view) + " from 1"}));
    EXPECT_EQ(a.rec.Take(), (Lines{"active 2"}));
    EXPECT_EQ(b.client->LocalActorNumber(), 2);
    // 20 + 60 = 80 seconds after the drop, far past the 30 of the window. No "left 2" may come, as
    // the rejoin ended the countdown.
    clock.Advance(60);
    Pump();
    EXPECT_EQ(a.rec.Take(), Lines{});
}

// A connection that goes dead unnoticed loses what both sides send over it; so does a raise
// while it is down. After the rejoin each side has all of it, once, in the order it was sent.
TEST_F(LoopbackTest, WhatADeadConnectionLostArrivesOnceAfterTheRejoin) {
    Player& a = HostRoom("room");
    int view = a.client->CreateRoomObject("MultiplayerGrid", {});
    Player& b = JoinRoom("room");
    // Delivered before the connection goes dead, so it must not turn up again among the lines sent
    // after the rejoin.
    b.client->RaiseEvent(20, {}, Receivers::Others);
    Pump();
    Pump();
    a.rec.Take();
    b.rec.Take();
    // From here on neither side is told that the connection is dead; both go on sending, and a's
    // own copy of event 32 still arrives.
    b.client->Stall();
    a.client->RaiseEvent(11, {}, Receivers::Others);
    a.client->RaiseEvent(32, {}, Receivers::All);
    b.client->SendRemoteCall(view, "RPC_OnSelectSeed", {Vec2{1, 0}});
    b.client->RaiseEvent(11, {}, Receivers::Others);
    Pump();
    EXPECT_EQ(a.rec.Take(), (Lines{"event 32 from 1"}));
    EXPECT_EQ(b.rec.Take(), Lines{}) << "nothing gets through a dead connection";
    b.client->DropConnection();
    Pump();
    EXPECT_TRUE(b.client->RaiseEvent(24, {}, Receivers::Others)) << "kept for the rejoin";
    ASSERT_TRUE(b.client->ReconnectAndRejoin());
    Pump();
    Pump();
    Pump();
    // First the room is restored, then what b missed follows in room order. Its own call comes
    // last because it reached the room after the rejoin, behind events 11 and 32.
    EXPECT_EQ(b.rec.Take(),
              (Lines{"disconnected: connection lost", "connected", "rejoined",
                     "object MultiplayerGrid " + std::to_string(view), "event 11 from 1",
                     "event 32 from 1",
                     "call RPC_OnSelectSeed (1,0) on " + std::to_string(view) + " from 2"}));
    // The call and event 11 sent over the dead connection come before event 24, which was raised
    // while b was disconnected: b's sending order is kept across both states.
    EXPECT_EQ(a.rec.Take(),
              (Lines{"inactive 2 for 30", "active 2",
                     "call RPC_OnSelectSeed (1,0) on " + std::to_string(view) + " from 2",
                     "event 11 from 2", "event 24 from 2"}));
    // A second drop sends nothing twice.
    b.client->DropConnection();
    Pump();
    ASSERT_TRUE(b.client->ReconnectAndRejoin());
    Pump();
    Pump();
    // The object and the buffered call belong to the room and are replayed on each rejoin. Events
    // are not, once they have arrived, so 11 and 32 are missing here.
    EXPECT_EQ(b.rec.Take(),
              (Lines{"disconnected: connection lost", "connected", "rejoined",
                     "object MultiplayerGrid " + std::to_string(view),
                     "call RPC_OnSelectSeed (1,0) on " + std::to_string(view) + " from 2"}));
    EXPECT_EQ(a.rec.Take(), (Lines{"inactive 2 for 30", "active 2"}));
}

TEST_F(LoopbackTest, WindowRunsOutOnTheManualClock) {
    Player& a = HostRoom("room");
    Player& b = JoinRoom("room");
    a.rec.Take();
    b.rec.Take();
    b.client->DropConnection();
    Pump();
    // 29.9 is still inside the 30 second window, and the 0.2 added next makes 30.1, just past it.
    // The slot is given up at the first frame after that.
    clock.Advance(29.9);
    Pump();
    EXPECT_EQ(a.rec.Take(), (Lines{"inactive 2 for 30"}));
    clock.Advance(0.2);
    Pump();
    EXPECT_EQ(a.rec.Take(), (Lines{"left 2"}));
    EXPECT_EQ(a.client->PlayerCount(), 1);
    // True means that the attempt was started. The refusal arrives as a callback, after the
    // connection itself has come back.
    ASSERT_TRUE(b.client->ReconnectAndRejoin());
    Pump();
    Pump();
    EXPECT_EQ(b.rec.Take(), (Lines{"disconnected: connection lost", "connected", "join failed 6"}));
}

// Plays both sides of a match: the first player finds nothing and opens a room, and the second
// finds that room with the same filter.
TEST_F(LoopbackTest, RandomMatchAsTheGameDoesIt) {
    PropertyTable filter{{"random_room", 1}};
    Player& a = NewPlayer();
    ASSERT_TRUE(a.client->JoinRandomRoom(filter, 2));
    Pump();
    EXPECT_EQ(a.rec.Take(), (Lines{"random failed 5"}));
    RoomOptions o;
    o.maxPlayers = 2;
    // The filter's pair is set as a room property and its key is also listed in lobbyProperties,
    // which offers it to searches.
    o.customProperties = filter;
    o.lobbyProperties = {"random_room"};
    ASSERT_TRUE(a.client->CreateRoom("", o));
    Pump();
    EXPECT_EQ(a.rec.Take(), (Lines{"joined"}));
    Player& b = NewPlayer();
    ASSERT_TRUE(b.client->JoinRandomRoom(filter, 2));
    Pump();
    EXPECT_EQ(b.rec.Take(), (Lines{"joined"}));
    EXPECT_EQ(a.rec.Take(), (Lines{"entered 2"}));
    // Neither player gave the other a room name, so equal names show that they met in the same
    // room.
    EXPECT_EQ(a.client->Room()->name, b.client->Room()->name);
    EXPECT_EQ(b.client->PlayerCount(), b.client->MaxPlayers());
}

TEST_F(LoopbackTest, ListenersMayUnregisterAndRegisterInsideCallbacks) {
    Player& a = HostRoom("room");
    Recorder second, third;
    a.client->AddListener(&second);
    // a.rec was added first and so hears event 1 before the others. It runs this again for event
    // 2, where second is already gone and third already added.
    a.rec.onLine = [&](const std::string&) {
        a.client->RemoveListener(&second);
        a.client->AddListener(&third);
    };
    a.client->RaiseEvent(1, {}, Receivers::All);
    a.client->RaiseEvent(2, {}, Receivers::All);
    a.client->Service();
    // Both events are delivered by one Service(), so a change to the listeners made during event 1
    // has to count from event 2 on, within the same run.
    EXPECT_EQ(a.rec.Take(), (Lines{"event 1 from 1", "event 2 from 1"}));
    EXPECT_EQ(second.Take(), Lines{}) << "removed before its turn";
    EXPECT_EQ(third.Take(), (Lines{"event 2 from 1"})) << "added during event 1";
}

TEST_F(LoopbackTest, CallsThatAreNotAllowedAnswerFalseAndSendNothing) {
    Player& a = NewPlayer();
    EXPECT_FALSE(a.client->RaiseEvent(1, {}, Receivers::All));
    EXPECT_EQ(a.client->CreateRoomObject("Board", {}), 0);
    EXPECT_FALSE(a.client->LeaveRoom());
    EXPECT_FALSE(a.client->RejoinRoom());
    EXPECT_FALSE(a.client->Connect({}, "1.0.0")) << "already connected";
    // The room does not exist, yet the request is accepted; the failure comes later as a callback.
    // Until then a second join is turned down.
    EXPECT_TRUE(a.client->JoinRoom("x"));
    EXPECT_FALSE(a.client->JoinRoom("y")) << "a join is on its way";
    Pump();
    // One line for the one accepted request: none of the refused calls left anything behind to
    // deliver.
    EXPECT_EQ(a.rec.Take(), (Lines{"join failed 1"}));
}

TEST_F(LoopbackTest, LeaveRoomThenMatchAgain) {
    Player& a = HostRoom("room");
    Player& b = JoinRoom("room");
    a.rec.Take();
    b.rec.Take();
    ASSERT_TRUE(b.client->LeaveRoom());
    // Leaving takes effect at once for the caller, whereas Disconnect() keeps the client in the
    // room until its next Service().
    EXPECT_FALSE(b.client->InRoom());
    Pump();
    EXPECT_EQ(b.rec.Take(), (Lines{"left room"}));
    EXPECT_EQ(a.rec.Take(), (Lines{"left 2"}));
    // The room's match was made: the seat given up goes to nobody, not even the one who left.
    ASSERT_TRUE(b.client->JoinRoom("room"));
    Pump();
    EXPECT_EQ(b.rec.Take(), (Lines{"join failed 3"}));
    // Hosted by a third player, who takes number 1 there. Actor numbers are counted per room, so b
    // becomes 2 again whatever it was before.
    HostRoom("other");
    ASSERT_TRUE(b.client->JoinRoom("other"));
    Pump();
    EXPECT_EQ(b.client->LocalActorNumber(), 2);
}

}  // namespace
}  // namespace bv

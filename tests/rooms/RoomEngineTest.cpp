#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "rooms/CaseNames.h"
#include "rooms/ManualClock.h"
#include "rooms/MemoryRoomDirectory.h"
#include "rooms/RoomEngine.h"

namespace bv {
namespace {

struct Recorder : RoomSink {
    // Messages per peer in the order of delivery. Delivering only appends; the fixtures clear a
    // peer's list once they have looked at it.
    std::map<PeerId, std::vector<msg::ServerMessage>> got;
    void Deliver(const std::vector<PeerId>& peers, const msg::ServerMessage& m) override {
        for (PeerId p : peers) got[p].push_back(m);
    }
};

std::string Describe(const msg::ServerMessage& m) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, msg::Joined>) return "joined " + v.room.name;
            if constexpr (std::is_same_v<T, msg::JoinFailed>)
                return "failed " + std::to_string(v.code);
            if constexpr (std::is_same_v<T, msg::PlayerEntered>)
                return "entered " + std::to_string(v.player.actorNumber);
            if constexpr (std::is_same_v<T, msg::PlayerLeft>)
                return "left " + std::to_string(v.actor);
            if constexpr (std::is_same_v<T, msg::PlayerConnection>)
                return std::string(v.inactive ? "inactive " : "active ") + std::to_string(v.actor);
            if constexpr (std::is_same_v<T, msg::MasterChanged>)
                return "master " + std::to_string(v.actor);
            if constexpr (std::is_same_v<T, msg::Event>)
                return "event " + std::to_string(v.code) + " from " + std::to_string(v.sender);
            if constexpr (std::is_same_v<T, msg::ObjectCreated>)
                return "object " + std::to_string(v.object.viewId);
            if constexpr (std::is_same_v<T, msg::Call>)
                return "call " + v.method + " on " + std::to_string(v.viewId);
            if constexpr (std::is_same_v<T, msg::Error>) return "error " + std::to_string(v.code);
            if constexpr (std::is_same_v<T, msg::LeftRoom>) return "left room";
            if constexpr (std::is_same_v<T, msg::PropertiesChanged>)
                return "properties of " + std::to_string(v.actor);
            if constexpr (std::is_same_v<T, msg::Refused>) return "refused";
            if constexpr (std::is_same_v<T, msg::Watchers>)
                return "watchers " + std::to_string(v.count);
            return "other";
        },
        m);
}

class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override { Rebuild(); }
    // Replaces the engine, and with it its peers and rooms, while directory and sink keep their
    // contents. The tests therefore call it before they connect anyone.
    void Rebuild() {
        engine = std::make_unique<RoomEngine>(settings, clock, directory, sink,
                                              [this](const std::string& l) { log.push_back(l); });
    }

    // Answers a peer that is past its hello and has an empty record, so the first Take shows the
    // effect of the test's own messages. The version is the game version, which decides what rooms
    // the peer can be matched with.
    PeerId Connect(const std::string& version = "1.0.0", const std::string& address = "") {
        PeerId p = next++;
        engine->AddPeer(p, "peer " + std::to_string(p), address);
        EXPECT_EQ(engine->Handle(p, msg::Hello{msg::kProtocolVersion, version}),
                  RoomEngine::Outcome::Accepted);
        // Drops the answer to the hello, which would otherwise head the first list a test
        // compares.
        sink.got[p].clear();
        return p;
    }
    RoomEngine::Outcome Send(PeerId p, const msg::ClientMessage& m) { return engine->Handle(p, m); }

    // What the peer received since the last look, one short line per message.
    std::vector<std::string> Take(PeerId p) {
        std::vector<std::string> out;
        for (const auto& m : sink.got[p]) out.push_back(Describe(m));
        // Reading empties the record, so two Takes in a row give the lines and then nothing. Tests
        // use that to discard messages from their setup.
        sink.got[p].clear();
        return out;
    }
    // Newest message of type T still on record, or nothing. It leaves the record as it is, so a
    // Take after it still lists the message, while a Last after a Take finds nothing older.
    template <class T>
    std::optional<T> Last(PeerId p) {
        for (auto it = sink.got[p].rbegin(); it != sink.got[p].rend(); ++it) {
            // Returns a copy, which stays valid when the record is cleared afterwards.
            if (auto v = std::get_if<T>(&*it)) return *v;
        }
        return std::nullopt;
    }
    // The creator becomes actor 1 and the first master. Its record is empty on return, and the
    // check inside also shows that creating a room answers with a single message.
    PeerId Host(const std::string& name, RoomOptions o = {}) {
        PeerId p = Connect();
        Send(p, msg::CreateRoom{name, o});
        EXPECT_EQ(Take(p), std::vector<std::string>{"joined " + name});
        return p;
    }
    // Joins by name and answers the joiner's token.
    std::string JoinAs(PeerId p, const std::string& name) {
        Send(p, msg::JoinRoom{name});
        auto j = Last<msg::Joined>(p);
        EXPECT_TRUE(j.has_value()) << "expected to join " << name;
        // A failed join marks the test as failed but does not stop it; the caller gets an empty
        // token. The joined message and any replay after it stay on record.
        return j ? j->token : "";
    }

    // To change a setting, a test writes it here and then calls Rebuild.
    RoomSettings settings;
    ManualClock clock;
    MemoryRoomDirectory directory;
    Recorder sink;
    std::vector<std::string> log;
    // Declared after the settings, clock, directory, sink and log it was built with, so it is
    // destroyed before them.
    std::unique_ptr<RoomEngine> engine;
    PeerId next = 1;
};

// A room that random joins can find. Setting the property is not enough: it must also be listed
// for the lobby, since the filter is matched against listed properties.
RoomOptions RandomRoom(int max = 2) {
    RoomOptions o;
    o.maxPlayers = max;
    o.customProperties = {{"random_room", 1}};
    o.lobbyProperties = {"random_room"};
    return o;
}

// --- matchmaking table ---

struct RoomSetup {
    std::string name;
    RoomOptions options;
    // Includes the creator, so 2 members in a room with a maximum of 2 make it full.
    int members = 1;
    // Game version that the creator and the added members give in their hello. The peer under test
    // keeps the default 1.0.0, so another value here makes the versions differ.
    std::string version = "1.0.0";
};

// One request and the rooms that wait when it comes. Rooms are created in the listed order, which
// is what makes the first one the longest waiting.
struct MatchCase {
    const char* what;
    std::vector<RoomSetup> rooms;
    msg::ClientMessage request;
    std::string expected;  // "joined <room>", "failed <code>", or kNewRoom
};
// GoogleTest finds this by argument-dependent lookup and prints the case's description instead of
// its raw bytes.
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.what; }

// The request made a room of its own, not one of the rooms set up before it.
const std::string kNewRoom = "joined a new room";

class MatchmakingTable : public EngineTest, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(MatchmakingTable, JoinsOrFailsAsExpected) {
    const MatchCase& c = GetParam();
    for (const RoomSetup& r : c.rooms) {
        PeerId host = Connect(r.version);
        // The creator is in even when its room is closed to everyone else.
        Send(host, msg::CreateRoom{r.name, r.options});
        // Guards the table itself: nobody can join a closed room, so a closed room with more than
        // one member could not be set up as described.
        ASSERT_TRUE(r.options.isOpen || r.members == 1) << c.what;
        // Starts at 1 because the creator already counts as a member.
        for (int i = 1; i < r.members; ++i) Send(Connect(r.version), msg::JoinRoom{r.name});
    }
    PeerId me = Connect();
    Send(me, c.request);
    auto got = Take(me);
    // Stops here on silence, because front() of an empty vector is undefined.
    ASSERT_FALSE(got.empty()) << c.what << ": expected " << c.expected << ", got nothing";
    if (c.expected != kNewRoom) {
        // Compares the first message, which is the answer to the request; messages that may follow
        // a join are not part of this table.
        EXPECT_EQ(got.front(), c.expected) << c.what;
        return;
    }
    // rfind with position 0 can match at the very start alone, so this asks whether the line
    // begins with "joined ".
    ASSERT_EQ(got.front().rfind("joined ", 0), 0u)
        << c.what << ": expected a new room, got " << got.front();
    // The name of a new room is picked by the engine and not known here, so the check is that it
    // is none of the names set up before.
    for (const RoomSetup& r : c.rooms)
        EXPECT_NE(got.front(), "joined " + r.name) << c.what << ": expected a new room";
}

// A room as a host makes it. It lists no lobby properties, so it is reached by name, and random
// joins pass it by even with an empty filter.
RoomOptions Named(int max, bool open = true, bool visible = true) {
    RoomOptions o;
    o.maxPlayers = max;
    o.isOpen = open;
    o.isVisible = visible;
    return o;
}

const PropertyTable kRandomFilter{{"random_room", 1}};

// The failure codes in this table are 1 for no such room, 2 full, 3 closed, 4 name taken, 5
// nothing matches and 11 another game version. Codes 2, 3 and 11 come from asking for one room by
// name; a random search skips such rooms and answers 5 if none is left. Names are matched without
// regard to case, beyond ASCII too, and the joined room's name comes back in lower case.
INSTANTIATE_TEST_SUITE_P(
    Rooms, MatchmakingTable,
    ::testing::Values(
        MatchCase{"create a new name", {}, msg::CreateRoom{"abc1234", Named(2)}, "joined abc1234"},
        MatchCase{"create a taken name",
                  {{"abc1234", Named(2)}},
                  msg::CreateRoom{"abc1234", Named(2)},
                  "failed 4"},
        MatchCase{
            "join by name", {{"abc1234", Named(2)}}, msg::JoinRoom{"abc1234"}, "joined abc1234"},
        MatchCase{"join by name in another case", {{"abc1234", Named(2)}}, msg::JoinRoom{"ABC1234"},
                  "joined abc1234"},
        MatchCase{"join by name in another case, beyond ASCII",
                  {{"\xC3\x89mile1234", Named(2)}},     // Émile1234
                  msg::JoinRoom{"\xC3\xA9MILE1234"},   // éMILE1234
                  "joined \xC3\xA9mile1234"},
        MatchCase{"create a name taken in another case",
                  {{"\xC3\x85sa0042", Named(2)}},      // Åsa0042
                  msg::CreateRoom{"\xC3\xA5SA0042", Named(2)},
                  "failed 4"},
        MatchCase{"join a missing room", {}, msg::JoinRoom{"nobody0000"}, "failed 1"},
        MatchCase{
            "join a full room", {{"abc1234", Named(2), 2}}, msg::JoinRoom{"abc1234"}, "failed 2"},
        MatchCase{"join a closed room",
                  {{"abc1234", Named(2, false)}},
                  msg::JoinRoom{"abc1234"},
                  "failed 3"},
        MatchCase{"join an unlisted room by name",
                  {{"abc1234", Named(2, true, false)}},
                  msg::JoinRoom{"abc1234"},
                  "joined abc1234"},
        MatchCase{"join a room of another game version",
                  {{"abc1234", Named(2), 1, "0.9.0"}},
                  msg::JoinRoom{"abc1234"},
                  "failed 11"},
        MatchCase{"random: matching room",
                  {{"r1", RandomRoom()}},
                  msg::JoinRandom{kRandomFilter, 2},
                  "joined r1"},
        MatchCase{"random: no rooms", {}, msg::JoinRandom{kRandomFilter, 2}, "failed 5"},
        MatchCase{"random: a hosted room has no random_room",
                  {{"host1234", Named(2)}},
                  msg::JoinRandom{kRandomFilter, 2},
                  "failed 5"},
        MatchCase{"random: filter value differs",
                  {{"r1",
                    [] {
                        auto o = RandomRoom();
                        // The property is present and listed, but 2 is not the 1 the filter asks
                        // for.
                        o.customProperties["random_room"] = 2;
                        return o;
                    }()}},
                  msg::JoinRandom{kRandomFilter, 2},
                  "failed 5"},
        MatchCase{"random: property set but not listed in the lobby",
                  {{"r1",
                    [] {
                        auto o = RandomRoom();
                        // The value would match, yet an unlisted property is invisible to the
                        // search.
                        o.lobbyProperties.clear();
                        return o;
                    }()}},
                  msg::JoinRandom{kRandomFilter, 2},
                  "failed 5"},
        MatchCase{"random: maximum differs",
                  {{"r3", RandomRoom(3)}},
                  msg::JoinRandom{kRandomFilter, 2},
                  "failed 5"},
        MatchCase{"random: maximum 0 takes any",
                  {{"r3", RandomRoom(3)}},
                  msg::JoinRandom{kRandomFilter, 0},
                  "joined r3"},
        MatchCase{"random: empty filter never takes a room that lists nothing to match on",
                  {{"host1234", Named(2)}},
                  msg::JoinRandom{{}, 2},
                  "failed 5"},
        MatchCase{"random: empty filter takes a room listed for random joins",
                  {{"host1234", Named(2)}, {"r1", RandomRoom()}},
                  msg::JoinRandom{{}, 0},
                  "joined r1"},
        MatchCase{"random: full room skipped for the next",
                  {{"r1", RandomRoom(), 2}, {"r2", RandomRoom()}},
                  msg::JoinRandom{kRandomFilter, 2},
                  "joined r2"},
        MatchCase{"random: closed room skipped",
                  {{"r1",
                    [] {
                        auto o = RandomRoom();
                        // The creator keeps its place in the closed room; a searcher is told that
                        // nothing matches, not that a room is closed.
                        o.isOpen = false;
                        return o;
                    }()}},
                  msg::JoinRandom{kRandomFilter, 2},
                  "failed 5"},
        MatchCase{"random: unlisted room skipped",
                  {{"r1",
                    [] {
                        auto o = RandomRoom();
                        // Hiding a room affects random searches. The case above that joins an
                        // unlisted room by name succeeds.
                        o.isVisible = false;
                        return o;
                    }()}},
                  msg::JoinRandom{kRandomFilter, 2},
                  "failed 5"},
        MatchCase{"random: the longest-waiting room first",
                  {{"older", RandomRoom()}, {"newer", RandomRoom()}},
                  msg::JoinRandom{kRandomFilter, 2},
                  "joined older"},
        MatchCase{"random: other game version skipped",
                  {{"r1", RandomRoom(), 1, "2.0.0"}},
                  msg::JoinRandom{kRandomFilter, 2},
                  "failed 5"},
        // A searcher's own room is created only when no one else's is waiting.
        MatchCase{"random create: joins the waiting random room",
                  {{"r1", RandomRoom()}},
                  msg::CreateRoom{"", RandomRoom()},
                  "joined r1"},
        MatchCase{"random create: the longest-waiting room first",
                  {{"older", RandomRoom()}, {"newer", RandomRoom()}},
                  msg::CreateRoom{"", RandomRoom()},
                  "joined older"},
        MatchCase{"random create: a full room is not joined",
                  {{"r1", RandomRoom(), 2}},
                  msg::CreateRoom{"", RandomRoom()},
                  kNewRoom},
        MatchCase{"random create: a closed room is not joined",
                  {{"r1",
                    [] {
                        auto o = RandomRoom();
                        // With the one candidate closed, the nameless create falls through to
                        // making its own room instead of failing as a random join does.
                        o.isOpen = false;
                        return o;
                    }()}},
                  msg::CreateRoom{"", RandomRoom()},
                  kNewRoom},
        MatchCase{"random create: a room of another game version is not joined",
                  {{"r1", RandomRoom(), 1, "2.0.0"}},
                  msg::CreateRoom{"", RandomRoom()},
                  kNewRoom},
        MatchCase{"random create: a room of another maximum is not joined",
                  {{"r3", RandomRoom(3)}},
                  msg::CreateRoom{"", RandomRoom()},
                  kNewRoom},
        MatchCase{"random create: a hosted room is not joined",
                  {{"host1234", Named(2)}},
                  msg::CreateRoom{"", RandomRoom()},
                  kNewRoom},
        MatchCase{"named create: never joins a waiting room",
                  {{"r1", RandomRoom()}},
                  msg::CreateRoom{"mine", RandomRoom()},
                  "joined mine"},
        MatchCase{"nameless create listing nothing: never joins a waiting room",
                  {{"r1", RandomRoom()}},
                  msg::CreateRoom{"",
                                  [] {
                                      auto o = RandomRoom();
                                      // Without listed properties there is nothing to match on, so
                                      // the engine does not search and opens a room at once.
                                      o.lobbyProperties.clear();
                                      return o;
                                  }()},
                  kNewRoom}),
    NamedByWhat());

TEST_F(EngineTest, ServiceNamesARoomCreatedWithoutName) {
    PeerId a = Connect();
    Send(a, msg::CreateRoom{"", RandomRoom()});
    auto j = Last<msg::Joined>(a);
    ASSERT_TRUE(j);
    EXPECT_FALSE(j->room.name.empty());
    PeerId b = Connect();
    // Finding the room by a random join shows that the chosen name was entered in the directory
    // along with the listed property.
    Send(b, msg::JoinRandom{kRandomFilter, 2});
    auto jb = Last<msg::Joined>(b);
    ASSERT_TRUE(jb);
    EXPECT_EQ(jb->room.name, j->room.name);
}

// --- actor numbers and master client ---

TEST_F(EngineTest, ActorNumbersFollowJoinOrderAndAreNotReused) {
    // Host is 1 and the first joiner 2. After 2 leaves, the next joiner gets 3 although a place is
    // free, and the one after that gets 4. The maximum of 3 leaves just enough room for players 1,
    // 3 and 4.
    PeerId a = Host("room", Named(3));
    PeerId b = Connect();
    PeerId c = Connect();
    JoinAs(b, "room");
    EXPECT_EQ(Last<msg::Joined>(b)->room.localActor, 2);
    Send(b, msg::LeaveRoom{});
    JoinAs(c, "room");
    EXPECT_EQ(Last<msg::Joined>(c)->room.localActor, 3) << "a number is never given twice";
    EXPECT_EQ(Take(a), (std::vector<std::string>{"entered 2", "left 2", "entered 3"}));
    PeerId d = Connect();
    JoinAs(d, "room");
    auto j = Last<msg::Joined>(d);
    // The player list comes in ascending actor number with a gap where 2 left, so a position in
    // the list is not an actor number.
    ASSERT_EQ(j->room.players.size(), 3u);
    EXPECT_EQ(j->room.players[0].actorNumber, 1);
    EXPECT_EQ(j->room.players[1].actorNumber, 3);
    EXPECT_EQ(j->room.players[2].actorNumber, 4);
}

TEST_F(EngineTest, MasterPassesToTheLowestRemainingNumber) {
    PeerId a = Host("room", Named(3));
    PeerId b = Connect();
    PeerId c = Connect();
    JoinAs(b, "room");
    JoinAs(c, "room");
    EXPECT_EQ(Last<msg::Joined>(c)->room.masterActor, 1);
    // Clears the lines of the joins, so that the lists below start with the host leaving.
    Take(b);
    Take(c);
    Send(a, msg::LeaveRoom{});
    // The departure is told before the new master, so a client has removed player 1 by the time it
    // learns that 2 takes over.
    EXPECT_EQ(Take(b), (std::vector<std::string>{"left 1", "master 2"}));
    EXPECT_EQ(Take(c), (std::vector<std::string>{"left 1", "master 2"}));
    Send(c, msg::LeaveRoom{});
    EXPECT_EQ(Take(b), (std::vector<std::string>{"left 3"})) << "the master stays with 2";
}

TEST_F(EngineTest, LastPlayerOutClosesTheRoomAndFreesItsName) {
    PeerId a = Host("room");
    Send(a, msg::LeaveRoom{});
    // Engine and directory keep their own counts. Both must drop the room, since a name left in
    // the directory would block the create below.
    EXPECT_EQ(engine->RoomCount(), 0u);
    EXPECT_EQ(directory.Count(), 0u);
    Send(a, msg::CreateRoom{"room", Named(2)});
    // Still contains the answer to the leave, because nothing has read this peer's record since.
    EXPECT_EQ(Take(a), (std::vector<std::string>{"left room", "joined room"}));
}

// Once both seats of a room were taken, its match is made: a seat given up later goes to no
// newcomer, by a random search or by the room's name, while a room still waiting for its
// first guest is found as before.
TEST_F(EngineTest, ASeatGivenUpInAMatchGoesToNoNewcomer) {
    struct Case {
        const char* what;
        const char* name;  // "" for a searcher's room
        bool windowEnds;   // the guest drops and its rejoin window runs out, or leaves
    };
    const Case cases[] = {
        {"a random room its guest leaves", "", false},
        {"a random room whose guest's window ends", "", true},
        {"a private room its guest leaves", "ann1234", false},
        {"a private room whose guest's window ends", "bob1234", true},
    };
    for (const Case& c : cases) {
        const bool random = std::string(c.name).empty();
        PeerId a = Connect();
        Send(a, msg::CreateRoom{c.name, random ? RandomRoom() : Named(2)});
        const std::string room = Last<msg::Joined>(a)->room.name;
        PeerId b = Connect();
        Send(b, random ? msg::ClientMessage{msg::JoinRandom{kRandomFilter, 2}}
                       : msg::ClientMessage{msg::JoinRoom{room}});
        ASSERT_TRUE(Last<msg::Joined>(b)) << c.what;
        if (c.windowEnds) {
            engine->DropPeer(b);
            clock.Advance(settings.rejoinWindowSeconds + 1);
            engine->Tick();
        } else {
            Send(b, msg::LeaveRoom{});
        }
        const std::vector<std::string> seen = Take(a);
        ASSERT_FALSE(seen.empty()) << c.what;
        EXPECT_EQ(seen.back(), "left 2") << c.what;
        PeerId stranger = Connect();
        Send(stranger, msg::JoinRandom{kRandomFilter, 2});
        EXPECT_EQ(Take(stranger), std::vector<std::string>{"failed 5"}) << c.what;
        Send(stranger, msg::JoinRoom{room});
        EXPECT_EQ(Take(stranger), std::vector<std::string>{"failed 3"}) << c.what;
        EXPECT_EQ(Take(a), std::vector<std::string>{}) << c.what << ": somebody entered";
        Send(a, msg::LeaveRoom{});
    }
    PeerId waiting = Host("cid1234");
    PeerId guest = Connect();
    JoinAs(guest, "cid1234");
    EXPECT_EQ(Take(waiting), std::vector<std::string>{"entered 2"})
        << "a room waiting for its first guest takes one";
}

// --- events and properties ---

TEST_F(EngineTest, EventsReachOthersOrAllInOrder) {
    PeerId a = Host("room");
    PeerId b = Connect();
    JoinAs(b, "room");
    // Removes the joined and entered lines, leaving just events for the comparison.
    Take(a);
    Take(b);
    Send(a, msg::RaiseEvent{1, {}, Receivers::All});
    Send(a, msg::RaiseEvent{30, {}, Receivers::Others});
    Send(b, msg::RaiseEvent{10, {std::string("white")}, Receivers::Others});
    // Sender 1 sees its own event 1, sent to all, but not its event 30, sent to others. Player 2
    // likewise does not see its own event 10. What remains arrives in the order it was sent.
    EXPECT_EQ(Take(a), (std::vector<std::string>{"event 1 from 1", "event 10 from 2"}));
    EXPECT_EQ(Take(b), (std::vector<std::string>{"event 1 from 1", "event 30 from 1"}));
}

TEST_F(EngineTest, PropertiesReachEveryPlayerAndJoinersSeeThem) {
    PeerId a = Host("room");
    Send(a, msg::SetProperties{{{"name", std::string("Ann")}, {"team", 0}}});
    // The player who sets properties is told as well, so it can take this message as the
    // confirmation.
    EXPECT_EQ(Take(a), (std::vector<std::string>{"properties of 1"}));
    PeerId b = Connect();
    JoinAs(b, "room");
    // A late joiner gets earlier properties inside the room state of its joined message, with
    // their types kept: a string for the name and an int for the team.
    auto j = Last<msg::Joined>(b);
    ASSERT_EQ(j->room.players.size(), 2u);
    EXPECT_EQ(j->room.players[0].properties.at("name"), PropertyValue(std::string("Ann")));
    EXPECT_EQ(j->room.players[0].properties.at("team"), PropertyValue(0));
}

// --- objects, remote calls and replay ---

class ReplayTest : public EngineTest {
  protected:
    void SetUp() override {
        // Builds the engine, which has to exist before the peer below can connect.
        EngineTest::SetUp();
        a = Connect();
        Send(a, msg::CreateRoom{"room", {}});
        // Read before Take, which would throw away the message that holds the token.
        tokenA = Last<msg::Joined>(a)->token;
        Take(a);
        // View 1001 belongs to actor 1, the creator. This object and the two calls after it give a
        // replay log of three entries, and what they deliver stays on record for the tests.
        Send(a, msg::CreateObject{1001, "MultiplayerGrid", {0, 0.32f, 0}});
        Send(a, msg::RemoteCall{1001, "RPC_OnSelectSeed", {Vec2{1, 2}}});
        Send(a, msg::RemoteCall{1001, "RPC_TranslateSeedBetweenPoint", {Vec2{3.5f, 4}}});
    }
    PeerId a = 0;
    std::string tokenA;
};

TEST_F(ReplayTest, SenderGetsItsOwnCallsButNotItsOwnObject) {
    // The setup's two calls came back to their sender. The object did not: its creator already has
    // it.
    EXPECT_EQ(Take(a), (std::vector<std::string>{"call RPC_OnSelectSeed on 1001",
                                                 "call RPC_TranslateSeedBetweenPoint on 1001"}));
}

TEST_F(ReplayTest, LateJoinerGetsObjectThenCallsInOrder) {
    PeerId b = Connect();
    JoinAs(b, "room");
    // The object has to come before the calls, because they address its view 1001, which the
    // joiner would not know yet.
    EXPECT_EQ(Take(b), (std::vector<std::string>{"joined room", "object 1001",
                                                 "call RPC_OnSelectSeed on 1001",
                                                 "call RPC_TranslateSeedBetweenPoint on 1001"}));
}

TEST_F(ReplayTest, RejoinerGetsEverythingAgainIncludingItsOwnObject) {
    PeerId b = Connect();
    std::string token = JoinAs(b, "room");
    Send(b, msg::RemoteCall{1001, "RPC_OnSelectSeed", {Vec2{5, 5}}});
    // A drop is a lost connection, not a leave: the slot is kept, so the token still works further
    // down.
    engine->DropPeer(b);
    Send(a, msg::RemoteCall{1001, "RPC_OnSelectSeed", {Vec2{0, 0}}});
    PeerId b2 = Connect();
    Send(b2, msg::Rejoin{"room", token});
    // Four calls in the order they were made: two from the setup, the one this player sent before
    // its drop, and the one sent while it was away. A new connection starts with nothing, so its
    // own call is replayed as well.
    EXPECT_EQ(Take(b2), (std::vector<std::string>{
                            "joined room", "object 1001", "call RPC_OnSelectSeed on 1001",
                            "call RPC_TranslateSeedBetweenPoint on 1001",
                            "call RPC_OnSelectSeed on 1001", "call RPC_OnSelectSeed on 1001"}));
}

TEST_F(ReplayTest, CreatorRejoiningGetsItsOwnObjectBack) {
    // The only player is gone now, yet the room and its log must last through the rejoin window.
    engine->DropPeer(a);
    PeerId a2 = Connect();
    Send(a2, msg::Rejoin{"room", tokenA});
    // Here the creator does receive its object, unlike when it created it, because the new
    // connection no longer has it.
    EXPECT_EQ(Take(a2), (std::vector<std::string>{"joined room", "object 1001",
                                                  "call RPC_OnSelectSeed on 1001",
                                                  "call RPC_TranslateSeedBetweenPoint on 1001"}));
}

// --- watchers: members with no seat ---

class WatchTest : public ReplayTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        RoomOptions o;
        o.allowWatchers = true;
        a = Connect();
        Send(a, msg::CreateRoom{"room", o});
        Take(a);
        Send(a, msg::CreateObject{1001, "MultiplayerGrid", {0, 0.32f, 0}});
        Send(a, msg::RemoteCall{1001, "RPC_OnSelectSeed", {Vec2{1, 2}}});
        b = Connect();
        JoinAs(b, "room");
        Take(a);
        Take(b);
    }
    PeerId Watcher(const std::string& name = "room") {
        PeerId w = Connect();
        Send(w, msg::Watch{name});
        return w;
    }
    PeerId b = 0;
};

TEST_F(WatchTest, AWatcherGetsTheReplayThenEveryMoveAndTheOthersItsCount) {
    PeerId w = Watcher();
    auto joined = Last<msg::Joined>(w);
    ASSERT_TRUE(joined);
    EXPECT_TRUE(joined->room.watching);
    EXPECT_EQ(joined->room.localActor, 0);
    EXPECT_EQ(joined->token, "");
    EXPECT_EQ(joined->room.players.size(), 2u);
    EXPECT_EQ(Take(w), (std::vector<std::string>{"joined room", "object 1001",
                                                 "call RPC_OnSelectSeed on 1001"}));
    EXPECT_EQ(Take(a), std::vector<std::string>{"watchers 1"});
    EXPECT_EQ(Take(b), std::vector<std::string>{"watchers 1"});
    Send(b, msg::RemoteCall{1001, "RPC_TranslateSeedBetweenPoint", {Vec2{3, 4}}});
    Send(a, msg::RaiseEvent{11, {}, Receivers::Others});
    Send(b, msg::SetProperties{{{"name", std::string("Bo")}}});
    EXPECT_EQ(Take(w), (std::vector<std::string>{"call RPC_TranslateSeedBetweenPoint on 1001",
                                                 "event 11 from 1", "properties of 2"}));
    // A player joining later sees the count in the room's state.
    PeerId w2 = Watcher();
    EXPECT_EQ(Last<msg::Joined>(w2)->room.watchers, 2);
}

TEST_F(WatchTest, AWatcherCanSendNothingThatReachesThePlayers) {
    PeerId w = Watcher();
    Take(w);
    Take(a);
    Take(b);
    const std::vector<msg::ClientMessage> tries = {
        msg::RaiseEvent{11, {}, Receivers::All},
        msg::RemoteCall{1001, "RPC_OnSelectSeed", {Vec2{0, 0}}},
        msg::SetProperties{{{"name", std::string("Eve")}}},
        msg::CreateObject{1, "MultiplayerGrid", {0, 0, 0}},
    };
    for (const auto& m : tries) {
        EXPECT_EQ(Send(w, m), RoomEngine::Outcome::Refused);
        EXPECT_EQ(Take(w), std::vector<std::string>{"error 7"});
    }
    EXPECT_TRUE(Take(a).empty());
    EXPECT_TRUE(Take(b).empty());
    EXPECT_EQ(engine->ReplayLogSize("room"), 2u);
    // Nor can it take a seat or start another room while it watches.
    EXPECT_EQ(Send(w, msg::JoinRoom{"room"}), RoomEngine::Outcome::Refused);
}

class OneWatcherTest : public WatchTest {
  protected:
    void SetUp() override {
        settings.maxWatchersPerRoom = 1;
        WatchTest::SetUp();
    }
};

TEST_F(OneWatcherTest, WatchersTakeNoSeatAndAreCappedByTheirOwnLimit) {
    // The room of two is full; a watcher still gets in, and a third player still does not.
    PeerId w = Watcher();
    EXPECT_EQ(Take(w).front(), "joined room");
    PeerId c = Connect();
    Send(c, msg::JoinRoom{"room"});
    EXPECT_EQ(Take(c), std::vector<std::string>{"failed 2"});
    PeerId w2 = Watcher();
    EXPECT_EQ(Take(w2), std::vector<std::string>{"failed 2"});
}

TEST_F(WatchTest, RefusedWatchesSayWhyAndCountAsGuesses) {
    PeerId host = Host("closed");  // watching not allowed
    PeerId w = Watcher("closed");
    EXPECT_EQ(Take(w), std::vector<std::string>{"failed 14"});
    Send(w, msg::Watch{"nothing"});
    EXPECT_EQ(Take(w), std::vector<std::string>{"failed 1"});
    EXPECT_TRUE(Take(host).empty());
    // Past the free failures a guesser waits, whether it joins or watches.
    for (int i = 0; i < settings.joinFailuresFree; ++i) Send(w, msg::Watch{"nothing"});
    Take(w);
    Send(w, msg::Watch{"room"});
    EXPECT_EQ(Take(w), std::vector<std::string>{"failed 10"});
}

TEST_F(WatchTest, LeavingDroppingAndTheRoomClosingEachEndAWatch) {
    PeerId w1 = Watcher(), w2 = Watcher();
    Take(a);
    Send(w1, msg::LeaveRoom{});
    EXPECT_EQ(Take(w1).back(), "left room");
    EXPECT_EQ(Take(a), std::vector<std::string>{"watchers 1"});
    engine->DropPeer(w2);
    EXPECT_EQ(Take(a), std::vector<std::string>{"watchers 0"});
    // A watcher leaves no slot behind: the players leaving closes the room under it.
    PeerId w3 = Watcher();
    Take(w3);
    Send(a, msg::LeaveRoom{});
    Send(b, msg::LeaveRoom{});
    EXPECT_EQ(Take(w3), (std::vector<std::string>{"left 1", "master 2", "left room"}));
    EXPECT_EQ(engine->RoomCount(), 0u);
    // Out of the room, the watcher is an ordinary client again.
    Send(w3, msg::CreateRoom{"mine", {}});
    EXPECT_EQ(Take(w3), std::vector<std::string>{"joined mine"});
}

TEST_F(EngineTest, ReplayLogIsBoundedAndRefusesPastTheBound) {
    // The object takes one entry and two calls take the other two, so the third call is the first
    // that does not fit.
    settings.maxReplayLog = 3;
    Rebuild();
    PeerId a = Host("room");
    Send(a, msg::CreateObject{1001, "Board", {}});
    EXPECT_EQ(Send(a, msg::RemoteCall{1001, "M", {}}), RoomEngine::Outcome::Accepted);
    EXPECT_EQ(Send(a, msg::RemoteCall{1001, "M", {}}), RoomEngine::Outcome::Accepted);
    Take(a);
    EXPECT_EQ(Send(a, msg::RemoteCall{1001, "M", {}}), RoomEngine::Outcome::Refused);
    EXPECT_EQ(Take(a), (std::vector<std::string>{"error 7"}));
    // The refused call left the log as it was, and nothing older was pushed out to make room for
    // it.
    EXPECT_EQ(engine->ReplayLogSize("room"), 3u);
}

// --- rejoin window ---

class RejoinTest : public EngineTest {
  protected:
    void SetUp() override {
        // Builds the engine. The tests below then start with player 1 present and player 2 dropped
        // but still inside its window.
        EngineTest::SetUp();
        a = Host("room");
        b = Connect();
        tokenB = JoinAs(b, "room");
        // Clears the line about player 2 entering before the drop, which leaves "inactive 2" as
        // the one message waiting for each test.
        Take(a);
        engine->DropPeer(b);
    }
    PeerId a = 0, b = 0;
    std::string tokenB;
};

TEST_F(RejoinTest, DropKeepsTheSlotAndTellsTheOthers) {
    EXPECT_EQ(Take(a), (std::vector<std::string>{"inactive 2"}));
    PeerId c = Connect();
    Send(c, msg::JoinRoom{"room"});
    // Player 1 and the held slot together fill the room, so a newcomer is told it is full although
    // just one player is connected.
    EXPECT_EQ(Take(c), (std::vector<std::string>{"failed 2"})) << "the kept slot still counts";
}

TEST_F(RejoinTest, RejoinInsideTheWindowTakesTheSlotBack) {
    // One second before the window ends, counted from the drop in the setup.
    clock.Advance(settings.rejoinWindowSeconds - 1);
    engine->Tick();
    PeerId b2 = Connect();
    Send(b2, msg::Rejoin{"room", tokenB});
    auto j = Last<msg::Joined>(b2);
    ASSERT_TRUE(j);
    EXPECT_TRUE(j->rejoined);
    EXPECT_EQ(j->room.localActor, 2);
    EXPECT_NE(j->token, tokenB) << "a token is good for one rejoin";
    EXPECT_EQ(Take(a), (std::vector<std::string>{"inactive 2", "active 2"}));
    // Now nine seconds past the original deadline. If the rejoin had not cancelled it, this tick
    // would remove the player who is back.
    clock.Advance(10);
    engine->Tick();
    EXPECT_EQ(Take(a), std::vector<std::string>{}) << "no player left after a rejoin";
}

TEST_F(RejoinTest, WindowEndingWithoutRejoinIsPlayerLeft) {
    Take(a);
    // Half a second short of the window, where a tick must change nothing; the next step ends half
    // a second beyond it.
    clock.Advance(settings.rejoinWindowSeconds - 0.5);
    engine->Tick();
    EXPECT_EQ(Take(a), std::vector<std::string>{});
    clock.Advance(1);
    engine->Tick();
    EXPECT_EQ(Take(a), (std::vector<std::string>{"left 2"}));
    PeerId b2 = Connect();
    Send(b2, msg::Rejoin{"room", tokenB});
    // Code 6 and not 1: player 1 still holds the room open, and just the slot is gone.
    EXPECT_EQ(Take(b2), (std::vector<std::string>{"failed 6"}));
}

TEST_F(RejoinTest, WrongTokensNeverTakeASlot) {
    struct Case {
        const char* what;
        std::string room;
        std::string token;
    };
    const std::vector<Case> cases = {
        {"wrong token", "room", std::string(tokenB.size(), '0')},
        {"token of one character less", "room", tokenB.substr(1)},
        {"right token, other room", "other", tokenB},
        {"the active player's slot with a guess", "room", "0123456789abcdef0123456789abcdef"},
        {"no such room", "nowhere", tokenB},
    };
    Host("other");
    for (const Case& c : cases) {
        PeerId x = Connect();
        // Each failure is a refusal: the connection is closed after enough of them.
        EXPECT_EQ(Send(x, msg::Rejoin{c.room, c.token}), RoomEngine::Outcome::Refused) << c.what;
        const std::string code = c.room == "nowhere" ? "failed 1" : "failed 6";
        EXPECT_EQ(Take(x), (std::vector<std::string>{code})) << c.what;
    }
    PeerId b2 = Connect();
    Send(b2, msg::Rejoin{"room", tokenB});
    EXPECT_TRUE(Last<msg::Joined>(b2).has_value()) << "the right token still works";
}

TEST_F(RejoinTest, MasterDroppedKeepsMastershipThroughTheWindow) {
    PeerId b2 = Connect();
    Send(b2, msg::Rejoin{"room", tokenB});
    Take(b2);
    engine->DropPeer(a);
    // No new master is announced yet: a dropped master may come back, so the role waits with its
    // slot.
    EXPECT_EQ(Take(b2), (std::vector<std::string>{"inactive 1"}));
    // Advances by exactly the window, which shows that a slot ends when the full time is reached
    // and not just after it.
    clock.Advance(settings.rejoinWindowSeconds);
    engine->Tick();
    EXPECT_EQ(Take(b2), (std::vector<std::string>{"left 1", "master 2"}));
}

// A dropped slot has one deadline, the one the room announces: counted from when the
// connection counts as dropped, told to whoever is or comes back in the room, and held to by a
// rejoin that comes before the next tick.
TEST_F(EngineTest, ADroppedSlotWaitsUntilTheDeadlineTheRoomAnnounced) {
    const double window = settings.rejoinWindowSeconds;
    PeerId a = Connect();
    Send(a, msg::CreateRoom{"room", {}});
    const std::string tokenA = Last<msg::Joined>(a).value().token;
    PeerId b = Connect();
    const std::string tokenB = JoinAs(b, "room");
    Take(a);
    clock.Advance(100);
    // A connection that went silent 10 s ago counts as dropped from then.
    engine->DropPeer(b, clock.NowSeconds() - 10);
    auto told = Last<msg::PlayerConnection>(a);
    ASSERT_TRUE(told);
    EXPECT_EQ(told->rejoinSeconds, window - 10);
    // A player who comes back meanwhile is told the seconds left, not the whole window.
    clock.Advance(5);
    engine->DropPeer(a);
    PeerId a2 = Connect();
    Send(a2, msg::Rejoin{"room", tokenA});
    told = Last<msg::PlayerConnection>(a2);
    ASSERT_TRUE(told) << "the rejoiner must hear of the slot still away";
    EXPECT_EQ(told->actor, 2);
    EXPECT_TRUE(told->inactive);
    EXPECT_EQ(told->rejoinSeconds, window - 15);
    Take(a2);
    clock.Advance(window - 15 - 0.5);
    engine->Tick();
    EXPECT_EQ(Take(a2), std::vector<std::string>{}) << "the window ended before its deadline";
    // At the deadline the slot is gone, even for a rejoin that comes before the tick.
    clock.Advance(0.5);
    PeerId b2 = Connect();
    Send(b2, msg::Rejoin{"room", tokenB});
    EXPECT_EQ(Take(b2), (std::vector<std::string>{"failed 6"}));
    EXPECT_EQ(Take(a2), (std::vector<std::string>{"left 2"}));
}

TEST_F(EngineTest, AWindowThatRunsOutWithEveryPlayerAwayAbandonsTheMatchForBoth) {
    PeerId a = Connect();
    Send(a, msg::CreateRoom{"room", {}});
    const std::string tokenA = Last<msg::Joined>(a).value().token;
    PeerId b = Connect();
    JoinAs(b, "room");
    engine->DropPeer(b);
    clock.Advance(10);
    engine->DropPeer(a);
    // b's window runs out while a's still has 10 s to go: nobody was there to win.
    clock.Advance(settings.rejoinWindowSeconds - 10);
    engine->Tick();
    EXPECT_EQ(engine->RoomCount(), 0u) << "the match must end for both";
    PeerId a2 = Connect();
    Send(a2, msg::Rejoin{"room", tokenA});
    EXPECT_EQ(Take(a2), (std::vector<std::string>{"failed 1"}))
        << "the room is gone for a as for b, not a's alone to win";
}

TEST_F(RejoinTest, RoomWithOnlyDroppedPlayersClosesWhenTheirWindowsEnd) {
    engine->DropPeer(a);
    // A room counts as open while a slot is held, even with nobody connected.
    EXPECT_EQ(engine->RoomCount(), 1u);
    clock.Advance(settings.rejoinWindowSeconds);
    engine->Tick();
    EXPECT_EQ(engine->RoomCount(), 0u);
    // A room that is gone is told apart from a slot that is not this player's any more.
    for (const char* room : {"room", "never-was"}) {
        PeerId b2 = Connect();
        Send(b2, msg::Rejoin{room, tokenB});
        EXPECT_EQ(Take(b2), (std::vector<std::string>{"failed 1"})) << room;
    }
}

TEST_F(EngineTest, ZeroWindowMakesADropALeave) {
    settings.rejoinWindowSeconds = 0;
    Rebuild();
    PeerId a = Host("room");
    PeerId b = Connect();
    JoinAs(b, "room");
    Take(a);
    engine->DropPeer(b);
    // With no window there is no inactive state to report: the others hear at once that the player
    // left.
    EXPECT_EQ(Take(a), (std::vector<std::string>{"left 2"}));
}

// --- guessing codes, and rooms nobody joins ---

class GuessingTest : public EngineTest {
  protected:
    void SetUp() override {
        // Two failures are free for a connection and five for an address. These must be set before
        // Rebuild, which also does the whole work of the base setup.
        settings.joinFailuresFree = 2;
        settings.joinFailuresFreePerAddress = 5;
        // Low enough to reach in a few steps: the doubling from 0.1 s arrives at 1.6 s with the
        // fifth wait.
        settings.joinFailureDelayMax = 1.6;
        Rebuild();
    }
    // A join of a code that is no room's: its answer, and the wait it says is left ("" for none).
    std::string Guess(PeerId p, int code, RoomEngine::Outcome* outcome = nullptr) {
        // Code 1 asks for "ada1001". The tests of this fixture host no room with such a name, so
        // each of these joins misses.
        RoomEngine::Outcome o = Send(p, msg::JoinRoom{"ada" + std::to_string(1000 + code)});
        if (outcome) *outcome = o;
        // Fetched before the record is cleared, so that the next guess cannot pick up this answer.
        auto failed = Last<msg::JoinFailed>(p);
        Take(p);
        if (!failed) return "no answer";
        std::string said = failed->message;
        auto at = said.find("try again in ");
        // "try again in " is 13 characters long, so the text after it is the wait, such as "0.1
        // s". A message without that phrase gives just the code.
        return "failed " + std::to_string(failed->code) +
               (at == std::string::npos ? "" : " wait " + said.substr(at + 13));
    }
};

TEST_F(GuessingTest, EachFailedJoinPastTheFreeOnesDoublesTheWaitUpToItsCap) {
    // One connection makes all the guesses here. Its address starts to wait at the sixth failure
    // too, but with 0.1 s when the connection's own wait is already 0.8 s, so the longer one
    // shows.
    PeerId p = Connect("1.0.0", "10.0.0.1");
    RoomEngine::Outcome outcome = RoomEngine::Outcome::Accepted;
    EXPECT_EQ(Guess(p, 1, &outcome), "failed 1");
    EXPECT_EQ(outcome, RoomEngine::Outcome::Refused) << "a failed join counts as a refusal";
    EXPECT_EQ(Guess(p, 2), "failed 1");
    // Each further failure makes the next join wait, and a join inside the wait is not looked
    // up at all: it fails with code 10 whatever the code, and does not lengthen the wait.
    const char* waits[] = {"0.1 s", "0.2 s", "0.4 s", "0.8 s", "1.6 s", "1.6 s"};
    // Codes 1 and 2 used up the free failures. Code 3 is still looked up and fails with 1, and
    // this failure is the one that starts the wait of 0.1 s.
    int code = 3;
    for (const char* wait : waits) {
        EXPECT_EQ(Guess(p, code++), "failed 1") << "after the wait of " << wait;
        EXPECT_EQ(Guess(p, code), std::string("failed 10 wait ") + wait);
        // Asking a second time shows the same wait, because an attempt turned away with code 10 is
        // not counted as another failure.
        EXPECT_EQ(Guess(p, code), std::string("failed 10 wait ") + wait);
        // The longest wait there is, so the next lookup goes through whatever step the doubling
        // has reached.
        clock.Advance(1.6);
    }
    // A room that exists is not found either while the wait runs: the guesser learns nothing.
    Host("bo1234");
    // One more counted failure, so that a wait is running when the existing room is asked for.
    Guess(p, code++);
    Send(p, msg::JoinRoom{"bo1234"});
    EXPECT_EQ(Take(p), (std::vector<std::string>{"failed 10"}));
    clock.Advance(1.6);
    EXPECT_EQ(JoinAs(p, "bo1234").empty(), false);
}

TEST_F(GuessingTest, TheWaitOfAnAddressHoldsForItsOtherConnectionsAndNoOtherAddress) {
    PeerId first = Connect("1.0.0", "10.0.0.1");
    Host("bo1234");
    // Both free failures of this connection; the address now stands at two.
    for (int code = 0; code < 2; ++code) EXPECT_EQ(Guess(first, code), "failed 1");
    // New connections of the same address have their own free failures, but the address's
    // five run out across them: the sixth failure makes every connection of it wait.
    PeerId second = Connect("1.0.0", "10.0.0.1");
    for (int code = 2; code < 4; ++code) EXPECT_EQ(Guess(second, code), "failed 1");
    PeerId third = Connect("1.0.0", "10.0.0.1");
    // Code 4 is the address's fifth and last free failure. Code 5 is the sixth: it is still looked
    // up and starts the wait.
    for (int code = 4; code < 6; ++code) EXPECT_EQ(Guess(third, code), "failed 1");
    // This connection has not failed once, yet it must wait because its address does.
    EXPECT_EQ(Guess(Connect("1.0.0", "10.0.0.1"), 6), "failed 10 wait 0.1 s");
    PeerId other = Connect("1.0.0", "10.0.0.2");
    EXPECT_FALSE(JoinAs(other, "bo1234").empty()) << "another address is served at once";
    // A whole lobby's life without a failure and the address starts again from its free ones.
    clock.Advance(settings.lobbyTimeoutSeconds);
    // Each guess comes from a new connection, so the address's count alone matters. Six are looked
    // up, five free ones and the one that starts the wait, and the seventh is held back.
    for (int code = 7; code < 13; ++code)
        EXPECT_EQ(Guess(Connect("1.0.0", "10.0.0.1"), code), "failed 1") << code;
    EXPECT_EQ(Guess(Connect("1.0.0", "10.0.0.1"), 13), "failed 10 wait 0.1 s");
}

// Many addresses, each within its own free failures, guessing the codes of one name: past the
// name's budget every join of its codes waits, the right one included (a guesser learns
// nothing inside the wait), whatever the address; other names go on as before.
TEST_F(GuessingTest, TheCodesOfANameShareOneBudgetAcrossEveryAddress) {
    settings.joinFailuresFreePerName = 6;
    settings.joinFailureDelayMaxPerName = 0.4;
    Rebuild();
    Host("ada1234");
    Host("ada7777");
    Host("bo1234");
    // A friend who mistypes once still joins at once.
    PeerId friendly = Connect("1.0.0", "10.0.9.1");
    EXPECT_EQ(Guess(friendly, 1), "failed 1");
    EXPECT_FALSE(JoinAs(friendly, "ada1234").empty());
    for (int a = 2; a <= 6; ++a)
        EXPECT_EQ(Guess(Connect("1.0.0", "10.0.0." + std::to_string(a)), a), "failed 1") << a;
    EXPECT_EQ(Guess(Connect("1.0.0", "10.0.0.7"), 7), "failed 1") << "the seventh earns a wait";
    const PeerId fresh = Connect("1.0.0", "10.0.0.8");
    EXPECT_EQ(Guess(fresh, 8), "failed 10 wait 0.1 s");
    Send(fresh, msg::JoinRoom{"ADA1234"});
    EXPECT_EQ(Take(fresh), (std::vector<std::string>{"failed 10"})) << "the right code waits too";
    EXPECT_FALSE(JoinAs(Connect("1.0.0", "10.0.0.9"), "bo1234").empty()) << "another name";
    // Each further failure doubles the name's wait, up to its cap.
    const std::pair<double, const char*> steps[] = {{0.11, "failed 10 wait 0.2 s"},
                                                    {0.21, "failed 10 wait 0.4 s"},
                                                    {0.41, "failed 10 wait 0.4 s"}};
    int code = 9;
    for (const auto& [advance, wait] : steps) {
        clock.Advance(advance);
        EXPECT_EQ(Guess(Connect("1.0.0", "10.0.1.1"), code++), "failed 1") << advance;
        EXPECT_EQ(Guess(Connect("1.0.0", "10.0.1.2"), code++), wait) << advance;
    }
    clock.Advance(0.41);
    // Between two waits the right code joins at once.
    EXPECT_FALSE(JoinAs(Connect("1.0.0", "10.0.1.4"), "ada7777").empty());
}

TEST_F(EngineTest, ARoomCreatedByNameThatNobodyJoinsClosesAtTheLobbyTimeoutAndSaysWhy) {
    // A round number, so the steps of 59.9 and 0.1 seconds below land just before the limit and on
    // it.
    settings.lobbyTimeoutSeconds = 60;
    Rebuild();
    PeerId host = Host("ada1234");
    PeerId joined = Host("bo1234");
    PeerId guest = Connect();
    JoinAs(guest, "bo1234");
    PeerId searcher = Connect();
    // Created without a name and listed for random joins, so this room waits for a searcher and is
    // not bound by the timeout.
    Send(searcher, msg::CreateRoom{"", RandomRoom()});
    Take(joined);
    Take(searcher);
    clock.Advance(59.9);
    engine->Tick();
    EXPECT_TRUE(Take(host).empty());
    clock.Advance(0.1);
    engine->Tick();
    // The reason comes first and the removal second, so the client can say why its room closed.
    EXPECT_EQ(Take(host), (std::vector<std::string>{"error 13", "left room"}));
    EXPECT_FALSE(directory.Contains("ada1234")) << "the code is dead";
    EXPECT_EQ(Send(host, msg::RaiseEvent{1, {}, Receivers::All}), RoomEngine::Outcome::Refused)
        << "the host is out of the room";
    // Discards the error that the refused event produced.
    Take(host);
    // A room somebody joined, and a searcher's room, stay.
    EXPECT_TRUE(Take(joined).empty());
    EXPECT_TRUE(Take(searcher).empty());
    // The joined room and the searcher's room remain; just the unjoined named one was closed.
    EXPECT_EQ(engine->RoomCount(), 2u);
    Send(host, msg::CreateRoom{"ada5678", {}});
    EXPECT_EQ(Take(host), (std::vector<std::string>{"joined ada5678"}))
        << "the host can host again";
}

TEST_F(EngineTest, AnAddressHasOnlySoManyRoomsThatNobodyHasJoined) {
    settings.maxWaitingRoomsPerAddress = 2;
    Rebuild();
    std::vector<PeerId> hosts;
    for (const char* name : {"r1", "r2", "r3"}) {
        hosts.push_back(Connect("1.0.0", "10.0.0.1"));
        Send(hosts.back(), msg::CreateRoom{name, {}});
    }
    EXPECT_EQ(Take(hosts[2]), (std::vector<std::string>{"failed 10"}));
    EXPECT_FALSE(directory.Contains("r3"));
    PeerId other = Connect("1.0.0", "10.0.0.2");
    Send(other, msg::CreateRoom{"elsewhere", {}});
    EXPECT_EQ(Take(other), (std::vector<std::string>{"joined elsewhere"}));
    // One that a guest has joined no longer counts.
    JoinAs(Connect(), "r2");
    Send(hosts[2], msg::CreateRoom{"r3", {}});
    EXPECT_EQ(Take(hosts[2]), (std::vector<std::string>{"joined r3"}));
    // A room dropped by its creator still waits for its rejoin, but counts for a few seconds
    // only: one who makes rooms and drops them behind a shared address holds the others back
    // no longer. Its creator back, it counts again.
    const std::string token = Last<msg::Joined>(hosts[0])->token;
    engine->DropPeer(hosts[0]);
    PeerId fourth = Connect("1.0.0", "10.0.0.1");
    Send(fourth, msg::CreateRoom{"r4", {}});
    EXPECT_EQ(Take(fourth), (std::vector<std::string>{"failed 10"})) << "just dropped";
    clock.Advance(4);
    engine->Tick();
    Send(fourth, msg::CreateRoom{"r4", {}});
    EXPECT_EQ(Take(fourth), (std::vector<std::string>{"failed 10"})) << "4 s after the drop";
    clock.Advance(1);
    engine->Tick();
    Send(fourth, msg::CreateRoom{"r4", {}});
    EXPECT_EQ(Take(fourth), (std::vector<std::string>{"joined r4"})) << "5 s after the drop";
    EXPECT_TRUE(directory.Contains("r1")) << "the dropped room still waits for its creator";
    PeerId back = Connect("1.0.0", "10.0.0.1");
    Send(back, msg::Rejoin{"r1", token});
    EXPECT_TRUE(Last<msg::Joined>(back).has_value());
    PeerId fifth = Connect("1.0.0", "10.0.0.1");
    Send(fifth, msg::CreateRoom{"r5", {}});
    EXPECT_EQ(Take(fifth), (std::vector<std::string>{"failed 10"})) << "r1 counts again";
}

// --- refused input ---

struct BadCase {
    const char* what;
    // Whether the sender joins the room first; as the second player it is then actor 2.
    bool inRoom;
    msg::ClientMessage request;
    std::int16_t code;
};
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.what; }

class BadInputTable : public EngineTest, public ::testing::WithParamInterface<BadCase> {};

// A bystander hosts a room with one object, then a second peer sends the bad request. The sender
// must get exactly one error and the bystander nothing, while the number of rooms and the replay
// log stay as they were.
TEST_P(BadInputTable, RefusedWithAnErrorAndNothingElseChanges) {
    const BadCase& c = GetParam();
    PeerId a = Host("room");
    Send(a, msg::CreateObject{1001, "Board", {}});
    PeerId b = Connect();
    if (c.inRoom) JoinAs(b, "room");
    Take(a);
    Take(b);
    // Taken after the setup, so the later comparison shows what the request alone changed.
    std::size_t rooms = engine->RoomCount();
    std::size_t replay = engine->ReplayLogSize("room");
    EXPECT_EQ(Send(b, c.request), RoomEngine::Outcome::Refused) << c.what;
    EXPECT_EQ(Take(b), (std::vector<std::string>{"error " + std::to_string(c.code)})) << c.what;
    EXPECT_EQ(Take(a), std::vector<std::string>{}) << c.what << ": the others saw something";
    EXPECT_EQ(engine->RoomCount(), rooms);
    EXPECT_EQ(engine->ReplayLogSize("room"), replay);
    // Keeps the next line from calling back() on an empty log.
    EXPECT_FALSE(log.empty());
    EXPECT_NE(log.back().find("refused"), std::string::npos)
        << "expected a refused line, got " << log.back();
}

// Longer than the name limit, so it serves for creating a room as well as for joining one.
const std::string kLong(300, 'x');

// Code 7 stands for a request that is invalid in itself, 8 for one that needs a room, 9 for a view
// that does not exist. Bad names are answered with an error and not a failed join, so they are
// refused before any lookup. View 1002 is refused because the sender is actor 2 and that number
// lies in another player's range.
INSTANTIATE_TEST_SUITE_P(
    Rooms, BadInputTable,
    ::testing::Values(
        BadCase{"event outside a room", false, msg::RaiseEvent{1, {}, Receivers::All}, 8},
        BadCase{"remote call outside a room", false, msg::RemoteCall{1001, "M", {}}, 8},
        BadCase{"properties outside a room", false, msg::SetProperties{{{"name", 1}}}, 8},
        BadCase{"leave outside a room", false, msg::LeaveRoom{}, 8},
        BadCase{"room name over its limit", false, msg::CreateRoom{kLong, {}}, 7},
        BadCase{"join name over its limit", false, msg::JoinRoom{kLong}, 7},
        BadCase{"room name with a control character", false, msg::CreateRoom{"a\nb", {}}, 7},
        BadCase{"room name not UTF-8", false, msg::JoinRoom{"a\xff"}, 7},
        BadCase{"maximum of 0 players", false, msg::CreateRoom{"x", Named(0)}, 7},
        BadCase{"maximum over the limit", false, msg::CreateRoom{"x", Named(99)}, 7},
        BadCase{"property value over its limit", true,
                msg::SetProperties{{{"name", std::string(300, 'n')}}}, 7},
        BadCase{"empty property key", true, msg::SetProperties{{{"", 1}}}, 7},
        BadCase{"remote call on a missing view", true, msg::RemoteCall{4242, "M", {}}, 9},
        BadCase{"event content with too many items", true,
                msg::RaiseEvent{1, NetArray(40, NetValue(1)), Receivers::All}, 7},
        BadCase{
            "event content with a non-finite float", true,
            msg::RaiseEvent{1, {NetValue(std::numeric_limits<float>::infinity())}, Receivers::All},
            7},
        BadCase{"object in another player's view range", true, msg::CreateObject{1002, "B", {}}, 7},
        BadCase{"create while in a room", true, msg::CreateRoom{"y", {}}, 7},
        BadCase{"second hello", false, msg::Hello{msg::kProtocolVersion, "1.0.0"}, 7}),
    NamedByWhat());

TEST_F(EngineTest, ObjectViewIdTakenTwiceIsRefused) {
    PeerId a = Host("room");
    EXPECT_EQ(Send(a, msg::CreateObject{1001, "Board", {}}), RoomEngine::Outcome::Accepted);
    // Even the owner of the range cannot use the same number twice, since calls find their object
    // by it.
    EXPECT_EQ(Send(a, msg::CreateObject{1001, "Board", {}}), RoomEngine::Outcome::Refused);
}

TEST_F(EngineTest, NothingButHelloBeforeHello) {
    // Added by hand, because Connect would say hello.
    engine->AddPeer(99, "peer 99");
    EXPECT_EQ(Send(99, msg::JoinRoom{"room"}), RoomEngine::Outcome::Refused);
    // The answer is error 7, not "failed 1", so the missing room was not even looked up.
    EXPECT_EQ(Take(99), (std::vector<std::string>{"error 7"}));
}

TEST_F(EngineTest, OtherMessageFormatVersionIsRefusedAndClosed) {
    engine->AddPeer(99, "peer 99");
    // Here the outcome is Close rather than Refused: without a common message format nothing
    // further from this peer could be understood.
    EXPECT_EQ(Send(99, msg::Hello{msg::kProtocolVersion + 1, "1.0.0"}), RoomEngine::Outcome::Close);
    auto r = Last<msg::Refused>(99);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, room_error::kVersion);
    // The text has to say that the message format is at fault.
    EXPECT_NE(r->message.find("message format"), std::string::npos) << r->message;
}

TEST_F(EngineTest, LogNeverHoldsAToken) {
    PeerId a = Host("room");
    PeerId b = Connect();
    std::string token = JoinAs(b, "room");
    engine->DropPeer(b);
    // Rejoining issues a second token, so the log passes through joining, dropping, rejoining and
    // leaving with two tokens to look for.
    PeerId b2 = Connect();
    Send(b2, msg::Rejoin{"room", token});
    std::string newToken = Last<msg::Joined>(b2)->token;
    Send(a, msg::LeaveRoom{});
    for (const std::string& line : log) {
        EXPECT_EQ(line.find(token), std::string::npos) << line;
        EXPECT_EQ(line.find(newToken), std::string::npos) << line;
    }
    // An empty log would pass the loop above without testing anything, so a minimum number of
    // lines is required.
    EXPECT_GE(log.size(), 5u);
}

}  // namespace
}  // namespace bv

namespace bv {
namespace {

// Two engines on one directory, as the server's event loops run them: each holds its own
// rooms, and a peer that asks for a room of the other one is handed over with its message.
class TwoEngines : public ::testing::Test {
  protected:
    // Each engine gets its index in the array as its home number, which is what lets MoveTarget's
    // answer be used as an index. Clock, directory and sink are shared, so both engines deliver
    // into one record.
    TwoEngines() {
        for (int home = 0; home < 2; ++home)
            engines[home] =
                std::make_unique<RoomEngine>(settings, clock, directory, sink, nullptr, home);
    }
    PeerId Connect(int home) {
        PeerId p = next++;
        engines[home]->AddPeer(p, "peer " + std::to_string(p));
        engines[home]->Handle(p, msg::Hello{msg::kProtocolVersion, "1.0.0"});
        sink.got[p].clear();
        where[p] = home;
        return p;
    }
    // Handles the message where the peer is, following a handover as the server does.
    std::string Send(PeerId p, const msg::ClientMessage& m) {
        // Collects the handovers, so the expected text shows where the peer went before it shows
        // the answer.
        std::string moves;
        auto outcome = engines[where[p]]->Handle(p, m);
        // Move means that the message was not served here. The peer's state is taken out of this
        // engine and adopted by the target, and the same message is handled again there. It is a
        // loop because the target may ask for a move in turn.
        while (outcome == RoomEngine::Outcome::Move) {
            int to = engines[where[p]]->MoveTarget();
            auto state = engines[where[p]]->ReleasePeer(p);
            if (!state) return "not released";
            // The state carries over what the hello settled, so the peer does not have to say
            // hello again at the new engine.
            engines[to]->AdoptPeer(p, *state);
            where[p] = to;
            moves += "moved to " + std::to_string(to) + "; ";
            outcome = engines[to]->Handle(p, m);
        }
        std::string got;
        for (const auto& msg : sink.got[p]) got += Describe(msg) + "; ";
        // Clears the sender's record alone. What the others received stays in the sink, and the
        // tests read it there.
        sink.got[p].clear();
        return moves + got;
    }

    RoomSettings settings;
    ManualClock clock;
    MemoryRoomDirectory directory;
    Recorder sink;
    std::unique_ptr<RoomEngine> engines[2];
    // Index of the engine that holds each peer, kept up to date by hand on a handover.
    std::map<PeerId, int> where;
    PeerId next = 1;
};

TEST_F(TwoEngines, JoinsFollowTheRoomToItsEngineAndNamesStayUniqueAcrossThem) {
    RoomOptions random;
    random.maxPlayers = 2;
    random.customProperties = {{"random_room", 1}};
    random.lobbyProperties = {"random_room"};
    PeerId host = Connect(0), seeker = Connect(1), joiner = Connect(1), late = Connect(1);
    EXPECT_EQ(Send(host, msg::CreateRoom{"r", random}), "joined r; ");
    // The second engine has no room "r" itself; it learns from the shared directory that the name
    // is taken.
    EXPECT_EQ(Send(Connect(1), msg::CreateRoom{"r", {}}), "failed 4; ") << "the name is taken";
    EXPECT_EQ(Send(seeker, msg::JoinRandom{{{"random_room", 1}}, 2}), "moved to 0; joined r; ");
    // The host's own answer was cleared when it was sent, so the one message left is about the
    // seeker entering.
    EXPECT_EQ(sink.got[host].size(), 1u) << "the host hears the seeker enter on its engine";
    EXPECT_EQ(Send(seeker, msg::RaiseEvent{11, {}, Receivers::Others}), "");
    EXPECT_EQ(Describe(sink.got[host].back()), "event 11 from 2");
    // The peer is moved first and refused there, since the engine that holds the room decides
    // whether it has space. The peer is not moved back.
    EXPECT_EQ(Send(joiner, msg::JoinRoom{"r"}), "moved to 0; failed 2; ") << "the room is full";
    // A name that no engine holds is answered on the spot, without a move.
    EXPECT_EQ(Send(late, msg::JoinRoom{"missing"}), "failed 1; ");
    // Host, seeker and the refused joiner are on engine 0. The late peer and the one whose name
    // was taken are on engine 1.
    EXPECT_EQ(engines[0]->PeerCount(), 3u);
    EXPECT_EQ(engines[1]->PeerCount(), 2u);
}

TEST_F(TwoEngines, ARejoinFromAnotherEngineTakesTheSlotBack) {
    PeerId host = Connect(0), guest = Connect(1);
    Send(host, msg::CreateRoom{"r", {}});
    // The handover is done step by step here, because Send would clear the joined message that
    // holds the token.
    engines[where[guest]]->Handle(guest, msg::JoinRoom{"r"});
    ASSERT_EQ(engines[1]->MoveTarget(), 0);
    auto state = engines[1]->ReleasePeer(guest);
    ASSERT_TRUE(state);
    engines[0]->AdoptPeer(guest, *state);
    where[guest] = 0;
    // The same join again: the first engine answered with a move, so the message still has to be
    // served.
    engines[0]->Handle(guest, msg::JoinRoom{"r"});
    ASSERT_FALSE(sink.got[guest].empty());
    std::string token = std::get<msg::Joined>(sink.got[guest].front()).token;
    engines[0]->DropPeer(guest);
    PeerId back = Connect(1);
    // The new connection starts on the engine without the room, so the rejoin has to find its way
    // by the room name before the token can be checked.
    EXPECT_EQ(Send(back, msg::Rejoin{"r", token}), "moved to 0; joined r; ");
    EXPECT_EQ(Describe(sink.got[host].back()), "active 2");
}

TEST_F(TwoEngines, AWatchFromAnotherEngineFollowsTheRoomThere) {
    PeerId host = Connect(0);
    RoomOptions o;
    o.allowWatchers = true;
    Send(host, msg::CreateRoom{"r", o});
    PeerId w = Connect(1);
    EXPECT_EQ(Send(w, msg::Watch{"r"}), "moved to 0; joined r; ");
    EXPECT_EQ(Describe(sink.got[host].back()), "watchers 1");
}

TEST_F(TwoEngines, TheRoomLimitCountsTheRoomsOfEveryEngine) {
    settings.maxRooms = 1;
    for (int home = 0; home < 2; ++home)
        engines[home] =
            std::make_unique<RoomEngine>(settings, clock, directory, sink, nullptr, home);
    // The first room uses up the limit of 1, on engine 0.
    EXPECT_EQ(Send(Connect(0), msg::CreateRoom{"a", {}}), "joined a; ");
    // Engine 1 holds no room of its own and still refuses, so the limit is held against the rooms
    // of both engines together.
    EXPECT_EQ(Send(Connect(1), msg::CreateRoom{"b", {}}), "failed 7; ");
}

}  // namespace
}  // namespace bv

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <thread>

#include "ChildProcess.h"
#include "ClosedPort.h"
#include "RawClient.h"
#include "rooms/CaseNames.h"
#include "rooms/RoomRecorder.h"
#include "rooms/net/NetRoomClient.h"

namespace bv {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// Waits are bounded so that a fault fails the test instead of hanging it.
constexpr double kPatience = 15.0;

// Owns one running server together with the port it really listens on. Assigning a new Server to
// the fixture's member, as the restart tests do, replaces both at once, so Address() follows the
// new process.
struct Server {
    std::unique_ptr<ChildProcess> process;
    int port = 0;
    std::string Address() const { return "ws://127.0.0.1:" + std::to_string(port); }
};

// With port 0 the system chooses, and the real port is read back from the server's log: a line
// that ends in ":45123" gives 45123, the text after its last colon. A nonzero port brings a
// restarted server back at the address its clients know. If no such line comes in time, the
// expectation fails and `port` stays 0.
Server StartServer(std::vector<std::string> flags, int port = 0) {
    flags.insert(flags.end(), {"--host", "127.0.0.1", "--port", std::to_string(port)});
    Server s;
    s.process = std::make_unique<ChildProcess>(BRIMVALE_ROOMS_BINARY, flags);
    std::string line = s.process->WaitForLine("listening on ", kPatience);
    EXPECT_FALSE(line.empty()) << "expected the server to listen";
    if (!line.empty()) s.port = std::stoi(line.substr(line.rfind(':') + 1));
    return s;
}

// The client is given a pointer to `rec`, so a Player has to stay where it was built. The fixture
// therefore holds players by unique_ptr, and the references it hands out stay valid while its
// vector grows.
struct Player {
    NetRoomClient client;
    Recorder rec;
    Player() { client.AddListener(&rec); }
};

class EndToEnd : public ::testing::Test {
  protected:
    void SetUp() override { server = StartServer(flags); }

    // Pass false to get a player that has not connected, for a test that needs its own
    // ServiceSettings such as a short heartbeat or another address.
    Player& NewPlayer(bool connect = true) {
        players.push_back(std::make_unique<Player>());
        Player& p = *players.back();
        if (connect) {
            ServiceSettings s;
            s.address = server.Address();
            EXPECT_TRUE(p.client.Connect(s, "1.0.0"));
            EXPECT_TRUE(PumpUntil(p, "connected"));
        }
        return p;
    }
    // Services all players in turn, as an event raised by one needs both the sender and the
    // receiver to run. The short sleep keeps the waiting loops from spinning.
    void Pump() {
        for (auto& p : players) p->client.Service();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Services every player until `p` has recorded `line`; the lines stay recorded.
    bool PumpUntil(Player& p, const std::string& line, double seconds = kPatience) {
        // The whole record is searched before anything is pumped, so a line recorded earlier
        // satisfies the wait at once. A test that waits for a second "connected" or "joined" must
        // call rec.Take() first.
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            for (const auto& l : p.rec.lines) {
                if (l == line) return true;
            }
            Pump();
        }
        ADD_FAILURE() << "expected \"" << line << "\", got "
                      << ::testing::PrintToString(p.rec.lines);
        return false;
    }
    // Connects a new player and lets it create the room. The record is emptied afterwards, so what
    // a test later takes from the host starts after its own "connected" and "joined".
    Player& Host(const std::string& name, RoomOptions o = {}) {
        Player& p = NewPlayer();
        EXPECT_TRUE(p.client.CreateRoom(name, o));
        PumpUntil(p, "joined");
        p.rec.Take();
        return p;
    }

    // The room `name`, its host the first player and its guest the second, with the board the
    // host made; the board's view.
    int TwoWithBoard(const std::string& name) {
        Player& a = Host(name);
        const int view = a.client.CreateRoomObject("MultiplayerGrid", {0, 0.32f, 0});
        Player& b = NewPlayer();
        b.client.JoinRoom(name);
        PumpUntil(b, "object MultiplayerGrid " + std::to_string(view));
        return view;
    }

    std::vector<std::string> flags;
    Server server;
    // Declared after `server` and so destroyed before it: the clients go while the server is still
    // there.
    std::vector<std::unique_ptr<Player>> players;
};

// --- main paths, as the engine table but over the wire ---

struct NetCase {
    // One request and the line it must lead to. `expected` is compared with the second recorded
    // line, the first being "connected".
    const char* what;
    std::function<bool(RoomService&)> request;
    std::string expected;
};
// GoogleTest finds this overload by the argument's type and prints the case by name instead of as
// raw bytes.
void PrintTo(const NetCase& c, std::ostream* os) { *os << c.what; }

class MainPaths : public EndToEnd, public ::testing::WithParamInterface<NetCase> {};

// Sets up one room for each kind of answer: "taken" has one of its two places filled, "full" has
// both, and an unnamed one lists random_room = 1 for random joins. The player under test comes
// last, on a connection of its own, and makes a single request.
TEST_P(MainPaths, AnswerArrivesOverTheNetwork) {
    const NetCase& c = GetParam();
    RoomOptions hosted;
    hosted.maxPlayers = 2;
    Host("taken", hosted);
    Player& full = Host("full", hosted);
    Player& second = NewPlayer();
    second.client.JoinRoom("full");
    PumpUntil(second, "joined");
    full.rec.Take();
    RoomOptions random = hosted;
    random.customProperties = {{"random_room", 1}};
    random.lobbyProperties = {"random_room"};
    Host("", random);
    Player& me = NewPlayer();
    ASSERT_TRUE(c.request(me.client)) << c.what;
    auto until =
        std::chrono::steady_clock::now() + std::chrono::seconds(static_cast<int>(kPatience));
    while (me.rec.lines.size() < 2 && std::chrono::steady_clock::now() < until) Pump();
    // Asserted and not merely expected: after a timeout there may be no second line, and the next
    // statement would read past the end.
    ASSERT_EQ(me.rec.lines.size(), 2u) << c.what;
    EXPECT_EQ(me.rec.lines[1], c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Net, MainPaths,
    ::testing::Values(
        NetCase{"create", [](RoomService& s) { return s.CreateRoom("newroom", {}); }, "joined"},
        NetCase{"create a taken name", [](RoomService& s) { return s.CreateRoom("taken", {}); },
                "create failed 4"},
        NetCase{"join by name", [](RoomService& s) { return s.JoinRoom("taken"); }, "joined"},
        NetCase{"join a missing room", [](RoomService& s) { return s.JoinRoom("missing"); },
                "join failed 1"},
        NetCase{"join a full room", [](RoomService& s) { return s.JoinRoom("full"); },
                "join failed 2"},
        NetCase{"random match",
                [](RoomService& s) {
                    // The same key with the value 1 is what the unnamed room was made with, so
                    // this filter matches it; the case below asks for 2 and finds no room.
                    return s.JoinRandomRoom({{"random_room", 1}}, 2);
                },
                "joined"},
        NetCase{"random without a match",
                [](RoomService& s) {
                    return s.JoinRandomRoom({{"random_room", 2}}, 2);
                },
                "random failed 5"}),
    NamedByWhat());

// Player a fills the room before b exists: an object, a call on it and a property. Then b joins
// and must be brought up to date from what the server kept, after which live events are relayed.
TEST_F(EndToEnd, EventsCallsAndReplayOverTheNetwork) {
    Player& a = Host("match");
    int view = a.client.CreateRoomObject("MultiplayerGrid", {0, 0.32f, 0});
    ASSERT_NE(view, 0);
    a.client.SendRemoteCall(view, "RPC_OnSelectSeed", {Vec2{2, 3}});
    a.client.SetLocalPlayerProperties({{"name", std::string("Ann")}});
    // The expected text carries the view number that CreateRoomObject returned, and the argument
    // Vec2{2, 3} shows in it as (2,3).
    std::string call = "call RPC_OnSelectSeed (2,3) on " + std::to_string(view) + " from 1";
    PumpUntil(a, call);
    // Waiting for the answer to both requests means that the server has handled them before b asks
    // to join.
    PumpUntil(a, "properties 1");
    Player& b = NewPlayer();
    b.client.JoinRoom("match");
    PumpUntil(b, call);
    PumpUntil(a, "entered 2");
    // Compared as a whole list, because the order matters: the object has to come before the call
    // that addresses its view.
    EXPECT_EQ(b.rec.Take(), (Lines{"connected", "joined",
                                   "object MultiplayerGrid " + std::to_string(view), call}));
    EXPECT_EQ(*b.client.FindPlayer(1)->Find("name"), PropertyValue(std::string("Ann")));
    a.rec.Take();
    b.client.RaiseEvent(32, {}, Receivers::All);
    // Sent after event 32 and to the others only. Once a has event 10 it must hold both, in the
    // order sent, while b sees only its own event 32, since Receivers::All includes the sender.
    b.client.RaiseEvent(10, {std::string("white")}, Receivers::Others);
    PumpUntil(a, "event 10 from 2");
    PumpUntil(b, "event 32 from 2");
    EXPECT_EQ(a.rec.Take(), (Lines{"event 32 from 2", "event 10 from 2"}));
    b.client.Disconnect();
    PumpUntil(a, "left 2");
}

// A device's own call runs on its own board as it is sent, not when the server's copy comes
// back: with the server frozen it is heard all the same, and the copy, once the server runs
// again, is its confirmation and is not heard a second time.
TEST_F(EndToEnd, AnOwnCallIsHeardAsItIsSentAndOnlyOnce) {
    const int view = TwoWithBoard("own");
    Player &a = *players[0], &b = *players[1];
    const std::string call = "call M (1,2) on " + std::to_string(view) + " from 1";
    server.process->Kill(SIGSTOP);
    ASSERT_TRUE(a.client.SendRemoteCall(view, "M", {Vec2{1, 2}}));
    PumpUntil(a, call, 2);
    EXPECT_EQ(a.client.OwnCallsUnconfirmed(), 1);
    server.process->Kill(SIGCONT);
    PumpUntil(b, call);
    for (int i = 0; i < 50 && a.client.OwnCallsUnconfirmed() > 0; ++i) Pump();
    EXPECT_EQ(a.client.OwnCallsUnconfirmed(), 0);
    EXPECT_EQ(std::count(a.rec.lines.begin(), a.rec.lines.end(), call), 1);
}

// A call the room cannot keep (its replay log is full) is refused after its sender ran it: the
// client closes the connection without a word of disconnection, the seat stays, and taken back
// it hears the room's replay, without the refused call, which the other device never heard.
class FullReplayLog : public EndToEnd {
  protected:
    FullReplayLog() { flags = {"--max-replay-log", "2"}; }
};

TEST_F(FullReplayLog, ARefusedOwnCallClosesTheConnectionAndTheSeatIsTakenBack) {
    const int view = TwoWithBoard("full");
    Player &a = *players[0], &b = *players[1];
    const std::string kept = "call M (1,1) on " + std::to_string(view) + " from 1";
    const std::string refused = "call M (2,2) on " + std::to_string(view) + " from 1";
    a.client.SendRemoteCall(view, "M", {Vec2{1, 1}});
    a.client.SendRemoteCall(view, "M", {Vec2{2, 2}});
    PumpUntil(a, "own call refused 7");
    EXPECT_EQ(a.client.State(), ClientState::Disconnected);
    EXPECT_EQ(a.client.OwnCallsUnconfirmed(), 1);
    const std::string room = a.client.LastRoomName(), token = a.client.SlotToken();
    const int events = a.client.EventsReceived();
    a.rec.Take();
    ServiceSettings s;
    s.address = server.Address();
    ASSERT_TRUE(a.client.ResumeSlot(s, "1.0.0", room, token, events, "", {}));
    ASSERT_TRUE(a.client.ReconnectAndRejoin());
    PumpUntil(a, kept);
    PumpUntil(b, kept);
    Lines heard = a.rec.Take();
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "rejoined"), 1);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), refused), 0);
    EXPECT_EQ(std::count(b.rec.lines.begin(), b.rec.lines.end(), refused), 0);
    for (const std::string& l : heard)
        EXPECT_EQ(l.rfind("disconnected", 0), std::string::npos) << l;
}

class KilledPeer : public EndToEnd {
  protected:
    // A window of one second, the number that shows up in "inactive 2 for 1". It keeps the wait
    // for "left 2" short.
    KilledPeer() { flags = {"--rejoin-window", "1"}; }
};

// The peer is a separate process so that SIGKILL can end it without a goodbye. The server then
// holds its slot for the rejoin window, and the other player hears of two steps, inactive first
// and left after.
TEST_F(KilledPeer, OtherGetsPlayerLeftAfterTheWindow) {
    Player& a = Host("killroom");
    ChildProcess peer(BRIMVALE_E2E_PEER, {server.Address(), "join", "killroom"});
    ASSERT_FALSE(peer.WaitForLine("joined as 2", kPatience).empty());
    PumpUntil(a, "entered 2");
    peer.Kill(SIGKILL);
    PumpUntil(a, "inactive 2 for 1");
    PumpUntil(a, "left 2");
    EXPECT_EQ(a.rec.Take(), (Lines{"entered 2", "inactive 2 for 1", "left 2"}));
    EXPECT_EQ(a.client.PlayerCount(), 1);
    EXPECT_FALSE(server.process->WaitForLine("rejoin window ended", kPatience).empty());
}

// After a crash both clients must notice the loss, leave their room, and be usable again with a
// plain Connect(). The port is saved first, because the new server has to come up at the same
// address.
TEST_F(EndToEnd, ServerKilledAndRestartedThenANewMatch) {
    Player& a = Host("before");
    Player& b = NewPlayer();
    b.client.JoinRoom("before");
    PumpUntil(b, "joined");
    int port = server.port;
    server.process->Kill(SIGKILL);
    // The old process must be gone before its successor is started on the same port, or the two
    // would compete for it.
    server.process->Wait(kPatience);
    PumpUntil(a, "disconnected: connection lost");
    PumpUntil(b, "disconnected: connection lost");
    EXPECT_FALSE(a.client.InRoom());
    server = StartServer({}, port);
    ServiceSettings s;
    s.address = server.Address();
    // Without emptying the records, the waits for "connected" and "joined" below would be met by
    // the lines from the first match.
    a.rec.Take();
    b.rec.Take();
    ASSERT_TRUE(a.client.Connect(s, "1.0.0"));
    ASSERT_TRUE(b.client.Connect(s, "1.0.0"));
    PumpUntil(a, "connected");
    PumpUntil(b, "connected");
    ASSERT_TRUE(a.client.CreateRoom("after", {}));
    PumpUntil(a, "joined");
    ASSERT_TRUE(b.client.JoinRoom("after"));
    PumpUntil(b, "joined");
    a.client.RaiseEvent(1, {}, Receivers::All);
    PumpUntil(b, "event 1 from 1");
}

// The rejoin reaches a server that knows nothing of the room. The failure has to arrive as a join
// answer on a live connection, not as another disconnect.
TEST_F(EndToEnd, ReconnectAndRejoinAfterTheServerRestartsIsRefusedCleanly) {
    Player& a = Host("gone");
    int port = server.port;
    server.process->Kill(SIGKILL);
    server.process->Wait(kPatience);
    PumpUntil(a, "disconnected: connection lost");
    server = StartServer({}, port);
    ASSERT_TRUE(a.client.ReconnectAndRejoin());
    // The restarted server has no such room: told apart from a slot that is taken.
    PumpUntil(a, "join failed 1");
    EXPECT_TRUE(a.client.IsConnected()) << "still connected and ready for a new match";
}

TEST_F(EndToEnd, ServerThatStopsAnsweringIsFoundDeadByTheHeartbeat) {
    Player& p = NewPlayer(false);
    ServiceSettings s;
    s.address = server.Address();
    // Together these bound the wait: a heartbeat every 0.2 seconds, and the server counted as dead
    // after one second of silence, well inside kPatience.
    s.heartbeatSeconds = 0.2;
    s.timeoutSeconds = 1;
    ASSERT_TRUE(p.client.Connect(s, "1.0.0"));
    PumpUntil(p, "connected");
    // Frozen, not dead: the connection stays open but nothing answers.
    server.process->Kill(SIGSTOP);
    // The result is kept instead of being asserted here, so that the server is resumed in either
    // case. The details below are gathered only after that, as a stopped process can neither write
    // nor exit.
    const bool timedOut = PumpUntil(p, "disconnected: server timeout");
    server.process->Kill(SIGCONT);
    EXPECT_FALSE(p.client.IsConnected());
    if (!timedOut) {
        // A stopped server cannot end the connection: whether it ended anyway, and what it said.
        server.process->WaitForLine("\n", 1);
        std::string said;
        for (const std::string& line : server.process->Lines()) said += "\n  " + line;
        ADD_FAILURE() << "the server's exit status (-1: still running): " << server.process->Wait(1)
                      << "; it wrote:" << said;
    }
}

// A server stopped (SIGSTOP) under a match judges the silence it missed by the clock, as its
// clients count it, not by when it got round to it: stopped for less than its idle timeout and
// rejoin window together, both players take their slots back; for longer, both windows ran out
// while both were away, and both rejoins hear the same: the room is gone (no one won).
class StoppedServer : public EndToEnd {
  protected:
    StoppedServer() { flags = {"--idle-timeout", "1", "--rejoin-window", "2"}; }
};

TEST_F(StoppedServer, BothPlayersEndAlikeWhateverTheLengthOfTheStop) {
    struct Case {
        const char* room;
        double stopSeconds;
        const char* answer;  // what each player's rejoin hears once the server goes on
    };
    const Case cases[] = {{"short", 1.6, "rejoined"}, {"long", 4.5, "join failed 1"}};
    ServiceSettings s;
    s.address = server.Address();
    s.heartbeatSeconds = 0.2;
    s.timeoutSeconds = 0.6;
    s.connectTimeoutSeconds = 15;  // the reconnect waits for the stopped server
    for (const Case& c : cases) {
        Player& a = NewPlayer(false);
        Player& b = NewPlayer(false);
        for (Player* p : {&a, &b}) {
            ASSERT_TRUE(p->client.Connect(s, "1.0.0"));
            ASSERT_TRUE(PumpUntil(*p, "connected"));
        }
        EXPECT_EQ(a.client.IdleTimeoutSeconds(), 1) << "the welcome says the idle timeout";
        ASSERT_TRUE(a.client.CreateRoom(c.room, {}));
        ASSERT_TRUE(PumpUntil(a, "joined"));
        ASSERT_TRUE(b.client.JoinRoom(c.room));
        ASSERT_TRUE(PumpUntil(b, "joined"));
        const auto stopped = std::chrono::steady_clock::now();
        server.process->Kill(SIGSTOP);
        for (Player* p : {&a, &b}) {
            ASSERT_TRUE(PumpUntil(*p, "disconnected: server timeout")) << c.room;
            p->rec.Take();
            ASSERT_TRUE(p->client.ReconnectAndRejoin());
        }
        while (std::chrono::steady_clock::now() - stopped <
               std::chrono::duration<double>(c.stopSeconds))
            Pump();
        server.process->Kill(SIGCONT);
        for (Player* p : {&a, &b}) {
            EXPECT_TRUE(PumpUntil(*p, c.answer)) << c.room << ", stopped " << c.stopSeconds << " s";
            for (const std::string& line : p->rec.lines)
                EXPECT_EQ(line.rfind("left ", 0), std::string::npos)
                    << c.room << ": nobody leaves the other a win";
        }
        a.client.Disconnect();
        b.client.Disconnect();
        Pump();
    }
}

TEST_F(EndToEnd, ServerStoppedWithSigintSaysGoodbye) {
    Player& a = Host("closing");
    server.process->Kill(SIGINT);
    PumpUntil(a, "disconnected: server closed");
    int status = server.process->Wait(kPatience);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// SIGTERM drains a server of its own: it takes no new rooms and no new matches, keeps the
// room it has until it ends, and then stops by itself.
TEST_F(EndToEnd, ServerDrainedWithSigtermKeepsItsRoomUntilItEnds) {
    Player& a = Host("draining");
    Player& b = NewPlayer();
    ASSERT_TRUE(b.client.JoinRoom("draining"));
    ASSERT_TRUE(PumpUntil(b, "joined"));
    server.process->Kill(SIGTERM);
    ASSERT_FALSE(server.process->WaitForLine("draining (SIGTERM)", kPatience).empty());
    Player& late = NewPlayer();
    ASSERT_TRUE(late.client.CreateRoom("late", {}));
    EXPECT_TRUE(PumpUntil(late, "create failed 12"));
    ASSERT_TRUE(a.client.RaiseEvent(5, {}, Receivers::Others));
    EXPECT_TRUE(PumpUntil(b, "event 5 from 1")) << "expected the match to go on";
    EXPECT_EQ(server.process->Wait(1), -1) << "expected the server to wait for its room";
    a.client.LeaveRoom();
    b.client.LeaveRoom();
    int status = -1;
    for (int i = 0; i < 300 && status == -1; ++i) {
        Pump();
        status = server.process->Wait(0.05);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_FALSE(server.process->WaitForLine("drained: no rooms left", kPatience).empty());
}

// Two kinds of failure are told apart. A well-formed address with nobody behind it is accepted by
// Connect() and fails later through the listener; an address with the wrong scheme is turned down
// at once by the return value.
TEST_F(EndToEnd, ConnectToNothingIsConnectFailed) {
    Player& p = NewPlayer(false);
    const ClosedPort closed;
    ASSERT_GT(closed.Port(), 0);
    ServiceSettings s;
    s.address = closed.Address();
    ASSERT_TRUE(p.client.Connect(s, "1.0.0"));
    PumpUntil(p, "disconnected: connect failed");
    s.address = closed.Address("http");
    EXPECT_FALSE(p.client.Connect(s, "1.0.0")) << "not a service address";
}

// --- raw clients: input the network client never sends ---

const std::string kHello = R"({"t":"hello","v":1,"game":"1.0.0"})";

// The server must first say why it refuses, naming the format it speaks, and only then close. The
// second Read() therefore expects the empty string of an ended connection.
TEST_F(EndToEnd, OtherMessageFormatVersionIsRefusedWithAClearMessage) {
    RawClient c(server.port);
    c.Send(R"({"t":"hello","v":99,"game":"1.0.0"})");
    std::string answer = c.Read();
    EXPECT_NE(answer.find("\"refused\""), std::string::npos) << answer;
    EXPECT_NE(answer.find("message format 1"), std::string::npos) << answer;
    EXPECT_EQ(c.Read(), "") << "expected the connection to close";
}

// A stranger's random join with an empty filter, or with no maximum, must never walk into a
// room made to be found by its name: only rooms that list properties for random joins match.
TEST_F(EndToEnd, AnEmptyFilterFindsOnlyRoomsListedForRandomJoins) {
    // `options` is the JSON the host creates its room with, and `found` says whether a random join
    // without any filter may land in it.
    struct Case {
        const char* what;
        const char* options;
        bool found;
    };
    const Case cases[] = {
        {"a listed room with no lobby keys (a hosted match as older games made it)",
         R"({"max":2,"open":true,"visible":true,"props":{},"lobby":[]})", false},
        {"an unlisted room", R"({"max":2,"open":true,"visible":false,"props":{},"lobby":[]})",
         false},
        {"a random room",
         R"({"max":2,"open":true,"visible":true,"props":{"random_room":{"i":1}},)"
         R"("lobby":["random_room"]})",
         true},
    };
    for (const Case& c : cases) {
        RawClient host(server.port);
        host.Send(kHello);
        host.Read();
        host.Send(std::string(R"({"t":"create","name":"ada1234","options":)") + c.options + "}");
        ASSERT_NE(host.Read().find("\"joined\""), std::string::npos) << c.what;
        // Both shapes of an unspecific request are tried, no maximum and a maximum of 2, each on a
        // fresh connection. A room that must not be found has to withstand both.
        for (const char* filter : {R"({"t":"join_random","filter":{},"max":0})",
                                   R"({"t":"join_random","filter":{},"max":2})"}) {
            RawClient stranger(server.port);
            stranger.Send(kHello);
            stranger.Read();
            stranger.Send(filter);
            std::string answer = stranger.Read();
            EXPECT_EQ(answer.find("\"joined\"") != std::string::npos, c.found)
                << c.what << " with " << filter << ": " << answer;
            if (c.found) break;  // the room is full now
        }
        // Every case uses the same room name. Reading the answer to the leave makes sure that the
        // server has handled it before the next case creates its room.
        host.Send(R"({"t":"leave"})");
        host.Read();
    }
}

class Abuse : public EndToEnd {
  protected:
    // Five refusals close a connection, and a frame may hold 1024 bytes. The test counts its bad
    // messages against the first number and oversizes one of them against the second.
    Abuse() { flags = {"--max-refusals", "5", "--max-frame-bytes", "1024"}; }
};

TEST_F(Abuse, BadInputIsRefusedAloneAndRepeatedAbuseClosesOnlyThatConnection) {
    Player& a = Host("calm");
    RawClient c(server.port);
    c.Send(kHello);
    EXPECT_NE(c.Read().find("welcome"), std::string::npos);
    // Four different faults: text that is not JSON, a join of more than 2000 bytes against the
    // limit of 1024, and an event and a call from a connection that is in no room. Each must be
    // answered with an error and leave the connection open.
    const std::vector<std::string> bad = {
        "garbage",
        std::string(R"({"t":"join","name":")") + std::string(2000, 'x') + "\"}",
        R"({"t":"event","code":1,"content":[],"to":"all"})",
        R"({"t":"call","view":4242,"method":"M","args":[]})",
    };
    for (const std::string& text : bad) {
        c.Send(text);
        std::string answer = c.Read();
        EXPECT_NE(answer.find("\"error\""), std::string::npos)
            << "expected an error for " << text.substr(0, 40) << ", got " << answer;
    }
    c.Send(R"({"t":"ping"})");
    EXPECT_NE(c.Read().find("pong"), std::string::npos) << "the connection stays after a refusal";
    // The fifth refusal, after the four above; the ping in between was answered and does not
    // count. One read takes what is still sent for it, the next one finds the connection ended.
    c.Send("more garbage");
    c.Read();
    EXPECT_EQ(c.Read(), "") << "expected the fifth refusal to close the connection";
    EXPECT_FALSE(server.process->WaitForLine("refused messages", kPatience).empty());
    a.client.RaiseEvent(1, {}, Receivers::All);
    PumpUntil(a, "event 1 from 1");
}

class RateLimit : public EndToEnd {
  protected:
    RateLimit() { flags = {"--messages-per-second", "20", "--message-burst", "10"}; }
};

// A client that sends faster than its rate is slowed to it, not served at once: 50 events
// sent together reach the other player no sooner than the burst and the rate allow (10 at
// once, then 20 a second), and nothing is lost.
TEST_F(RateLimit, AFloodIsSlowedToTheRateAndNothingIsLost) {
    Player& a = Host("rate");
    RawClient c(server.port);
    c.Send(kHello);
    c.Read();
    c.Send(R"({"t":"join","name":"rate"})");
    c.Read();
    PumpUntil(a, "entered 2");
    a.rec.Take();
    const auto sent = std::chrono::steady_clock::now();
    for (int i = 0; i < 50; ++i) c.Send(R"({"t":"event","code":7,"content":[],"to":"others"})");
    auto count = [&] {
        return std::count(a.rec.lines.begin(), a.rec.lines.end(), std::string("event 7 from 2"));
    };
    const auto until = sent + std::chrono::seconds(20);
    while (count() < 50 && std::chrono::steady_clock::now() < until) Pump();
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    EXPECT_EQ(count(), 50) << "events were lost";
    EXPECT_GE(took, 1.5) << "(50 - 10) / 20 = 2 s at the least; the flood was not slowed";
    EXPECT_FALSE(server.process->WaitForLine("throttled", kPatience).empty());
}

class SlowReader : public EndToEnd {
  protected:
    // The queue limits are small so that a client which does not read soon passes them. The
    // message rates are set high so that the flooding player is not stopped first, and a rejoin
    // window of 0 turns the drop straight into "left 2".
    SlowReader() {
        flags = {"--max-queued-messages", "16",     "--max-queued-bytes", "65536",
                 "--messages-per-second", "100000", "--message-burst",    "100000",
                 "--rejoin-window",       "0"};
    }
};

TEST_F(SlowReader, ClientThatStopsReadingIsDroppedAlone) {
    Player& a = Host("flood");
    // A receive buffer of 4096 bytes on the client's side fills quickly, so unread data backs up
    // into the server's own queue early.
    RawClient c(server.port, 4096);
    c.Send(kHello);
    c.Read();
    c.Send(R"({"t":"join","name":"flood"})");
    c.Read();
    PumpUntil(a, "entered 2");
    // Each event carries 30 strings of 250 characters, 7500 bytes of text. Nine of them make
    // 67,500 bytes, more than the queue limit of 65536, and that is reached before 16 messages are
    // queued.
    NetArray big(30, NetValue(std::string(250, 'z')));
    // The raw client reads nothing more from here on.
    for (int i = 0; i < 3000; ++i) {
        a.client.RaiseEvent(7, big, Receivers::Others);
        // Serviced now and then during the flood, so that the events go out while it runs.
        if (i % 50 == 0) a.client.Service();
    }
    EXPECT_FALSE(server.process->WaitForLine("stopped reading", kPatience).empty());
    PumpUntil(a, "left 2");
}

class ThreeLoops : public EndToEnd {
  protected:
    ThreeLoops() { flags = {"--threads", "3"}; }
};

// Connections go to the loops in turn, so each player here is on another loop than the one
// before it: every join below moves a connection to the loop of its room.
TEST_F(ThreeLoops, PlayersOnDifferentLoopsMeetByNameAndAtRandomAndRelay) {
    // StartServer() has already read the log up to the "listening on" line, so the line about the
    // loops must have been written before that one. Nothing more is read here.
    const auto& log = server.process->Lines();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
        return l.find("3 event loops") != l.npos;
    })) << "expected the server to say how many loops it runs";
    RoomOptions random;
    random.maxPlayers = 2;
    random.customProperties = {{"random_room", 1}};
    random.lobbyProperties = {"random_room"};
    Player& host = Host("named");
    Player& guest = NewPlayer();
    guest.client.JoinRoom("named");
    PumpUntil(guest, "joined");
    Player& rival = NewPlayer();
    // The name was registered by a player of another connection, and yet this create has to fail
    // with code 4, as it does when the server is asked twice over in MainPaths.
    rival.client.CreateRoom("named", {});
    PumpUntil(rival, "create failed 4");
    Player& waiting = Host("", random);
    Player& seeker = NewPlayer();
    seeker.client.JoinRandomRoom({{"random_room", 1}}, 2);
    PumpUntil(seeker, "joined");
    PumpUntil(waiting, "entered 2");
    guest.client.RaiseEvent(10, {std::string("white")}, Receivers::Others);
    PumpUntil(host, "event 10 from 2");
    host.client.RaiseEvent(32, {}, Receivers::All);
    PumpUntil(guest, "event 32 from 1");
    PumpUntil(host, "event 32 from 1");
    seeker.client.RaiseEvent(11, {}, Receivers::Others);
    PumpUntil(waiting, "event 11 from 2");
    guest.client.LeaveRoom();
    PumpUntil(host, "left 2");
}

// A client that speaks the frame format itself, byte by byte, after a real upgrade.
struct RawFrames {
    // The socket belongs to the object and is closed with it.
    int fd = -1;
    // Connects and, unless `upgrade` is false, performs the WebSocket handshake by hand. With
    // false the caller gets a bare TCP connection and writes its own request.
    explicit RawFrames(int port, bool upgrade = true) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Every receive gives up after 5 seconds, which bounds ReadUntil() and Ended() when the
        // server stays silent.
        timeval tv{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        if (!upgrade) return;
        Send(
            "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        std::string answer = ReadUntil("\r\n\r\n");
        // In RFC 6455 the accept value follows from the key alone, so a fixed key in the request
        // has one right answer that can be compared as a literal.
        EXPECT_NE(answer.find("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="), std::string::npos) << answer;
    }
    ~RawFrames() { ::close(fd); }
    void Send(const std::string& bytes) const {
        // Writing to a connection that the server has closed would raise SIGPIPE and end the whole
        // test program. With MSG_NOSIGNAL the send returns -1 instead and only this expectation
        // fails.
        EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // What arrives until `needle` has, or the connection ends ("" then as the last part).
    std::string ReadUntil(const std::string& needle) const {
        // Pieces are collected and the whole of them is searched each time, so a needle split over
        // two receives is still found. The result may run on past the needle.
        std::string got;
        char buf[4096];
        while (got.find(needle) == std::string::npos) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }
    // Reads away what the server still sends, in at most 100 pieces, until recv returns 0 for an
    // orderly close. A timeout or a reset makes it negative and does not count as the end expected
    // here.
    bool Ended() const {
        char buf[4096];
        for (int i = 0; i < 100; ++i) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n == 0) return true;
            if (n < 0) return false;
        }
        return false;
    }
};

// A masked client frame of `payload` (mask 1 2 3 4), with the first byte given.
std::string Masked(std::uint8_t first, const std::string& payload) {
    // The second byte holds the mask bit and the length in its low seven bits, so the payload may
    // have at most 125 bytes; longer ones need an extended length. kHello has 34 bytes, which
    // gives 0x80 | 34 = 0xa2.
    std::string f(1, static_cast<char>(first));
    f.push_back(static_cast<char>(0x80 | payload.size()));
    const char mask[4] = {1, 2, 3, 4};
    f.append(mask, 4);
    // Each byte is XORed with the mask byte at its position modulo 4, starting anew with every
    // frame, also for the later fragments of one message.
    for (std::size_t i = 0; i < payload.size(); ++i)
        f.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
    return f;
}

struct FrameCase {
    const char* what;
    std::string sent;      // after the upgrade
    std::string expected;  // in what comes back; "" when the connection is to end
};

TEST_F(EndToEnd, TheFrameFormatIsReadAsClientsWriteItAndFaultsEndTheConnection) {
    const std::string hello = kHello;
    // In the first byte 0x80 marks the last fragment and the low four bits are the opcode: 0x81 is
    // a whole text, 0x01 opens a fragmented one, 0x00 continues and 0x80 finishes it. 0x89 is a
    // ping, answered by the pong 0x8a with the same payload. 0x88 closes, with the status 1000 as
    // the bytes 03 e8. 0xc1 sets a reserved bit, and 0x83 uses an opcode that the standard leaves
    // undefined.
    const std::vector<FrameCase> cases = {
        {"one frame", Masked(0x81, hello), "welcome"},
        {"a message in three fragments",
         Masked(0x01, hello.substr(0, 5)) + Masked(0x00, hello.substr(5, 10)) +
             Masked(0x80, hello.substr(15)),
         "welcome"},
        {"a ping between two fragments",
         Masked(0x01, hello.substr(0, 5)) + Masked(0x89, "hi") + Masked(0x80, hello.substr(5)),
         "\x8a\x02hi"},
        {"a binary message", Masked(0x82, hello), "a binary message"},
        {"a close", Masked(0x88, std::string("\x03\xe8", 2)), "\x88\x02\x03\xe8"},
        {"an unmasked frame", "\x81\x02{}", ""},
        {"a reserved bit", Masked(0xc1, hello), ""},
        {"a continuation with nothing to continue", Masked(0x80, hello), ""},
        {"an unknown opcode", Masked(0x83, hello), ""},
    };
    for (const FrameCase& c : cases) {
        // A connection for each case, because several of them end it and a half-read message would
        // spill into the next.
        RawFrames raw(server.port);
        raw.Send(c.sent);
        if (c.expected.empty()) {
            EXPECT_TRUE(raw.Ended()) << c.what << ": expected the connection to end";
        } else {
            std::string got = raw.ReadUntil(c.expected);
            EXPECT_NE(got.find(c.expected), std::string::npos) << c.what << ": got " << got;
        }
    }
    RawFrames plain(server.port, false);
    plain.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_NE(plain.ReadUntil("\r\n\r\n").find("400"), std::string::npos)
        << "a request that is not an upgrade";
}

// --- limits that hold against clients that hold on ---

// A TCP connection that says nothing, or only the start of something.
struct RawSocket {
    // Declared before the socket that is built on it, and so destroyed after it.
    net::io_context ioc;
    tcp::socket sock{ioc};
    // Binding to a chosen loopback address before connecting decides which client address the
    // server sees; port 0 leaves the local port to the system.
    explicit RawSocket(int port, const char* source = "127.0.0.1") {
        sock.open(tcp::v4());
        sock.bind({net::ip::make_address(source), 0});
        sock.connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    }
    void SendBytes(const std::string& bytes) {
        // The error is dropped on purpose: the server may close the connection at any moment, and
        // whether it did is asked through ClosedWithin().
        beast::error_code ec;
        net::write(sock, net::buffer(bytes), ec);
    }
    // Whether the server closes the connection within `seconds`.
    bool ClosedWithin(double seconds) {
        // Receives time out after 100 ms so that the deadline is looked at regularly. EAGAIN or
        // EWOULDBLOCK is such a timeout, with the connection still open; 0 and any other error
        // count as closed. Data that arrives is thrown away.
        timeval tv{0, 100000};
        setsockopt(sock.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        char buf[4096];
        while (std::chrono::steady_clock::now() < until) {
            ssize_t n = ::recv(sock.native_handle(), buf, sizeof buf, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
        }
        return false;
    }
};

// Under AddressSanitizer freed memory waits in the sanitizer's quarantine and its runtime needs
// files of its own: what a process holds, and how it runs out of files, are the sanitizer's.
// GCC names the sanitizer with a macro, clang as a feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRIMVALE_ADDRESS_SANITIZER
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(BRIMVALE_ADDRESS_SANITIZER)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Resident memory of a process, in KiB.
long ResidentKiB(pid_t pid) {
    // Linux writes a line such as "VmRSS:    5120 kB". The label is 6 characters long, and stol
    // skips the blanks and stops before the unit, giving 5120. Without such a line, as when the
    // process is gone, the result is -1.
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// How many lines of the server's output hold `needle`, after waiting until there are `atLeast`
// or `seconds` have passed.
std::size_t CountLines(ChildProcess& p, const std::string& needle, std::size_t atLeast,
                       double seconds) {
    // Counts over all the output read so far, including lines that an earlier WaitForLine() has
    // already found. The wait in the loop uses a needle that is not expected in any line, just to
    // keep reading in steps of 0.1 seconds.
    auto count = [&] {
        return static_cast<std::size_t>(std::count_if(
            p.Lines().begin(), p.Lines().end(),
            [&](const std::string& l) { return l.find(needle) != std::string::npos; }));
    };
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (count() < atLeast && std::chrono::steady_clock::now() < until)
        p.WaitForLine("\x01never", 0.1);  // reads on
    return count();
}

class Limits : public EndToEnd {
  protected:
    // A fresh client right after an attack: connected, a room of its own, an event back.
    void FreshClientIsServed(const std::string& room) {
        // Joins through the network client from 127.0.0.1. The assertions leave only this helper
        // when they fail, and the calling test goes on. The name must not be in use on the server.
        Player& p = NewPlayer();
        ASSERT_TRUE(p.client.CreateRoom(room, {}));
        ASSERT_TRUE(PumpUntil(p, "joined"));
        p.client.RaiseEvent(1, {}, Receivers::All);
        EXPECT_TRUE(PumpUntil(p, "event 1 from 1"));
        p.client.Disconnect();
    }
};

class Handshakes : public Limits {
  protected:
    Handshakes() {
        // Six connections in all, one second to say hello, and two seconds to complete a message.
        // The two tests below each run into a different one of these times.
        flags = {"--max-connections", "6", "--handshake-timeout", "1", "--idle-timeout", "2"};
    }
};

TEST_F(Handshakes, ConnectionsStillInTheirHandshakeCountAndAreClosedAtTheirDeadline) {
    // Three that never finish the upgrade, three that upgrade and never say hello, two from
    // each of three addresses; the seventh from one of them, which holds no less than the
    // others and so has no one make way for it.
    const char* sources[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4"};
    std::vector<std::unique_ptr<RawSocket>> upgrading;
    for (int i = 0; i < 3; ++i) {
        upgrading.push_back(std::make_unique<RawSocket>(server.port, sources[i]));
        upgrading.back()->SendBytes("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgr");
    }
    std::vector<std::unique_ptr<RawClient>> silent;
    for (int i = 0; i < 3; ++i)
        silent.push_back(std::make_unique<RawClient>(server.port, 0, sources[i]));
    RawSocket seventh(server.port, sources[0]);
    EXPECT_FALSE(server.process->WaitForLine("the server is full", kPatience).empty())
        << "six connections in their handshake fill six slots";
    EXPECT_TRUE(seventh.ClosedWithin(kPatience));
    EXPECT_EQ(CountLines(*server.process, "no hello within 1 s", 6, kPatience), 6u);
    for (auto& u : upgrading) EXPECT_TRUE(u->ClosedWithin(kPatience));
    FreshClientIsServed("after-handshakes");
}

TEST_F(Handshakes, AMessageSentAByteAtATimeIsCutOffAtTheIdleTimeout) {
    RawClient c(server.port);
    c.Send(kHello);
    EXPECT_NE(c.Read().find("welcome"), std::string::npos);
    // A masked text frame of 256 bytes, begun and then fed a byte at a time, each well inside
    // the idle timeout: the connection never goes quiet, and the message never ends.
    std::string frame = {'\x81', '\xfe', '\x01', '\x00', 'k', 'e', 'y', 's'};
    // The header reads: 0x81 a whole text, 0xfe the mask bit with 126, meaning that a 16-bit
    // length follows, 01 00 for 256, then four mask bytes. That makes 264 bytes, which at 250 ms
    // each would take 66 seconds, far beyond the 2 seconds allowed.
    frame += std::string(256, 'x');
    tcp::socket& sock = c.ws.next_layer();
    bool closed = false;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    for (std::size_t i = 0; i < frame.size() && !closed && std::chrono::steady_clock::now() < until;
         ++i) {
        beast::error_code ec;
        net::write(sock, net::buffer(&frame[i], 1), ec);
        // There are two ways to learn of the cut: a write that fails, or the server's log, which
        // is looked at with a wait of 0 so that the trickle keeps its pace.
        closed = ec.failed();
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        closed = closed || !server.process->WaitForLine("no whole message for 2 s", 0).empty();
    }
    EXPECT_TRUE(closed || !server.process->WaitForLine("no whole message", 1).empty())
        << "expected the trickle to be cut off";
    FreshClientIsServed("after-trickle");
}

TEST_F(Handshakes, AConnectionThatKeptTalkingPastItsIdleTimeoutIsDroppedOnceItFallsSilent) {
    // Pings for more than twice the idle timeout, each answered, then silence: the server looks
    // at a connection again whenever its deadline may have come, however often it moved on.
    RawClient c(server.port);
    c.Send(kHello);
    EXPECT_NE(c.Read().find("welcome"), std::string::npos);
    const auto talking = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - talking < std::chrono::milliseconds(5000)) {
        c.Send(R"({"t":"ping"})");
        ASSERT_NE(c.Read().find("pong"), std::string::npos) << "dropped while it talked";
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    EXPECT_TRUE(server.process->WaitForLine("no whole message", 0).empty());
    ASSERT_FALSE(server.process->WaitForLine("no whole message for 2 s", kPatience).empty());
    EXPECT_EQ(c.Read(), "") << "the connection ends";
    FreshClientIsServed("after-silence");
}

class PerAddress : public Limits {
  protected:
    PerAddress() { flags = {"--max-connections-per-address", "3"}; }
};

TEST_F(PerAddress, OneAddressHoldsOnlyItsShareAndAnotherIsServed) {
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<RawClient>(server.port, 0, "127.0.0.2"));
        held.back()->Send(kHello);
        EXPECT_NE(held.back()->Read().find("welcome"), std::string::npos);
    }
    RawSocket fourth(server.port, "127.0.0.2");
    EXPECT_TRUE(fourth.ClosedWithin(kPatience));
    EXPECT_FALSE(
        server.process->WaitForLine("3 connections from this address group already", kPatience)
            .empty());
    FreshClientIsServed("other-address");  // from 127.0.0.1
    held.clear();
    RawClient again(server.port, 0, "127.0.0.2");
    again.Send(kHello);
    EXPECT_NE(again.Read().find("welcome"), std::string::npos) << "the slots come back";
}

class RejoinGuessing : public Limits {
  protected:
    RejoinGuessing() { flags = {"--max-refusals", "5"}; }
};

// Tokens tried one after another on one connection, for a room that exists and for one that
// does not: each failure is a refusal, and the guesser is closed at the limit.
TEST_F(RejoinGuessing, FailedRejoinsCountAsRefusalsAndCloseTheGuesser) {
    RawClient host(server.port);
    host.Send(kHello);
    host.Read();
    host.Send(R"({"t":"create","name":"target","options":{"max":2,"open":true,"visible":false,)"
              R"("props":{},"lobby":[]}})");
    ASSERT_NE(host.Read().find("joined"), std::string::npos);

    RawClient guesser(server.port, 0, "127.0.0.5");
    guesser.Send(kHello);
    guesser.Read();
    for (int i = 0; i < 5; ++i) {
        const std::string room = i % 2 == 0 ? "target" : "ghost";
        guesser.Send(R"({"t":"rejoin","name":")" + room + R"(","token":")" +
                     std::string(32, static_cast<char>('a' + i)) + "\"}");
        EXPECT_NE(guesser.Read().find("join_failed"), std::string::npos) << i;
    }
    EXPECT_FALSE(server.process->WaitForLine("5 refused messages", kPatience).empty());
    EXPECT_EQ(guesser.Read(), "") << "the guesser is closed";
    FreshClientIsServed("after-rejoin-guessing");
}

TEST(RoomsAcceptLimit, OutOfFilesTheServerPausesSaysSoOnceAndRecovers) {
    if (kSanitized) GTEST_SKIP() << "the sanitizer's runtime needs files of its own";
    // A server with few files: the connections below run it out of them.
    ChildProcess proc("/bin/sh",
                      {"-c", std::string("ulimit -n 40 && exec ") + BRIMVALE_ROOMS_BINARY +
                                 " --threads 2 --host 127.0.0.1 --port 0 --max-connections 100"});
    std::string line = proc.WaitForLine("listening on ", kPatience);
    ASSERT_FALSE(line.empty());
    int port = std::stoi(line.substr(line.rfind(':') + 1));
    std::vector<std::unique_ptr<RawSocket>> many;
    for (int i = 0; i < 60; ++i) many.push_back(std::make_unique<RawSocket>(port));
    EXPECT_FALSE(proc.WaitForLine("Too many open files", kPatience).empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(CountLines(proc, "Too many open files", 1, 0), 1u) << "one line for the stretch";
    many.clear();
    EXPECT_FALSE(proc.WaitForLine("accepting again", kPatience).empty());
    NetRoomClient client;
    Recorder rec;
    client.AddListener(&rec);
    ServiceSettings s;
    s.address = "ws://127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(client.Connect(s, "1.0.0"));
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < until && rec.lines.empty()) {
        client.Service();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(rec.lines, (Lines{"connected"}));
}

class RoomFlood : public Limits {
  protected:
    // Twenty rooms at most, thirty creates a minute from one address, and rooms that outlive their
    // player by 5 seconds. Forty attempts in a row thus meet both the rate and the cap.
    RoomFlood() {
        flags = {"--max-rooms",     "20", "--creates-per-minute-per-address", "30",
                 "--rejoin-window", "5"};
    }
};

TEST_F(RoomFlood, RoomsLeftByDroppingAreCappedAndMakeWayForPlayers) {
    const long before = ResidentKiB(server.process->Pid());
    const std::string create =
        R"({"t":"create","name":"","options":{"max":2,"open":true,"visible":true,)"
        R"("props":{"random_room":{"i":1}},"lobby":["random_room"]}})";
    int made = 0, limited = 0;
    for (int i = 0; i < 40; ++i) {
        RawClient c(server.port, 0, "127.0.0.3");
        c.Send(kHello);
        c.Read();
        c.Send(create);
        std::string answer = c.Read();
        made += answer.find("\"joined\"") != std::string::npos;
        limited += answer.find("\"code\":10") != std::string::npos;
    }  // each connection drops without a leave: its room waits out the rejoin window
    EXPECT_LE(made, 30) << "one address creates at most its rate";
    EXPECT_GT(limited, 0);
    // Each event loop sees the ends of the connections it accepted: the rooms count as left
    // once the server has seen every drop, which on a busy machine can come after the next
    // client's request.
    EXPECT_GE(CountLines(*server.process, "slot kept for the rejoin window",
                         static_cast<std::size_t>(made), kPatience),
              static_cast<std::size_t>(made));
    // Each event loop sees the ends of the connections it accepted, on a busy machine perhaps
    // after the next client's request: the rooms count as left once every drop is seen.
    EXPECT_GE(CountLines(*server.process, "slot kept for the rejoin window",
                         static_cast<std::size_t>(made), kPatience),
              static_cast<std::size_t>(made));
    // Every room whose player is away, on whichever loop holds it: a searcher does not wait in
    // one, and a new room still opens although the service holds as many as it may.
    RawClient searcher(server.port);
    searcher.Send(kHello);
    searcher.Read();
    searcher.Send(R"({"t":"join_random","filter":{"random_room":{"i":1}},"max":2})");
    EXPECT_NE(searcher.Read().find("\"join_failed\""), std::string::npos);
    FreshClientIsServed("after-flood");
    EXPECT_FALSE(server.process->WaitForLine("makes way for a new room", kPatience).empty());
    EXPECT_GE(CountLines(*server.process, "room closed", 20, kPatience), 20u);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    if (!kSanitized) {
        EXPECT_LT(ResidentKiB(server.process->Pid()) - before, 4096) << "KiB";
    }
}

class ReplayBytes : public Limits {
  protected:
    ReplayBytes() {
        // One room's log may take 4 MiB and all logs together 16 MiB, so four full rooms use up
        // the total and a fifth meets that limit instead of its own. The message rates are raised
        // so that filling the logs is not throttled.
        flags = {"--max-replay-bytes",    "4194304", "--max-replay-bytes-total", "16777216",
                 "--messages-per-second", "100000",  "--message-burst",          "100000"};
    }
};

// Calls of 8 KB (as many strings as the limits allow) on the room's object until the service
// refuses one (bounded); the refusal.
std::string FillReplay(RawClient& c, const std::string& room, int bound) {
    // Creates the room and its object, then repeats one large call. Each call is answered to its
    // sender, and reading that answer before the next send keeps the server's queue for this
    // client short. Returns the first error, or an empty string if `bound` calls all went through.
    c.Send(kHello);
    c.Read();
    c.Send(R"({"t":"create","name":")" + room +
           R"(","options":{"max":2,"open":true,"visible":false,"props":{},"lobby":[]}})");
    c.Read();
    c.Send(R"({"t":"create_object","view":1001,"template":"MultiplayerGrid","pos":[0,0,0]})");
    std::string args;
    for (int i = 0; i < 32; ++i)
        args += (i ? "," : "") + (R"({"s":")" + std::string(250, 'x') + "\"}");
    const std::string call =
        R"({"t":"call","view":1001,"method":"RPC_OnSelectSeed","args":[)" + args + "]}";
    for (int i = 0; i < bound; ++i) {
        c.Send(call);
        std::string answer = c.Read();
        if (answer.find("\"error\"") != std::string::npos) return answer;
    }
    return "";
}

// The connections are kept in `rooms` so that all five logs exist at the same time. The first four
// must be refused for their own size, the fifth for the total.
TEST_F(ReplayBytes, ReplayLogsAreBoundedPerRoomAndInAll) {
    // A first client has come and gone before the baseline is taken, so what the server sets up on
    // first use is not counted as log memory.
    FreshClientIsServed("warm-up");
    const long before = ResidentKiB(server.process->Pid());
    std::vector<std::unique_ptr<RawClient>> rooms;
    std::vector<std::string> refusals;
    for (int r = 0; r < 5; ++r) {
        rooms.push_back(std::make_unique<RawClient>(server.port));
        refusals.push_back(FillReplay(*rooms.back(), "log" + std::to_string(r), 400));
    }
    for (int r = 0; r < 4; ++r)
        EXPECT_NE(refusals[r].find("the room's replay log is full"), std::string::npos)
            << "room " << r << ": " << refusals[r].substr(0, 80);
    EXPECT_NE(refusals[4].find("as much replay log as it may"), std::string::npos)
        << refusals[4].substr(0, 80);
    if (!kSanitized) {
        EXPECT_GT(ResidentKiB(server.process->Pid()) - before, 4 * 1024) << "KiB held by the logs";
    }
    for (auto& c : rooms) {
        c->Send(R"({"t":"leave"})");
        c->Read();
    }
    // The prefix matches the five names log0 to log4 and leaves out the room of the warm-up
    // client.
    EXPECT_EQ(CountLines(*server.process, "room closed \"log", 5, kPatience), 5u)
        << ::testing::PrintToString(server.process->Lines());
    FreshClientIsServed("after-logs");
}

// Resident memory polled until it is within `slackKiB` of `baseKiB` (bounded); the last figure.
long ResidentSettlesNear(pid_t pid, long baseKiB, long slackKiB) {
    // Polls every 100 ms, at most 100 times, so for about 10 seconds. It stops as soon as the
    // growth over the base is below the slack, and the caller judges the last figure.
    long now = ResidentKiB(pid);
    for (int i = 0; i < 100 && now - baseKiB >= slackKiB; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        now = ResidentKiB(pid);
    }
    return now;
}

// Both rounds are measured against the same baseline, so memory that stays behind in the first
// adds to the second. The second round must also be able to fill its logs again, which fails if
// the first one's share of the total was not given back.
TEST_F(ReplayBytes, TheMemoryOfReplayLogsGoesBackWhenTheirRoomsClose) {
    if (kSanitized)
        GTEST_SKIP() << "what the process holds is the sanitizer's under AddressSanitizer (freed "
                        "memory waits in its quarantine); the optimised build runs this test";
    FreshClientIsServed("warm-up");
    const pid_t pid = server.process->Pid();
    const long before = ResidentKiB(pid);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::unique_ptr<RawClient>> rooms;
        for (int r = 0; r < 5; ++r) {
            rooms.push_back(std::make_unique<RawClient>(server.port));
            FillReplay(*rooms.back(), "mem" + std::to_string(round) + std::to_string(r), 400);
        }
        EXPECT_GT(ResidentKiB(pid) - before, 8 * 1024) << "KiB held by the logs";
        for (auto& c : rooms) {
            c->Send(R"({"t":"leave"})");
            c->Read();
        }
        rooms.clear();  // the connections go too
        // The round's number is part of the room names, mem00 to mem04 and then mem10 to mem14, so
        // lines from the first round are not counted in the second.
        const std::string closed = "room closed \"mem" + std::to_string(round);
        EXPECT_EQ(CountLines(*server.process, closed, 5, kPatience), 5u);
        const long after = ResidentSettlesNear(pid, before, 4096);
        EXPECT_LT(after - before, 4096) << "KiB: " << before << " before, " << after << " after";
        FreshClientIsServed("after-round-" + std::to_string(round));
    }
}

class LongReplay : public Limits {
  protected:
    LongReplay() {
        // A log of 1500 entries, and a window of 30 seconds that keeps the dropped player's slot
        // until the rejoin below. The rates are raised so that the calls are not throttled.
        flags = {"--max-replay-log", "1500",   "--messages-per-second", "100000",
                 "--message-burst",  "100000", "--rejoin-window",       "30"};
    }
};

// Fills a log to its exact limit, drops its creator, and then has a newcomer and the returning
// creator each receive it in one go.
TEST_F(LongReplay, ARejoinAndALateJoinAtTheLogsLimitGetAllOfIt) {
    std::string token;
    {
        RawClient a(server.port);
        a.Send(kHello);
        a.Read();
        a.Send(R"({"t":"create","name":"long","options":{"max":3,"open":true,"visible":false,)"
               R"("props":{},"lobby":[]}})");
        std::string joined = a.Read();
        auto at = joined.find("\"token\":\"");
        ASSERT_NE(at, std::string::npos) << joined;
        // The marker "token":" is 9 characters long, so the value starts at at + 9 and runs to the
        // next quote. The rejoin has to present it.
        token = joined.substr(at + 9, joined.find('"', at + 9) - at - 9);
        a.Send(R"({"t":"create_object","view":1001,"template":"MultiplayerGrid","pos":[0,0,0]})");
        // The object is the first entry and these 1499 calls make 1500, so the next call is the
        // first to be refused.
        for (int i = 0; i < 1499; ++i) {
            a.Send(R"({"t":"call","view":1001,"method":"RPC_OnSelectSeed","args":[{"v2":[2,3]}]})");
            a.Read();
        }
        a.Send(R"({"t":"call","view":1001,"method":"RPC_OnSelectSeed","args":[{"v2":[2,3]}]})");
        EXPECT_NE(a.Read().find("replay log is full"), std::string::npos);
    }  // dropped without a leave: the slot waits
    struct Case {
        const char* what;
        std::string request;
        std::size_t entries;  // after "joined"
    };
    const Case cases[] = {
        {"late join", R"({"t":"join","name":"long"})", 1499},  // the creator's object skipped
        {"rejoin", R"({"t":"rejoin","name":"long","token":")" + token + "\"}", 1500},
    };
    // Keeps the late joiner connected while the rejoin runs, so the two are in the room together.
    std::vector<std::unique_ptr<RawClient>> joined;
    for (const Case& c : cases) {
        joined.push_back(std::make_unique<RawClient>(server.port));
        RawClient& r = *joined.back();
        r.Send(kHello);
        r.Read();
        r.Send(c.request);
        EXPECT_NE(r.Read().find("\"joined\""), std::string::npos) << c.what;
        // Counts messages up to the number expected and stops early if the connection ends, which
        // Read() reports as an empty string.
        std::size_t got = 0;
        while (got < c.entries && !r.Read().empty()) ++got;
        EXPECT_EQ(got, c.entries) << c.what;
        // A ping after the replay shows that the connection survived it. Other messages may come
        // before the pong and are skipped.
        r.Send(R"({"t":"ping"})");
        std::string next = r.Read();
        while (!next.empty() && next.find("pong") == std::string::npos) next = r.Read();
        EXPECT_NE(next.find("pong"), std::string::npos) << c.what << ": still connected";
    }
    // A long replay is a burst that the client does read, so it must not be taken for the stalled
    // reader of the SlowReader test.
    EXPECT_TRUE(server.process->WaitForLine("stopped reading", 0).empty());
}

// --- guessing a hosted match's code ---

class CodeGuessing : public Limits {
  protected:
    // A few failures are free, after which the delay grows up to 0.8 seconds, short enough for a
    // test. The guesser collects many refusals on one connection, so their limit is raised to 1000
    // to keep it open.
    CodeGuessing() {
        flags = {"--join-failures-free",
                 "2",
                 "--join-failures-free-per-address",
                 "3",
                 "--join-failure-delay-max",
                 "0.8",
                 "--max-refusals",
                 "1000"};
    }
};

class LobbyTimeout : public Limits {
  protected:
    LobbyTimeout() { flags = {"--lobby-timeout", "2"}; }
};

struct GuessAnswer {
    int code = 0;      // of the join_failed; 0 for any other answer
    double wait = -1;  // what the server says is left of the wait, in seconds; -1: none
};

// Asks to join the room `name` from a raw client that has said hello.
GuessAnswer Guess(RawClient& c, const std::string& name) {
    // Reads the two numbers from the raw text. The key "code": is 7 characters long and "try again
    // in " is 13, and atoi and atof stop at the first character that is no longer part of the
    // number, so "try again in 0.4 s" gives 0.4.
    c.Send(R"({"t":"join","name":")" + name + "\"}");
    std::string answer = c.Read();
    GuessAnswer a;
    if (answer.find("\"join_failed\"") == std::string::npos) return a;
    auto at = answer.find("\"code\":");
    if (at != std::string::npos) a.code = std::atoi(answer.c_str() + at + 7);
    at = answer.find("try again in ");
    if (at != std::string::npos) a.wait = std::atof(answer.c_str() + at + 13);
    return a;
}

// Opens a connection from the address `from` and completes the hello. The client is stored in
// `clients`, which keeps it connected, and the reference stays valid as the vector grows.
RawClient& Greeted(std::vector<std::unique_ptr<RawClient>>& clients, int port, const char* from) {
    clients.push_back(std::make_unique<RawClient>(port, 0, from));
    clients.back()->Send(kHello);
    EXPECT_NE(clients.back()->Read().find("welcome"), std::string::npos);
    return *clients.back();
}

TEST_F(CodeGuessing, EachFailedGuessMakesTheNextJoinWaitLongerOnEveryConnectionOfTheAddress) {
    std::vector<std::unique_ptr<RawClient>> clients;
    RawClient& guesser = Greeted(clients, server.port, "127.0.0.4");
    // Codes tried in turn; a join that comes inside its wait is refused unread (code 10, with
    // what is left of the wait), and the guesser waits that out before the next code.
    std::vector<double> waits;
    int failures = 0, code = 0;
    // Failures one and two are free. The third starts a wait, so the next guess is refused with
    // code 10 and recorded, and after sleeping the same code is tried again. Five waits therefore
    // need 2 + 5 = 7 real failures, 12 rounds of the 60 allowed.
    for (int i = 0; i < 60 && waits.size() < 5; ++i) {
        GuessAnswer a = Guess(guesser, "ada" + std::to_string(1000 + code));
        if (a.code == 1) {
            ++failures;
            ++code;
            continue;
        }
        ASSERT_EQ(a.code, 10) << "expected a failed join, code 1 or 10";
        ASSERT_GT(a.wait, 0.0);
        waits.push_back(a.wait);
        // A little longer than the server asked for, so that a rounded figure does not bring the
        // next guess in too early.
        std::this_thread::sleep_for(std::chrono::duration<double>(a.wait + 0.05));
    }
    ASSERT_EQ(waits.size(), 5u) << "after " << failures << " failures";
    EXPECT_EQ(failures, 7) << "two free, then a wait after each";
    for (std::size_t i = 1; i < waits.size(); ++i)
        EXPECT_GE(waits[i] + 0.05, waits[i - 1]) << "the wait never shrinks";
    EXPECT_GT(waits.back(), 2 * waits.front()) << "the wait grows";
    EXPECT_LE(waits.back(), 0.8) << "up to its cap";
    // The wait is the address's: a fresh connection from it waits too, at once.
    Guess(guesser, "ada" + std::to_string(1000 + code));
    // The guess just before this one started a new wait on the first connection. A second
    // connection from the same address must meet it on its very first join.
    RawClient& again = Greeted(clients, server.port, "127.0.0.4");
    GuessAnswer a = Guess(again, "ada9999");
    EXPECT_EQ(a.code, 10);
    EXPECT_GT(a.wait, 0.0);
    // Another address is served at once, a join by name included.
    FreshClientIsServed("elsewhere");
    RawClient& host = Greeted(clients, server.port, "127.0.0.1");
    host.Send(R"({"t":"create","name":"bo1234","options":{"max":2,"open":true,"visible":false,)"
              R"("props":{},"lobby":[]}})");
    host.Read();
    RawClient& friendly = Greeted(clients, server.port, "127.0.0.6");
    friendly.Send(R"({"t":"join","name":"bo1234"})");
    EXPECT_NE(friendly.Read().find("\"joined\""), std::string::npos);
}

// The host sits alone in its room and sends nothing. It must be told the reason, then be taken out
// of the room, and still hold a connection that can create the same name again.
TEST_F(LobbyTimeout, AHostedRoomThatNobodyJoinsClosesAtTheLobbyTimeoutAndTellsItsHost) {
    std::vector<std::unique_ptr<RawClient>> clients;
    RawClient& host = Greeted(clients, server.port, "127.0.0.1");
    host.Send(R"({"t":"create","name":"ada1234","options":{"max":2,"open":true,"visible":false,)"
              R"("props":{},"lobby":[]}})");
    EXPECT_NE(host.Read().find("\"joined\""), std::string::npos);
    // The client's socket gives up after 10 seconds, so this read can outlast the lobby timeout of
    // 2.
    std::string told = host.Read();  // blocks until the timeout has run (bounded by the socket)
    EXPECT_NE(told.find("\"code\":13"), std::string::npos) << told;
    EXPECT_NE(told.find("nobody joined room"), std::string::npos) << told;
    EXPECT_NE(host.Read().find("\"left_room\""), std::string::npos);
    RawClient& late = Greeted(clients, server.port, "127.0.0.6");
    EXPECT_EQ(Guess(late, "ada1234").code, 1) << "the code is dead";
    host.Send(R"({"t":"create","name":"ada1234","options":{"max":2,"open":true,"visible":false,)"
              R"("props":{},"lobby":[]}})");
    EXPECT_NE(host.Read().find("\"joined\""), std::string::npos) << "the host can host again";
}

// --- rooms an address has waiting ---

class WaitingRooms : public Limits {
  protected:
    // Three waiting rooms for one address. The window of 30 seconds keeps the abandoned rooms
    // alive, and counted, for the length of the test.
    WaitingRooms() { flags = {"--max-waiting-rooms-per-address", "3", "--rejoin-window", "30"}; }
};

TEST_F(WaitingRooms, OneAddressHasOnlySoManyRoomsThatNobodyJoinedAndAnotherIsServed) {
    const std::string options =
        R"(,"options":{"max":2,"open":true,"visible":false,"props":{},"lobby":[]}})";
    int made = 0, limited = 0;
    for (int i = 0; i < 5; ++i) {
        RawClient c(server.port, 0, "127.0.0.5");
        c.Send(kHello);
        c.Read();
        c.Send(R"({"t":"create","name":"wait)" + std::to_string(i) + "\"" + options);
        std::string answer = c.Read();
        made += answer.find("\"joined\"") != std::string::npos;
        limited += answer.find("\"code\":10") != std::string::npos;
    }  // each drops without a leave: its room waits out the rejoin window, and counts
    // Five creates against a cap of three: the first three open a room, and the other two are
    // answered with code 10.
    EXPECT_EQ(made, 3);
    EXPECT_EQ(limited, 2);
    EXPECT_FALSE(
        server.process->WaitForLine("rooms that nobody has joined yet", kPatience).empty());
    FreshClientIsServed("other-address");
    // A guest in one of them makes room for one more.
    std::vector<std::unique_ptr<RawClient>> clients;
    RawClient& guest = Greeted(clients, server.port, "127.0.0.6");
    // With a guest in wait0 only two of the address's rooms are still waiting, so its next create
    // fits under the cap again. The guest stays connected in `clients`.
    guest.Send(R"({"t":"join","name":"wait0"})");
    EXPECT_NE(guest.Read().find("\"joined\""), std::string::npos);
    RawClient& next = Greeted(clients, server.port, "127.0.0.5");
    next.Send(R"({"t":"create","name":"wait9")" + options);
    EXPECT_NE(next.Read().find("\"joined\""), std::string::npos);
}

class NameGuessing : public Limits {
  protected:
    NameGuessing() { flags = {"--join-failures-free-per-name", "8"}; }
};

// Codes of one name guessed from many addresses, one guess each (each within its own free
// failures): past the name's budget its codes wait whatever the address, and the codes of
// other names do not.
TEST_F(NameGuessing, ManyAddressesShareTheBudgetOfTheNameTheyGuess) {
    std::vector<std::unique_ptr<RawClient>> clients;
    RawClient& host = Greeted(clients, server.port, "127.0.0.9");
    host.Send(R"({"t":"create","name":"ada1234","options":{"max":2,"open":true,)"
              R"("visible":false,"props":{},"lobby":[]}})");
    ASSERT_NE(host.Read().find("joined"), std::string::npos);
    int notFound = 0, waited = 0;
    for (int a = 1; a <= 24; ++a) {
        RawClient& guesser =
            Greeted(clients, server.port, ("127.0.3." + std::to_string(a)).c_str());
        guesser.Send(R"({"t":"join","name":"ada)" + std::to_string(2000 + a) + "\"}");
        const std::string answer = guesser.Read();
        notFound += answer.find("\"code\":1,") != std::string::npos;
        waited += answer.find("\"code\":10,") != std::string::npos;
    }
    EXPECT_GE(notFound, 9) << "the free failures of the name";
    EXPECT_GT(waited, 0) << "24 addresses guessed at full speed and never waited";
    EXPECT_FALSE(server.process->WaitForLine("codes of this name", kPatience).empty());
    RawClient& other = Greeted(clients, server.port, "127.0.3.99");
    other.Send(R"({"t":"join","name":"bo0001"})");
    EXPECT_NE(other.Read().find("\"code\":1,"), std::string::npos) << "another name is looked up";
}

class SharedAddressCreates : public Limits {
  protected:
    SharedAddressCreates() {
        flags = {"--max-waiting-rooms-per-address", "3", "--rejoin-window", "60"};
    }
};

// One abuser behind a shared address makes rooms and drops their connections until the
// address may make no more; the rooms wait a minute for their rejoins. Someone else behind the
// same address can host again a few seconds later, not a minute.
TEST_F(SharedAddressCreates, RoomsDroppedByAnAbuserHoldTheOthersBackForSecondsOnly) {
    const std::string options =
        R"(,"options":{"max":2,"open":true,"visible":false,"props":{},"lobby":[]}})";
    int made = 0;
    for (int i = 0; i < 6; ++i) {
        RawClient c(server.port, 0, "127.0.0.8");
        c.Send(kHello);
        c.Read();
        c.Send(R"({"t":"create","name":"drop)" + std::to_string(i) + "\"" + options);
        made += c.Read().find("\"joined\"") != std::string::npos;
    }
    EXPECT_EQ(made, 3);
    std::vector<std::unique_ptr<RawClient>> clients;
    RawClient& honest = Greeted(clients, server.port, "127.0.0.8");
    const auto start = std::chrono::steady_clock::now();
    bool hosted = false;
    int refused = 0;
    while (!hosted && std::chrono::steady_clock::now() - start < std::chrono::seconds(12)) {
        honest.Send(R"({"t":"create","name":"honest")" + options);
        const std::string answer = honest.Read();
        hosted = answer.find("\"joined\"") != std::string::npos;
        if (!hosted) {
            EXPECT_NE(answer.find("\"code\":10"), std::string::npos) << answer;
            ++refused;
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        }
    }
    EXPECT_TRUE(hosted) << "still refused after " << refused << " tries";
    EXPECT_LT(refused, 9) << "held back for more than a few seconds";
}

TEST(RoomsProgram, HelpListsEverySetting) {
    ChildProcess help(BRIMVALE_ROOMS_BINARY, {"--help"});
    EXPECT_FALSE(help.WaitForLine("--rejoin-window", kPatience).empty());
    int status = help.Wait(kPatience);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// Ports end at 65535. The program has to exit by itself with a status other than 0; death by a
// signal or still running after the wait fails the check.
TEST(RoomsProgram, OutOfRangeSettingIsRefused) {
    ChildProcess bad(BRIMVALE_ROOMS_BINARY, {"--port", "70000"});
    int status = bad.Wait(kPatience);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "status " << status;
}

}  // namespace
}  // namespace bv

namespace bv {
namespace {

// A server with a certificate serves wss://, and a client that trusts that certificate plays
// through it. The certificate is made for the test with the openssl program.
TEST(RoomsOverTls, ClientThatTrustsTheCertificateConnectsAndJoins) {
    // The process id in the name keeps test runs at the same time out of each other's files.
    std::string dir = ::testing::TempDir() + "rooms_tls_" + std::to_string(getpid());
    std::string cert = dir + "/cert.pem", key = dir + "/key.pem";
    ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
    // The certificate is self-signed, so the same file serves as the client's CA file. Its name is
    // localhost, which the address used below has to match, and -nodes leaves the key without a
    // passphrase so that the server can load it unattended.
    std::string make =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
        "-addext subjectAltName=DNS:localhost -keyout " +
        key + " -out " + cert + " >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "no openssl program to make a certificate";
    Server s = StartServer({"--tls-certificate", cert, "--tls-key", key});
    ASSERT_NE(s.port, 0);
    NetRoomClient client;
    Recorder rec;
    client.AddListener(&rec);
    ServiceSettings settings;
    settings.address = "wss://localhost:" + std::to_string(s.port);
    settings.caFile = cert;
    ASSERT_TRUE(client.Connect(settings, "1.0.0"));
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    bool asked = false;
    while (std::chrono::steady_clock::now() < until && rec.lines.size() < 2) {
        client.Service();
        // `asked` takes the return value, so the request is repeated until the client accepts it
        // and is sent no more after that.
        if (!asked && client.State() == ClientState::Ready) asked = client.CreateRoom("secure", {});
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(rec.lines, (Lines{"connected", "joined"}));

    // A second client lands on another event loop; its join moves the connection, TLS state
    // and all, to the loop of the room, and the two relay through it.
    NetRoomClient guest;
    Recorder grec;
    guest.AddListener(&grec);
    ASSERT_TRUE(guest.Connect(settings, "1.0.0"));
    until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    asked = false;
    bool raised = false;
    auto heard = [&] {
        return std::find(rec.lines.begin(), rec.lines.end(), "event 5 from 2") != rec.lines.end();
    };
    while (std::chrono::steady_clock::now() < until && !heard()) {
        client.Service();
        guest.Service();
        if (!asked && guest.State() == ClientState::Ready) asked = guest.JoinRoom("secure");
        // Raised only once the guest is in the room, as an event needs a room to be relayed in.
        // The same retry applies as for the join.
        if (!raised && guest.InRoom()) raised = guest.RaiseEvent(5, {}, Receivers::Others);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(heard()) << "expected the guest's event, got "
                         << ::testing::PrintToString(rec.lines);

    // A client that does not trust it is refused by its own check.
    NetRoomClient stranger;
    Recorder srec;
    stranger.AddListener(&srec);
    // An empty file holds no certificate, so nothing the server shows can be verified against it.
    settings.caFile = "/dev/null";
    // The client may refuse these settings at once or fail during the handshake. Only the second
    // reaches the listener, and there it must be a failed connect, never a "connected".
    if (stranger.Connect(settings, "1.0.0")) {
        until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < until && srec.lines.empty()) {
            stranger.Service();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(srec.lines, (Lines{"disconnected: connect failed"}));
    }
    std::system(("rm -rf " + dir).c_str());
}

}  // namespace
}  // namespace bv

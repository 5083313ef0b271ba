// The game's network client against a room service of several real nodes sharing a real
// redis-server: it follows the service's redirects to the room's node without its listeners
// noticing, reconnects straight to that node, and finds out when the room's node is gone.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <thread>

#include "LocalCluster.h"
#include "rooms/CaseNames.h"
#include "rooms/RoomRecorder.h"
#include "rooms/net/NetRoomClient.h"

namespace bv {
namespace {

constexpr double kPatience = 15.0;

struct Player {
    NetRoomClient client;
    Recorder rec;
    Player() { client.AddListener(&rec); }
};

// A line that ends one reconnect-and-rejoin: the connection failed, or the service answered.
bool EndsAnAttempt(const std::string& l) {
    return l.rfind("disconnected", 0) == 0 || l.rfind("join failed", 0) == 0 || l == "rejoined";
}

RoomOptions RandomRoom() {
    RoomOptions o;
    o.maxPlayers = 2;
    o.isVisible = true;
    o.customProperties = {{"random_room", PropertyValue{1}}};
    o.lobbyProperties = {"random_room"};
    return o;
}

RoomOptions HostedRoom() {
    RoomOptions o;
    o.maxPlayers = 2;
    o.isVisible = false;
    return o;
}

class Nodes : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!RedisProcess::Installed(why)) GTEST_SKIP() << why;
        ASSERT_TRUE(cluster.Redis().Start()) << "expected redis-server to start";
        for (int i = 0; i < nodeCount; ++i) ASSERT_GE(cluster.AddNode(flags), 0);
    }

    Player& Connect(std::size_t node, double heartbeat = 2.0, double timeout = 10.0) {
        players.push_back(std::make_unique<Player>());
        Player& p = *players.back();
        ServiceSettings s;
        s.address = cluster.Address(node);
        s.heartbeatSeconds = heartbeat;
        s.timeoutSeconds = timeout;
        EXPECT_TRUE(p.client.Connect(s, "1.0.0"));
        EXPECT_TRUE(PumpUntil(p, "connected"));
        return p;
    }
    // Services every player until `p` has recorded a line that `wanted` accepts; that line.
    std::string PumpUntil(Player& p, const std::function<bool(const std::string&)>& wanted,
                          double seconds = kPatience) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            for (const auto& l : p.rec.lines)
                if (wanted(l)) return l;
            for (auto& other : players) other->client.Service();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "expected another line than " << ::testing::PrintToString(p.rec.lines);
        return "";
    }
    bool PumpUntil(Player& p, const std::string& line, double seconds = kPatience) {
        return !PumpUntil(
                    p, [&](const std::string& l) { return l == line; }, seconds)
                    .empty();
    }
    // A room hosted on node 0, and a guest who typed its code on node `node` (on node 1, it
    // was sent to node 0).
    Player& Guest(const std::string& code, double heartbeat = 2.0, double timeout = 10.0,
                  std::size_t node = 1) {
        Player& host = Connect(0);
        EXPECT_TRUE(host.client.CreateRoom(code, HostedRoom()));
        PumpUntil(host, "joined");
        Player& guest = Connect(node, heartbeat, timeout);
        EXPECT_TRUE(guest.client.JoinRoom(code));
        PumpUntil(guest, "joined");
        return guest;
    }
    void Kill(std::size_t node) {
        cluster.Node(node).Kill(SIGKILL);
        cluster.Node(node).Wait(kPatience);
    }

    int nodeCount = 2;
    std::vector<std::string> flags;
    LocalCluster cluster{BRIMVALE_ROOMS_BINARY};
    std::vector<std::unique_ptr<Player>> players;
};

// --- a join that lands on a room of another node ---

struct RedirectCase {
    const char* what;
    std::function<bool(RoomService&)> host;
    std::function<bool(RoomService&)> join;
};
void PrintTo(const RedirectCase& c, std::ostream* os) { *os << c.what; }

class Redirected : public Nodes, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(Redirected, TheClientJoinsOnTheRoomsNodeAndItsListenersSeeOnlyTheJoin) {
    const RedirectCase& c = GetParam();
    Player& host = Connect(0);
    ASSERT_TRUE(c.host(host.client));
    PumpUntil(host, "joined");
    Player& guest = Connect(1);
    guest.rec.Take();
    ASSERT_TRUE(c.join(guest.client));
    PumpUntil(guest, [](const std::string&) { return true; });
    // No drop, no second welcome: the move to the other node is the client's own business.
    EXPECT_EQ(guest.rec.Take(), (Lines{"joined"}));
    EXPECT_EQ(guest.client.Address(), cluster.Address(0));
    EXPECT_EQ(guest.client.Room()->name, host.client.Room()->name);
    EXPECT_EQ(guest.client.LocalActorNumber(), 2);
    PumpUntil(host, "entered 2");
    guest.client.RaiseEvent(7, {}, Receivers::Others);
    PumpUntil(host, "event 7 from 2");
    host.client.RaiseEvent(8, {}, Receivers::Others);
    PumpUntil(guest, "event 8 from 1");
}

INSTANTIATE_TEST_SUITE_P(
    Cluster, Redirected,
    ::testing::Values(
        RedirectCase{"by a code",
                     [](RoomService& r) { return r.CreateRoom("ann4821", HostedRoom()); },
                     [](RoomService& r) { return r.JoinRoom("ann4821"); }},
        RedirectCase{"at random", [](RoomService& r) { return r.CreateRoom("", RandomRoom()); },
                     [](RoomService& r) {
                         return r.JoinRandomRoom({{"random_room", PropertyValue{1}}}, 2);
                     }},
        RedirectCase{"by creating a random room while one waits elsewhere",
                     [](RoomService& r) { return r.CreateRoom("", RandomRoom()); },
                     [](RoomService& r) { return r.CreateRoom("", RandomRoom()); }}),
    NamedByWhat());

// The node that sent a redirect gives the seat it holds back when the client's connection to it
// closes, and a seat given back untaken still counts against the client's address for a while
// (two at once by default). The client keeps that connection until the room's node has
// answered its join, so guests of one address join room after room on another node.
TEST_F(Nodes, GuestsOfOneAddressJoinRoomAfterRoomOnAnotherNode) {
    for (const char* code : {"ann1001", "ann1002", "ann1003", "ann1004"}) {
        Player& guest = Guest(code);
        EXPECT_EQ(guest.client.Address(), cluster.Address(0)) << code;
    }
}

// --- what a reconnect does afterwards ---

TEST_F(Nodes, AReconnectGoesStraightToTheRoomsNodeEvenWhenTheFirstNodeIsGone) {
    // Short heartbeat, so that a frozen node is found dead quickly.
    Player& guest = Guest("bo7310", 0.2, 1.0);
    Player& host = *players.front();
    Kill(1);
    // The room's node freezes long enough for the guest to count it dead, then comes back.
    cluster.Node(0).Kill(SIGSTOP);
    PumpUntil(guest, "disconnected: server timeout");
    cluster.Node(0).Kill(SIGCONT);
    guest.rec.Take();
    ASSERT_TRUE(guest.client.ReconnectAndRejoin());
    PumpUntil(guest, "rejoined");
    EXPECT_EQ(guest.client.Address(), cluster.Address(0));
    guest.client.RaiseEvent(9, {}, Receivers::Others);
    PumpUntil(host, "event 9 from 2");
}

// A node drained under a match hands the room over: both clients move to the other node
// without their listeners hearing of a disconnection, only of the rejoin, and what the game
// sends on the way arrives there once.
TEST_F(Nodes, ADrainedNodesMatchMovesOnAndTheListenersHearOnlyTheRejoin) {
    Player& guest = Guest("eve2200", 2.0, 10.0, 0);
    Player& host = *players.front();
    const int view = host.client.CreateRoomObject("Board", {0, 0, 0});
    ASSERT_NE(view, 0);
    PumpUntil(guest, "object Board " + std::to_string(view));
    // Node 1 lists itself in the welcomes only from its first renewal on.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    host.rec.Take();
    guest.rec.Take();

    cluster.Node(0).Kill(SIGTERM);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!(host.client.State() == ClientState::Joining && host.client.InRoom()) &&
           std::chrono::steady_clock::now() < until) {
        for (auto& p : players) p->client.Service();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(host.client.InRoom()) << "expected the room kept while the client moves";
    EXPECT_TRUE(host.client.RaiseEvent(7, {}, Receivers::Others));
    EXPECT_TRUE(host.client.SendRemoteCall(view, "M", {Vec2{1, 2}}));
    PumpUntil(host, "rejoined");
    PumpUntil(guest, "rejoined");
    PumpUntil(guest, "event 7 from 1");
    PumpUntil(guest, "call M (1,2) on " + std::to_string(view) + " from 1");
    EXPECT_EQ(host.client.Address(), cluster.Address(1));
    EXPECT_EQ(guest.client.Address(), cluster.Address(1));
    guest.client.RaiseEvent(8, {}, Receivers::Others);
    PumpUntil(host, "event 8 from 2");
    for (Player* p : {&host, &guest}) {
        for (const std::string& l : p->rec.lines) {
            EXPECT_EQ(l.rfind("disconnected", 0), std::string::npos) << l;
            EXPECT_EQ(l.rfind("error", 0), std::string::npos) << l;
        }
    }
    EXPECT_EQ(std::count(guest.rec.lines.begin(), guest.rec.lines.end(), "event 7 from 1"), 1);
    EXPECT_EQ(cluster.Node(0).Wait(kPatience), 0) << "expected the drained node to stop by itself";
}

class ShortExpiry : public Nodes {
  protected:
    ShortExpiry() { flags = {"--node-expiry", "2"}; }
    void SetUp() override {
        Nodes::SetUp();
        // Each node reads the others' addresses as it renews its own registration, every third
        // of the expiry: from then on its welcome lists every node started.
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }

    // As the game's watchdog does: tries again after every failed attempt until the service
    // answers the rejoin; that answer.
    std::string RejoinUntilAnswered(Player& p) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            p.rec.Take();
            EXPECT_TRUE(p.client.ReconnectAndRejoin());
            std::string l = PumpUntil(p, EndsAnAttempt);
            if (l.rfind("disconnected", 0) != 0) return l;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return "";
    }
};

// The room's node dies under a match: whichever node each player entered by, the reconnect
// reaches a live node, which says (once the dead node's registration has expired) that the
// room is gone; the player is then ready for a new match there.
struct DeadRoomNodeCase {
    const char* what;
    bool host;  // the player entered by the room's node, which is its first address too
};
void PrintTo(const DeadRoomNodeCase& c, std::ostream* os) { *os << c.what; }

class DeadRoomNode : public ShortExpiry, public ::testing::WithParamInterface<DeadRoomNodeCase> {};

TEST_P(DeadRoomNode, TheRejoinLearnsThatTheRoomIsGone) {
    Player& guest = Guest("cy5512");
    Player& host = *players.front();
    Player& p = GetParam().host ? host : guest;
    Kill(0);
    PumpUntil(p, "disconnected: connection lost");
    EXPECT_EQ(RejoinUntilAnswered(p), "join failed 1");
    EXPECT_TRUE(p.client.IsConnected()) << "ready for a new match on a live node";
    EXPECT_EQ(p.client.Address(), cluster.Address(1));
}

INSTANTIATE_TEST_SUITE_P(Cluster, DeadRoomNode,
                         ::testing::Values(DeadRoomNodeCase{"the guest, by another node", false},
                                           DeadRoomNodeCase{"the host, by the room's node", true}),
                         NamedByWhat());

class ThreeNodes : public ShortExpiry {
  protected:
    ThreeNodes() { nodeCount = 3; }
};

TEST_F(ThreeNodes, OneReconnectGoesOnPastEveryDeadNodeToALiveOne) {
    // Both players entered by node 0, where the room is; node 1 dies with it.
    Player& guest = Guest("dot4410", 2.0, 10.0, 0);
    Kill(1);
    Kill(0);
    PumpUntil(guest, "disconnected: connection lost");
    // Past the expiry, so that the first live node reached knows that the room is gone.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    guest.rec.Take();
    ASSERT_TRUE(guest.client.ReconnectAndRejoin());
    // One attempt: no word of the two nodes that did not answer.
    EXPECT_EQ(PumpUntil(guest, EndsAnAttempt), "join failed 1");
    EXPECT_EQ(guest.client.Address(), cluster.Address(2));
}

class LongExpiry : public Nodes {
  protected:
    LongExpiry() { flags = {"--node-expiry", "60"}; }
};

TEST_F(LongExpiry, AJoinSentToANodeThatDoesNotAnswerFailsBackOnTheFirstNode) {
    Player& host = Connect(0);
    ASSERT_TRUE(host.client.CreateRoom("di9034", HostedRoom()));
    PumpUntil(host, "joined");
    Kill(0);
    // The directory still lists the room on the dead node: the join is sent there, cannot
    // connect, and ends as a join of a room that cannot be found, on the first node.
    Player& guest = Connect(1);
    guest.rec.Take();
    ASSERT_TRUE(guest.client.JoinRoom("di9034"));
    PumpUntil(guest, [](const std::string&) { return true; });
    EXPECT_EQ(guest.rec.Take(), (Lines{"join failed 1"}));
    EXPECT_EQ(guest.client.State(), ClientState::Ready);
    EXPECT_EQ(guest.client.Address(), cluster.Address(1));
}

// A client that entered by a wss:// node is never sent on to a plain ws:// one, where its token
// and its match would travel in the clear: the join fails and it stays where it is.
class TlsEntry : public Nodes {
  protected:
    TlsEntry() { nodeCount = 1; }
    void TearDown() override {
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }
    // A certificate for localhost, and node 1 serving wss with it; false when no openssl
    // program makes the certificate.
    bool AddTlsNode() {
        dir = ::testing::TempDir() + "cluster_tls_" + std::to_string(getpid());
        cert = dir + "/cert.pem";
        const std::string key = dir + "/key.pem";
        EXPECT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
        const std::string make =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
            "-addext subjectAltName=DNS:localhost -keyout " +
            key + " -out " + cert + " >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) return false;
        EXPECT_EQ(cluster.AddNode({"--tls-certificate", cert, "--tls-key", key}, "",
                                  "wss://localhost:{port}"),
                  1);
        return true;
    }
    Player& ConnectTls() {
        players.push_back(std::make_unique<Player>());
        Player& p = *players.back();
        ServiceSettings s;
        s.address = cluster.Address(1);
        s.caFile = cert;
        EXPECT_TRUE(p.client.Connect(s, "1.0.0"));
        PumpUntil(p, "connected");
        return p;
    }

    std::string dir, cert;
};

TEST_F(TlsEntry, ARedirectFromWssToPlainWsIsNotFollowed) {
    if (!AddTlsNode()) GTEST_SKIP() << "no openssl program to make a certificate";
    Player& host = Connect(0);
    ASSERT_TRUE(host.client.CreateRoom("eve2231", HostedRoom()));
    PumpUntil(host, "joined");
    Player& guest = ConnectTls();
    guest.rec.Take();
    ASSERT_TRUE(guest.client.JoinRoom("eve2231"));
    PumpUntil(guest, [](const std::string&) { return true; });
    EXPECT_EQ(guest.rec.Take(), (Lines{"join failed 1"}));
    EXPECT_EQ(guest.client.State(), ClientState::Ready);
    EXPECT_EQ(guest.client.Address(), cluster.Address(1));
}

// Nor does a reconnect whose wss node died go on to a plain ws node that the welcome listed:
// the rejoin's token would go there in the clear.
TEST_F(TlsEntry, AReconnectFromWssNeverTriesAPlainWsNode) {
    if (!AddTlsNode()) GTEST_SKIP() << "no openssl program to make a certificate";
    std::this_thread::sleep_for(std::chrono::seconds(1));  // node 1's welcome lists node 0
    Player& host = ConnectTls();
    ASSERT_TRUE(host.client.CreateRoom("fay7120", HostedRoom()));
    PumpUntil(host, "joined");
    Kill(1);
    PumpUntil(host, "disconnected: connection lost");
    host.rec.Take();
    ASSERT_TRUE(host.client.ReconnectAndRejoin());
    EXPECT_EQ(PumpUntil(host, EndsAnAttempt), "disconnected: connect failed");
    EXPECT_EQ(host.client.Address(), cluster.Address(1));
}

}  // namespace
}  // namespace bv

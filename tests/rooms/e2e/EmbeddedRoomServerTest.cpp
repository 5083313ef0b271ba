/*
 * Plays two game clients through a room server that one EmbeddedRoomServer runs inside the test
 * process. FreePort() picks an address, the first StartIfNeeded() on it starts a server, and a
 * second one finds it already served. Both clients connect to that address and are driven by hand:
 * PumpUntil() calls Service() on them until a recorder holds the wanted line or 15 seconds are
 * over. Stopping the server must then end the second client's connection.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "rooms/RoomRecorder.h"
#include "rooms/net/EmbeddedRoomServer.h"
#include "rooms/net/NetRoomClient.h"
#include "rooms/net/RoomServer.h"

namespace bv {
namespace {

// A free port on 127.0.0.1, found by binding port 0 once.
int FreePort() {
    RoomSettings s;
    s.port = 0;
    RoomServer probe(s, {});
    std::string error;
    EXPECT_TRUE(probe.Start(error)) << error;
    // The probe goes out of scope with this return, so the number is handed on for the server
    // under test to bind.
    return probe.Port();
}

bool PumpUntil(std::vector<NetRoomClient*> clients, Recorder& rec, const std::string& line) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < until) {
        for (const auto& l : rec.lines) {
            if (l == line) return true;
        }
        // Every client is serviced, not only the one waited for, since its line may depend on what
        // another sends.
        for (auto* c : clients) c->Service();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ADD_FAILURE() << "expected \"" << line << "\", got " << ::testing::PrintToString(rec.lines);
    return false;
}

TEST(EmbeddedRoomServer, TwoGamesOnOneMachinePlayThroughTheFirstOnesServer) {
    std::string address = "ws://127.0.0.1:" + std::to_string(FreePort());
    EmbeddedRoomServer first, second;
    ASSERT_EQ(first.StartIfNeeded(address), EmbeddedRoomServer::Result::Started);
    EXPECT_EQ(second.StartIfNeeded(address), EmbeddedRoomServer::Result::AlreadyServed);
    EXPECT_FALSE(second.Running());

    NetRoomClient a, b;
    Recorder ra, rb;
    a.AddListener(&ra);
    b.AddListener(&rb);
    ServiceSettings s;
    s.address = address;
    ASSERT_TRUE(a.Connect(s, "1.0.0"));
    ASSERT_TRUE(b.Connect(s, "1.0.0"));
    PumpUntil({&a, &b}, ra, "connected");
    PumpUntil({&a, &b}, rb, "connected");
    ASSERT_TRUE(a.CreateRoom("ann1234", {}));
    PumpUntil({&a, &b}, ra, "joined");
    ASSERT_TRUE(b.JoinRoom("ann1234"));
    PumpUntil({&a, &b}, ra, "entered 2");

    // The game's main thread waits in Stop(), so the goodbye is often answered too late to
    // be seen as one: either cause is a clean end.
    first.Stop();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (b.IsConnected() && std::chrono::steady_clock::now() < until) {
        a.Service();
        b.Service();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(rb.lines.empty());
    const std::string& last = rb.lines.back();
    EXPECT_TRUE(last == "disconnected: server closed" || last == "disconnected: connection lost")
        << "got " << last;
}

TEST(EmbeddedRoomServer, OnlyAddressesOnThisMachineAreServed) {
    EmbeddedRoomServer e;
    EXPECT_EQ(e.StartIfNeeded("ws://192.0.2.1:7350"), EmbeddedRoomServer::Result::NotLocal);
    // A loopback address alone is not enough: with the wss scheme the answer is NotLocal too.
    EXPECT_EQ(e.StartIfNeeded("wss://127.0.0.1:7350"), EmbeddedRoomServer::Result::NotLocal);
    EXPECT_EQ(e.StartIfNeeded("not an address"), EmbeddedRoomServer::Result::NotLocal);
    EXPECT_FALSE(e.Running());
}

}  // namespace
}  // namespace bv

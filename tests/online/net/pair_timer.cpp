// How long pairing through a redirect takes with the game's own network client, for the round
// trip figures and their test (round_trips_net.py beside it runs it on hosts made of network
// namespaces, with a delay on their links). A host on the room's node opens a room for random
// joins and waits; a searcher, connected to its entry node and ready, asks that node for a
// random room at the start of the clock, follows the redirect to the room's node and joins
// there. Each of them raises the start event (1) to all as the game does: the searcher once it
// is in the room, the host when the searcher enters. The clock stops when both have a start
// event. Each pairing takes fresh connections; one line per pairing with its milliseconds,
// nothing asserted.
//
// Usage: pair_timer ENTRY_NODE ROOM_NODE [PAIRINGS]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "platform/RoomListener.h"
#include "rooms/net/NetRoomClient.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kPatienceSeconds = 30;

struct Side : bv::RoomListener {
    bv::NetRoomClient client;
    bool connected = false, joined = false, failed = false, started = false;
    int entered = 0;
    Side() { client.AddListener(this); }
    void OnConnectedToMaster() override { connected = true; }
    void OnJoinedRoom(bool) override {
        joined = true;
        // Full on entering: the game's searcher raises the start event at once.
        if (client.PlayerCount() == 2) client.RaiseEvent(1, {}, bv::Receivers::All);
    }
    void OnPlayerEnteredRoom(const bv::RoomPlayer&) override {
        ++entered;
        client.RaiseEvent(1, {}, bv::Receivers::All);
    }
    void OnEvent(std::uint8_t code, const bv::NetArray&, int) override {
        if (code == 1) started = true;
    }
    void OnCreateRoomFailed(std::int16_t, const std::string&) override { failed = true; }
    void OnJoinRandomFailed(std::int16_t, const std::string&) override { failed = true; }
    void OnDisconnected(bv::DisconnectCause, const std::string&) override { failed = true; }
};

bool ServiceUntil(Side& a, Side& b, const std::function<bool()>& done) {
    const auto until = Clock::now() + std::chrono::duration<double>(kPatienceSeconds);
    while (Clock::now() < until) {
        a.client.Service();
        b.client.Service();
        if (done()) return true;
        if (a.failed || b.failed) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

bool Connect(Side& s, Side& other, const std::string& address) {
    bv::ServiceSettings settings;
    settings.address = address;
    return s.client.Connect(settings, "1.0.0") &&
           ServiceUntil(s, other, [&] { return s.connected; });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: pair_timer ENTRY_NODE ROOM_NODE [PAIRINGS]\n");
        return 2;
    }
    const std::string entry = argv[1], roomNode = argv[2];
    const int pairings = argc > 3 ? std::atoi(argv[3]) : 5;
    const bv::PropertyTable filter{{"random_room", 1}};
    for (int i = 0; i < pairings; ++i) {
        Side host, searcher;
        bv::RoomOptions options;
        options.maxPlayers = 2;
        options.customProperties = filter;
        options.lobbyProperties = {"random_room"};
        if (!Connect(host, searcher, roomNode) || !host.client.CreateRoom("", options) ||
            !ServiceUntil(host, searcher, [&] { return host.joined; })) {
            std::fprintf(stderr, "pair_timer: the host could not open its room on %s\n",
                         roomNode.c_str());
            return 1;
        }
        if (!Connect(searcher, host, entry)) {
            std::fprintf(stderr, "pair_timer: could not connect to %s\n", entry.c_str());
            return 1;
        }
        const auto start = Clock::now();
        if (!searcher.client.JoinRandomRoom(filter, 2) ||
            !ServiceUntil(host, searcher, [&] { return host.started && searcher.started; })) {
            std::fprintf(stderr, "pair_timer: the searcher and the host did not meet\n");
            return 1;
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        std::printf("pairing %.1f ms (%s)\n", ms,
                    searcher.client.Address() == roomNode ? "redirected" : "not redirected");
        std::fflush(stdout);
        host.client.Disconnect();
        searcher.client.Disconnect();
        host.client.Service();
        searcher.client.Service();
    }
    return 0;
}

// A room client in a process of its own, for the end-to-end tests to kill: it connects,
// creates or joins the room named on the command line, says "joined" and then keeps its
// connection serviced until it is killed.

#include <chrono>
#include <iostream>
#include <thread>

#include "rooms/net/NetRoomClient.h"

namespace {

struct Peer : bv::RoomListener {
    bv::NetRoomClient client;
    std::string room;
    bool create = false;
    void OnConnectedToMaster() override {
        bv::RoomOptions o;
        o.maxPlayers = 2;
        if (create) {
            client.CreateRoom(room, o);
        } else {
            client.JoinRoom(room);
        }
    }
    void OnJoinedRoom(bool) override {
        std::cout << "joined as " << client.LocalActorNumber() << std::endl;
    }
    void OnJoinRoomFailed(std::int16_t code, const std::string& m) override {
        std::cout << "join failed " << code << " " << m << std::endl;
    }
    void OnCreateRoomFailed(std::int16_t code, const std::string& m) override {
        std::cout << "create failed " << code << " " << m << std::endl;
    }
    void OnDisconnected(bv::DisconnectCause c, const std::string& d) override {
        std::cout << "disconnected " << bv::DisconnectCauseName(c) << " " << d << std::endl;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: rooms_e2e_peer ws://host:port create|join ROOM\n";
        return 2;
    }
    Peer peer;
    peer.create = std::string(argv[2]) == "create";
    peer.room = argv[3];
    peer.client.AddListener(&peer);
    bv::ServiceSettings s;
    s.address = argv[1];
    if (!peer.client.Connect(s, "1.0.0")) {
        std::cerr << "cannot connect to " << argv[1] << "\n";
        return 1;
    }
    // Serviced at about 100 frames a second, like a game's frame loop; the test kills it.
    for (int frame = 0; frame < 100 * 600; ++frame) {
        peer.client.Service();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

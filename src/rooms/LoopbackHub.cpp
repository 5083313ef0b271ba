/*
 * Maps peer ids to clients and passes traffic between them and the engine. A peer counts as
 * connected while it is in clients_; messages from or to others are dropped.
 */
#include "rooms/LoopbackHub.h"

#include "rooms/LoopbackClient.h"

namespace bv {

LoopbackHub::LoopbackHub(const Clock& clock, const RoomSettings& settings, RoomEngine::LogFn log)
    : engine_(settings, clock, directory_, *this, std::move(log)) {}

LoopbackHub::~LoopbackHub() = default;

PeerId LoopbackHub::Attach(LoopbackClient* client) {
    PeerId id = next_++;
    // Registered before AddPeer, so anything the engine sends during that call finds its client.
    clients_[id] = client;
    engine_.AddPeer(id, "loopback " + std::to_string(id));
    return id;
}

void LoopbackHub::Detach(PeerId peer) {
    // Erasing first makes a second Detach harmless and keeps messages sent during DropPeer from
    // this client.
    if (clients_.erase(peer) != 0) engine_.DropPeer(peer);
}

void LoopbackHub::Handle(PeerId peer, const msg::ClientMessage& message) {
    if (clients_.count(peer) == 0) return;
    if (engine_.Handle(peer, message) == RoomEngine::Outcome::Close) {
        // The Refused message is already in the client's queue; the connection ends after it.
        Detach(peer);
    }
}

void LoopbackHub::Deliver(const std::vector<PeerId>& peers, const msg::ServerMessage& message) {
    for (PeerId p : peers) {
        auto it = clients_.find(p);
        if (it != clients_.end()) it->second->FromHub(message);
    }
}

}  // namespace bv

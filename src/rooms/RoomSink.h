#pragma once
// Where the room engine's messages go: a loopback client's queue or a network session.

#include <cstdint>
#include <vector>

#include "rooms/RoomMessages.h"

namespace bv {

using PeerId = std::uint64_t;

class RoomSink {
  public:
    virtual ~RoomSink() = default;
    // Sends one message to each of `peers`. It must only queue: the engine is in the middle of
    // its work, and a peer that fails here is dropped later, not from inside this call.
    virtual void Deliver(const std::vector<PeerId>& peers, const msg::ServerMessage& message) = 0;
    // Hands the peer, outside any room, to the engine `home` of the same service, which then
    // handles `message` as if it had come from the peer. Only a service of several engines
    // has one to hand it to.
    virtual void MovePeer(PeerId peer, int home, const msg::ClientMessage& message) {
        (void)peer;
        (void)home;
        (void)message;
    }
    // A request of the peer failed after the engine had answered it (an answer of a shared
    // directory): it counts as a refusal, as it would have when answered at once.
    virtual void Refused(PeerId peer) { (void)peer; }
};

}  // namespace bv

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
};

}  // namespace bv

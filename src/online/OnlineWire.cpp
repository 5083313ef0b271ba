#include "online/OnlineWire.h"

#include <string>

namespace bv::wire {

PropertyTable RandomRoomFilter() {
    return {{std::string(kRandomRoomProperty), PropertyValue{kRandomRoomValue}}};
}

// Clean-up on leave is off in every room: the room engine keeps a leaving player's buffered
// calls and objects with the room, which is its only behaviour, so there is no flag to set.
RoomOptions RandomRoomOptions() {
    RoomOptions o;
    o.maxPlayers = kMaxPlayers;
    o.isOpen = true;
    o.isVisible = true;
    o.customProperties = RandomRoomFilter();
    o.lobbyProperties = {std::string(kRandomRoomProperty)};
    return o;
}

RoomOptions HostedRoomOptions() {
    RoomOptions o;
    o.maxPlayers = kMaxPlayers;
    o.isOpen = true;
    o.isVisible = true;
    return o;
}

}  // namespace bv::wire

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

// Unlisted: a hosted match is found by its code only, never by a random search.
RoomOptions HostedRoomOptions() {
    RoomOptions o;
    o.maxPlayers = kMaxPlayers;
    o.isOpen = true;
    o.isVisible = false;
    return o;
}

}  // namespace bv::wire

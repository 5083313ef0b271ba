#pragma once
// Base class of every component that receives RoomService callbacks. Each callback has an empty
// default, so a component overrides only what it acts on.

#include <cstdint>
#include <string>

#include "platform/RoomTypes.h"

namespace bv {

class RoomListener {
  public:
    virtual ~RoomListener() = default;

    // Connected and ready for matchmaking (also after a reconnect).
    virtual void OnConnectedToMaster() {}
    // The connection ended; after this the client is Disconnected.
    virtual void OnDisconnected(DisconnectCause /*cause*/, const std::string& /*detail*/) {}

    // This client is now in a room: created, joined by name, at random, or rejoined. The room
    // state is readable from here on. The room's objects and buffered remote calls follow as
    // OnRoomObjectCreated and OnRemoteCall, in the order they happened in the room.
    virtual void OnJoinedRoom(bool /*rejoined*/) {}
    virtual void OnCreateRoomFailed(std::int16_t /*code*/, const std::string& /*message*/) {}
    virtual void OnJoinRoomFailed(std::int16_t /*code*/, const std::string& /*message*/) {}
    virtual void OnJoinRandomFailed(std::int16_t /*code*/, const std::string& /*message*/) {}
    // After LeaveRoom: out of the room, still connected and ready for matchmaking.
    virtual void OnLeftRoom() {}

    // The player is already in the room state when this arrives.
    virtual void OnPlayerEnteredRoom(const RoomPlayer& /*player*/) {}
    // The player left on purpose, or its rejoin window ran out. It is no longer in the room
    // state when this arrives; `player` is its last record.
    virtual void OnPlayerLeftRoom(const RoomPlayer& /*player*/) {}
    // The player's connection dropped (player.inactive true; its slot waits `rejoinSeconds`
    // for a rejoin before the player counts as left) or it rejoined (false, 0).
    virtual void OnPlayerConnectionChanged(const RoomPlayer& /*player*/, int /*rejoinSeconds*/) {}
    // `changed` holds the keys just set; `player` the whole record after the change. The
    // local player gets this too, once the service has taken the change.
    virtual void OnPlayerPropertiesChanged(const RoomPlayer& /*player*/,
                                           const PropertyTable& /*changed*/) {}
    virtual void OnMasterClientSwitched(int /*newMasterActor*/) {}
    // The room's count of watchers changed (Room()->watchers holds it already).
    virtual void OnWatchersChanged(int /*count*/) {}

    virtual void OnEvent(std::uint8_t /*code*/, const NetArray& /*content*/, int /*senderActor*/) {}
    // Create the object `object.templateName` with networked view `object.viewId` at
    // `object.position`. Every client but the creator gets this, the creator too on a rejoin.
    virtual void OnRoomObjectCreated(const RoomObject& /*object*/) {}
    // Run `method` with `args` on the view `viewId`. The sender gets its own call back too.
    virtual void OnRemoteCall(int /*viewId*/, const std::string& /*method*/,
                              const NetArray& /*args*/, int /*senderActor*/) {}

    // The service did not take a remote call of this client that its listeners heard already:
    // what they made of it the room does not have. The connection is closed (Disconnected, no
    // OnDisconnected) and the seat kept, so that the game can take it back with ResumeSlot and
    // rebuild from the room's replay.
    virtual void OnOwnCallRefused(std::int16_t /*code*/, const std::string& /*message*/) {}

    // The service refused a request of this client (over a limit, malformed, not allowed now,
    // rate-limited). Nothing else changed.
    virtual void OnError(std::int16_t /*code*/, const std::string& /*message*/) {}
};

}  // namespace bv

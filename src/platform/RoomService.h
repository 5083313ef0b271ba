#pragma once
// The client of the room-based multiplayer service that online play runs through.
//
// Threading: every call is made from the host's main thread, and every RoomListener callback
// arrives from Service() on that thread, which the host calls once a frame. Nothing is ever
// delivered from inside another call: a raise, a create or a join only queues work, and its
// results (the sender's own copy of an "all" event, the own copy of a remote call, joined or
// failed) come from a later Service().
//
// Room state (Room(), players, properties, objects) changes only as the callback that reports
// the change is delivered, so a listener always reads the state that matches its callback.
// The one exception is the local player's own properties, which read back at once after
// SetLocalPlayerProperties.
//
// Listeners: several may be registered at once; each callback goes to all of them in the
// order they were added. A listener removed during a callback gets nothing more, not even the
// rest of the current callback; one added during a callback gets the callbacks after it.
//
// Implementations: the loopback service (tests, in-process play) and the network client.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/InboundCheck.h"
#include "platform/RoomListener.h"
#include "platform/RoomTypes.h"
#include "platform/Types.h"

namespace bv {

class RoomService {
  public:
    virtual ~RoomService() = default;

    virtual void AddListener(RoomListener* listener) = 0;     // adding twice adds once
    virtual void RemoveListener(RoomListener* listener) = 0;  // unknown listeners are ignored

    // Delivers every queued callback. The host calls this once a frame on the main thread.
    virtual void Service() = 0;

    // Starts connecting; OnConnectedToMaster or OnDisconnected follows. False (and nothing
    // happens) unless the client is Disconnected or the settings are unusable.
    virtual bool Connect(const ServiceSettings& settings, const std::string& gameVersion) = 0;
    // Leaves the room on purpose (the others get player left at once) and closes the
    // connection. It takes effect at the next Service(): until then the client still counts
    // as connected and in its room, and events raised meanwhile are sent first.
    // OnDisconnected(ClientDisconnect) follows. Does nothing when Disconnected.
    virtual void Disconnect() = 0;
    virtual ClientState State() const = 0;

    // Matchmaking, allowed while Ready. Each returns whether the request was sent; the answer
    // is OnJoinedRoom or the matching failed callback.
    // An empty name lets the service choose one.
    virtual bool CreateRoom(const std::string& name, const RoomOptions& options) = 0;
    virtual bool JoinRoom(const std::string& name) = 0;
    // Any open, listed room whose lobby properties hold every entry of `filter` and, unless
    // `maxPlayers` is 0, whose maximum is `maxPlayers`.
    virtual bool JoinRandomRoom(const PropertyTable& filter, int maxPlayers) = 0;
    // Enters the room as a watcher, allowed while Ready: no seat, the room's objects and
    // remote calls so far and everything after them, and nothing this client sends is taken.
    // OnJoinedRoom(false) with Room()->watching, or OnJoinRoomFailed, follows.
    virtual bool WatchRoom(const std::string& name) = 0;
    // Takes back this client's slot in the last room it was in, with the secret it was given
    // on joining; allowed while Ready. OnJoinedRoom(true) or OnJoinRoomFailed follows.
    virtual bool RejoinRoom() = 0;
    // Connects again with the last settings and version, then rejoins the last room. True when
    // the request was accepted (there is a last room and the client is Disconnected or Ready).
    virtual bool ReconnectAndRejoin() = 0;
    // Leaves the room on purpose; OnLeftRoom follows. False when not in a room.
    virtual bool LeaveRoom() = 0;
    // The secret of this client's seat in its room, as the service last gave it ("" when there
    // is none): with the room's name it takes the seat back, so it is never logged. It changes
    // at every rejoin.
    virtual std::string SlotToken() const { return ""; }
    // How many of the room's events this client has received, over all its connections.
    virtual int EventsReceived() const { return 0; }
    // Where the service's nodes are, as this client last heard: the node that holds its room
    // ("" when none is known) and the nodes the service last listed (none for a service of one).
    virtual std::string RoomNode() const { return ""; }
    virtual std::vector<std::string> ServiceNodes() const { return {}; }
    // A seat held by an earlier run of the game on this device: the settings to reach the
    // service, the room, the seat's secret, how many of the room's events that run had
    // received, and where that run last knew the room's node and the service's nodes to be. A
    // ReconnectAndRejoin then takes it back, by way of those nodes when the first address does
    // not answer; the service sends the events after those, and the room's replay. False (and
    // nothing changes) unless Disconnected.
    virtual bool ResumeSlot(const ServiceSettings& settings, const std::string& gameVersion,
                            const std::string& room, const std::string& token, int events,
                            const std::string& roomNode, const std::vector<std::string>& nodes) {
        (void)settings, (void)gameVersion, (void)room, (void)token, (void)events;
        (void)roomNode, (void)nodes;
        return false;
    }
    // How long the service keeps a dropped player's slot for its rejoin, as it said when this
    // client last connected.
    virtual double RejoinWindowSeconds() const = 0;
    // How long the service waits for a word from a client before it counts the connection as
    // dropped, as it said when this client last connected. A slot whose connection went silent
    // waits for its rejoin from the last word and this long after it.
    virtual double IdleTimeoutSeconds() const { return kAssumedIdleTimeoutSeconds; }
    // What a service that does not say waits.
    static constexpr double kAssumedIdleTimeoutSeconds = 15;

    // The room this client is in, or nullptr outside a room. Valid until the next call into
    // the service.
    virtual const RoomState* Room() const = 0;

    // In a room: sets these keys on the local player for every player of the room to read.
    virtual bool SetLocalPlayerProperties(const PropertyTable& properties) = 0;
    // In a room: sends an event reliably and in order. While a dropped connection waits for its
    // rejoin, the event waits for the rejoin as well (true). False (nothing sent) otherwise.
    // An event meant for a client whose connection dropped reaches it after its rejoin.
    virtual bool RaiseEvent(std::uint8_t code, const NetArray& content, Receivers receivers) = 0;
    // In a room: creates a room-owned object from a template name and answers its view id
    // (0 outside a room). The creator builds the object itself; every other client, and every
    // later joiner or rejoiner, gets OnRoomObjectCreated.
    virtual int CreateRoomObject(const std::string& templateName, Vec3 position) = 0;
    // In a room: calls `method` on view `viewId` for every player, the sender included, and
    // the room keeps the call to replay it to later joiners and rejoiners. False outside a
    // room or for a view the room does not have. The sender's own listeners may hear the call
    // as soon as it is sent, before the service has it: a service whose calls cross the network
    // runs them so, and the service's answer then confirms it (OnOwnCallRefused if it does not
    // take it). The order of its calls among the others' is the order they are heard in.
    virtual bool SendRemoteCall(int viewId, const std::string& method, const NetArray& args) = 0;
    // How many of this client's own calls its listeners heard that the service has not yet
    // confirmed: the room's replay may lack them.
    virtual int OwnCallsUnconfirmed() const { return 0; }
    // The check every event and remote call of another client passes before the listeners hear
    // it (null: none). What this client sent itself comes back unchecked.
    virtual void SetInboundCheck(InboundCheck* check) { (void)check; }

    // Conveniences over State() and Room().
    bool IsConnected() const {
        ClientState s = State();
        return s != ClientState::Disconnected && s != ClientState::Connecting;
    }
    bool InRoom() const { return Room() != nullptr; }
    bool IsWatching() const { return Room() && Room()->watching; }
    int PlayerCount() const { return Room() ? static_cast<int>(Room()->players.size()) : 0; }
    int MaxPlayers() const { return Room() ? Room()->maxPlayers : 0; }
    int LocalActorNumber() const { return Room() ? Room()->localActor : 0; }
    bool IsMasterClient() const { return Room() && Room()->masterActor == Room()->localActor; }
    const RoomPlayer* FindPlayer(int actorNumber) const {
        return Room() ? Room()->FindPlayer(actorNumber) : nullptr;
    }
    // Room-owned objects belong to the master client.
    bool IsViewMine(int viewId) const {
        if (!IsMasterClient()) return false;
        for (const auto& o : Room()->objects) {
            if (o.viewId == viewId) return true;
        }
        return false;
    }
};

}  // namespace bv

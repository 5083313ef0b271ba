#pragma once
// Every message between a room client and the room service, declared once. The engine, the
// loopback service, the wire codec and the network client and server all read these.

#include <cstdint>
#include <string>
#include <variant>

#include "platform/RoomTypes.h"

namespace bv::msg {

// Version of the message format. A client that speaks another one is refused.
inline constexpr int kProtocolVersion = 1;

// --- client to service ---

struct Hello {
    int protocol = kProtocolVersion;
    std::string gameVersion;
};
struct CreateRoom {
    std::string name;  // empty: the service chooses one
    RoomOptions options;
};
struct JoinRoom {
    std::string name;
    // A seat held for this client by the node that sent it here (Redirect); "" for none.
    std::string reservation = {};
};
struct JoinRandom {
    PropertyTable filter;
    int maxPlayers = 0;  // 0: any
};
struct Rejoin {
    std::string name;
    std::string token;
    // Events this client received in the room before it dropped; the service sends the ones
    // after them that were meant for it. Below 0: none are sent again.
    int events = -1;
};
// Enters the room as a watcher: no seat, the room's replay and everything after it, nothing sent.
struct Watch {
    std::string name;
};
struct LeaveRoom {};
struct SetProperties {
    PropertyTable properties;
};
struct RaiseEvent {
    std::uint8_t code = 0;
    NetArray content;
    Receivers receivers = Receivers::Others;
};
struct CreateObject {
    int viewId = 0;  // chosen by the client inside its own range, see ViewIdRange
    std::string templateName;
    Vec3 position;
};
struct RemoteCall {
    int viewId = 0;
    std::string method;
    NetArray args;
};
struct Ping {};

using ClientMessage =
    std::variant<Hello, CreateRoom, JoinRoom, JoinRandom, Rejoin, LeaveRoom, SetProperties,
                 RaiseEvent, CreateObject, RemoteCall, Ping, Watch>;

// --- service to client ---

// What this game's room service names itself in its welcome, so that a client can tell it from
// another program on the port.
inline constexpr const char* kServiceName = "brimvale";

struct Welcome {
    int protocol = kProtocolVersion;
    // Whole seconds a dropped player's slot waits for its rejoin.
    int rejoinWindowSeconds = 30;
    // The addresses of the nodes of the service (none for a service of one node): the only
    // ones a client follows a redirect to.
    std::vector<std::string> nodes;
    // kServiceName from this game's service; "" when the welcome names none.
    std::string service;
    // Whole seconds of silence after which the service counts a connection as dropped; a slot
    // that went silent waits for its rejoin from its last word and this long after it. 0: not
    // said (a service from before it said so, which waits 15 s).
    int idleTimeoutSeconds = 0;
};
// The connection is refused (another version, the service full); it closes after this.
struct Refused {
    std::int16_t code = 0;
    std::string message;
};
struct Joined {
    RoomState room;     // objects empty: they follow as ObjectCreated, in replay order
    std::string token;  // the secret that takes this slot back after a drop
    bool rejoined = false;
    // After a rejoin: how many events and remote calls the service had from this slot, so that
    // the client sends again the ones that were lost with the old connection. Below 0: unknown.
    int received = -1;
};
enum class JoinKind : std::uint8_t { Create = 0, Join = 1, Random = 2, Rejoin = 3, Watch = 4 };
struct JoinFailed {
    JoinKind kind = JoinKind::Join;
    std::int16_t code = 0;
    std::string message;
};
// The room asked for is held by another node of the service: join it there. After a create,
// join or random join, the client connects to `address` and sends JoinRoom{room, reservation};
// the reservation holds its seat for a few seconds and works once. After a rejoin it sends
// its Rejoin there again (no reservation: the token is the proof), after a watch its Watch.
struct Redirect {
    JoinKind kind = JoinKind::Join;
    std::string address;  // ws://host:port or wss://host:port
    std::string room;
    std::string reservation = {};
};
struct LeftRoom {};
struct PlayerEntered {
    RoomPlayer player;
};
struct PlayerLeft {
    int actor = 0;
};
struct PlayerConnection {
    int actor = 0;
    bool inactive = false;
    int rejoinSeconds = 0;  // while inactive: how long the slot waits for a rejoin
};
struct PropertiesChanged {
    int actor = 0;
    PropertyTable changed;
};
struct MasterChanged {
    int actor = 0;
};
struct Event {
    std::uint8_t code = 0;
    NetArray content;
    int sender = 0;
};
struct ObjectCreated {
    RoomObject object;
};
struct Call {
    int viewId = 0;
    std::string method;
    NetArray args;
    int sender = 0;
};
// The room's count of watchers changed; every member hears it.
struct Watchers {
    int count = 0;
};
struct Error {
    std::int16_t code = 0;
    std::string message;
    // What was refused is a remote call: a client that ran its own call on its own board at
    // once learns that the room does not have it.
    bool call = false;
};
struct Pong {};

using ServerMessage =
    std::variant<Welcome, Refused, Joined, JoinFailed, Redirect, LeftRoom, PlayerEntered,
                 PlayerLeft, PlayerConnection, PropertiesChanged, MasterChanged, Event,
                 ObjectCreated, Call, Error, Pong, Watchers>;

// View ids of room objects are chosen by their creator: actor n owns n * kViewIdsPerActor + 1
// up to (n + 1) * kViewIdsPerActor - 1, so two clients never pick the same id.
inline constexpr int kViewIdsPerActor = 1000;
inline bool ViewIdBelongsTo(int viewId, int actor) {
    return actor > 0 && viewId > actor * kViewIdsPerActor &&
           viewId < (actor + 1) * kViewIdsPerActor;
}

}  // namespace bv::msg

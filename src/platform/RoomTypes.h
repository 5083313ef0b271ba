#pragma once
// Value types that travel through the RoomService: properties, event contents, remote-call
// arguments, room options, players and room-owned objects, error codes.

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "platform/Types.h"

namespace bv {

// A player or room property value: a string or a 32-bit signed integer.
using PropertyValue = std::variant<std::int32_t, std::string>;
// Keys are compared by value; the map keeps them sorted so that two tables compare equal.
using PropertyTable = std::map<std::string, PropertyValue>;

// One element of an event content or of a remote call's argument array.
using NetValue = std::variant<std::int32_t, float, std::string, Vec2, Vec3>;
// An event content or argument array. An empty array is the content "nothing".
using NetArray = std::vector<NetValue>;

// Who receives a raised event. The sender's own copy of an "all" event arrives later through
// the event callback, never inside the raise.
enum class Receivers : std::uint8_t { Others = 0, All = 1 };

struct RoomOptions {
    int maxPlayers = 2;
    bool isOpen = true;     // a closed room refuses every join
    bool isVisible = true;  // only listed rooms are found by a random join
    PropertyTable customProperties;
    // Keys of customProperties that a random join's filter may match on.
    std::vector<std::string> lobbyProperties;
    // Others may watch the room by its name: they take no seat and cannot send.
    bool allowWatchers = false;
};

struct RoomPlayer {
    int actorNumber = 0;  // 1, 2, ... in join order; never reused in a room
    PropertyTable properties;
    // True while the player's connection has dropped and its slot waits for a rejoin.
    bool inactive = false;

    const PropertyValue* Find(const std::string& key) const {
        auto it = properties.find(key);
        return it == properties.end() ? nullptr : &it->second;
    }
};

// An object owned by the room: created once from a template name and known to every client
// of the room, including those that join or rejoin later. Its networked view is `viewId`;
// it belongs to the room's master client.
struct RoomObject {
    int viewId = 0;
    std::string templateName;
    Vec3 position;
    int creatorActor = 0;
    friend bool operator==(const RoomObject&, const RoomObject&) = default;
};

// What a client knows of the room it is in.
struct RoomState {
    std::string name;
    int maxPlayers = 0;
    bool isOpen = true;
    bool isVisible = true;
    PropertyTable properties;
    int masterActor = 0;
    int localActor = 0;
    std::vector<RoomPlayer> players;  // ascending actor number, inactive slots included
    std::vector<RoomObject> objects;  // in creation order
    int watchers = 0;                 // members with no seat
    bool watching = false;            // this client is one of them: it has no actor and cannot send

    const RoomPlayer* FindPlayer(int actorNumber) const {
        for (const auto& p : players) {
            if (p.actorNumber == actorNumber) return &p;
        }
        return nullptr;
    }
};

// Where and how a client reaches the service. The game keeps these outside its own code.
struct ServiceSettings {
    std::string address = "ws://127.0.0.1:7350";  // ws://host:port or wss://host:port
    std::string caFile;             // wss only: certificates to trust; empty = the system's
    double heartbeatSeconds = 2.0;  // a ping this often while connected
    double timeoutSeconds = 10.0;   // no word from the service this long = a dead service
    double connectTimeoutSeconds = 5.0;
};

// The client's connection and room state.
enum class ClientState : std::uint8_t {
    Disconnected,  // not connected; Connect may be called
    Connecting,    // Connect accepted, waiting for the service
    Ready,         // connected and ready for matchmaking (after OnConnectedToMaster)
    Joining,       // a create, join or rejoin is on its way
    InRoom,        // in a room (after OnJoinedRoom)
    Leaving,       // LeaveRoom accepted, waiting for OnLeftRoom
};

enum class DisconnectCause : std::uint8_t {
    ClientDisconnect,  // Disconnect() was called
    ConnectFailed,     // nothing answered at the address, or the handshake failed
    ServerTimeout,     // the service stopped answering the heartbeat
    ConnectionLost,    // the connection closed without a goodbye
    ServerClosed,      // the service closed the connection (shutting down)
    VersionRefused,    // the service speaks another version of the message format
    Kicked,            // the service closed this connection for abuse or a stalled reader
};

inline const char* DisconnectCauseName(DisconnectCause c) {
    switch (c) {
        case DisconnectCause::ClientDisconnect:
            return "client disconnect";
        case DisconnectCause::ConnectFailed:
            return "connect failed";
        case DisconnectCause::ServerTimeout:
            return "server timeout";
        case DisconnectCause::ConnectionLost:
            return "connection lost";
        case DisconnectCause::ServerClosed:
            return "server closed";
        case DisconnectCause::VersionRefused:
            return "version refused";
        case DisconnectCause::Kicked:
            return "kicked";
    }
    return "unknown";
}

// 16-bit codes of the failed callbacks and of OnError.
namespace room_error {
inline constexpr std::int16_t kRoomNotFound = 1;   // no room of that name
inline constexpr std::int16_t kRoomFull = 2;       // every slot taken
inline constexpr std::int16_t kRoomClosed = 3;     // the room refuses joins
inline constexpr std::int16_t kNameTaken = 4;      // a room of that name exists
inline constexpr std::int16_t kNoMatch = 5;        // a random join found no room
inline constexpr std::int16_t kRejoinRefused = 6;  // no slot for that token, or window over
inline constexpr std::int16_t kBadRequest = 7;     // malformed, over a limit, or not allowed now
inline constexpr std::int16_t kNotInRoom = 8;      // a room operation outside a room
inline constexpr std::int16_t kNoSuchView = 9;     // a remote call on an unknown view
inline constexpr std::int16_t kRateLimited = 10;   // too many messages; this one was dropped
inline constexpr std::int16_t kVersion = 11;       // another game or message-format version
// The service's shared directory of rooms is out of reach: no matchmaking until it is back.
inline constexpr std::int16_t kDirectoryUnavailable = 12;
inline constexpr std::int16_t kLobbyExpired = 13;  // nobody joined the room in time; it closed
inline constexpr std::int16_t kWatchingOff = 14;   // the room's players do not admit watchers
}  // namespace room_error

}  // namespace bv

#pragma once
// Every limit and option of the room service, with one table that gives each its name,
// default, range and help. The command line, the validation and the docs all read the table.

#include <string>
#include <variant>
#include <vector>

namespace bv {

struct RoomSettings {
    // Rooms and their contents.
    int maxRooms = 10000;
    int maxPlayersPerRoom = 16;
    int maxRoomNameBytes = 64;
    int maxPropertyKeyBytes = 32;
    int maxPropertyValueBytes = 256;
    int maxProperties = 16;
    int maxArrayItems = 32;
    int maxStringBytes = 256;
    int maxNameBytes = 64;  // template and method names, game version
    int maxObjectsPerRoom = 16;
    int maxWatchersPerRoom = 8;  // members with no seat, in a room whose players allow them
    int maxReplayLog = 2048;
    int maxReplayBytes = 1 << 20;
    int maxReplayBytesTotal = 256 << 20;
    // Events a room keeps for a player whose connection drops before they reach it.
    int maxEventLog = 128;
    double rejoinWindowSeconds = 30.0;
    // A room not made for random joins that nobody has joined this long after its creation
    // closes; 0: never. Failed joins are forgotten after as long without one.
    double lobbyTimeoutSeconds = 900.0;

    // Connections.
    int threads = 0;  // event loops; 0: one per core this process may run on
    std::string host = "127.0.0.1";
    int port = 7350;
    std::string tlsCertificate;
    std::string tlsKey;
    std::string webRoot;  // a folder served over HTTP beside the rooms; none when empty
    // Peers whose PROXY header or X-Forwarded-For names the client (CIDRs); none when empty.
    std::vector<std::string> trustedProxies;
    int maxConnections = 0;  // 0: the process's file limit less a reserve
    int maxConnectionsPerAddress = 256;
    // Every per-address limit counts an address group: an IPv4 address with this many leading
    // bits, an IPv6 address with this many (a /64 is commonly one host's).
    int ipv4Prefix = 32;
    int ipv6Prefix = 64;
    int createsPerMinute = 20;
    int createsPerMinutePerAddress = 120;
    int maxWaitingRoomsPerAddress = 32;  // rooms created and not yet joined by anyone else
    int joinFailuresFree = 4;            // failed joins by name before each further one waits
    int joinFailuresFreePerAddress = 16;
    double joinFailureDelayMax = 10.0;
    // Failed joins of codes with one name part ("ada" of "ada1234"), from every address
    // together, before each further one makes the next join of such a code wait.
    int joinFailuresFreePerName = 32;
    double joinFailureDelayMaxPerName = 1.0;
    int maxFrameBytes = 16384;
    int maxQueuedMessages = 1024;
    int maxQueuedBytes = 1 << 20;
    double messagesPerSecond = 100.0;
    int messageBurst = 200;
    int maxRefusals = 20;
    double idleTimeoutSeconds = 15.0;
    double handshakeTimeoutSeconds = 5.0;
    // Where the operator's /metrics, /healthz and /readyz are served; none when empty.
    std::string adminAddress;
    // Stop by itself once no connection has been open for this long; 0 serves until stopped.
    double idleExitSeconds = 0.0;

    // Several nodes sharing one room directory in Redis; none when `redis` is empty.
    std::string redis;    // redis://host:port, or rediss://host:port over TLS
    std::string redisCa;  // the CA file that rediss:// checks the server's certificate with
    std::string redisPasswordFile;  // the password (or the user, then the password) for AUTH
    std::string nodeAddress;  // ws://host:port or wss://host:port: where clients reach this node
    double nodeExpirySeconds = 3.0;
    // A redirected client joins on the room's node at once; a seat held longer for one that
    // never comes keeps the room full for nothing.
    double reservationExpirySeconds = 2.0;
    // Seats held on other nodes for the clients of one address group at once, across the
    // cluster; one its client never used keeps counting for `unusedReservationSeconds`, so
    // that nobody can hold a room's free seat again and again.
    int maxReservationsPerAddress = 2;
    double unusedReservationSeconds = 30.0;
    double codeHoldSeconds = 120.0;
    // A draining node (SIGTERM, POST /drain) keeps its rooms until they end or this long.
    double drainTimeoutSeconds = 600.0;
};

struct SettingRow {
    const char* name;  // the command-line flag without "--"
    std::variant<int RoomSettings::*, double RoomSettings::*, std::string RoomSettings::*,
                 std::vector<std::string> RoomSettings::*>
        field;
    double min;  // unused for strings
    double max;
    const char* help;
};

const std::vector<SettingRow>& RoomSettingsTable();

// "" for a ws:// or wss:// address with a host that is no wildcard and a port; else why not.
std::string CheckNodeAddress(const std::string& address);

// "" when every value is inside its range, else one line naming the first that is not.
std::string ValidateRoomSettings(const RoomSettings& s);

}  // namespace bv

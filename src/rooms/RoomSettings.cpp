/*
 * Describes the settings as rows of data and checks a filled RoomSettings against them. A row
 * reaches its field through a pointer to member, so ValidateRoomSettings can walk the table and
 * read the value from whichever object it is given, with no code per setting. After the ranges it
 * applies the rules that tie settings to each other: the TLS pair, and what a Redis directory asks
 * of the node's own address, which it passes to CheckNodeAddress. Both checks answer with a text
 * that is empty when they have no objection. The table is the only state kept between calls.
 */
#include "rooms/RoomSettings.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>

namespace bv {

// Callers share one table, built on the first call and constant afterwards, so references to its
// rows stay valid until the program's static objects are destroyed. The order of the rows decides
// which of several values out of range is reported first.
const std::vector<SettingRow>& RoomSettingsTable() {
    using S = RoomSettings;
    // The type of the member pointer picks the variant's alternative, and with it how a row is
    // treated: int and double rows are checked against min and max, while text and list rows carry
    // 0, 0 as filler. Where 0 has a meaning of its own, such as "never" or "pick one", min has to
    // be 0 to let it through. An upper bound of an int row must itself fit an int; 2147483647 is
    // the largest that does. Defaults are not here but in the member initializers of RoomSettings,
    // so a changed default must be kept inside its row's range by hand.
    static const std::vector<SettingRow> table = {
        {"host", &S::host, 0, 0, "address to listen on"},
        {"port", &S::port, 0, 65535, "TCP port to listen on; 0 picks a free one"},
        {"tls-certificate", &S::tlsCertificate, 0, 0,
         "PEM certificate chain; with --tls-key, serve wss:// instead of ws://"},
        {"tls-key", &S::tlsKey, 0, 0, "PEM private key of the certificate"},
        {"trusted-proxy", &S::trustedProxies, 0, 0,
         "CIDR (or address) of a proxy or load balancer in front of this server, may be given "
         "several times: from those peers only, a PROXY protocol header (v1 or v2) or the last "
         "X-Forwarded-For hop that is not such a proxy is the client's address, which every "
         "per-address limit counts; from any other peer a PROXY header is refused"},
        {"threads", &S::threads, 0, 256,
         "event loops serving the connections, each with its own share of the rooms; 0: one per "
         "core this process may run on"},
        {"web-root", &S::webRoot, 0, 0,
         "folder whose files are served over HTTP on the same address (the game's web page)"},
        {"max-connections", &S::maxConnections, 0, 1000000,
         "connections served at once, counted from their first byte; 0: the process's limit of "
         "open files less a reserve. When full, a connection from an address group that holds "
         "less is served by closing one of the group that holds the most (one in no room first; "
         "never one in a live match)"},
        {"max-connections-per-address", &S::maxConnectionsPerAddress, 1, 100000,
         "connections one address group may hold at once; fewer while many groups are present "
         "(the capacity over one more than their number, at least 4)"},
        {"ipv4-prefix", &S::ipv4Prefix, 8, 32,
         "leading bits of an IPv4 address that make its address group, which every per-address "
         "limit counts"},
        {"ipv6-prefix", &S::ipv6Prefix, 16, 128,
         "leading bits of an IPv6 address that make its address group (a /64 is commonly one "
         "host's)"},
        {"creates-per-minute", &S::createsPerMinute, 1, 100000,
         "rooms one connection may create a minute; more creates fail with code 10"},
        {"creates-per-minute-per-address", &S::createsPerMinutePerAddress, 1, 1000000,
         "rooms the connections of one client address may create a minute, all together"},
        {"max-waiting-rooms-per-address", &S::maxWaitingRoomsPerAddress, 1, 1000000,
         "rooms the connections of one client address may have that nobody else has joined yet; "
         "more creates fail with code 10"},
        {"join-failures-free", &S::joinFailuresFree, 0, 100000,
         "failed joins by name one connection may make before each further one makes the next "
         "join wait (0.1 s, doubling to --join-failure-delay-max); a join that must wait fails "
         "with code 10"},
        {"join-failures-free-per-address", &S::joinFailuresFreePerAddress, 0, 1000000,
         "the same for all the connections of one client address together"},
        {"join-failure-delay-max", &S::joinFailureDelayMax, 0.1, 3600,
         "longest wait one failed join by name earns, in seconds"},
        {"join-failures-free-per-name", &S::joinFailuresFreePerName, 0, 1000000,
         "failed joins by name of codes with one name part (the name before a code's digits), "
         "from all addresses together, before each further one makes the next join of such a "
         "code wait, whatever its address (0.1 s, doubling to --join-failure-delay-max-per-name)"},
        {"join-failure-delay-max-per-name", &S::joinFailureDelayMaxPerName, 0.1, 3600,
         "longest wait one failed join earns the codes of its name part, in seconds"},
        {"max-frame-bytes", &S::maxFrameBytes, 256, 1 << 20, "largest message a client may send"},
        {"max-queued-messages", &S::maxQueuedMessages, 16, 100000,
         "messages waiting to be sent to one client before it counts as stalled and is dropped"},
        {"max-queued-bytes", &S::maxQueuedBytes, 4096, 1 << 28,
         "bytes waiting to be sent to one client before it counts as stalled and is dropped"},
        {"messages-per-second", &S::messagesPerSecond, 1, 100000,
         "sustained messages a client may send; faster ones are refused"},
        {"message-burst", &S::messageBurst, 1, 100000,
         "messages a client may send at once above the sustained rate"},
        {"max-refusals", &S::maxRefusals, 1, 100000,
         "refused messages after which the connection is closed"},
        {"idle-timeout", &S::idleTimeoutSeconds, 1, 3600,
         "seconds without a whole message (clients ping) after which a connection counts as "
         "dropped; a message sent a byte at a time counts only once it is whole"},
        {"handshake-timeout", &S::handshakeTimeoutSeconds, 0.5, 600,
         "seconds a new connection has from its first byte to complete its handshake and hello"},
        {"admin-address", &S::adminAddress, 0, 0,
         "HOST:PORT (or a port alone, on 127.0.0.1) serving /metrics in the Prometheus text "
         "format, /healthz and /readyz over HTTP; none when empty. Keep it off public networks"},
        {"idle-exit", &S::idleExitSeconds, 0, 86400,
         "seconds with no connection open after which the server stops by itself; 0: never"},
        {"rejoin-window", &S::rejoinWindowSeconds, 0, 3600,
         "seconds a dropped player's slot waits for a rejoin before the others are told it left"},
        {"lobby-timeout", &S::lobbyTimeoutSeconds, 0, 86400,
         "seconds a room not made for random joins waits for anyone to join before it closes (its "
         "creator is told, code 13); 0: never"},
        {"max-rooms", &S::maxRooms, 1, 1000000, "rooms open at once"},
        {"max-players-per-room", &S::maxPlayersPerRoom, 1, 64, "largest maximum a room may have"},
        {"max-room-name-bytes", &S::maxRoomNameBytes, 8, 1024, "longest room name"},
        {"max-property-key-bytes", &S::maxPropertyKeyBytes, 1, 1024, "longest property key"},
        {"max-property-value-bytes", &S::maxPropertyValueBytes, 1, 65536,
         "longest string property value"},
        {"max-properties", &S::maxProperties, 1, 1024, "properties per player and per room"},
        {"max-array-items", &S::maxArrayItems, 1, 1024,
         "elements of an event content or remote-call argument array"},
        {"max-string-bytes", &S::maxStringBytes, 1, 65536,
         "longest string element of an event content or argument array"},
        {"max-name-bytes", &S::maxNameBytes, 1, 1024,
         "longest template name, method name and game version"},
        {"max-objects-per-room", &S::maxObjectsPerRoom, 1, 1024, "room-owned objects per room"},
        {"max-watchers-per-room", &S::maxWatchersPerRoom, 0, 10000,
         "watchers one room may have (members with no seat, admitted only when its players allow "
         "them); more watches fail with code 2"},
        {"max-replay-log", &S::maxReplayLog, 1, 1000000,
         "object creations and remote calls a room keeps for later joiners; more are refused"},
        {"max-replay-bytes", &S::maxReplayBytes, 4096, 1 << 30,
         "bytes of object creations and remote calls a room keeps; more are refused"},
        {"max-replay-bytes-total", &S::maxReplayBytesTotal, 4096, 2147483647,
         "bytes of object creations and remote calls all rooms keep together; more are refused"},
        {"max-event-log", &S::maxEventLog, 0, 4096,
         "events a room keeps to send again to a player who rejoins after a dropped connection; "
         "the oldest go first"},
        {"redis", &S::redis, 0, 0,
         "redis://HOST:PORT (rediss:// over TLS) of the room directory that several nodes share; "
         "with --node-address. Without it, this process is the whole service"},
        {"redis-ca", &S::redisCa, 0, 0,
         "PEM file of the CA that signed the Redis server's certificate, for rediss://; the "
         "system's CAs when empty. The certificate must also name the host of --redis"},
        {"redis-password-file", &S::redisPasswordFile, 0, 0,
         "file holding Redis's password for AUTH (or a user on the first line and the password "
         "on the second); without it, BRIMVALE_REDIS_USER and BRIMVALE_REDIS_PASSWORD from the "
         "environment, if set"},
        {"node-address", &S::nodeAddress, 0, 0,
         "ws://HOST:PORT (or wss://) at which clients that another node sends here reach this "
         "node"},
        {"node-expiry", &S::nodeExpirySeconds, 0.5, 60,
         "seconds after its last renewal that a node which stopped renewing counts as dead and its "
         "rooms leave the directory"},
        {"drain-timeout", &S::drainTimeoutSeconds, 0, 86400,
         "seconds a draining node (SIGTERM, or POST /drain on the admin address) keeps serving "
         "its rooms, taking no new ones and out of random matchmaking, before it stops; it stops "
         "sooner once its last room has ended"},
        {"code-hold", &S::codeHoldSeconds, 0, 86400,
         "seconds the names of a node's rooms stay taken after its registration lapsed (cut off "
         "from Redis, its rooms may live on); such a node closes its hosted rooms that nobody "
         "joined once it has been cut off longer than --node-expiry"},
        {"reservation-expiry", &S::reservationExpirySeconds, 0.1, 300,
         "seconds a seat held for a client sent to another node waits for it"},
        {"max-reservations-per-address", &S::maxReservationsPerAddress, 1, 1000,
         "seats that the clients of one address may have held for them on other nodes at once, "
         "across the cluster; past it a join by name of a room on another node fails with code "
         "10 and a random join finds only rooms on its own node"},
        {"unused-reservation-hold", &S::unusedReservationSeconds, 0, 3600,
         "seconds a seat held on another node that its client never took counts against its "
         "address after it was given"},
    };
    return table;
}

namespace {
// Formats bounds and values for the messages of ValidateRoomSettings. %g leaves out trailing
// zeros, so a whole number held in a double reads as 65535 and a fraction as 0.5, where
// std::to_string would give 65535.000000.
std::string Number(double v) {
    // %g prints at most six significant digits with a sign and an exponent, which fits well within
    // 32 characters.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}
// Whether a client that connects to `host` reaches the machine it runs on: the address of no
// host, in any spelling the resolver takes ("0", "0.0.0.00", "[::0]").
bool IsWildcard(const std::string& host) {
    in_addr v4{};
    if (inet_aton(host.c_str(), &v4) != 0) return v4.s_addr == 0;
    in6_addr v6{};
    // Only a return of 1 means that the text was parsed. "::" and "0:0:0:0:0:0:0:0" both give
    // sixteen zero bytes and count as wildcards, while "::1" has one byte set and does not. The
    // text must come without its square brackets, which CheckNodeAddress has removed by then.
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1)
        return std::all_of(std::begin(v6.s6_addr), std::end(v6.s6_addr),
                           [](unsigned char b) { return b == 0; });
    // What is left is a host name or some other text. It is not looked up, so a name that resolves
    // to a wildcard address is not noticed here.
    return host == "*";
}

}  // namespace

// Works on the text alone, peeling off the scheme, then splitting host from port, and returns at
// the first thing that does not fit. Nothing is resolved or connected to, so an empty result says
// that the address has the right form, not that a client can reach it.
std::string CheckNodeAddress(const std::string& address) {
    std::string rest;
    for (const char* scheme : {"ws://", "wss://"}) {
        if (address.rfind(scheme, 0) == 0) rest = address.substr(std::string(scheme).size());
    }
    if (rest.empty())
        return "node-address must start with ws:// or wss://, got \"" + address + "\"";
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    // These characters would begin a path, a query or a fragment, or end a user part. Refusing
    // them here means that the split below deals only with a host and a port.
    if (rest.find_first_of("/?#@ ") != std::string::npos)
        return "node-address must be only a scheme, a host and a port, got \"" + address + "\"";
    std::string host, port;
    if (rest.front() == '[') {
        // In the bracketed IPv6 form the colons inside the brackets belong to the host, so the
        // port is looked for only right after the closing one. For "[::1]:7350" `close` is 4,
        // which gives the host "::1" and the port "7350". The size test comes before the index so
        // that a text ending in "]" is not read past its last character.
        const auto close = rest.find(']');
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
            return "node-address must name its port, as ws://[::1]:7350, got \"" + address + "\"";
        host = rest.substr(1, close - 1);
        port = rest.substr(close + 2);
    } else {
        // Without brackets there must be exactly one colon, which the first and last colon being
        // the same proves. "node:7350" splits at 4, while a bare "::1:7350" is refused because its
        // last group could be part of the address or a port.
        const auto colon = rest.rfind(':');
        if (colon == std::string::npos || rest.find(':') != colon)
            return "node-address must name its port, as ws://rooms.example.net:7350, got \"" +
                   address + "\"";
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    }
    // A client handed a wildcard would connect to itself.
    if (host.empty() || IsWildcard(host))
        return "node-address must name a host the clients can reach, not \"" + host + "\"";
    // The order matters: the length and digit tests run before std::stoi, which would throw on
    // text that has no number and accept a sign. Five digits are at most 99999, so the conversion
    // cannot overflow, and the range test then refuses what is above 65535. Port 0 is refused here
    // although the "port" setting allows it, because a client needs the actual number to connect.
    // Leading zeros pass, so "00080" counts as 80.
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) < 1 ||
        std::stoi(port) > 65535)
        return "node-address must end in a port from 1 to 65535, got \"" + address + "\"";
    return "";
}

// Stops at the first problem, with the ranges in table order before the rules between settings. It
// only reads `s`: no value is clamped or replaced, and no file or host named in it is opened or
// contacted.
std::string ValidateRoomSettings(const RoomSettings& s) {
    for (const SettingRow& row : RoomSettingsTable()) {
        double v = 0;
        // get_if returns a pointer to the member pointer stored in the row, hence the two stars:
        // one to fetch the member pointer, one to apply it to `s`. An int of 32 bits converts to
        // double exactly, so both kinds can share the comparison below.
        if (auto pi = std::get_if<int RoomSettings::*>(&row.field)) {
            v = s.**pi;
        } else if (auto pd = std::get_if<double RoomSettings::*>(&row.field)) {
            v = s.**pd;
        } else {
            // Texts and lists have no range; their 0, 0 must not be compared with anything. The
            // few that have rules are looked at after the loop.
            continue;
        }
        // Both bounds are allowed: for "port", 0 and 65535 pass and 65536 does not. The condition
        // is a negated "inside" rather than a plain "outside" because every comparison with NaN is
        // false, so a NaN in a double setting is refused instead of slipping through.
        if (!(v >= row.min && v <= row.max)) {
            return std::string(row.name) + " must be between " + Number(row.min) + " and " +
                   Number(row.max) + ", got " + Number(v);
        }
    }
    // The two sides differ exactly when one file is named and the other is not. Both empty is
    // accepted, as is both given.
    if (s.tlsCertificate.empty() != s.tlsKey.empty())
        return "tls-certificate and tls-key must be given together";
    // The node's address is examined only when a directory is in use. Without `redis`, a
    // nodeAddress of any form passes.
    if (!s.redis.empty()) {
        if (s.redis.rfind("redis://", 0) != 0 && s.redis.rfind("rediss://", 0) != 0)
            return "redis must be redis://HOST:PORT or rediss://HOST:PORT";
        if (s.nodeAddress.empty())
            return "with redis, node-address must be the ws://HOST:PORT (or wss://) of this node";
        // An empty address was answered above with a message that names the connection to redis.
        // For one that was given, the reason is handed on unchanged, as it already names the
        // setting and quotes the text or host refused.
        const std::string bad = CheckNodeAddress(s.nodeAddress);
        if (!bad.empty()) return bad;
    }
    return "";
}

}  // namespace bv

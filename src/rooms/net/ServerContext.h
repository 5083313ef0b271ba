#pragma once
// What the event loops of one room server share: the settings, the log, the clock, the room
// directory, the TLS context and the counts that hold across loops. Everything here is safe
// to use from any loop's thread.

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/context.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "rooms/AddressLedger.h"
#include "rooms/MemoryRoomDirectory.h"
#include "rooms/RoomSettings.h"
#include "rooms/RoomSink.h"
#include "rooms/SteadyClock.h"
#include "rooms/net/ClientAddress.h"
#include "rooms/net/ConnectionShares.h"
#include "rooms/net/RedisRoomDirectory.h"
#include "rooms/net/ServerMetrics.h"
#include "rooms/net/WebRoot.h"

namespace bv {

class EventLoop;

// A rate with a burst of one minute's worth: `perMinute` takes, then one every 60 / perMinute s.
struct MinuteBucket {
    double tokens = -1;  // -1: full, not yet used
    double at = 0;
    bool Take(double now, int perMinute);
    // Gives back a token taken for something that was refused after all.
    void GiveBack(int perMinute) { tokens = std::min<double>(perMinute, tokens + 1.0); }
    bool Full(double now, int perMinute) const;
};

struct ServerContext {
    using LogFn = std::function<void(const std::string&)>;

    ServerContext(const RoomSettings& s, LogFn l)
        : settings(s),
          log(std::move(l)),
          addresses(s),
          shares(Capacity(s), s.maxConnectionsPerAddress) {}
    // --max-connections, or what the process's limit of open files leaves for connections.
    static int Capacity(const RoomSettings& s);

    // Lines from every loop, one at a time.
    void Log(const std::string& line) {
        if (!log) return;
        std::lock_guard<std::mutex> lock(logMutex);
        log(line);
    }

    // The address group a client address counts in; the one place a connection's address
    // becomes the key of every per-address limit.
    std::string GroupOf(const boost::asio::ip::address& address) const;
    // A connection counts from its accept to its end, handshake included, against the limits
    // of the server and of its group; a null ticket (with a log line) when it may not be
    // served. A connection that must make way for it is closed on its own loop.
    std::shared_ptr<ConnectionShares::Ticket> Admit(const std::string& group, PeerId id, int loop,
                                                    const std::string& label);
    void Release(const std::shared_ptr<ConnectionShares::Ticket>& ticket);
    // Whether the connections of this group may create one more room now.
    bool AddressMayCreate(const std::string& group);

    RoomSettings settings;
    LogFn log;
    std::mutex logMutex;
    SteadyClock clock;
    MemoryRoomDirectory directory;
    // With --redis: the directory shared with the other nodes, in place of `directory`.
    std::unique_ptr<RedisRoomDirectory> shared;
    RoomDirectory& Directory() {
        if (shared) return *shared;
        return directory;
    }
    ClientAddress clientAddress;  // who the client of a connection is (--trusted-proxy)
    AddressLedger addresses;      // waiting rooms and failed joins, per client address
    // The certificate and key new connections are served with; a reload swaps it, and
    // connections already open keep the one they began with.
    std::shared_ptr<boost::asio::ssl::context> Tls() const {
        std::lock_guard<std::mutex> lock(tlsMutex);
        return tls;
    }
    void SetTls(std::shared_ptr<boost::asio::ssl::context> next) {
        std::lock_guard<std::mutex> lock(tlsMutex);
        tls = std::move(next);
    }
    std::shared_ptr<boost::asio::ssl::context> tls;
    mutable std::mutex tlsMutex;
    std::optional<WebRoot> webRoot;    // files served beside the rooms (--web-root)
    std::atomic<int> connections{0};   // accepted and not yet ended
    std::atomic<int> openSessions{0};  // past their handshake
    std::atomic<PeerId> nextPeer{1};
    std::atomic<std::size_t> replayBytes{0};  // of every loop's rooms
    ServerMetrics metrics;
    // Leaving matchmaking: no new rooms here, and /readyz says not ready.
    std::atomic<bool> draining{false};
    std::atomic<std::size_t> sealedBytes{0};  // TLS bytes sealed and not yet written
    std::mutex addressMutex;
    ConnectionShares shares;
    std::unordered_map<std::string, MinuteBucket> createsByAddress;
    // Fixed once the server has started; each loop runs on its own thread.
    std::vector<std::unique_ptr<EventLoop>> loops;
};

}  // namespace bv

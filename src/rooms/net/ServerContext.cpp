/*
 * Decides, for all loops together, whether a connection may be served and whether an address group
 * may create another room. Admit and Release are a pair: each ticket given out has to come back
 * once, or the connection count drifts. Creations draw on one token bucket per group, kept under
 * addressMutex.
 */
#include "rooms/net/ServerContext.h"

#include <sys/resource.h>

#include <algorithm>
#include <boost/asio/post.hpp>

#include "rooms/net/AddressGroup.h"
#include "rooms/net/EventLoop.h"

namespace bv {

// Credit grows with the time since the last call, up to perMinute. At 6 a minute, six takes pass
// at once, the seventh fails, and ten seconds later one more passes. A refusal moves the time on
// as well, but keeps the fraction earned.
bool MinuteBucket::Take(double now, int perMinute) {
    if (tokens < 0) tokens = perMinute;
    tokens = std::min<double>(perMinute, tokens + (now - at) * perMinute / 60.0);
    at = now;
    if (tokens < 1.0) return false;
    tokens -= 1.0;
    return true;
}

bool MinuteBucket::Full(double now, int perMinute) const {
    return tokens < 0 || tokens + (now - at) * perMinute / 60.0 >= perMinute;
}

int ServerContext::Capacity(const RoomSettings& s) {
    if (s.maxConnections > 0) return s.maxConnections;
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return 100000;
    // The listener, the loops, the log, Redis, files of the web root and a margin for the
    // connections that are still being closed for others.
    const auto limit = static_cast<long long>(std::min<rlim_t>(files.rlim_cur, 1000000));
    // A limit of 1024 files leaves 1024 - 64 - 64 = 896 connections; a very low one still gives
    // 16.
    return static_cast<int>(std::max(16LL, limit - 64 - limit / 16));
}

std::string ServerContext::GroupOf(const boost::asio::ip::address& address) const {
    return AddressGroupOf(address, settings.ipv4Prefix, settings.ipv6Prefix);
}

std::shared_ptr<ConnectionShares::Ticket> ServerContext::Admit(const std::string& group, PeerId id,
                                                               int loop, const std::string& label) {
    ConnectionShares::Admission a = shares.Admit(group, id, loop);
    if (!a.ticket) {
        Log("refused " + label + ": " + a.why);
        metrics.CountRefusedConnection(a.full);
        return nullptr;
    }
    ++connections;
    ++metrics.connectionsAccepted;
    if (a.makeWay) {
        const std::shared_ptr<ConnectionShares::Ticket> way = a.makeWay;
        EventLoop& at = *loops[static_cast<std::size_t>(way->loop.load()) % loops.size()];
        // Posted because that connection may live on another loop's thread; the captured ticket
        // stays alive until the handler has run.
        boost::asio::post(at.Io(), [&at, way, group] { at.MakeWay(way, group); });
    }
    return a.ticket;
}

void ServerContext::Release(const std::shared_ptr<ConnectionShares::Ticket>& ticket) {
    if (!ticket) return;
    --connections;
    shares.Release(ticket);
}

bool ServerContext::AddressMayCreate(const std::string& address) {
    const double now = clock.NowSeconds();
    std::lock_guard<std::mutex> lock(addressMutex);
    // Buckets that have filled up again are forgotten: they would allow as much as new ones.
    if (createsByAddress.size() > 4096) {
        for (auto it = createsByAddress.begin(); it != createsByAddress.end();) {
            if (it->second.Full(now, settings.createsPerMinutePerAddress))
                it = createsByAddress.erase(it);
            else
                ++it;
        }
    }
    return createsByAddress[address].Take(now, settings.createsPerMinutePerAddress);
}

}  // namespace bv

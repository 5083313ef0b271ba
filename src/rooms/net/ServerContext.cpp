#include "rooms/net/ServerContext.h"

#include <algorithm>

#include "rooms/net/EventLoop.h"

namespace bv {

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

bool ServerContext::Admit(const std::string& address, const std::string& label) {
    std::lock_guard<std::mutex> lock(addressMutex);
    if (connections >= settings.maxConnections) {
        Log("refused " + label + ": the server is full");
        metrics.CountRefusedConnection(true);
        return false;
    }
    auto it = perAddress.try_emplace(address, 0).first;
    if (it->second >= settings.maxConnectionsPerAddress) {
        Log("refused " + label + ": " + std::to_string(it->second) +
            " connections from this address already");
        metrics.CountRefusedConnection(false);
        return false;
    }
    ++it->second;
    ++connections;
    ++metrics.connectionsAccepted;
    return true;
}

void ServerContext::Release(const std::string& address) {
    std::lock_guard<std::mutex> lock(addressMutex);
    --connections;
    auto it = perAddress.find(address);
    if (it != perAddress.end() && --it->second <= 0) perAddress.erase(it);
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

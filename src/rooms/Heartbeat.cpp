/*
 * Compares both silences with their limits, which are inclusive: at exactly timeoutSeconds the
 * service is already dead. Reading the state changes nothing, so the caller reports pings through
 * Sent.
 */
#include "rooms/Heartbeat.h"

namespace bv {

Heartbeat::Due Heartbeat::Check(double now, const ServiceSettings& settings) const {
    if (now - lastHeard_ >= settings.timeoutSeconds) return Due::Dead;
    if (now - lastSent_ >= settings.heartbeatSeconds) return Due::Ping;
    return Due::Nothing;
}

std::string Heartbeat::DeadDetail(const ServiceSettings& settings) {
    return "no answer from the service for " + std::to_string(int(settings.timeoutSeconds)) + " s";
}

}  // namespace bv

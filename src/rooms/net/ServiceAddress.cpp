/*
 * Splits a WebSocket URL into TLS flag, host, port and path, giving nullopt when a check fails,
 * and tells from the host's text alone whether it is this machine.
 */
#include "rooms/net/ServiceAddress.h"

#include <cctype>

namespace bv {

std::optional<ServiceAddress> ServiceAddress::Parse(const std::string& text) {
    ServiceAddress a;
    std::string rest;
    if (text.rfind("ws://", 0) == 0) {
        rest = text.substr(5);
    } else if (text.rfind("wss://", 0) == 0) {
        a.tls = true;
        rest = text.substr(6);
    } else {
        return std::nullopt;
    }
    auto slash = rest.find('/');
    if (slash != std::string::npos) {
        a.path = rest.substr(slash);
        rest = rest.substr(0, slash);
    }
    std::string hostPart;
    // Brackets keep an IPv6 host's own colons apart from the port's: "[::1]:8080" gives host "::1"
    // and port "8080".
    if (!rest.empty() && rest[0] == '[') {
        auto close = rest.find(']');
        if (close == std::string::npos) return std::nullopt;
        a.host = rest.substr(1, close - 1);
        rest = rest.substr(close + 1);
        if (!rest.empty() && rest[0] == ':')
            a.port = rest.substr(1);
        else if (!rest.empty())
            return std::nullopt;
    } else {
        auto colon = rest.rfind(':');
        a.host = rest.substr(0, colon);
        if (colon != std::string::npos) a.port = rest.substr(colon + 1);
    }
    if (a.port.empty()) a.port = a.tls ? "443" : "80";
    if (a.host.empty() || a.port.size() > 5) return std::nullopt;
    for (char c : a.port) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    // At most five digits get here, so stoi can neither throw nor overflow: the largest value is
    // 99999.
    int port = std::stoi(a.port);
    if (port < 1 || port > 65535) return std::nullopt;
    return a;
}

bool ServiceAddress::IsLoopback() const {
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

}  // namespace bv

#pragma once
// A service address of the form ws://host:port or wss://host:port.

#include <optional>
#include <string>

namespace bv {

struct ServiceAddress {
    bool tls = false;
    std::string host;
    std::string port;
    std::string path = "/";

    static std::optional<ServiceAddress> Parse(const std::string& text);
    // True for 127.0.0.0/8, ::1 and "localhost": a server there would run on this machine.
    bool IsLoopback() const;
};

}  // namespace bv

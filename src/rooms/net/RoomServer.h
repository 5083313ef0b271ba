#pragma once
// The room service over WebSocket: a listener and --threads event loops, each with its own
// room engine and the connections of its rooms. The header keeps Asio out of its includers.

#include <functional>
#include <memory>
#include <string>

#include "rooms/RoomSettings.h"

namespace bv {

class RoomServer {
  public:
    using LogFn = std::function<void(const std::string&)>;

    RoomServer(const RoomSettings& settings, LogFn log);
    ~RoomServer();
    RoomServer(const RoomServer&) = delete;
    RoomServer& operator=(const RoomServer&) = delete;

    // Loads the TLS files and binds the listening socket. False with `error` set when the
    // settings are out of range, a file cannot be used or the address is taken.
    bool Start(std::string& error);
    // True when Start failed only because something already listens at the address.
    bool AddressInUse() const { return addressInUse_; }
    // The bound port (useful when the settings asked for port 0).
    unsigned short Port() const;
    // Serves until Stop(): the first loop on the calling thread, the others on threads of
    // their own.
    void Run();
    // From any thread: reads the certificate and key files again for the connections that
    // come next; false (logged) when they cannot be used, and the ones in use stay.
    bool ReloadCertificates();
    // From any thread: leaves matchmaking and takes no new rooms, then ends Run() once the
    // rooms have ended or at --drain-timeout.
    void Drain();
    // From any thread: ends Run() soon, closing every connection.
    void Stop();

    struct Impl;

  private:
    std::shared_ptr<Impl> impl_;
    bool addressInUse_ = false;
};

}  // namespace bv

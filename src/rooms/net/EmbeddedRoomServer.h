#pragma once
// The game's own room server: when the address the game is set to use is on this machine and
// nothing listens there yet, the game serves it itself, so two game windows on one machine
// can play each other with no set-up. The server runs on a thread of its own; the game's
// client stays a plain network client, polled on the main thread.

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "rooms/RoomSettings.h"

namespace bv {

class RoomServer;

class EmbeddedRoomServer {
  public:
    using LogFn = std::function<void(const std::string&)>;

    EmbeddedRoomServer() = default;
    ~EmbeddedRoomServer();
    EmbeddedRoomServer(const EmbeddedRoomServer&) = delete;
    EmbeddedRoomServer& operator=(const EmbeddedRoomServer&) = delete;

    enum class Result {
        Started,        // this process now serves the address
        AlreadyServed,  // something listens there: use it
        NotLocal,       // the address is not on this machine (or not a ws:// address)
        Failed,         // could not serve it; the reason went to the log
    };

    // Binding the port is the test of "nothing listens": there is no window between looking
    // and taking. `base` supplies every other setting.
    Result StartIfNeeded(const std::string& address, const RoomSettings& base = {}, LogFn log = {});
    bool Running() const { return server_ != nullptr; }
    void Stop();

  private:
    std::unique_ptr<RoomServer> server_;
    std::thread thread_;
};

}  // namespace bv

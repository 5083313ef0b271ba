#pragma once
// The RoomService over the network: a WebSocket client of brimvale-rooms. It never blocks
// and has no thread of its own: Service(), called once a frame on the main thread, moves the
// connection along and delivers every callback. It pings while connected and counts the
// service dead when nothing comes back within the timeout.

#include <memory>

#include "rooms/Clock.h"
#include "rooms/RoomClientBase.h"

namespace bv {

class NetRoomClient : public RoomClientBase {
  public:
    // `clock` times the heartbeat; a SteadyClock when null.
    explicit NetRoomClient(const Clock* clock = nullptr);
    ~NetRoomClient() override;

    struct Impl;

  protected:
    bool OpenTransport(const ServiceSettings& settings) override;
    void CloseTransport() override;
    void Transmit(const msg::ClientMessage& message) override;
    void PollTransport() override;
    void SetTransportAside() override;
    void CloseSetAside() override;

  private:
    friend struct Impl;
    void Opened() { TransportOpened(); }
    void Arrived(msg::ServerMessage m) { Receive(std::move(m)); }
    void Ended(DisconnectCause c, const std::string& d) { TransportClosed(c, d); }

    std::unique_ptr<Impl> impl_;
};

}  // namespace bv

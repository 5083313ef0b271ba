#pragma once
// The RoomService in a browser: a client of brimvale-rooms over the browser's WebSocket. The
// browser delivers the socket's events between frames; they wait here and are fed in from
// Service(), so that every callback comes from Service() as with the native client. It pings
// while connected and counts the service dead when nothing comes back within the timeout, and
// gives up a connection that does not open within the connect timeout.

#include <deque>
#include <string>

#include "rooms/Clock.h"
#include "rooms/Heartbeat.h"
#include "rooms/RoomClientBase.h"
#include "rooms/SteadyClock.h"

namespace bv {

class WebRoomClient : public RoomClientBase {
  public:
    // `clock` times the heartbeat; a SteadyClock when null.
    explicit WebRoomClient(const Clock* clock = nullptr);
    ~WebRoomClient() override;

    // The socket's events, as the browser reports them (public for the browser's callbacks).
    void SocketOpened(int socket);
    void SocketText(int socket, std::string text);
    void SocketClosed(int socket, bool clean, unsigned short code, const std::string& reason);

  protected:
    bool OpenTransport(const ServiceSettings& settings) override;
    void CloseTransport() override;
    void Transmit(const msg::ClientMessage& message) override;
    void PollTransport() override;
    void SetTransportAside() override;
    void CloseSetAside() override;

  private:
    struct Event {
        enum class Kind { Opened, Text, Closed } kind;
        std::string text;
        DisconnectCause cause = DisconnectCause::ConnectionLost;
    };
    void End(DisconnectCause cause, const std::string& detail);

    SteadyClock steady_;
    const Clock& clock_;
    int socket_ = 0;  // 0: none
    int aside_ = 0;   // open, unheard; 0: none
    bool open_ = false;
    double openedAt_ = 0;
    ServiceSettings settings_;
    Heartbeat heartbeat_;
    std::deque<Event> events_;
};

}  // namespace bv

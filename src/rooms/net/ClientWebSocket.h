#pragma once
// The client's WebSocket connection to a room service, plain (ws://) or over TLS (wss://).
// This class's source is the only client file that includes Beast, whose templates cost the
// most compile time in the build; the room client's logic sits in NetRoomClient, apart from it.
// It has no thread of its own: Poll() runs what the network has ready and delivers the events.
// A connection that is being closed or dropped stays alive until its last handler has run, and
// reports nothing more.

#include <memory>
#include <string>

#include "platform/RoomTypes.h"
#include "rooms/net/ServiceAddress.h"

namespace bv {

class ClientWebSocket {
  public:
    struct Events {
        virtual ~Events() = default;
        virtual void OnOpened() = 0;
        virtual void OnText(const std::string& text) = 0;
        virtual void OnEnded(DisconnectCause cause, const std::string& detail) = 0;
    };

    explicit ClientWebSocket(Events& events);
    // Closes the connection, giving a close (and what is queued before it) a moment to go out.
    ~ClientWebSocket();

    // Closes the connection there is and starts one to `address`; false when the TLS set-up
    // fails (the certificate authorities cannot be read).
    bool Connect(const ServiceAddress& address, const ServiceSettings& settings);
    // Sends what is queued, then a close.
    void Close();
    // Drops the connection at once.
    void Abort();
    // Keeps the connection open, reporting nothing more of it, until CloseAside(); Connect
    // then starts another beside it. One set aside before is closed first.
    void SetAside();
    void CloseAside();
    // Queued until the connection is open; nothing when there is no connection.
    void Send(std::string text);
    void Poll();

    bool Connected() const;  // connecting or open
    bool Open() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace bv

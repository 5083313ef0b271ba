/*
 * Connects the transport hooks of RoomClientBase to a ClientWebSocket: outgoing messages are
 * encoded and queued, incoming text is decoded and passed to the owner. Both directions are noted
 * in the heartbeat, which PollTransport checks after the socket has delivered its events.
 */
#include "rooms/net/NetRoomClient.h"

#include "rooms/Heartbeat.h"
#include "rooms/MessageCodec.h"
#include "rooms/SteadyClock.h"
#include "rooms/net/ClientWebSocket.h"
#include "rooms/net/ServiceAddress.h"

namespace bv {

struct NetRoomClient::Impl : ClientWebSocket::Events {
    Impl(NetRoomClient& o, const Clock* c) : owner(o), clock(c ? *c : steady) {}

    // The owner is not told here, since OpenTransport already called Opened(); only the heartbeat
    // learns of it.
    void OnOpened() override { heartbeat.Heard(clock.NowSeconds()); }
    void OnText(const std::string& text) override {
        // Noted before decoding, so any text counts as a sign of life.
        heartbeat.Heard(clock.NowSeconds());
        auto d = codec::DecodeServer(text);
        if (!d.message) {
            End(DisconnectCause::ConnectionLost, "the service sent a bad message: " + d.error);
            return;
        }
        owner.Arrived(std::move(*d.message));
    }
    void OnEnded(DisconnectCause cause, const std::string& detail) override {
        owner.Ended(cause, detail);
    }
    // Abort makes the socket report nothing more, so the owner is told here directly. The
    // Connected() test keeps an ended connection from being reported twice.
    void End(DisconnectCause cause, const std::string& detail) {
        if (!socket.Connected()) return;
        socket.Abort();
        owner.Ended(cause, detail);
    }
    // With no connection the message is dropped and the heartbeat is not told of a send.
    void Send(const std::string& text) {
        if (!socket.Connected()) return;
        socket.Send(text);
        heartbeat.Sent(clock.NowSeconds());
    }

    NetRoomClient& owner;
    SteadyClock steady;
    // May refer to `steady`, so both must live equally long.
    const Clock& clock;
    ServiceSettings settings;
    Heartbeat heartbeat;
    // Last, so that it closes first, while everything above is still there.
    ClientWebSocket socket{*this};
};

NetRoomClient::NetRoomClient(const Clock* clock) : impl_(std::make_unique<Impl>(*this, clock)) {}

NetRoomClient::~NetRoomClient() { CloseTransport(); }

// Bad settings are refused before CloseTransport, leaving a present connection untouched; a
// failure in Connect comes after it is closed.
bool NetRoomClient::OpenTransport(const ServiceSettings& settings) {
    auto address = ServiceAddress::Parse(settings.address);
    if (!address || settings.heartbeatSeconds <= 0 || settings.timeoutSeconds <= 0) return false;
    CloseTransport();
    impl_->settings = settings;
    if (!impl_->socket.Connect(*address, settings)) return false;
    impl_->heartbeat.Start(impl_->clock.NowSeconds());
    // The hello (and a join behind it) is queued now, to go out with the upgrade request.
    Opened();
    return true;
}

void NetRoomClient::CloseTransport() { impl_->socket.Close(); }

void NetRoomClient::SetTransportAside() { impl_->socket.SetAside(); }

void NetRoomClient::CloseSetAside() { impl_->socket.CloseAside(); }

void NetRoomClient::Transmit(const msg::ClientMessage& message) {
    impl_->Send(codec::Encode(message));
}

void NetRoomClient::PollTransport() {
    impl_->socket.Poll();
    // Tested after Poll, whose callbacks may have ended the connection. No beat runs while it is
    // still connecting.
    if (!impl_->socket.Open()) return;
    impl_->heartbeat.Beat(
        impl_->clock.NowSeconds(), impl_->settings, [this] { Transmit(msg::Ping{}); },
        [this](const std::string& detail) { impl_->End(DisconnectCause::ServerTimeout, detail); });
}

}  // namespace bv

/*
 * Connects a client to an in-process hub: sending calls straight into the hub, and polling ticks
 * its engine.
 */
#include "rooms/LoopbackClient.h"

namespace bv {

LoopbackClient::LoopbackClient(LoopbackHub& hub) : hub_(hub) {}

LoopbackClient::~LoopbackClient() { CloseTransport(); }

bool LoopbackClient::OpenTransport(const ServiceSettings&) {
    CloseTransport();
    peer_ = hub_.Attach(this);
    TransportOpened();
    return true;
}

void LoopbackClient::CloseTransport() {
    if (peer_ == 0) return;
    PeerId p = peer_;
    // Cleared before Detach, so a nested call finds the transport already closed.
    peer_ = 0;
    hub_.Detach(p);
}

void LoopbackClient::Transmit(const msg::ClientMessage& message) {
    if (peer_ != 0 && !stalled_) hub_.Handle(peer_, message);
}

void LoopbackClient::PollTransport() { hub_.Tick(); }

void LoopbackClient::DropConnection() {
    // Reset even without a connection, so a later one doesn't start stalled.
    stalled_ = false;
    if (peer_ == 0) return;
    CloseTransport();
    TransportClosed(DisconnectCause::ConnectionLost, "connection lost");
}

}  // namespace bv

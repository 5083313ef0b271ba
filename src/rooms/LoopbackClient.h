#pragma once
// A RoomService client of a LoopbackHub in the same process. Its callbacks come from its own
// Service(), like the network client's. The address of the settings is not used.

#include "rooms/LoopbackHub.h"
#include "rooms/RoomClientBase.h"

namespace bv {

class LoopbackClient : public RoomClientBase {
  public:
    explicit LoopbackClient(LoopbackHub& hub);
    ~LoopbackClient() override;

    // The connection breaks as a network would: the engine keeps the slot for the rejoin
    // window and this client gets OnDisconnected(ConnectionLost) at its next Service().
    void DropConnection();
    // The connection goes dead without a word, as a stalled network's does: what either side
    // sends is lost, and the engine counts this client as connected, until DropConnection.
    void Stall() { stalled_ = true; }

  protected:
    // In one process the service's copy comes back within the same frame: the listeners hear
    // every call, their own too, in the engine's order, as the scripts' expected output has it.
    bool RunsOwnCallsAtOnce() const override { return false; }
    bool OpenTransport(const ServiceSettings& settings) override;
    void CloseTransport() override;
    void Transmit(const msg::ClientMessage& message) override;
    void PollTransport() override;

  private:
    friend class LoopbackHub;
    void FromHub(const msg::ServerMessage& message) {
        if (!stalled_) Receive(message);
    }

    LoopbackHub& hub_;
    PeerId peer_ = 0;
    bool stalled_ = false;
};

}  // namespace bv

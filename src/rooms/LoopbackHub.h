#pragma once
// One room engine shared by several loopback clients in this process, with no sockets: each
// client's messages go straight into the engine, and the engine's answers wait in the
// receiving client's queue until that client's Service().

#include <memory>
#include <string>
#include <unordered_map>

#include "rooms/Clock.h"
#include "rooms/MemoryRoomDirectory.h"
#include "rooms/RoomEngine.h"
#include "rooms/RoomSettings.h"
#include "rooms/RoomSink.h"

namespace bv {

class LoopbackClient;

class LoopbackHub : private RoomSink {
  public:
    explicit LoopbackHub(const Clock& clock, const RoomSettings& settings = {},
                         RoomEngine::LogFn log = {});
    ~LoopbackHub() override;

    RoomEngine& Engine() { return engine_; }
    // Ends rejoin windows that have run out by the clock.
    void Tick() { engine_.Tick(); }

  private:
    friend class LoopbackClient;
    PeerId Attach(LoopbackClient* client);
    // Takes the client's connection away; the engine sees it as dropped.
    void Detach(PeerId peer);
    // Hands a message to the engine; a connection the engine refuses is closed.
    void Handle(PeerId peer, const msg::ClientMessage& message);
    void Deliver(const std::vector<PeerId>& peers, const msg::ServerMessage& message) override;

    MemoryRoomDirectory directory_;
    RoomEngine engine_;
    std::unordered_map<PeerId, LoopbackClient*> clients_;
    PeerId next_ = 1;
};

}  // namespace bv

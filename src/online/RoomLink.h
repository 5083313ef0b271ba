#pragma once
// A component's registration with the room service: added on show, removed on hide or when
// the component goes away, and always removed from the same service it was added to.

#include "platform/Engine.h"
#include "platform/RoomListener.h"
#include "platform/RoomService.h"

namespace bv {

class RoomLink {
  public:
    explicit RoomLink(RoomListener& listener) : listener_(listener) {}
    ~RoomLink() { Unregister(); }
    RoomLink(const RoomLink&) = delete;
    RoomLink& operator=(const RoomLink&) = delete;

    void Register(Engine* engine) {
        RoomService* rooms = engine ? engine->rooms() : nullptr;
        if (rooms == service_) return;
        Unregister();
        if (rooms) rooms->AddListener(&listener_);
        service_ = rooms;
    }
    void Unregister() {
        if (service_) service_->RemoveListener(&listener_);
        service_ = nullptr;
    }
    bool registered() const { return service_ != nullptr; }

  private:
    RoomListener& listener_;
    RoomService* service_ = nullptr;
};

// The room service of a component's engine (or of the current engine), or null.
inline RoomService* RoomsOf(Engine* engine) {
    if (!engine) engine = Engine::Current();
    return engine ? engine->rooms() : nullptr;
}
inline bool InRoom(Engine* engine) {
    RoomService* r = RoomsOf(engine);
    return r && r->InRoom();
}

}  // namespace bv

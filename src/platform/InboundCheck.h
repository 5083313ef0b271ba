#pragma once
// What the game asks of everything another client sends before any listener hears it: an
// event or a remote call that the check refuses is dropped by the room service, and no game
// code sees it. The check itself says why, once.

#include <cstdint>
#include <string>

#include "platform/RoomTypes.h"

namespace bv {

class InboundCheck {
  public:
    virtual ~InboundCheck() = default;
    virtual bool AdmitEvent(std::uint8_t code, const NetArray& content, int senderActor) = 0;
    virtual bool AdmitRemoteCall(int viewId, const std::string& method, const NetArray& args,
                                 int senderActor) = 0;
};

}  // namespace bv

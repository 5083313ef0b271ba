#pragma once
// A small line that tells the player how the connection to the room service stands: connected,
// reconnecting or offline (nothing while no connection is asked for). It flashes when a touch
// was refused because the connection is down, so that the touch is seen to be refused.

#include <string>

#include "platform/Component.h"
#include "platform/Ref.h"

namespace bv {

class NetworkManager;
class TextLabel;

class ConnectionIndicator : public Component {
  public:
    static constexpr double kFlashSeconds = 1.2;
    static constexpr double kFlashPeriodSeconds = 0.2;

    Ref<TextLabel> statusText;
    Ref<NetworkManager> theNetworkManager;  // found by the tag "networkManager" when unset

    ConnectionIndicator();
    void Frame() override;
    // One step of a flash; by name through DelayedCall, which also keeps a resting window
    // drawing frames while the flash lasts.
    void Blink();
    // Whether the line is flashing for a refused touch now.
    bool Flashing() const;

  private:
    double flashUntil_ = -1;
    int refusalsSeen_ = 0;
};

}  // namespace bv

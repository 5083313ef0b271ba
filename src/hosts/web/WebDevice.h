#pragma once
// Device services of the game in a browser: vibration through the page's vibration call (a
// phone's browser vibrates; elsewhere it does nothing), reachability as the browser reports it,
// and links opened in a new tab.

#include "hosts/sdl/SdlDevice.h"

namespace bv {

class WebDevice : public SdlDevice {
  public:
    void Vibrate() override;
    bool IsNetworkReachable() const override;
    void OpenURL(const std::string& uri) override;
};

}  // namespace bv

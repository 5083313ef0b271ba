#pragma once
// Device services of the game in a browser: vibration through the page's vibration call (a
// phone's browser vibrates; elsewhere it does nothing), reachability as the browser reports it,
// and links opened in a new tab. A page has no store page to rate it on and cannot close
// itself.

#include "hosts/sdl/SdlDevice.h"

namespace bv {

class WebDevice : public SdlDevice {
  public:
    void Vibrate() override;
    bool IsNetworkReachable() const override;
    void OpenURL(const std::string& uri) override;
    bool HasStorePage() const override { return false; }
    bool CanQuit() const override { return false; }
    std::string MatchLinkBase() const override;
};

}  // namespace bv

#pragma once
// Device services of the window: vibration through SDL haptics where a device has it, network
// reachability from the machine's interfaces, opening URIs with the desktop's handler, and the
// quit request that ends the frame loop.

#include <SDL.h>

#include <string>

#include "platform/DeviceServices.h"

namespace bv {

class SdlDevice : public DeviceServices {
  public:
    SdlDevice() = default;
    ~SdlDevice() override;
    SdlDevice(const SdlDevice&) = delete;
    SdlDevice& operator=(const SdlDevice&) = delete;

    void Vibrate() override;
    bool IsNetworkReachable() const override;
    void SetRunInBackground(bool run) override { runInBackground_ = run; }
    void OpenURL(const std::string& uri) override;
    void Quit() override { quitRequested_ = true; }
    // The installed game handles this scheme (its desktop entry registers it).
    std::string MatchLinkBase() const override { return "brimvale:"; }

    bool runInBackground() const { return runInBackground_; }
    bool quitRequested() const { return quitRequested_; }

    // Whether any network interface other than loopback is up and running with an address.
    static bool AnyInterfaceUp();

  private:
    bool runInBackground_ = false;
    bool quitRequested_ = false;
    bool hapticTried_ = false;
    SDL_Haptic* haptic_ = nullptr;
};

}  // namespace bv

/*
 * Backs the device services with SDL and the system's interface list. The haptic device is opened
 * at the first vibration and kept until destruction, while reachability is worked out afresh at
 * each call.
 */
#include "hosts/sdl/SdlDevice.h"

#ifndef __EMSCRIPTEN__
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>
#endif

#include "platform/DebugLog.h"

namespace bv {

SdlDevice::~SdlDevice() {
    if (haptic_) SDL_HapticClose(haptic_);
    if (hapticTried_) SDL_QuitSubSystem(SDL_INIT_HAPTIC);
}

void SdlDevice::Vibrate() {
    if (!hapticTried_) {
        // Opened on first use: most desktops have no vibrator, and then this stays quiet.
        hapticTried_ = true;
        if (SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0 && SDL_NumHaptics() > 0) {
            haptic_ = SDL_HapticOpen(0);
            if (haptic_ && SDL_HapticRumbleInit(haptic_) != 0) {
                // A device that cannot rumble is dropped, so a non-null haptic_ is ready to play.
                SDL_HapticClose(haptic_);
                haptic_ = nullptr;
            }
        }
    }
    if (haptic_) SDL_HapticRumblePlay(haptic_, 0.6f, 250);
}

bool SdlDevice::AnyInterfaceUp() {
#ifdef __EMSCRIPTEN__
    return true;  // a page cannot list interfaces; the browser's device asks the browser
#else
    ifaddrs* list = nullptr;
    // A failed query counts as unreachable.
    if (getifaddrs(&list) != 0) return false;
    bool up = false;
    for (ifaddrs* i = list; i && !up; i = i->ifa_next) {
        // The list has an entry per address, and some entries carry none. One running,
        // non-loopback IPv4 or IPv6 entry is enough, so a local network without internet access
        // also counts as reachable.
        if (!i->ifa_addr) continue;
        int family = i->ifa_addr->sa_family;
        unsigned flags = i->ifa_flags;
        up = (family == AF_INET || family == AF_INET6) && (flags & IFF_UP) &&
             (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
    }
    freeifaddrs(list);
    return up;
#endif
}

bool SdlDevice::IsNetworkReachable() const { return AnyInterfaceUp(); }

void SdlDevice::OpenURL(const std::string& uri) {
    if (SDL_OpenURL(uri.c_str()) != 0) Log("Could not open " + uri + ": " + SDL_GetError());
}

}  // namespace bv

#pragma once
// What the device offers the game besides drawing and sound.

#include <cstdint>
#include <ctime>
#include <string>

namespace bv {

class DeviceServices {
  public:
    virtual ~DeviceServices() = default;
    // One short vibration pulse; nothing on a device without a vibrator.
    virtual void Vibrate() = 0;
    // Whether the device reports any network as reachable.
    virtual bool IsNetworkReachable() const = 0;
    // Whether the app keeps running while in the background.
    virtual void SetRunInBackground(bool run) = 0;
    virtual void OpenURL(const std::string& uri) = 0;
    virtual void Quit() = 0;
    // Seconds since 1970 (UTC) on the device's calendar clock: the dates of the match history.
    virtual std::int64_t UnixTime() const { return static_cast<std::int64_t>(std::time(nullptr)); }
    // Whether the app has a store page to be rated on, and whether it may close itself: a
    // browser page has neither, so the game offers neither there.
    virtual bool HasStorePage() const { return true; }
    virtual bool CanQuit() const { return true; }
    // Where a link to a match leads back into the game: the page's own address in a browser,
    // "brimvale:" (the scheme the installed game handles) on the desktop; empty where none can.
    virtual std::string MatchLinkBase() const { return ""; }
};

// The platform's share sheet (or its desktop equivalent).
class ShareService {
  public:
    virtual ~ShareService() = default;
    virtual void ShareText(const std::string& subject, const std::string& body,
                           const std::string& chooserTitle) = 0;
};

}  // namespace bv

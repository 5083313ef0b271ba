#pragma once
// Device services of the headless host: they do nothing but record what the game asked for, and
// report the reachability a test or script sets.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/DeviceServices.h"

namespace bv {

class FakeDevice : public DeviceServices {
  public:
    void Vibrate() override { ++vibrations; }
    bool IsNetworkReachable() const override { return reachable; }
    void SetRunInBackground(bool run) override { runInBackground = run; }
    void OpenURL(const std::string& uri) override { urisOpened.push_back(uri); }
    void Quit() override { ++quitRequests; }
    // A calendar that stands still, so that runs repeat exactly.
    std::int64_t UnixTime() const override { return unixTime; }
    std::string MatchLinkBase() const override { return linkBase; }

    struct Share {
        std::string subject, body, chooserTitle;
        friend bool operator==(const Share&, const Share&) = default;
    };
    int vibrations = 0;
    bool reachable = true;
    bool runInBackground = false;
    std::vector<std::string> urisOpened;
    int quitRequests = 0;
    std::int64_t unixTime = 1798761600;  // 2027-01-01T00:00:00Z
    std::string linkBase;                // where match links lead; none by default
    std::vector<Share> shares;
};

// The share sheet of the headless host: records each share on the device.
class FakeShare : public ShareService {
  public:
    explicit FakeShare(FakeDevice& device) : device_(device) {}
    void ShareText(const std::string& subject, const std::string& body,
                   const std::string& chooserTitle) override {
        device_.shares.push_back({subject, body, chooserTitle});
    }

  private:
    FakeDevice& device_;
};

}  // namespace bv

#pragma once
// Several apps in one process over one room service, driven by one script. A line may start
// with "@B " to send its command to device B (devices are A, B, ... in order; without a prefix
// the command goes to A). "wait" and "frames" advance every device's clock together, frame by
// frame, and the room service's clock with them; "dump" prints one JSON object with every
// device's state (its own dump with the online fields added) keyed by the device's letter.
// "@B close" ends device B's app as a person closing it would: the app goes away with its
// room client, whose connection closes without leaving the room; B is then dumped as "closed"
// and every later command to it is an error.

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

class HeadlessHost;
class ScriptRunner;
class StateDump;

class MultiDeviceRunner {
  public:
    // `advanceService` moves the room service's clock by the seconds given (once a frame).
    // `closeDevice` ends the app of device i and its room client (without it, "close" is an
    // error); the runner no longer touches that host afterwards.
    MultiDeviceRunner(std::vector<HeadlessHost*> hosts, std::function<void(double)> advanceService,
                      std::ostream& out, std::ostream& err,
                      std::function<void(size_t)> closeDevice = {});
    ~MultiDeviceRunner();

    bool RunLine(std::string_view line);
    void RunStream(std::istream& in);
    bool failed() const { return failed_; }

    static constexpr int kMaxDevices = 26;

  private:
    bool Fail(const std::string& message);
    void Frames(long long frames);
    static std::string Letter(size_t device) {
        return std::string(1, static_cast<char>('A' + device));
    }

    std::vector<HeadlessHost*> hosts_;
    std::vector<std::unique_ptr<ScriptRunner>> runners_;
    std::vector<std::unique_ptr<StateDump>> dumps_;
    std::function<void(double)> advanceService_;
    std::function<void(size_t)> closeDevice_;
    std::ostream& out_;
    std::ostream& err_;
    int fps_ = 60;  // every device's, taken from the first: a closed device keeps no host
    bool failed_ = false;
    int lineNumber_ = 0;
};

}  // namespace bv

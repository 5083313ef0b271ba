#pragma once
// Several apps in one process over one room service, driven by one script. A line may start
// with "@B " to send its command to device B (devices are A, B, ... in order; without a prefix
// the command goes to A). "wait" and "frames" advance every device's clock together, frame by
// frame, and the room service's clock with them; "dump" prints one JSON object with every
// device's state (its own dump with the online fields added) keyed by the device's letter.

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
    MultiDeviceRunner(std::vector<HeadlessHost*> hosts, std::function<void(double)> advanceService,
                      std::ostream& out, std::ostream& err);
    ~MultiDeviceRunner();

    bool RunLine(std::string_view line);
    void RunStream(std::istream& in);
    bool failed() const { return failed_; }

    static constexpr int kMaxDevices = 26;

private:
    bool Fail(const std::string& message);
    void Frames(long long frames);

    std::vector<HeadlessHost*> hosts_;
    std::vector<std::unique_ptr<ScriptRunner>> runners_;
    std::vector<std::unique_ptr<StateDump>> dumps_;
    std::function<void(double)> advanceService_;
    std::ostream& out_;
    std::ostream& err_;
    bool failed_ = false;
    int lineNumber_ = 0;
};

}  // namespace bv

/*
 * Routes the lines of one script to several headless apps. RunLine takes off the device prefix,
 * carries out the commands that concern every device or a device's life itself, and passes the
 * rest to that device's ScriptRunner with the shared line number. hosts_, runners_ and dumps_ run
 * in parallel, with the device number as index into each. A failed line sets failed_, and
 * RunStream goes on with the next one.
 */
#include "script/MultiDeviceRunner.h"

#include <charconv>
#include <cmath>
#include <istream>
#include <ostream>
#include <sstream>

#include "hosts/headless/HeadlessHost.h"
#include "script/OnlineStateDump.h"
#include "script/ScriptRunner.h"
#include "script/StateDump.h"

namespace bv {

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

MultiDeviceRunner::MultiDeviceRunner(std::vector<HeadlessHost*> hosts,
                                     std::function<void(double)> advanceService, std::ostream& out,
                                     std::ostream& err, std::function<void(size_t)> closeDevice)
    : hosts_(std::move(hosts)),
      advanceService_(std::move(advanceService)),
      closeDevice_(std::move(closeDevice)),
      out_(out),
      err_(err) {
    if (!hosts_.empty()) fps_ = hosts_.front()->fps();
    // The hosts must not be null here, as each is dereferenced; a null entry comes later and means
    // a closed device.
    for (HeadlessHost* h : hosts_) {
        runners_.push_back(std::make_unique<ScriptRunner>(*h, out_, err_));
        dumps_.push_back(std::make_unique<StateDump>(*h));
    }
}

// Defined here because the header only declares ScriptRunner and StateDump, and unique_ptr needs
// the whole type to delete one.
MultiDeviceRunner::~MultiDeviceRunner() = default;

bool MultiDeviceRunner::Fail(const std::string& message) {
    failed_ = true;
    err_ << "line " << lineNumber_ << ": " << message << std::endl;
    return false;
}

void MultiDeviceRunner::Frames(long long frames) {
    if (hosts_.empty()) return;
    const double dt = 1.0 / fps_;
    // One frame at a time for the service and then each open device in order, so no clock runs
    // more than a frame ahead of another. At 60 frames a second, 30 frames are 30 such rounds of
    // 1/60 second.
    for (long long i = 0; i < frames; ++i) {
        if (advanceService_) advanceService_(dt);
        for (HeadlessHost* h : hosts_)
            if (h) h->RunFrames(1);
    }
}

bool MultiDeviceRunner::RunLine(std::string_view raw) {
    // Blank lines and comments count too, so the number in an error is the line's place in the
    // script.
    ++lineNumber_;
    std::string_view line = Trim(raw);
    if (line.empty() || line.front() == '#') return true;
    size_t device = 0;
    const bool prefixed = line.front() == '@';
    if (prefixed) {
        // In "@B press X" the blank is at index 2, so the name is the 1 character after "@" and
        // the line becomes "press X".
        const size_t space = line.find_first_of(" \t");
        const std::string_view name =
            line.substr(1, space == std::string_view::npos ? line.size() : space - 1);
        if (name.size() != 1 || name[0] < 'A' || name[0] > 'Z')
            return Fail("a device is one capital letter after \"@\", got \"" + std::string(name) +
                        "\"");
        device = static_cast<size_t>(name[0] - 'A');
        if (device >= hosts_.size())
            return Fail("there is no device " + std::string(name) + " (devices A to " +
                        std::string(1, static_cast<char>('A' + hosts_.size() - 1)) + ")");
        line = space == std::string_view::npos ? std::string_view{} : Trim(line.substr(space));
        if (line.empty()) return Fail("a command must follow @" + std::string(name));
    }

    std::string_view word = line.substr(0, line.find_first_of(" \t"));
    std::string_view args =
        word.size() < line.size() ? Trim(line.substr(word.size())) : std::string_view{};
    // "wait 2 # settle" leaves "2". These args serve only the commands handled below; a device's
    // runner gets the whole line and cuts its own comment.
    if (size_t hash = args.find('#'); hash != std::string_view::npos && word != "type")
        args = Trim(args.substr(0, hash));
    // These run even when the addressed device is closed. Without that, a plain "wait" would fail
    // once A is closed, since a line without a prefix addresses A.
    const bool everyDevice = word == "wait" || word == "frames" || word == "dump" || word == "help";
    if (!everyDevice && !hosts_[device]) return Fail("device " + Letter(device) + " is closed");
    if (word == "wait" || word == "frames") {
        if (prefixed) return Fail(std::string(word) + " advances every device; it takes no device");
        const std::string text(args);
        double value = 0;
        // The whole text must be a number: "2s" stops at the "s" and is refused. The test for a
        // finite value matters because a NaN would pass both range tests. The limit is in seconds,
        // so for "frames" it is multiplied by the frame rate.
        auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() ||
            !std::isfinite(value) || value < 0 ||
            value > ScriptRunner::kMaxWaitSeconds * (word == "frames" ? fps_ : 1))
            return Fail(std::string(word) + " needs a number from 0 up, got \"" + text + "\"");
        if (word == "frames" && value != std::floor(value))
            return Fail("frames needs a whole number");
        // A wait is rounded to the nearest frame: at 60 a second, 0.01 is 0.6 of a frame and runs
        // 1, while 0.005 is 0.3 and runs none.
        Frames(word == "wait" ? std::llround(value * fps_) : static_cast<long long>(value));
        return true;
    }
    if (word == "dump") {
        if (!args.empty()) return Fail("dump takes nothing after it");
        nlohmann::ordered_json all;
        for (size_t i = 0; i < hosts_.size(); ++i) {
            if (!hosts_[i]) {
                all[Letter(i)] = "closed";
                continue;
            }
            nlohmann::ordered_json d = dumps_[i]->Take();
            const nlohmann::ordered_json online = OnlineState(hosts_[i]->engine());
            // The online fields join the device's own at the same level; a key present in both
            // takes the online value.
            for (const auto& [key, value] : online.items()) d[key] = value;
            all[Letter(i)] = std::move(d);
        }
        // The replace handler writes a substitute character for invalid UTF-8, where the default
        // would throw.
        out_ << all.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
             << std::endl;
        return true;
    }
    if (word == "help") {
        err_ << ScriptRunner::CommandList()
             << "  @B COMMAND            send the command to device B (A without a prefix)\n"
             << "  @B close              device B's app is closed: its room client goes with it, "
                "without\n"
             << "                        leaving the room; later commands to B are errors\n";
        return true;
    }
    if (word == "close") {
        if (!args.empty()) return Fail("close takes nothing after it");
        if (!closeDevice_) return Fail("close: this run cannot close a device");
        // The runner lets go of the host before the app goes, so nothing reaches a dead host.
        runners_[device].reset();
        dumps_[device].reset();
        // The null marks the device closed for Frames, "dump" and the check above. The slot stays,
        // so the devices after it keep their letters.
        hosts_[device] = nullptr;
        closeDevice_(device);
        return true;
    }
    // Every other command is one device's input, carried out by that device's own runner.
    const bool ok = runners_[device]->RunLineAt(lineNumber_, line);
    // The runner's own Fail has printed the message, so only the flag is set here.
    if (!ok) failed_ = true;
    return ok;
}

void MultiDeviceRunner::RunStream(std::istream& in) {
    std::string line;
    while (std::getline(in, line)) RunLine(line);
}

}  // namespace bv

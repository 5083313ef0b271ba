// brimvale-script: the whole app on the headless host, driven by a script of touches and waits
// read from a file or, line by line as they come, from standard input; prints the app's state
// as JSON on every "dump". With --room-server the devices play through a real room server,
// and their clocks keep pace with real time.

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hosts/headless/FakeDevice.h"
#include "hosts/headless/HeadlessHost.h"
#include "layout/AppLayout.h"
#include "online/NetworkManager.h"
#include "platform/FilePreferenceStore.h"
#include "rooms/LoopbackClient.h"
#include "rooms/LoopbackHub.h"
#include "rooms/ManualClock.h"
#include "script/Bench.h"
#include "script/MultiDeviceRunner.h"
#include "script/ScriptRunner.h"
#include "shell/MenuScreen.h"
#ifdef BRIMVALE_HAVE_NET
#include "rooms/net/NetRoomClient.h"
#include "rooms/net/ServiceAddress.h"
#endif

namespace {

// The preference file of device `letter`: "name-B.ext" for "name.ext".
std::string DevicePrefsPath(const std::string& path, char letter) {
    // A dot starts an extension only when it comes after the last slash. In "a.b/prefs" the last
    // dot is at 1 and the slash at 3, so the letter goes at the end, "a.b/prefs-B";
    // "a.b/prefs.json" becomes "a.b/prefs-B.json".
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    const size_t at =
        dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : path.size();
    return path.substr(0, at) + "-" + letter + path.substr(at);
}

// Holds each frame back until its time has come in real time, so that the devices' clocks
// run as fast as the wall clock and network delivery takes the time it takes on a device. A run
// that falls behind (a slow machine, a long pause between commands) starts again from now
// instead of racing to catch up.
class RealTimePacer {
  public:
    // Sleeps until a running deadline that moves by one step a frame, not for one step from now. A
    // frame that wakes 2 ms late is followed by a sleep 2 ms shorter, so small delays don't add
    // up.
    void Frame(double seconds) {
        using Clock = std::chrono::steady_clock;
        const auto now = Clock::now();
        // The step arrives in fractional seconds, while the deadline counts whole clock ticks, so
        // adding it needs this explicit cast, which drops the part of a tick left over.
        const auto step =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        // On the first frame next_ holds no real deadline yet, hence started_. Afterwards a run 40
        // ms late keeps its deadline and catches up through sleeps that return at once; one 150 ms
        // late drops the lost time.
        if (!started_ || now > next_ + std::chrono::milliseconds(100)) {
            started_ = true;
            next_ = now;
        }
        next_ += step;
        std::this_thread::sleep_until(next_);
    }

  private:
    bool started_ = false;
    std::chrono::steady_clock::time_point next_;
};

// A device's app closed as a person closes it: the app goes first, as the window's does, then
// its room client, whose connection closes without a leave, so the service keeps the slot for
// the rejoin window before it tells the others that the player left.
template <class Client>
void CloseDevice(std::unique_ptr<bv::HeadlessHost>& host, std::unique_ptr<Client>& client) {
    // The engine was given a bare pointer to a client it does not own, so it lets go of it before
    // either object is destroyed.
    host->engine().SetRooms(nullptr);
    // Both arguments refer to elements of the caller's vectors. Resetting them leaves empty slots,
    // so the other devices keep their indexes, and the clean-up after the run has to test for
    // null.
    host.reset();
    client.reset();
}

}  // namespace

// One set of options leads to four ways to run: the benchmark, devices over a room server, several
// devices over an in-process hub, or a single host. The status is 0 on success, 1 when the runner
// reports a failure and 2 when the script or the addresses are refused here.
int main(int argc, char** argv) {
    CLI::App cli{
        "Runs Brimvale on a headless host from a script, one command a line, and prints "
        "the app's state as one line of JSON on every \"dump\".\n\nCommands:\n" +
        bv::ScriptRunner::CommandList()};
    std::string prefsPath;
    std::uint64_t seed = 1;
    int fps = 60;
    std::string scriptPath;
    cli.add_option("--prefs", prefsPath,
                   "preference file; one that does not exist yet is a fresh store "
                   "(default: a fresh store that is not kept)");
    cli.add_option("--seed", seed, "seed of the random source")->capture_default_str();
    cli.add_option("--fps", fps, "frames per second of the clock")
        ->check(CLI::Range(1, 1000))
        ->capture_default_str();
    // The default is read from a throwaway device, so the help text and a run without the option
    // agree with the device's own calendar.
    std::int64_t unixTime = bv::FakeDevice{}.unixTime;
    cli.add_option("--unix-time", unixTime,
                   "the calendar of every device, in Unix seconds; it stands still so that runs "
                   "repeat (a later run on the same preferences can say how much later it is)")
        ->capture_default_str();
    int devices = 1;
    cli.add_option("--devices", devices,
                   "apps in one process over one in-process room service; a line \"@B command\" "
                   "goes to device B, wait and frames advance them all, dump prints them all, "
                   "\"@B close\" closes device B's app; with "
                   "--prefs, device B keeps its preferences in NAME-B.EXT")
        ->check(CLI::Range(1, bv::MultiDeviceRunner::kMaxDevices))
        ->capture_default_str();
#ifdef BRIMVALE_HAVE_NET
    std::vector<std::string> roomServers;
    cli.add_option(
           "--room-server", roomServers,
           "play through the room server at this address (ws://HOST:PORT or wss://HOST:PORT) "
           "instead of an in-process service, and the clock keeps pace with real time (one "
           "line a device: the dump is as with --devices); one address serves every device, "
           "or one per device, in device order (the option given once per device, or a comma "
           "list), for the nodes of a service of several")
        ->delimiter(',')
        ->allow_extra_args(false);
#endif
    cli.add_option("script", scriptPath, "script file (default: standard input)")
        ->check(CLI::ExistingFile);
    bool bench = false;
    cli.add_flag("--bench", bench,
                 "play the fixed set of computer-against-computer games on the rules alone and "
                 "print their number, their moves and a digest of every move, then exit");
    // On --help or a bad argument this macro returns from main with CLI11's own exit code.
    CLI11_PARSE(cli, argc, argv);
    if (bench) {
        std::cout << bv::Bench::Line(bv::Bench::Run()) << "\n";
        return 0;
    }

    std::ifstream scriptFile;
    if (!scriptPath.empty()) {
        scriptFile.open(scriptPath);
        // The file existed when the arguments were parsed, but opening it can still fail, for
        // instance for lack of permission.
        if (!scriptFile) {
            std::cerr << "cannot read " << scriptPath << "\n";
            return 2;
        }
    }
    // This binds a reference without copying a stream, so scriptFile has to live as long as input
    // is read.
    std::istream& input = scriptPath.empty() ? std::cin : scriptFile;

#ifdef BRIMVALE_HAVE_NET
    if (!roomServers.empty()) {
        // Every address is checked before the first client is made, so a bad last one is refused
        // with nothing started.
        for (const std::string& address : roomServers) {
            if (!bv::ServiceAddress::Parse(address)) {
                std::cerr << "--room-server: not an address of the form ws://HOST:PORT or "
                             "wss://HOST:PORT: "
                          << address << "\n";
                return 2;
            }
        }
        // With three devices, one address or three pass and two are refused.
        if (roomServers.size() != 1 && roomServers.size() != static_cast<size_t>(devices)) {
            std::cerr << "--room-server: " << roomServers.size() << " addresses for " << devices
                      << " devices: give one address for all the devices, or one for each\n";
            return 2;
        }
        // Locals are destroyed in reverse order, so the hosts go before the clients their engines
        // point to, on an early exit as well.
        std::vector<std::unique_ptr<bv::NetRoomClient>> clients;
        std::vector<std::unique_ptr<bv::HeadlessHost>> hosts;
        std::vector<bv::HeadlessHost*> view;
        for (int i = 0; i < devices; ++i) {
            clients.push_back(std::make_unique<bv::NetRoomClient>());
            // Each device gets its own seed, so they don't all draw the same random numbers, yet a
            // run can be repeated: seed 7 with three devices gives 7, 8 and 9.
            hosts.push_back(
                std::make_unique<bv::HeadlessHost>(fps, seed + static_cast<std::uint64_t>(i)));
            hosts.back()->device().unixTime = unixTime;
            bv::Engine& engine = hosts.back()->engine();
            engine.SetRooms(clients.back().get());
            // A lone device uses the path as given; with two, "p.json" becomes "p-A.json" and
            // "p-B.json", so the first device gets a letter too.
            if (!prefsPath.empty())
                engine.SetPreferences(std::make_unique<bv::FilePreferenceStore>(
                    devices > 1 ? DevicePrefsPath(prefsPath, static_cast<char>('A' + i))
                                : prefsPath,
                    engine.log()));
            // The address can be set only now, because the network manager is reached through what
            // BuildApp returns.
            bv::BuildApp(engine).theNetworkManager->serviceSettings.address =
                roomServers[roomServers.size() == 1 ? 0 : static_cast<size_t>(i)];
            view.push_back(hosts.back().get());
        }
        RealTimePacer pacer;
        bv::MultiDeviceRunner runner(
            view, [&](double dt) { pacer.Frame(dt); }, std::cout, std::cerr,
            [&](size_t i) { CloseDevice(hosts[i], clients[i]); });
        runner.RunStream(input);
        // The result is taken while the hosts the runner works on still exist.
        const bool failed = runner.failed();
        // Devices closed by the script have left null slots. The others let go of their clients
        // before any host is destroyed.
        for (auto& h : hosts)
            if (h) h->engine().SetRooms(nullptr);
        hosts.clear();
        return failed ? 1 : 0;
    }
#endif

    if (devices > 1) {
        // The hub is built on the clock and the clients on the hub, so this order of declaration
        // destroys each one after its users.
        bv::ManualClock clock;
        bv::LoopbackHub hub(clock);
        std::vector<std::unique_ptr<bv::LoopbackClient>> clients;
        std::vector<std::unique_ptr<bv::HeadlessHost>> hosts;
        std::vector<bv::HeadlessHost*> view;
        for (int i = 0; i < devices; ++i) {
            clients.push_back(std::make_unique<bv::LoopbackClient>(hub));
            hosts.push_back(
                std::make_unique<bv::HeadlessHost>(fps, seed + static_cast<std::uint64_t>(i)));
            hosts.back()->device().unixTime = unixTime;
            bv::Engine& engine = hosts.back()->engine();
            engine.SetRooms(clients.back().get());
            if (!prefsPath.empty())
                engine.SetPreferences(std::make_unique<bv::FilePreferenceStore>(
                    DevicePrefsPath(prefsPath, static_cast<char>('A' + i)), engine.log()));
            bv::BuildApp(engine);
            view.push_back(hosts.back().get());
        }
        bv::MultiDeviceRunner runner(
            view,
            [&](double dt) {
                // Time moves before the hub works, so its tick belongs to the end of the step and
                // not to its start.
                clock.Advance(dt);
                hub.Tick();
            },
            std::cout, std::cerr, [&](size_t i) { CloseDevice(hosts[i], clients[i]); });
        runner.RunStream(input);
        const bool failed = runner.failed();
        for (auto& h : hosts)
            if (h) h->engine().SetRooms(nullptr);
        hosts.clear();
        return failed ? 1 : 0;
    }

    // A single device without a room server gets no room client and no pacing from here.
    bv::HeadlessHost host(fps, seed);
    host.device().unixTime = unixTime;
    if (!prefsPath.empty())
        host.engine().SetPreferences(
            std::make_unique<bv::FilePreferenceStore>(prefsPath, host.engine().log()));
    bv::BuildApp(host.engine());
    bv::ScriptRunner runner(host, std::cout, std::cerr);

    if (!scriptPath.empty()) {
        runner.RunStream(input);
    } else {
        // The greeting is only for a person at a terminal, and goes to standard error so that
        // standard output carries just what the runner prints there.
        if (isatty(STDIN_FILENO))
            std::cerr << "Brimvale on a headless host: type a command a line, \"dump\" to see the "
                         "state, Ctrl-D to leave.\n"
                      << bv::ScriptRunner::CommandList() << std::flush;
        runner.RunStream(std::cin);
    }
    return runner.failed() ? 1 : 0;
}

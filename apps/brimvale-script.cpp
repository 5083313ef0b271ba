// brimvale-script: the whole app on the headless host, driven by a script of touches and waits
// read from a file or, line by line as they come, from standard input; prints the app's state
// as JSON on every "dump".

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "hosts/headless/HeadlessHost.h"
#include "layout/AppLayout.h"
#include "platform/FilePreferenceStore.h"
#include "rooms/LoopbackClient.h"
#include "rooms/LoopbackHub.h"
#include "rooms/ManualClock.h"
#include "script/MultiDeviceRunner.h"
#include "script/ScriptRunner.h"

namespace {

// The preference file of device `letter`: "name-B.ext" for "name.ext".
std::string DevicePrefsPath(const std::string& path, char letter) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    const size_t at = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : path.size();
    return path.substr(0, at) + "-" + letter + path.substr(at);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App cli{"Runs Brimvale on a headless host from a script, one command a line, and prints "
                 "the app's state as one line of JSON on every \"dump\".\n\nCommands:\n" +
                 std::string(bv::ScriptRunner::CommandList())};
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
    int devices = 1;
    cli.add_option("--devices", devices,
                   "apps in one process over one in-process room service; a line \"@B command\" "
                   "goes to device B, wait and frames advance them all, dump prints them all; with "
                   "--prefs, device B keeps its preferences in NAME-B.EXT")
        ->check(CLI::Range(1, bv::MultiDeviceRunner::kMaxDevices))
        ->capture_default_str();
    cli.add_option("script", scriptPath, "script file (default: standard input)")
        ->check(CLI::ExistingFile);
    CLI11_PARSE(cli, argc, argv);

    std::ifstream scriptFile;
    if (!scriptPath.empty()) {
        scriptFile.open(scriptPath);
        if (!scriptFile) {
            std::cerr << "cannot read " << scriptPath << "\n";
            return 2;
        }
    }
    std::istream& input = scriptPath.empty() ? std::cin : scriptFile;

    if (devices > 1) {
        bv::ManualClock clock;
        bv::LoopbackHub hub(clock);
        std::vector<std::unique_ptr<bv::LoopbackClient>> clients;
        std::vector<std::unique_ptr<bv::HeadlessHost>> hosts;
        std::vector<bv::HeadlessHost*> view;
        for (int i = 0; i < devices; ++i) {
            clients.push_back(std::make_unique<bv::LoopbackClient>(hub));
            hosts.push_back(std::make_unique<bv::HeadlessHost>(fps, seed + static_cast<std::uint64_t>(i)));
            bv::Engine& engine = hosts.back()->engine();
            engine.SetRooms(clients.back().get());
            if (!prefsPath.empty())
                engine.SetPreferences(std::make_unique<bv::FilePreferenceStore>(
                    DevicePrefsPath(prefsPath, static_cast<char>('A' + i)), engine.log()));
            bv::BuildApp(engine);
            view.push_back(hosts.back().get());
        }
        bv::MultiDeviceRunner runner(view, [&](double dt) {
            clock.Advance(dt);
            hub.Tick();
        }, std::cout, std::cerr);
        runner.RunStream(input);
        const bool failed = runner.failed();
        for (auto& h : hosts) h->engine().SetRooms(nullptr);
        hosts.clear();
        return failed ? 1 : 0;
    }

    bv::HeadlessHost host(fps, seed);
    if (!prefsPath.empty())
        host.engine().SetPreferences(
            std::make_unique<bv::FilePreferenceStore>(prefsPath, host.engine().log()));
    bv::BuildApp(host.engine());
    bv::ScriptRunner runner(host, std::cout, std::cerr);

    if (!scriptPath.empty()) {
        runner.RunStream(input);
    } else {
        if (isatty(STDIN_FILENO))
            std::cerr << "Brimvale on a headless host: type a command a line, \"dump\" to see the "
                         "state, Ctrl-D to leave.\n"
                      << bv::ScriptRunner::CommandList() << std::flush;
        runner.RunStream(std::cin);
    }
    return runner.failed() ? 1 : 0;
}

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

#include "hosts/headless/HeadlessHost.h"
#include "layout/AppLayout.h"
#include "platform/FilePreferenceStore.h"
#include "script/ScriptRunner.h"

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
    cli.add_option("script", scriptPath, "script file (default: standard input)")
        ->check(CLI::ExistingFile);
    CLI11_PARSE(cli, argc, argv);

    bv::HeadlessHost host(fps, seed);
    if (!prefsPath.empty())
        host.engine().SetPreferences(
            std::make_unique<bv::FilePreferenceStore>(prefsPath, host.engine().log()));
    bv::BuildApp(host.engine());
    bv::ScriptRunner runner(host, std::cout, std::cerr);

    if (!scriptPath.empty()) {
        std::ifstream script(scriptPath);
        if (!script) {
            std::cerr << "cannot read " << scriptPath << "\n";
            return 2;
        }
        runner.RunStream(script);
    } else {
        if (isatty(STDIN_FILENO))
            std::cerr << "Brimvale on a headless host: type a command a line, \"dump\" to see the "
                         "state, Ctrl-D to leave.\n"
                      << bv::ScriptRunner::CommandList() << std::flush;
        runner.RunStream(std::cin);
    }
    return runner.failed() ? 1 : 0;
}

// brimvale: the game in a window. With --screenshot it instead runs a script (the language of
// brimvale-script) on the headless host's manual clock and writes the last frame as PNG, with
// no display needed.

#include <SDL.h>
#include <SDL_ttf.h>

#include <CLI/CLI.hpp>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "hosts/headless/HeadlessHost.h"
#include "hosts/sdl/OffscreenRenderer.h"
#include "hosts/sdl/PointerInput.h"
#include "hosts/sdl/SdlHost.h"
#include "platform/BoxTouchArea.h"
#include "platform/Button.h"
#include "layout/AppLayout.h"
#include "platform/FilePreferenceStore.h"
#include "script/ScriptRunner.h"

namespace {

// One line per shown touch target, topmost last: its operation, node, parent node and centre in
// pixels of the 540x960 frame. Tells a tester (or a test driving the real window) where to click.
void ListTargets(bv::Engine& engine) {
    bv::SceneRenderer::Mapping map = bv::SceneRenderer::MapFor(engine, 540, 960);
    for (const bv::SceneRenderer::Entry& e : bv::SceneRenderer::Order(engine)) {
        std::string operation;
        if (auto* b = e.node->GetComponent<bv::Button>(); b && b->CanPress() && !b->onPress.empty())
            operation = b->onPress.front().operation;
        else if (auto* t = e.node->GetComponent<bv::BoxTouchArea>(); t && t->CanTouch() && !t->onTouch.empty())
            operation = t->onTouch.front().operation;
        if (operation.empty()) continue;
        SDL_FRect r = map.NodeRect(*e.node, e.canvas);
        if (r.w <= 0 || r.h <= 0) continue;
        std::cout << "target " << operation << ' ' << e.node->name() << ' '
                  << (e.node->parent() ? e.node->parent()->name() : std::string("-")) << ' '
                  << static_cast<int>(r.x + r.w / 2) << ' ' << static_cast<int>(r.y + r.h / 2) << '\n';
    }
}

int Screenshot(const std::string& pngPath, const std::string& scriptPath, const std::string& prefsPath,
               std::uint64_t seed, bool targets) {
    std::ifstream script(scriptPath);
    if (!script) {
        std::cerr << "brimvale: cannot read " << scriptPath << "\n";
        return 2;
    }
    bv::HeadlessHost host(60, seed == 0 ? 1 : seed);
    if (!prefsPath.empty())
        host.engine().SetPreferences(std::make_unique<bv::FilePreferenceStore>(prefsPath, host.engine().log()));
    bv::BuildApp(host.engine());
    bv::ScriptRunner runner(host, std::cout, std::cerr);
    runner.RunStream(script);

    bv::OffscreenRenderer out(540, 960, host.engine().log());
    if (!out.ok()) {
        std::cerr << "brimvale: cannot draw off-screen: " << out.error() << "\n";
        return 1;
    }
    bv::Engine::Scope scope(host.engine());
    if (targets) ListTargets(host.engine());
    bv::SceneRenderer::Overlay overlay;
    overlay.focusedInput = bv::PointerInput::FocusedInput(host.engine());
    out.Render(host.engine(), overlay);
    std::string error;
    if (!out.SavePng(pngPath, error)) {
        std::cerr << "brimvale: " << error << "\n";
        return 1;
    }
    return runner.failed() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App cli{"Brimvale, the board game of seeds, in a window.\n\nWith --screenshot and --script it "
                 "runs a script of touches and waits (the commands of brimvale-script) without a "
                 "display and saves the last frame as PNG."};
    std::string prefsPath;
    std::uint64_t seed = 0;
    std::string screenshotPath;
    std::string scriptPath;
    cli.add_option("--prefs", prefsPath,
                   "preference file (default: preferences.json in the user's data folder for the game; "
                   "with --screenshot, a fresh store that is not kept)");
    cli.add_option("--seed", seed, "seed of the random source (default: from entropy; 1 with --screenshot)");
    auto* shot = cli.add_option("--screenshot", screenshotPath, "draw off-screen and write the last frame to this PNG");
    auto* run = cli.add_option("--script", scriptPath, "script to run before the screenshot")->check(CLI::ExistingFile);
    bool targets = false;
    auto* list = cli.add_flag("--targets", targets,
                              "with --screenshot: print where each shown button and touch area is drawn");
    shot->needs(run);
    run->needs(shot);
    list->needs(shot);
    CLI11_PARSE(cli, argc, argv);

    int status = 0;
    if (!screenshotPath.empty()) {
        status = Screenshot(screenshotPath, scriptPath, prefsPath, seed, targets);
    } else {
        bv::SdlHost::Options options;
        options.preferences = prefsPath;
        options.seed = seed;
        options.logEcho = &std::cerr;
        bv::SdlHost host(options);
        if (!host.ok()) {
            std::cerr << "brimvale: " << host.error()
                      << "\n(without a display, use brimvale-script, or brimvale --screenshot FILE --script SCRIPT)\n";
            status = 1;
        } else {
            bv::BuildApp(host.engine());
            status = host.Run();
        }
    }
    if (TTF_WasInit()) TTF_Quit();
    SDL_Quit();
    return status;
}

// brimvale: the game in a window. It plays online through the room server at --room-server
// (or $BRIMVALE_ROOM_SERVER); when that address is on this machine and nothing serves it, the
// game starts brimvale-rooms there in the background, so that two windows on one machine can
// play each other with no set-up, and a match goes on when the window that started it closes.
//
// With --screenshot it instead runs a script (the language of brimvale-script) on the headless
// host's manual clock and writes the last frame as PNG, with no display and no network.

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "hosts/headless/HeadlessHost.h"
#include "hosts/sdl/AppIcon.h"
#include "hosts/sdl/OffscreenRenderer.h"
#include "hosts/sdl/PointerInput.h"
#include "hosts/sdl/SdlHost.h"
#include "hosts/sdl/TouchTargets.h"
#include "layout/AppLayout.h"
#include "match/MatchRecord.h"
#include "online/NetworkManager.h"
#include "platform/FilePreferenceStore.h"
#include "script/OnlineStateDump.h"
#include "script/ScriptRunner.h"
#include "shell/MatchLink.h"
#include "shell/MenuScreen.h"
#include "shell/ReplayScreen.h"
#ifdef BRIMVALE_HAVE_NET
#include "rooms/net/BackgroundRoomServer.h"
#include "rooms/net/NetRoomClient.h"
#include "rooms/net/ServiceAddress.h"
#endif

namespace {

constexpr const char* kDefaultRoomServer = "ws://127.0.0.1:7350";
// A room server started by a window stops once no game has used it for this long.
constexpr int kServerIdleExitSeconds = 300;

using Target = bv::TouchTarget;

std::vector<Target> Targets(bv::Engine& engine) { return Target::Shown(engine, 540, 960); }

void ListTargets(bv::Engine& engine) {
    for (const Target& t : Targets(engine))
        std::cout << "target " << t.operation << ' ' << t.node << ' ' << t.parent << ' ' << t.x
                  << ' ' << t.y << '\n';
}

// --state FILE: the window's state kept in a file while the game runs, for tests that drive the
// real window from outside: the window's X11 id (the one to drive: a search by title can find one
// that is already gone), the menu screen, the online part of the script dump (the lobby with its
// shown code, the room), the game and its board as the script dump has them, the replay screen
// while it shows and the shown touch targets. Rewritten
// whole (through a rename, so a reader never sees half a file) when it changed, at most ten times a
// second of the wall clock (an idle window runs frames only when something is due, so frames are no
// measure of time).
class StateFile {
  public:
    StateFile(std::filesystem::path path, std::uint64_t windowId)
        : path_(std::move(path)), windowId_(windowId) {}

    void Frame(bv::Engine& engine, bv::MenuScreen& menu) {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastLook_ < std::chrono::milliseconds(100)) return;
        lastLook_ = now;
        bv::Engine::Scope scope(engine);
        nlohmann::ordered_json state;
        state["window"] = windowId_;
        state["screenState"] = bv::MenuScreen::StateName(menu.screenState);
        state["online"] = bv::OnlineState(engine);
        state["targets"] = Target::Json(Targets(engine));
        state["game"] = bv::StateDump::Game(&menu);
        state["board"] = bv::StateDump::Board(&menu);
        if (bv::SceneNode* open = menu.replayScreenObject.get())
            if (auto* replay = open->GetComponent<bv::ReplayScreen>())
                state["replay"] = bv::StateDump::Replay(*replay);
        std::string text =
            state.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
        if (text == written_) return;
        std::filesystem::path temporary = path_;
        temporary += ".tmp";
        {
            std::ofstream out(temporary, std::ios::trunc);
            out << text;
            if (!out) {
                if (!failed_) std::cerr << "brimvale: cannot write " << temporary << "\n";
                failed_ = true;
                return;
            }
        }
        std::error_code ec;
        std::filesystem::rename(temporary, path_, ec);
        if (ec) {
            if (!failed_)
                std::cerr << "brimvale: cannot write " << path_ << ": " << ec.message() << "\n";
            failed_ = true;
            return;
        }
        written_ = std::move(text);
    }

  private:
    std::filesystem::path path_;
    std::uint64_t windowId_;
    std::string written_;
    std::chrono::steady_clock::time_point lastLook_;
    bool failed_ = false;
};

// The icon as the installed program shows it in menus: the window's own icon, larger.
int WriteIcon(const std::string& pngPath) {
    constexpr int kIconSize = 256;
    SDL_Surface* icon = bv::AppIcon::Make(kIconSize);
    if (!icon) {
        std::cerr << "brimvale: cannot draw the icon: " << SDL_GetError() << "\n";
        return 1;
    }
    const bool saved = IMG_SavePNG(icon, pngPath.c_str()) == 0;
    SDL_FreeSurface(icon);
    if (!saved) {
        std::cerr << "brimvale: cannot write " << pngPath << ": " << IMG_GetError() << "\n";
        return 1;
    }
    return 0;
}

int Screenshot(const std::string& pngPath, const std::string& scriptPath,
               const std::string& prefsPath, std::uint64_t seed, bool targets) {
    std::ifstream script(scriptPath);
    if (!script) {
        std::cerr << "brimvale: cannot read " << scriptPath << "\n";
        return 2;
    }
    bv::HeadlessHost host(60, seed == 0 ? 1 : seed);
    if (!prefsPath.empty())
        host.engine().SetPreferences(
            std::make_unique<bv::FilePreferenceStore>(prefsPath, host.engine().log()));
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

// Reads a replay file: a regular file of a sane size holding a replay that rebuilds. Empty when
// `text` holds it, otherwise what is wrong.
static std::string ReadReplay(const std::string& path, std::string& text) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return "it is not a regular file";
    constexpr std::uintmax_t kMaxBytes = 1 << 20;
    if (std::filesystem::file_size(path, ec) > kMaxBytes || ec)
        return "it is larger than a replay can be";
    std::ifstream in(path, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
    if (!in && !in.eof()) return "it cannot be read";
    bv::MatchRecord record;
    std::string why = bv::MatchRecord::Decode(bv::ReplayScreen::FindReplayLine(text), record);
    std::vector<bv::BoardModel> positions;
    if (why.empty()) why = record.Rebuild(positions);
    return why;
}

int main(int argc, char** argv) {
    CLI::App cli{
        "Brimvale, the board game of seeds, in a window.\n\nWith --screenshot and --script it "
        "runs a script of touches and waits (the commands of brimvale-script) without a "
        "display and saves the last frame as PNG."};
    std::string prefsPath;
    std::uint64_t seed = 0;
    std::string screenshotPath;
    std::string scriptPath;
    cli.add_option(
        "--prefs", prefsPath,
        "preference file (default: preferences.json in the user's data folder for the game; "
        "with --screenshot, a fresh store that is not kept)");
    cli.add_option("--seed", seed,
                   "seed of the random source (default: from entropy; 1 with --screenshot)");
    auto* shot = cli.add_option("--screenshot", screenshotPath,
                                "draw off-screen and write the last frame to this PNG");
    auto* run = cli.add_option("--script", scriptPath, "script to run before the screenshot")
                    ->check(CLI::ExistingFile);
    bool targets = false;
    auto* list =
        cli.add_flag("--targets", targets,
                     "with --screenshot: print where each shown button and touch area is drawn");
    std::string roomServer;
    auto* server = cli.add_option(
        "--room-server", roomServer,
        std::string("room server for online play, ws://HOST:PORT or wss://HOST:PORT (default: "
                    "$BRIMVALE_ROOM_SERVER, else ") +
            kDefaultRoomServer +
            "); an address on this machine that nothing serves is served by brimvale-rooms, "
            "started in the background");
    std::string statePath;
    auto* state = cli.add_option(
        "--state", statePath,
        "keep this file up to date with the window's state as JSON: its X11 window id, the menu "
        "screen, the online lobby and room, and where each shown button is drawn");
    std::string replayPath;
    auto* replay = cli.add_option(
        "--replay", replayPath,
        "open this replay (a shared replay's text or link, or its line) once the menu shows");
    std::string iconPath;
    auto* icon = cli.add_option("--icon", iconPath,
                                "write the game's icon, 256 by 256 pixels, to this PNG and exit");
    std::string joinCode;
    auto* join = cli.add_option(
        "--join", joinCode,
        "start joining the private match of this code (or of a brimvale: link), after asking "
        "for the name if there is none yet");
    std::string link;
    auto* linkOption = cli.add_option(
        "link", link,
        "a match link (brimvale:#join=CODE), as the desktop's link handler passes it");
    linkOption->excludes(join);
    icon->excludes(shot)
        ->excludes(server)
        ->excludes(state)
        ->excludes(join)
        ->excludes(linkOption)
        ->excludes(replay);
    replay->excludes(shot)->excludes(join)->excludes(linkOption);
    join->excludes(shot);
    linkOption->excludes(shot);
    shot->needs(run);
    run->needs(shot);
    list->needs(shot);
    server->excludes(shot);
    state->excludes(shot);
    CLI11_PARSE(cli, argc, argv);

    if (roomServer.empty()) {
        const char* fromEnvironment = std::getenv("BRIMVALE_ROOM_SERVER");
        roomServer = fromEnvironment && *fromEnvironment ? fromEnvironment : kDefaultRoomServer;
    }

    // A replay is checked before any window opens: a bad one is told at once, and kept nowhere.
    std::string replayText;
    if (!replayPath.empty()) {
        std::string why = ReadReplay(replayPath, replayText);
        if (!why.empty()) {
            std::cerr << "brimvale: " << replayPath << " is not a replay: " << why << "\n";
            return 2;
        }
    }

    std::string linkCode;
    if (!joinCode.empty() || !link.empty()) {
        linkCode = bv::MatchLink::CodeOf(joinCode.empty() ? link : joinCode);
        if (linkCode.empty()) {
            std::cerr << "brimvale: not a match code or a match link: "
                      << (joinCode.empty() ? link : joinCode) << "\n";
            return 2;
        }
    }

    int status = 0;
    if (!iconPath.empty()) {
        status = WriteIcon(iconPath);
    } else if (!screenshotPath.empty()) {
        status = Screenshot(screenshotPath, scriptPath, prefsPath, seed, targets);
    } else {
#ifdef BRIMVALE_HAVE_NET
        if (!bv::ServiceAddress::Parse(roomServer)) {
            std::cerr
                << "brimvale: the room server is not an address of the form ws://HOST:PORT or "
                   "wss://HOST:PORT: "
                << roomServer << "\n";
            return 2;
        }
        // Outlives the host, whose engine holds the client until the last frame.
        bv::NetRoomClient client;
#endif
        bv::SdlHost::Options options;
        options.preferences = prefsPath;
        options.seed = seed;
        options.logEcho = &std::cerr;
        bv::SdlHost host(std::move(options));
        if (!host.ok()) {
            std::cerr << "brimvale: " << host.error()
                      << "\n(without a display, use brimvale-script, or brimvale --screenshot FILE "
                         "--script SCRIPT)\n";
            status = 1;
        } else {
            bv::Engine& engine = host.engine();
#ifdef BRIMVALE_HAVE_NET
            using Background = bv::BackgroundRoomServer;
            const std::string serverLog =
                (bv::SdlHost::DefaultPreferencesPath().parent_path() / "brimvale-rooms.log")
                    .string();
            const Background::Outcome served = Background::EnsureServed(
                roomServer, Background::FindProgram(), serverLog, kServerIdleExitSeconds);
            engine.SetRooms(&client);
            // Another program on the port: the window plays through the user's own server,
            // never through that program, even when no server of its own could be started.
            const std::string serving =
                !served.squatter.empty() || served.result != Background::Result::Failed
                    ? served.address
                    : roomServer;
            if (!served.squatter.empty()) engine.log().LogError(served.squatter);
            if (served.result == Background::Result::Started)
                engine.log().Log("Started " + served.detail + " in the background for " + serving +
                                 " (nothing served it); its log: " + serverLog);
            else if (served.result == Background::Result::Failed)
                engine.log().LogError(served.detail);
            else if (!served.squatter.empty())
                engine.log().Log("Playing through this user's room server at " + serving);
#endif
            bv::MenuScreen& menu = bv::BuildApp(engine);
#ifdef BRIMVALE_HAVE_NET
            menu.theNetworkManager->serviceSettings.address = serving;
            menu.theNetworkManager->serviceNotice = served.squatter;
#else
            menu.theNetworkManager->serviceSettings.address = roomServer;
#endif
            if (!linkCode.empty()) {
                bv::Engine::Scope scope(engine);
                menu.JoinMatchFromLink(linkCode);
            }
            menu.pendingReplay = replayText;
            std::unique_ptr<StateFile> stateFile;
            if (!statePath.empty())
                stateFile = std::make_unique<StateFile>(statePath, host.nativeWindowId());
            while (host.RunFrame())
                if (stateFile) stateFile->Frame(engine, menu);
#ifdef BRIMVALE_HAVE_NET
            engine.SetRooms(nullptr);
#endif
        }
    }
    if (TTF_WasInit()) TTF_Quit();
    SDL_Quit();
    return status;
}

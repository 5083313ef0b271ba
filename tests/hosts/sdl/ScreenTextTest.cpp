// Every screen in each of its states, drawn at the smallest window (360x640) and measured: each
// text inside the screen, clear of every other text, button and picture, at least 12 px high and
// at a contrast of at least 4.5:1 against what is behind it. Each state is also saved as a PNG
// at the reference size for a person to look at.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/headless/HeadlessHost.h"
#include "hosts/sdl/OffscreenRenderer.h"
#include "hosts/sdl/PointerInput.h"
#include "hosts/sdl/ScreenAudit.h"
#include "layout/AppLayout.h"
#include "platform/TextLabel.h"
#include "rooms/LoopbackClient.h"
#include "rooms/LoopbackHub.h"
#include "rooms/ManualClock.h"
#include "script/MultiDeviceRunner.h"

namespace bv {
namespace {

// Two apps over one in-process room service, driven by script lines ("@B ..." for the second).
class ScreenTextTest : public ::testing::Test {
  protected:
    // Both clients attach to the same hub, so the two apps can meet in one room without a network.
    // The rooms are handed to the engine before BuildApp runs, so the app is built with the
    // service already in place.
    ScreenTextTest() {
        for (int i = 0; i < 2; ++i) {
            clients.push_back(std::make_unique<LoopbackClient>(hub));
            hosts.push_back(std::make_unique<HeadlessHost>(60, 4 + i));
            hosts.back()->engine().SetRooms(clients.back().get());
            BuildApp(hosts.back()->engine());
        }
        // The runner keeps raw pointers to the hosts and writes to this fixture's streams. Its
        // callback moves the manual clock before the hub ticks, so the hub works with the new
        // time.
        runner = std::make_unique<MultiDeviceRunner>(
            std::vector<HeadlessHost*>{hosts[0].get(), hosts[1].get()},
            [this](double dt) {
                clock.Advance(dt);
                hub.Tick();
            },
            dump, err);
    }
    // The runner goes first because it holds raw pointers to the hosts. Each engine then lets go
    // of its client before the members are destroyed.
    ~ScreenTextTest() override {
        runner.reset();
        for (auto& h : hosts) h->engine().SetRooms(nullptr);
    }

    // One runner serves the whole test, so each call goes on from the state the previous script
    // left. The ASSERT returns from this helper alone: the test carries on after a failed script,
    // with the failure recorded.
    void Run(const std::string& script) {
        std::istringstream in(script);
        runner->RunStream(in);
        ASSERT_FALSE(runner->failed()) << "script failed: " << err.str();
    }

    // Measures device `device`'s screen as it is now, and saves it as screen-NAME.png.
    void Check(const std::string& name, int device = 0) {
        Engine& engine = hosts[static_cast<size_t>(device)]->engine();
        SceneRenderer::Overlay overlay;
        {
            Engine::Scope scope(engine);
            overlay.focusedInput = PointerInput::FocusedInput(engine);
        }
        OffscreenRenderer small(360, 640, engine.log());
        // Faults are gathered under the screen's name rather than failed at once, so one run
        // reports the bad texts of all the screens a test visits. They fail the test in
        // ExpectReadable, which each test therefore calls last.
        for (const std::string& fault : audit::AuditTexts(engine, small, overlay))
            faults.push_back(name + ": " + fault);
        OffscreenRenderer full(540, 960, engine.log());
        {
            Engine::Scope scope(engine);
            full.Render(engine, overlay);
        }
        std::filesystem::create_directories(BRIMVALE_ARTIFACTS);
        std::string error;
        EXPECT_TRUE(
            full.SavePng(std::string(BRIMVALE_ARTIFACTS) + "/screen-" + name + ".png", error))
            << error;
        ++checked;
    }

    // A missing node and a node without a label both give an empty string, so a caller that needs
    // the text must check for that.
    std::string ShownText(const std::string& nodeName, int device = 0) {
        SceneNode* n = hosts[static_cast<size_t>(device)]->engine().FindByName(nodeName);
        const TextLabel* label = n ? n->GetComponent<TextLabel>() : nullptr;
        return label ? label->text : "";
    }

    void ExpectReadable() {
        std::string all;
        for (const std::string& f : faults) all += "\n  " + f;
        EXPECT_TRUE(faults.empty())
            << faults.size() << " faults in " << checked << " screens:" << all;
    }

    // Declaration order matters here: the hub is built on the clock, the clients on the hub, and
    // the runner uses the hosts and both streams. Members are destroyed in reverse, so each
    // outlives what depends on it.
    ManualClock clock;
    LoopbackHub hub{clock};
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    std::vector<std::unique_ptr<HeadlessHost>> hosts;
    std::ostringstream dump, err;
    std::unique_ptr<MultiDeviceRunner> runner;
    std::vector<std::string> faults;
    int checked = 0;
};

// The literal is split after \xA5 because a hex escape takes in as many hex digits as follow, and
// the d and a of "dahl" are hex digits.
constexpr const char* kNamed =
    "wait 8.1\ntype Ada\npress PlayerNameSubmitted\n@B type Bo \xC3\xA5"
    "dahl\n"
    "@B press PlayerNameSubmitted\nwait 1.5\n";
// The lobby test's host takes a name in a script the font has no glyphs for: it must show as
// boxes, never as nothing.
constexpr const char* kUnusualNames =
    "wait 8.1\ntype \xE6\x9D\x8E\xE5\xB0\x8F\xE9\xBE\x8D\npress PlayerNameSubmitted\n"
    "@B type Bo \xC3\xA5"
    "dahl\n@B press PlayerNameSubmitted\nwait 1.5\n";

// The waits add up: 2 s shows the loading screen part way, and 6.1 s more reaches the 8.1 s at
// which the name entry takes text, as in the shared scripts above.
TEST_F(ScreenTextTest, MenusAndSettingsReadWell) {
    Run("wait 2\n");
    Check("loading");
    Run("wait 6.1\ntype Ada\n");
    Check("name-entry");
    Run("press PlayerNameSubmitted\nwait 1.5\n");
    Check("main-menu");
    // The other menu screens are measured as they are drawn, in RealScreensTest.MenuScreens.
    Run("press SettingsButtonPressed\nwait 1\n");
    Run("press OffMusicTogglePressed\npress OffSfxTogglePressed\npress OffVibrationWeight\n");
    Check("settings-off");
    ExpectReadable();
}

TEST_F(ScreenTextTest, LobbyScreensReadWellInEveryState) {
    Run(kUnusualNames);
    Run("press OnlineButtonPressed\n@B press OnlineButtonPressed\nwait 0.5\n");
    Check("lobby-select");
    Run("press PrivateMatchButtonPressed\nwait 0.1\n");
    Check("lobby-private");
    Run("press HostMatchButtonPressed\nwait 0.5\n");
    Check("lobby-host-code");
    // The code is read from the host's own label because the second device has to type it further
    // down.
    const std::string code = ShownText("HostCode");
    ASSERT_FALSE(code.empty());
    Run("@B press PrivateMatchButtonPressed\n@B press JoinMatchButtonPressed\nwait 0.1\n");
    Check("lobby-join-entry", 1);
    // A single frame catches the search before its answer comes; the half second after it is
    // enough for the answer to show.
    Run("@B type nobody0000\n@B press StartJoinMatchButtonPressed\nframes 1\n");
    Check("lobby-join-searching", 1);
    Run("wait 0.5\n");
    Check("lobby-join-not-found", 1);
    Run("wait 3\n@B clear\n@B type " + code + "\n@B press StartJoinMatchButtonPressed\nwait 1\n");
    Check("lobby-join-found", 1);
    Check("lobby-host-opponent");
    Run("press StartHostedMatchButtonPressed\nwait 1.5\n");
    Check("online-colour");
    Run("press WhiteSeedButtonPressed\nwait 0.2\n");
    Check("online-colour-taken", 1);
    Run("press SubmitSeedType\n@B press BlackSeedButtonPressed\n@B press SubmitSeedType\nwait 1\n");
    Check("online-board");
    Check("online-board-opponent", 1);
    // The second device took black and white moves first, so its touch on a seed comes out of
    // turn.
    Run("@B seed 0 0\nframes 1\n");
    Check("online-board-not-your-turn", 1);
    ExpectReadable();
}

TEST_F(ScreenTextTest, RandomMatchSearchReadsWell) {
    Run(kNamed);
    Run("press OnlineButtonPressed\nwait 0.5\npress RandomMatchButtonPressed\nwait 0.5\n");
    Check("lobby-random-searching");
    Run("@B press OnlineButtonPressed\nwait 0.5\n@B press RandomMatchButtonPressed\nwait 6\n");
    Check("random-match-colour");
    ExpectReadable();
}

TEST_F(ScreenTextTest, QuickPlayScreensReadWellInEveryState) {
    Run(kNamed);
    Run("press QuickPlayButtonPressed\nwait 1\npress BeginnerButtonPressed\nwait 2\n");
    Check("colour-panel");
    Run("press BlackSeedButtonPressed\n");
    Check("colour-panel-black");
    Run("press WhiteSeedButtonPressed\npress SubmitSeedType\nwait 1\n");
    Check("board");
    Run("seed 1 0\nframes 2\n");
    Check("board-seed-picked");
    Run("seed 0 0\nframes 2\n");
    Check("board-touch-notice");
    const char* popups[] = {"MainMenuButtonPressed", "RateUsButtonPressed", "RestartButtonPressed",
                            "BackButtonPressed", "CloseButtonPressed"};
    for (const char* op : popups) {
        Run(std::string("press ") + op + "\nframes 1\n");
        Check(std::string("popup-") + op);
        // Cancelling after each picture puts the board back without a popup, so the next one is
        // not drawn over the last.
        Run("press AllPopupCancelDisabled\nframes 1\n");
    }
    ExpectReadable();
}

}  // namespace
}  // namespace bv

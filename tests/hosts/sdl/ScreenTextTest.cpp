// Every screen in each of its states that shows a text, drawn at the window sizes of a small
// phone (360x640), a tall phone (390x844) and a desktop (1280x800), and measured: each text
// inside the screen, its box and its panel, clear of every other text, button and picture, at
// least 12 px high and at a contrast of at least 4.5:1 against what is behind it. The players'
// names are short in some runs and as long as names get in others (16 characters, with spaces
// and accents), since names and the codes made from them are the texts that grow. Each state is
// also saved as a PNG at the reference size for a person to look at.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/headless/HeadlessHost.h"
#include "hosts/sdl/OffscreenRenderer.h"
#include "hosts/sdl/PointerInput.h"
#include "hosts/sdl/ScreenAudit.h"
#include "hosts/sdl/SdlShare.h"
#include "layout/AppLayout.h"
#include "platform/TextLabel.h"
#include "rooms/LoopbackClient.h"
#include "rooms/LoopbackHub.h"
#include "rooms/ManualClock.h"
#include "script/MultiDeviceRunner.h"

namespace bv {
namespace {

// The window sizes every state is measured at.
struct Size {
    int w, h;
};
constexpr Size kSizes[] = {{360, 640}, {390, 844}, {844, 390}, {1280, 800}};

// Three apps over one in-process room service, driven by script lines ("@B ..." for the second,
// "@C ..." for the third).
class ScreenTextTest : public ::testing::Test {
  protected:
    ScreenTextTest() {
        for (int i = 0; i < 3; ++i) {
            clients.push_back(std::make_unique<LoopbackClient>(hub));
            hosts.push_back(std::make_unique<HeadlessHost>(60, 4 + i));
            hosts.back()->engine().SetRooms(clients.back().get());
            BuildApp(hosts.back()->engine());
        }
        runner = std::make_unique<MultiDeviceRunner>(
            std::vector<HeadlessHost*>{hosts[0].get(), hosts[1].get(), hosts[2].get()},
            [this](double dt) {
                clock.Advance(dt);
                hub.Tick();
            },
            dump, err,
            [this](size_t i) {
                // As a person closes the app: the app goes, then its connection, without a
                // leave.
                hosts[i]->engine().SetRooms(nullptr);
                hosts[i].reset();
                clients[i].reset();
            });
    }
    ~ScreenTextTest() override {
        runner.reset();
        for (auto& h : hosts)
            if (h) h->engine().SetRooms(nullptr);
    }

    // One runner serves the whole test, so each call goes on from the state the previous script
    // left. The ASSERT returns from this helper alone: the test carries on after a failed script,
    // with the failure recorded.
    void Run(const std::string& script) {
        std::istringstream in(script);
        runner->RunStream(in);
        ASSERT_FALSE(runner->failed()) << "script failed: " << err.str();
    }

    // Measures device `device`'s screen as it is now at every size, with the host's notice of
    // `notice` when given, and saves it as screen-NAME.png. Each of `whole` must be drawn as
    // one line of its own: a name, a code or a word broken across lines reads as two.
    void Check(const std::string& name, int device = 0, const std::string& notice = {},
               const std::vector<std::string>& whole = {}) {
        Engine& engine = hosts[static_cast<size_t>(device)]->engine();
        SceneRenderer::Overlay overlay;
        {
            Engine::Scope scope(engine);
            overlay.focusedInput = PointerInput::FocusedInput(engine);
        }
        overlay.notice = notice;
        for (const Size& size : kSizes) {
            OffscreenRenderer out(size.w, size.h, engine.log());
            std::vector<audit::Measured> lines;
            const std::string where =
                name + " at " + std::to_string(size.w) + "x" + std::to_string(size.h) + ": ";
            for (const std::string& fault : audit::AuditTexts(engine, out, overlay, {}, &lines))
                faults.push_back(where + fault);
            for (const std::string& text : whole)
                if (std::none_of(lines.begin(), lines.end(),
                                 [&text](const audit::Measured& m) { return m.text == text; }))
                    faults.push_back(where + "\"" + text + "\" is not drawn as one line");
        }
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

    void QuickPlayStates(const std::string& names, const std::string& prefix);

    // Whether the node of that name shows on the device: each state measured is the one meant.
    bool Showing(const std::string& nodeName, int device = 0) {
        SceneNode* n = hosts[static_cast<size_t>(device)]->engine().FindByName(nodeName);
        return n && n->ActiveInTree();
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

constexpr const char* kNamed =
    "wait 8.1\ntype Ada\npress PlayerNameSubmitted\n@B type Bo \xC3\xA5"
    "dahl\n"
    "@B press PlayerNameSubmitted\nwait 1.5\n";
// Names as long as a name may be, with spaces and accents; the second one of wide letters.
constexpr const char* kLongA = "\xC3\x89mile No\xC3\xA9 M\xC3\xBCller";
constexpr const char* kLongB = "Wanda \xC3\x85sa W\xC3\xB6hler";
const std::string kLongNames = std::string("wait 8.1\ntype ") + kLongA +
                               "\npress PlayerNameSubmitted\n@B type " + kLongB +
                               "\n@B press PlayerNameSubmitted\n@C type " + kLongB +
                               "\n@C press PlayerNameSubmitted\nwait 1.5\n";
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

// The quick-play screens, from the colour choice through the board and its pop-ups to both
// result panels, with the names given.
void ScreenTextTest::QuickPlayStates(const std::string& names, const std::string& prefix) {
    Run(names);
    Run("press QuickPlayButtonPressed\nwait 1\npress BeginnerButtonPressed\nwait 2\n");
    Check(prefix + "colour-panel");
    Run("press BlackSeedButtonPressed\n");
    Check(prefix + "colour-panel-black");
    Run("press WhiteSeedButtonPressed\npress SubmitSeedType\nwait 1\n");
    Check(prefix + "board");
    Run("seed 1 0\nframes 2\n");
    Check(prefix + "board-seed-picked");
    Run("seed 0 0\nframes 2\n");
    Check(prefix + "board-touch-notice");
    const char* popups[] = {"MainMenuButtonPressed", "RateUsButtonPressed", "RestartButtonPressed",
                            "BackButtonPressed", "CloseButtonPressed"};
    for (const char* op : popups) {
        Run(std::string("press ") + op + "\nframes 1\n");
        Check(prefix + "popup-" + op);
        Run("press AllPopupCancelDisabled\nframes 1\n");
    }
}

TEST_F(ScreenTextTest, QuickPlayScreensReadWellInEveryState) {
    QuickPlayStates(kNamed, "");
    ExpectReadable();
}

TEST_F(ScreenTextTest, QuickPlayScreensReadWellWithLongNames) {
    QuickPlayStates(kLongNames, "long-");
    ExpectReadable();
}

// The first visit with a name as long as names go: the empty field with its placeholder and
// the caret, the name typed, the greeting, and each menu screen that shows the name.
TEST_F(ScreenTextTest, NameEntryAndMenusReadWellWithALongName) {
    Run("wait 8.1\n");
    Check("long-name-entry-empty");
    Run(std::string("type ") + kLongA + "\n");
    Check("long-name-entry");
    Run("press PlayerNameSubmitted\nwait 1.5\n");
    Check("long-main-menu");
    for (const char* screen : {"QuickPlayButtonPressed", "StatsButtonPressed",
                               "SettingsButtonPressed", "HistoryButtonPressed"}) {
        Run(std::string("press ") + screen + "\nwait 1\n");
        Check(std::string("long-") + screen);
        Run("press RevertActiveScreen\nwait 1\n");
    }
    ExpectReadable();
}

// Hosting and joining a private match between two long names, with watchers let in: the code
// made from a name with spaces, the share's notice (with the link beside the code), the
// opponent's name on both sides, the colour panel with the colour the other took and with no
// colour chosen, the board with both names and the turn's pill, and the watcher's screen.
TEST_F(ScreenTextTest, PrivateMatchReadsWellWithLongNames) {
    hosts[0]->device().linkBase = "https://play.brimvale.example:7350/";
    Run(kLongNames);
    Run("press OnlineButtonPressed\n@B press OnlineButtonPressed\nwait 0.5\n"
        "press PrivateMatchButtonPressed\npress AllowWatchersTogglePressed\n"
        "press HostMatchButtonPressed\n");
    Check("long-host-generating");
    Run("wait 0.5\n");
    const std::string code = ShownText("HostCode");
    Check("long-host-code", 0, {}, {code, "Waiting For Opponent"});
    ASSERT_NE(code.find(' '), std::string::npos) << "expected a code with a space, got " << code;
    Run("press ShareMatchHostCode\n");
    ASSERT_FALSE(hosts[0]->device().shares.empty());
    {
        // The notice the window's clipboard share shows for it, whichever way the copy went.
        SdlShare share;
        const auto& shared = hosts[0]->device().shares.back();
        share.ShareText(shared.subject, shared.body, shared.chooserTitle);
        Check("long-host-share-notice", 0, share.Notice(SDL_GetTicks64()));
    }
    Run("@B press PrivateMatchButtonPressed\n@B press JoinMatchButtonPressed\nwait 0.1\n");
    Check("long-join-entry-empty", 1);
    Run("@B type " + code + "\n");
    Check("long-join-entry", 1);
    Run("@B press StartJoinMatchButtonPressed\nframes 1\n");
    Check("long-join-searching", 1);
    Run("wait 1\n");
    const std::string joined = ShownText("JoinedCode", 1);
    ASSERT_FALSE(joined.empty());
    Check("long-join-found", 1, {}, {joined, "Opponent:", kLongA});
    Check("long-host-opponent", 0, {}, {"Opponent:", kLongB});
    Run("@C watch " + code + "\nwait 1\n");
    Run("press StartHostedMatchButtonPressed\nwait 1.5\n");
    Check("long-online-colour");
    Run("press WhiteSeedButtonPressed\nwait 0.2\n");
    ASSERT_TRUE(Showing("TakenMarker", 1));
    Check("long-online-colour-taken", 1);
    Run("@B press SubmitSeedType\nframes 1\n");
    Check("long-online-colour-none-chosen", 1);
    Run("press SubmitSeedType\n@B press BlackSeedButtonPressed\n@B press SubmitSeedType\nwait "
        "1\n");
    Check("long-online-board");
    Check("long-online-board-opponent", 1);
    Check("long-watching", 2);
    Run("seed 2 5\nwait 0.2\nseed 5 4\nwait 3\n");
    Check("long-online-board-after-move", 1);
    Check("long-watching-after-move", 2);
    ExpectReadable();
}

// A random match between two long names through the states a match online can show: a restart
// asked for and declined on both sides, an absence past the rejoin window with its panels and
// the reconnection, the opponent's dropped connection counted down, and the win by it.
TEST_F(ScreenTextTest, OnlineMatchStatesReadWellWithLongNames) {
    Run(kLongNames);
    Run("press OnlineButtonPressed\n@B press OnlineButtonPressed\nwait 0.1\n"
        "press RandomMatchButtonPressed\nwait 6\n@B press RandomMatchButtonPressed\nwait 0.1\n");
    Check("long-random-found");
    Run("wait 1.4\npress WhiteSeedButtonPressed\nwait 0.1\npress SubmitSeedType\nwait 0.1\n"
        "@B press BlackSeedButtonPressed\nwait 0.1\n@B press SubmitSeedType\nwait 0.3\n");
    Check("long-random-board");
    Run("press RestartButtonPressed\nframes 1\n");
    Check("long-restart-ask");
    Run("press RestartConfirmedPressed\nwait 0.2\n");
    Check("long-restart-waiting", 0, {}, {"Waiting For Opponent", "To Accept"});
    Check("long-restart-asked", 1);
    Run("@B press RestartRequestDeclinePressed\nwait 0.2\n");
    Check("long-restart-declined", 0, {}, {"Opponent Declined", "The Request"});
    Check("long-restart-decline-sent", 1);
    ASSERT_TRUE(Showing("WaitingForPlayerText") && Showing("RequestStateText", 1));
    Run("wait 3.2\nseed 2 5\nwait 0.2\nseed 5 4\nwait 3\n@B focus lost\nwait 32\n");
    Check("long-opponent-away");
    Check("long-away-too-long", 1);
    Run("@B focus returned\nwait 0.5\n");
    ASSERT_TRUE(Showing("ReconnectUI", 1));
    Check("long-reconnect-panel", 1);
    Run("@B press ReconnectButtonPressed\nframes 2\n");
    ASSERT_TRUE(Showing("ReconnectingIndicator", 1));
    Check("long-reconnecting", 1, {}, {"Reconnecting..."});
    Run("wait 2.5\n@B close\nwait 1\n");
    ASSERT_TRUE(Showing("OpponentDisconnectedText"));
    Check("long-opponent-disconnected");
    Run("wait 31\n");
    ASSERT_TRUE(Showing("DisconnectWinText"));
    Check("long-disconnection-win");
    ExpectReadable();
}

}  // namespace
}  // namespace bv

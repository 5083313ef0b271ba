// Every shown touch target a finger can reach is at least 44 by 44 CSS pixels, with at least
// 8 pixels between any two, on each screen in each shape of the screen: phones upright (360x640,
// 390x844) and on their side (844x390, 640x360), and a desktop window (1280x800). The board's
// points tile the board (a touch anywhere on it lands on one point), so they are held to their
// size only, and the rest keep their distance from the board. Wide screens put the board beside
// its panels: the board stands in the left part and nothing else a finger aims at lies on it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/headless/HeadlessHost.h"
#include "hosts/sdl/OffscreenRenderer.h"
#include "hosts/sdl/SceneRenderer.h"
#include "hosts/sdl/TouchTargets.h"
#include "layout/AppLayout.h"
#include "platform/Engine.h"
#include "platform/SceneNode.h"
#include "script/ScriptRunner.h"

namespace bv {
namespace {

struct Size {
    int w, h;
};
constexpr Size kSizes[] = {{360, 640}, {390, 844}, {844, 390}, {640, 360}, {1280, 800}};
constexpr int kMinSide = 44;
constexpr int kMinGap = 8;

struct Screen {
    const char* name;
    std::string script;  // from the main menu, or from the start for the name entry
    bool fromStart = false;
};

// A replay of a whole match, for the replay screen.
constexpr const char* kReplayLine =
    "BV1 2027-01-01T00:00:00Z quick beginner white win nomove "
    "a2a4c5b2a6b1b2c5a4b1f6e5a4b3c5b2c4b5e5f6b3b5f6e5b1b5a3b6b3c2e3d2b1c2f4c3b1c6a1b4f1d1d4e1c6d1";

const Screen kScreens[] = {
    {"name entry", "wait 9\n", true},
    {"main menu", ""},
    {"difficulty", "press QuickPlayButtonPressed\nwait 1\n"},
    {"online", "press OnlineButtonPressed\nwait 1\n"},
    {"private match",
     "press OnlineButtonPressed\nwait 1\npress PrivateMatchButtonPressed\nwait 1\n"},
    {"join a match",
     "press OnlineButtonPressed\nwait 1\npress PrivateMatchButtonPressed\nwait 1\n"
     "press JoinMatchButtonPressed\nwait 1\n"},
    {"statistics", "press StatsButtonPressed\nwait 1\n"},
    {"history", "press HistoryButtonPressed\nwait 1\n"},
    {"rules", "press RulesButtonPressed\nwait 1\n"},
    {"settings", "press SettingsButtonPressed\nwait 1\n"},
    {"colour choice",
     "press QuickPlayButtonPressed\nwait 1\npress BeginnerButtonPressed\nwait 2\n"
     "press WhiteSeedButtonPressed\n"},
    {"board",
     "press QuickPlayButtonPressed\nwait 1\npress BeginnerButtonPressed\nwait 2\n"
     "press WhiteSeedButtonPressed\npress SubmitSeedType\nwait 1\n"},
    {"board with a pop-up",
     "press QuickPlayButtonPressed\nwait 1\npress BeginnerButtonPressed\nwait 2\n"
     "press WhiteSeedButtonPressed\npress SubmitSeedType\nwait 1\npress RestartButtonPressed\n"
     "wait 1\n"},
    {"replay", std::string("press HistoryButtonPressed\nwait 1\ntype ") + kReplayLine +
                   "\npress OpenPastedReplayPressed\nwait 1\n"},
};

std::string Slug(const char* name) {
    std::string out;
    for (const char* c = name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) out += *c;
    return out;
}

class TouchTargetsTest : public ::testing::TestWithParam<Screen> {
  protected:
    TouchTargetsTest() { BuildApp(host.engine()); }

    void Run(const std::string& script) {
        std::istringstream in(script);
        runner.RunStream(in);
        ASSERT_FALSE(runner.failed())
            << "script failed near line " << runner.lineNumber() << ": " << err.str();
    }

    HeadlessHost host{60, 7};
    std::ostringstream dump, err;
    ScriptRunner runner{host, dump, err};
};

bool OnBoard(const TouchTarget& t) {
    return t.node.rfind("Cell", 0) == 0 || t.node == "SeedButton";
}

std::string Describe(const TouchTarget& t) {
    std::ostringstream s;
    s << t.operation << " (" << t.node << " in " << t.parent << ") at " << t.x << "," << t.y << " "
      << t.w << "x" << t.h;
    return s.str();
}

// The pixels between two rectangles given by their centres and sizes: negative when they
// overlap.
int Gap(const TouchTarget& a, const TouchTarget& b) {
    const int dx = std::abs(a.x - b.x) - (a.w + b.w) / 2;
    const int dy = std::abs(a.y - b.y) - (a.h + b.h) / 2;
    return std::max(dx, dy);
}

TEST_P(TouchTargetsTest, EveryTargetFitsAFingerInEveryShape) {
    const Screen& screen = GetParam();
    Run((screen.fromStart ? "" : "wait 9\ntype Ada\npress PlayerNameSubmitted\nwait 2\n") +
        screen.script);
    Engine& engine = host.engine();
    Engine::Scope scope(engine);
    for (const Size& size : kSizes) {
        const std::string where = std::string(screen.name) + " at " + std::to_string(size.w) + "x" +
                                  std::to_string(size.h);
        // What a finger reaches: a target the topmost at its own centre, and not a layer that
        // takes a touch anywhere on the screen (a pop-up's backdrop).
        // The picture, for a person to look at.
        OffscreenRenderer out(size.w, size.h, engine.log());
        out.Render(engine);
        std::filesystem::create_directories(BRIMVALE_ARTIFACTS);
        std::string error;
        EXPECT_TRUE(out.SavePng(std::string(BRIMVALE_ARTIFACTS) + "/targets-" + Slug(screen.name) +
                                    "-" + std::to_string(size.w) + "x" + std::to_string(size.h) +
                                    ".png",
                                error))
            << error;
        std::vector<TouchTarget> reachable;
        for (const TouchTarget& t : TouchTarget::Shown(engine, size.w, size.h)) {
            if (t.w >= size.w * 9 / 10 && t.h >= size.h * 9 / 10) continue;
            SceneNode* top = SceneRenderer::TouchTarget(
                engine, size.w, size.h, static_cast<float>(t.x), static_cast<float>(t.y));
            if (top && top->name() == t.node) reachable.push_back(t);
        }
        EXPECT_FALSE(reachable.empty()) << where << ": nothing to touch";
        for (size_t i = 0; i < reachable.size(); ++i) {
            const TouchTarget& a = reachable[i];
            EXPECT_TRUE(a.w >= kMinSide && a.h >= kMinSide) << where << ": " << Describe(a);
            EXPECT_TRUE(a.x - a.w / 2 >= -1 && a.y - a.h / 2 >= -1 && a.x + a.w / 2 <= size.w + 1 &&
                        a.y + a.h / 2 <= size.h + 1)
                << where << ": off the screen: " << Describe(a);
            for (size_t j = i + 1; j < reachable.size(); ++j) {
                const TouchTarget& b = reachable[j];
                if (OnBoard(a) && OnBoard(b)) continue;
                EXPECT_GE(Gap(a, b), kMinGap)
                    << where << ": " << Describe(a) << " and " << Describe(b);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, TouchTargetsTest, ::testing::ValuesIn(kScreens),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                             return Slug(info.param.name);
                         });

}  // namespace
}  // namespace bv

/*
 * Plays online matches between complete apps inside one process: each App joins a headless host, a
 * loopback client and the built menu, and the clients meet in a shared hub. Tests press buttons by
 * operation name and then call Wait, which moves the clock, the hub and the apps on in step, so
 * the outcome of network traffic is checked only after waiting. ToLobby comes before the lobby
 * presses, and a room must be joined before the board helpers have a board to read. Direct calls
 * that act on one app's objects are made under that app's Engine::Scope, because several engines
 * live side by side.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "TwoDeviceFixture.h"
#include "layout/AppLayout.h"
#include "layout/OnlineLobbyLayout.h"
#include "platform/ScriptedRandom.h"
#include "platform/TextLabel.h"
#include "shell/InternetConnectionChecker.h"
#include "shell/MatchLink.h"
#include "shell/MenuScreen.h"
#include "shell/OnlineScreen.h"

namespace bv::testing {

// Two whole apps, from launch through the lobby.
struct App {
    // `earlier`: the preferences of an earlier run of the game on this device.
    App(LoopbackHub& hub, uint64_t seed, const std::string& name,
        const PreferenceStore* earlier = nullptr, std::int64_t unixTime = 0)
        : client(hub), host(60, seed) {
        // The engine is given a pointer to a client that this App owns, before the app is built on
        // it; the destructor takes the pointer back.
        host.engine().SetRooms(&client);
        if (unixTime) host.device().unixTime = unixTime;
        if (!name.empty())  // none: a first launch, which asks for it
            host.engine().preferences().SetString(std::string(prefs::kPlayerName), name);
        // Copied after the name above, so a name among the earlier preferences would replace the
        // one passed in. A restarted device therefore passes an empty name and gets its name from
        // this copy.
        if (earlier)
            for (const auto& [key, value] : earlier->All())
                std::visit(
                    [&, k = key](const auto& v) {
                        using T = std::decay_t<decltype(v)>;
                        // The setter follows the type held in the variant, so each value keeps its
                        // type in the new store. Whatever is neither string nor float goes to
                        // SetInt; a further type added to the store would need its own branch
                        // here.
                        PreferenceStore& p = host.engine().preferences();
                        if constexpr (std::is_same_v<T, std::string>)
                            p.SetString(k, v);
                        else if constexpr (std::is_same_v<T, float>)
                            p.SetFloat(k, v);
                        else
                            p.SetInt(k, v);
                    },
                    value);
        // Building runs with this app's engine in scope, and only after the rooms, the calendar
        // time and the preferences are in place, so that the app can find them from its start.
        Engine::Scope scope(host.engine());
        menu = &BuildApp(host.engine());
    }
    // Runs before the members are destroyed, so the engine lets go of the client while both still
    // exist.
    ~App() { host.engine().SetRooms(nullptr); }

    // Declared before the host, so it is destroyed after it: members go in reverse order.
    LoopbackClient client;
    HeadlessHost host;
    MenuScreen* menu = nullptr;

    Engine& engine() { return host.engine(); }
    OnlineScreen* lobby() { return menu->onlineScreenObject->GetComponent<OnlineScreen>(); }
    NetworkManager* net() { return menu->theNetworkManager.get(); }
    // Looked up afresh on each call and null when no game screen exists. Tests should not keep the
    // result across a Wait that may close the match.
    MultiplayerGameManager* manager() {
        SceneNode* n = engine().FindWithTag("multiplayerGameManager");
        return n ? n->GetComponent<MultiplayerGameManager>() : nullptr;
    }
    MultiplayerGrid* board() {
        SceneNode* n = engine().FindWithTag("multiplayerGrid");
        return n ? n->GetComponent<MultiplayerGrid>() : nullptr;
    }
    // Walks the whole tree instead of asking FindWithTag, which returns a single node and so could
    // not show that a second game screen had been built. Switched-off nodes are counted too. The
    // lambda calls itself, which is why it is held in a std::function.
    int GameScreens() {
        int n = 0;
        std::function<void(SceneNode&)> walk = [&](SceneNode& s) {
            if (s.tag() == "multiplayerGameManager") ++n;
            for (size_t i = 0; i < s.ChildCount(); ++i) walk(*s.Child(i));
        };
        walk(engine().root());
        return n;
    }
    // A missing game screen reads as idle, so checking for any other state also proves that the
    // screen is there.
    State state() { return manager() ? manager()->gameState : State::idle; }
    std::string Text(const Ref<SceneNode>& n) {
        auto* l = n ? n->GetComponent<TextLabel>() : nullptr;
        return l ? l->text : "(none)";
    }
    // A key that was never written reads as 0, so an expected count of 0 holds both for an
    // untouched counter and for one stored as 0.
    int Pref(std::string_view k) {
        auto& p = engine().preferences();
        return p.HasKey(std::string(k)) ? static_cast<int>(p.GetFloat(std::string(k))) : 0;
    }
    bool Press(const char* op) { return host.Press(op); }
    // Presses the button of whichever seed stands on the point now, and returns false when there
    // is no board, no node or no Seed there. The same call picks a seed and names the target of a
    // merge, since that target is a seed as well. Both x and y must be 0 to 5, as the array is
    // read unchecked.
    bool TouchSeed(int x, int y) {
        SceneNode* n = board() ? board()->gridArray[x][y].get() : nullptr;
        Seed* s = n ? n->GetComponent<Seed>() : nullptr;
        return s && host.Touch(*s->seedButtonObject);
    }
};

class JourneyTest : public ::testing::Test {
  protected:
    // The order of these members matters: the hub refers to the clock and the apps to the hub, so
    // each is built after what it uses and destroyed before it.
    ManualClock clock;
    LoopbackHub hub{clock};
    App a{hub, 5, "Ada"};
    App b{hub, 6, "Bo"};
    std::vector<App*> more;  // further apps a test adds, run in step with the two

    void Wait(double seconds) {
        // Adding 0.5 before the cut to int rounds to the nearest frame: 0.3 s is 18 frames even if
        // the product lands just under 18. Time moves first, then the hub, then one frame of each
        // app, so the apps run each step at the same clock reading.
        for (int i = 0, n = static_cast<int>(seconds * 60 + 0.5); i < n; ++i) {
            clock.Advance(1.0 / 60);
            hub.Tick();
            a.host.RunFrames(1);
            b.host.RunFrames(1);
            for (App* app : more) app->host.RunFrames(1);
        }
    }
    // Needs both names stored, or the loading screen would stop to ask for one. Afterwards both
    // apps have had their online button pressed, but only A's screen is checked here.
    void ToLobby() {
        Wait(9);  // the loading screen, then the main menu (the names are stored)
        ASSERT_TRUE(a.Press("OnlineButtonPressed"));
        ASSERT_TRUE(b.Press("OnlineButtonPressed"));
        Wait(0.1);
        ASSERT_EQ(a.menu->screenState, MenuScreen::allScreenState::online);
    }
    // Writes each board as 72 characters, two for each of the 36 points, row y = 0 first: a white
    // seed of height 2 is \"w2\" and an empty point \"..\". Point (3, 0) is thus at characters 6
    // and 7. Both apps must already have a board, because it is dereferenced without a check.
    void Boards(std::string& ta, std::string& tb) {
        auto text = [](App& d) {
            std::string s;
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 6; ++x) {
                    SceneNode* n = d.board()->gridArray[x][y].get();
                    Seed* seed = n ? n->GetComponent<Seed>() : nullptr;
                    s += seed ? seed->seedType().substr(0, 1) + std::to_string(seed->seedHeight())
                              : "..";
                }
            return s;
        };
        ta = text(a);
        tb = text(b);
    }
    void ExpectBoardsAgree() {
        std::string ta, tb;
        Boards(ta, tb);
        EXPECT_EQ(ta, tb) << "the boards differ";
    }
    // Expects both apps on a fresh game screen, with A the one to open as white, and the match
    // counters still at 0, so it suits one call per test. As gtest works, a failed ASSERT in here
    // leaves this helper but not the calling test, so the first failure in the output is the one
    // to read.
    void ChooseAndPlayToTheEnd() {
        Wait(1.2);
        ASSERT_TRUE(a.Press("WhiteSeedButtonPressed"));
        Wait(0.1);
        ASSERT_TRUE(a.Press("SubmitSeedType"));
        Wait(0.1);
        ASSERT_TRUE(b.Press("BlackSeedButtonPressed"));
        Wait(0.1);
        ASSERT_TRUE(b.Press("SubmitSeedType"));
        Wait(0.3);
        ASSERT_EQ(a.state(), State::playerPlaying);
        ASSERT_EQ(b.state(), State::enemyPlaying);
        // One ordinary move each, then a prepared finish: white seeds of height 5 on both boards.
        auto move = [&](App& d, int fx, int fy, int tx, int ty) {
            // The target is touched through its seed, so this helper only makes merges: a move to
            // an empty point would fail at the second touch. The 3 s leave time for the seed's
            // travel before the two boards are compared.
            ASSERT_TRUE(d.TouchSeed(fx, fy));
            Wait(0.2);
            ASSERT_TRUE(d.TouchSeed(tx, ty));
            Wait(3);
            ExpectBoardsAgree();
        };
        move(a, 1, 0, 3, 0);
        move(b, 0, 2, 2, 2);
        // The heights are written straight into both boards, each under its own engine. Changing
        // one board alone would make the comparison after the next move fail.
        for (App* d : {&a, &b}) {
            Engine::Scope s(d->engine());
            d->board()->gridArray[1][4]->GetComponent<Seed>()->seedHeight(5);
            d->board()->gridArray[3][4]->GetComponent<Seed>()->seedHeight(5);
        }
        // Merging one height-5 white seed onto the other ends the match, and each device must
        // reach its own side of the result and count the match once.
        move(a, 1, 4, 3, 4);
        Wait(2);
        EXPECT_EQ(a.state(), State::win) << "got " << StateName(a.state());
        EXPECT_EQ(b.state(), State::gameOver) << "got " << StateName(b.state());
        EXPECT_EQ(a.Pref(prefs::kMatchesPlayed), 1);
        EXPECT_EQ(a.Pref(prefs::kMatchesWon), 1);
        EXPECT_EQ(b.Pref(prefs::kMatchesPlayed), 1);
        EXPECT_EQ(b.Pref(prefs::kMatchesWon), 0);
    }
};

namespace {

TEST_F(JourneyTest, PrivateMatchFromTheLobbyToAFinishedMatch) {
    ToLobby();
    ASSERT_TRUE(a.Press("PrivateMatchButtonPressed"));
    ASSERT_TRUE(a.Press("HostMatchButtonPressed"));
    // Checked before any Wait: the code is shown only once the room has been made, and until then
    // the label holds this text.
    EXPECT_EQ(a.Text(a.lobby()->hostMatchHostCodeObject), "Generating Match Code...");
    Wait(0.3);
    const std::string code = a.lobby()->matchCode;
    // Seven characters are the three of \"Ada\" and four digits. A longer host name would change
    // this number.
    ASSERT_EQ(code.size(), 7u) << "got " << code;
    EXPECT_EQ(code.substr(0, 3), "Ada");
    EXPECT_EQ(a.Text(a.lobby()->hostMatchHostCodeObject), code);
    ASSERT_TRUE(a.Press("ShareMatchHostCode"));
    ASSERT_EQ(a.host.device().shares.size(), 1u);
    EXPECT_EQ(a.host.device().shares[0].subject, "Lets play a match on Brimvale. Join me");
    EXPECT_EQ(a.host.device().shares[0].body, code);
    EXPECT_EQ(a.host.device().shares[0].chooserTitle, "Share Via");
    EXPECT_FALSE(a.Press("StartHostedMatchButtonPressed")) << "start lit before an opponent came";

    ASSERT_TRUE(b.Press("PrivateMatchButtonPressed"));
    ASSERT_TRUE(b.Press("JoinMatchButtonPressed"));
    std::string typed = code;
    // Typed in capitals on purpose: the join must find the room whatever the case, and the
    // joiner's label then shows the lower-case form. The cast to unsigned char is needed because
    // toupper is undefined for negative char values.
    for (char& c : typed) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_TRUE(b.host.Type(typed));
    ASSERT_TRUE(b.Press("StartJoinMatchButtonPressed"));
    Wait(0.8);
    std::string lower = code;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(b.Text(b.lobby()->joinedMatchCodeTextObject), lower);
    EXPECT_EQ(b.Text(b.lobby()->joinMatchOpponentNameTextObject), "Opponent: \nAda");
    EXPECT_EQ(a.Text(a.lobby()->hostMatchOpponentNameTextObject), "Opponent: \nBo");
    // Only the host presses start; the joiner's change to the game screen has to come over the
    // network, within the 0.2 s waited below.
    ASSERT_TRUE(a.Press("StartHostedMatchButtonPressed"));
    Wait(0.2);
    EXPECT_EQ(a.menu->screenState, MenuScreen::allScreenState::game);
    EXPECT_EQ(b.menu->screenState, MenuScreen::allScreenState::game);
    EXPECT_EQ(a.GameScreens(), 1);
    EXPECT_EQ(b.GameScreens(), 1);
    ChooseAndPlayToTheEnd();
    // The host leaves from its result screen: the joiner goes straight back to the lobby, and
    // its copy of the board goes with the game screen.
    ASSERT_TRUE(a.Press("MainMenuButtonPressed"));
    Wait(0.5);
    EXPECT_EQ(b.menu->screenState, MenuScreen::allScreenState::online);
    EXPECT_EQ(b.GameScreens(), 0);
    EXPECT_EQ(b.board(), nullptr) << "the joiner's board copy stayed over the lobby";
    EXPECT_FALSE(b.client.InRoom()) << "the joiner stayed in the finished match's room";
    // Its lobby keeps nothing of the match it left.
    EXPECT_EQ(b.Text(b.lobby()->joinMatchOpponentNameTextObject), "Waiting For Opponent");
    EXPECT_FALSE(b.lobby()->joinMatchFoundObject->activeSelf()) << "the found panel stayed";
    EXPECT_EQ(b.lobby()->matchCode, "");
    // So its next search starts: alone, it opens a random room of its own.
    ASSERT_TRUE(b.Press("RandomMatchButtonPressed"));
    Wait(6);
    ASSERT_TRUE(b.client.InRoom());
    // Compared with the lower-case code because that is the form hosted rooms are named in;
    // comparing with the mixed-case code would pass even in the old room.
    EXPECT_NE(b.client.Room()->name, lower) << "still in the finished match's room";
}

TEST_F(JourneyTest, RandomMatchFromTheLobbyToAFinishedMatch) {
    ToLobby();
    ASSERT_TRUE(a.Press("RandomMatchButtonPressed"));
    Wait(6);  // no room yet: A creates one after 3 to 5 s
    ASSERT_TRUE(a.client.InRoom());
    EXPECT_TRUE(a.lobby()->cancelButton->activeSelf()) << "alone in the room, cancel stays";
    // A already waits in a room, so B's search finds that one within half a second instead of
    // opening its own. A, first in the room, is then the player who opens the match.
    ASSERT_TRUE(b.Press("RandomMatchButtonPressed"));
    Wait(0.5);
    EXPECT_EQ(a.menu->screenState, MenuScreen::allScreenState::game);
    EXPECT_EQ(b.menu->screenState, MenuScreen::allScreenState::game);
    EXPECT_EQ(a.GameScreens(), 1);
    EXPECT_EQ(b.GameScreens(), 1);
    ChooseAndPlayToTheEnd();
}

// B's game is killed mid-match (its connection drops and it runs no more) and started again on
// its preferences. Within the service's rejoin window it goes straight back into the match after
// the loading screen, the board rebuilt from the room's replay, and nothing is counted; when the
// opponent left the match meanwhile, it is back to a win by the opponent's leaving; started after
// the window it tries nothing and the match counts as the loss it was.
TEST_F(JourneyTest, AGameKilledMidMatchAndStartedAgainGoesBackIntoItWithinTheWindow) {
    // One row for each way the restart can end. The opponentLeaves default keeps the first and
    // last rows short, and the flag is tested before back, so the second row takes the win branch
    // although back is true.
    struct Case {
        const char* what;
        std::int64_t later;  // seconds on the calendar between the kill and the start
        bool back;
        bool opponentLeaves = false;
    } cases[] = {{"within the window", 20, true},
                 {"the opponent left meanwhile", 20, true, true},
                 {"after the window", 31, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own clock, hub and apps, so rooms and counters from one row cannot
        // reach the next. The fixture's a and b take no part and are not run.
        ManualClock clock2;
        LoopbackHub hub2{clock2};
        App x{hub2, 5, "Ada"}, y{hub2, 6, "Bo"};
        // Unlike the fixture's Wait, this one runs only the apps it is given. Leaving y out of the
        // list is what makes it a killed game: the clock and the hub go on without it.
        auto wait = [&](double seconds, std::vector<App*> apps) {
            for (int i = 0, n = static_cast<int>(seconds * 60 + 0.5); i < n; ++i) {
                clock2.Advance(1.0 / 60);
                hub2.Tick();
                for (App* app : apps) app->host.RunFrames(1);
            }
        };
        // Accepts an app without a board, giving 36 empty points, so a failed rejoin shows up as a
        // text difference instead of a null dereference.
        auto text = [](App& d) {
            std::string t;
            for (int py = 0; py < 6; ++py)
                for (int px = 0; px < 6; ++px) {
                    SceneNode* n = d.board() ? d.board()->gridArray[px][py].get() : nullptr;
                    Seed* seed = n ? n->GetComponent<Seed>() : nullptr;
                    t += seed ? seed->seedType().substr(0, 1) + std::to_string(seed->seedHeight())
                              : "..";
                }
            return t;
        };
        wait(9, {&x, &y});
        ASSERT_TRUE(x.Press("OnlineButtonPressed"));
        // x searches first and so owns the room and opens as white; y joins it 6 s later and plays
        // black.
        ASSERT_TRUE(x.Press("RandomMatchButtonPressed"));
        wait(6, {&x, &y});
        ASSERT_TRUE(y.Press("OnlineButtonPressed"));
        ASSERT_TRUE(y.Press("RandomMatchButtonPressed"));
        wait(1.5, {&x, &y});
        ASSERT_TRUE(x.Press("WhiteSeedButtonPressed"));
        ASSERT_TRUE(x.Press("SubmitSeedType"));
        ASSERT_TRUE(y.Press("BlackSeedButtonPressed"));
        ASSERT_TRUE(y.Press("SubmitSeedType"));
        wait(0.5, {&x, &y});
        ASSERT_EQ(x.state(), State::playerPlaying);
        // One merge is played before the kill, so the board differs from the opening position and
        // the turn is y's. A restart that merely set up a new match could not pass for a rebuilt
        // one.
        ASSERT_TRUE(x.TouchSeed(1, 0));
        wait(0.2, {&x, &y});
        ASSERT_TRUE(x.TouchSeed(3, 0));
        wait(3, {&x, &y});
        ASSERT_EQ(y.state(), State::playerPlaying);
        const std::string before = text(x);
        y.client.DropConnection();
        // Two times are in play: this wait moves the hub's clock, while c.later only sets the
        // calendar of the restarted device. A row with 20 waits 1 s here, well inside the window;
        // the row with 31 waits 31 s, so the hub and the calendar are both past it.
        wait(c.later > 30 ? 31 : 1, {&x});
        // x leaves while y is away, through the confirm step of the main menu, and is given 3 s to
        // finish leaving before the restart.
        if (c.opponentLeaves) {
            ASSERT_TRUE(x.Press("MainMenuButtonPressed"));
            ASSERT_TRUE(x.Press("MainMenuConfirmedPressed"));
            wait(3, {&x});
        }
        // The restarted game is a new App with y's stored preferences and y's calendar time moved
        // on by c.later. The empty name keeps the constructor from writing one, so it comes from
        // the copied store as it would on a real restart.
        App z{hub2, 7, "", &y.engine().preferences(), y.host.device().unixTime + c.later};
        // The loading screen takes about 9 s, as in the first wait; the rest is for the rejoin and
        // the replay.
        wait(9.5, {&x, &z});
        if (c.opponentLeaves) {
            ASSERT_NE(z.manager(), nullptr);
            EXPECT_TRUE(z.manager()->WinUIObject->activeSelf()) << "no win shown";
            EXPECT_EQ(z.Pref(prefs::kMatchesWon), 1);
            EXPECT_EQ(z.Pref(prefs::kMatchesPlayed), 1);
        } else if (c.back) {
            // Both turns must be as they were before the kill: the restarted player still to move,
            // the other still waiting. A replay that lost the move would leave white on turn.
            EXPECT_EQ(z.menu->screenState, MenuScreen::allScreenState::game);
            EXPECT_EQ(z.state(), State::playerPlaying) << StateName(z.state());
            EXPECT_EQ(x.state(), State::enemyPlaying) << StateName(x.state());
            EXPECT_EQ(text(z), before);
            EXPECT_EQ(z.manager()->thePlayer->playerSeedType, "black");
            EXPECT_EQ(z.Pref(prefs::kMatchesPlayed), 0);
            // The match goes on from the restarted board.
            ASSERT_TRUE(z.TouchSeed(0, 2));
            wait(0.2, {&x, &z});
            ASSERT_TRUE(z.TouchSeed(2, 2));
            wait(3, {&x, &z});
            EXPECT_EQ(text(x), text(z));
            EXPECT_NE(text(x), before);
            EXPECT_EQ(x.state(), State::playerPlaying) << StateName(x.state());
        } else {
            EXPECT_EQ(z.menu->screenState, MenuScreen::allScreenState::menu);
            EXPECT_EQ(z.GameScreens(), 0);
            // The result was never seen by the killed game, so the new run has to settle it from
            // its preferences, and exactly once.
            EXPECT_EQ(z.Pref(prefs::kMatchesPlayed), 1);
            EXPECT_FALSE(z.client.IsConnected()) << "it tried to rejoin a match long over";
        }
    }
}

// The shared board is made as soon as a room is joined, well before the game screen shows: until
// then it must neither show over the lobby nor take a touch there, on the device that made it
// and on the one the service built it on.
TEST_F(JourneyTest, TheSharedBoardStaysHiddenOverTheLobbyUntilTheGameScreenShows) {
    // The board must exist before its hiding means anything, so existence is asserted first. A
    // failed ASSERT in the lambda returns from the lambda only.
    auto expectHidden = [](App& d, const char* who) {
        ASSERT_NE(d.board(), nullptr) << who << ": expected the board to exist already";
        EXPECT_FALSE(d.board()->node()->ActiveInTree())
            << who << ": the board shows over the lobby";
        SceneNode* seed = d.board()->seedHolder ? d.board()->seedHolder->Child(0) : nullptr;
        ASSERT_NE(seed, nullptr);
        EXPECT_FALSE(seed->ActiveInTree()) << who << ": a seed shows over the lobby";
        // No seed may answer a press here: Press returns false when nothing takes the operation,
        // so this covers touch as well as sight.
        EXPECT_FALSE(d.host.Press("SeedPressedDown"))
            << who << ": a seed took a press over the lobby";
    };
    auto expectShown = [](App& d, const char* who) {
        ASSERT_NE(d.board(), nullptr) << who;
        EXPECT_TRUE(d.board()->node()->ActiveInTree())
            << who << ": expected the board with the game screen";
    };
    ToLobby();
    // Random: A waits alone in its room.
    ASSERT_TRUE(a.Press("RandomMatchButtonPressed"));
    Wait(6);
    ASSERT_TRUE(a.client.InRoom());
    ASSERT_EQ(a.menu->screenState, MenuScreen::allScreenState::online);
    expectHidden(a, "random, A alone");
    ASSERT_TRUE(b.Press("RandomMatchButtonPressed"));
    Wait(1.5);
    ASSERT_EQ(a.menu->screenState, MenuScreen::allScreenState::game);
    expectShown(a, "random, A");
    expectShown(b, "random, B");
}

// Joining by code leaves both devices in the room with a board while their lobbies still show,
// until the host presses start. The random match has no such pause once the second player is in.
TEST_F(JourneyTest, TheSharedBoardStaysHiddenOverBothLobbiesOfAPrivateMatchUntilStart) {
    ToLobby();
    ASSERT_TRUE(a.Press("PrivateMatchButtonPressed"));
    ASSERT_TRUE(a.Press("HostMatchButtonPressed"));
    Wait(0.5);
    const std::string code = a.lobby()->matchCode;
    ASSERT_FALSE(code.empty());
    ASSERT_TRUE(b.Press("PrivateMatchButtonPressed"));
    ASSERT_TRUE(b.Press("JoinMatchButtonPressed"));
    ASSERT_TRUE(b.host.Type(code));
    ASSERT_TRUE(b.Press("StartJoinMatchButtonPressed"));
    Wait(0.8);
    // After 0.8 s the join is complete, so both the host's own board and the joiner's copy exist
    // and both must be hidden.
    for (App* d : {&a, &b}) {
        ASSERT_EQ(d->menu->screenState, MenuScreen::allScreenState::online);
        ASSERT_NE(d->board(), nullptr);
        EXPECT_FALSE(d->board()->node()->ActiveInTree()) << "the board shows over a private lobby";
        EXPECT_FALSE(d->host.Press("SeedPressedDown"))
            << "a seed took a press over a private lobby";
    }
    ASSERT_TRUE(a.Press("StartHostedMatchButtonPressed"));
    Wait(0.2);
    for (App* d : {&a, &b}) {
        ASSERT_EQ(d->menu->screenState, MenuScreen::allScreenState::game);
        EXPECT_TRUE(d->board()->node()->ActiveInTree())
            << "expected the board with the game screen";
    }
}

TEST_F(JourneyTest, HostedCodeAlreadyTakenDrawsAnotherCode) {
    ToLobby();
    // Someone else holds the room the first code will name.
    LoopbackClient squatter(hub);
    // Wait runs only the apps, so this bare client must be serviced by hand after each wait before
    // its connection or room can be relied on.
    ASSERT_TRUE(squatter.Connect({}, "1.0.0"));
    Wait(0.1);
    squatter.Service();
    // The host's random source draws 1,2,3,4 first (scripted), then other digits.
    auto scripted = std::make_unique<ScriptedRandom>();
    // Four draws make one code: 1, 2, 3, 4 give Ada1234, whose room \"ada1234\" is taken below,
    // and 5, 6, 7, 8 give the free Ada5678. The source is installed only after the lobby is
    // reached, since any other draw from it would shift the digits.
    for (int d : {1, 2, 3, 4, 5, 6, 7, 8}) scripted->PushInt(d);
    a.engine().SetRandom(std::move(scripted));
    ASSERT_TRUE(squatter.CreateRoom("ada1234", wire::HostedRoomOptions()));
    Wait(0.1);
    squatter.Service();
    ASSERT_TRUE(squatter.InRoom());
    ASSERT_TRUE(a.Press("PrivateMatchButtonPressed"));
    ASSERT_TRUE(a.Press("HostMatchButtonPressed"));
    Wait(0.5);
    EXPECT_EQ(a.lobby()->matchCode, "Ada5678");
    EXPECT_EQ(a.Text(a.lobby()->hostMatchHostCodeObject), "Ada5678");
    ASSERT_TRUE(a.client.InRoom());
    EXPECT_EQ(a.client.Room()->name, "ada5678");
}

TEST_F(JourneyTest, OpponentLeavingDuringColourChoiceSendsTheOtherBackToTheLobby) {
    ToLobby();
    ASSERT_TRUE(a.Press("RandomMatchButtonPressed"));
    Wait(6);
    ASSERT_TRUE(b.Press("RandomMatchButtonPressed"));
    Wait(1.5);
    ASSERT_EQ(a.state(), State::seedSelection);
    {
        // The connection is dropped by a direct call, not a button, so A learns of it only through
        // the room.
        Engine::Scope s(b.engine());
        b.net()->DisconnectConnection();
    }
    // Checked in two stages: after 0.3 s the disconnected screen shows and the match is already
    // gone; 3.2 s later A is back in the lobby by itself, at the choice of match.
    Wait(0.3);
    EXPECT_EQ(a.menu->screenState, MenuScreen::allScreenState::disconnected);
    EXPECT_EQ(a.GameScreens(), 0);
    EXPECT_EQ(a.board(), nullptr) << "the board copy stayed";
    Wait(3.2);
    EXPECT_EQ(a.menu->screenState, MenuScreen::allScreenState::online);
    EXPECT_EQ(a.lobby()->currentScreen, OnlineScreen::allPossibleScreen::selectMatch);
    EXPECT_EQ(a.Pref(prefs::kMatchesPlayed), 0) << "a match left before play is no result";
}

TEST_F(JourneyTest, LeavingThroughTheMainMenuGivesTheOpponentADisconnectionWin) {
    ToLobby();
    ASSERT_TRUE(a.Press("RandomMatchButtonPressed"));
    Wait(6);
    ASSERT_TRUE(b.Press("RandomMatchButtonPressed"));
    Wait(1.5);
    ASSERT_TRUE(a.Press("WhiteSeedButtonPressed"));
    ASSERT_TRUE(a.Press("SubmitSeedType"));
    Wait(0.1);
    ASSERT_TRUE(b.Press("BlackSeedButtonPressed"));
    ASSERT_TRUE(b.Press("SubmitSeedType"));
    Wait(0.3);
    // B leaves when play has begun, which is what turns the same departure into a counted win for
    // A; in the colour choice above it counted for nobody.
    ASSERT_TRUE(b.Press("MainMenuButtonPressed"));
    ASSERT_TRUE(b.Press("MainMenuConfirmedPressed"));
    Wait(0.5);
    EXPECT_EQ(b.menu->screenState, MenuScreen::allScreenState::menu);
    EXPECT_EQ(b.GameScreens(), 0);
    EXPECT_EQ(b.board(), nullptr) << "the service's board copy stayed after leaving";
    EXPECT_TRUE(a.manager()->WinUIObject->ActiveInTree());
    EXPECT_EQ(a.Pref(prefs::kMatchesWon), 1);
}

TEST_F(JourneyTest, GatedLobbyButtonWithoutConnectivityShowsTheNoticeAndStays) {
    ToLobby();
    // The address has to name another machine: a service on this one counts as reachable even
    // without a network, and the notice would not appear.
    a.menu->theNetworkManager->serviceSettings.address = "ws://rooms.example:7350";
    a.host.SetNetworkReachable(false);
    // The press itself succeeds, because the button is lit and takes it; the refusal shows in the
    // unchanged screen and the notice.
    ASSERT_TRUE(a.Press("RandomMatchButtonPressed"));
    EXPECT_EQ(a.lobby()->currentScreen, OnlineScreen::allPossibleScreen::selectMatch);
    EXPECT_TRUE(a.menu->theInternetConnectionChecker->node()->activeSelf()) << "notice not shown";
    EXPECT_FALSE(a.client.IsConnected());
    // The network is back: the next press checks again and lets the player through.
    a.host.SetNetworkReachable(true);
    ASSERT_TRUE(a.Press("PrivateMatchButtonPressed"));
    EXPECT_EQ(a.lobby()->currentScreen, OnlineScreen::allPossibleScreen::privateMatch);
    // Back to the main menu hides the notice.
    ASSERT_TRUE(a.Press("RevertActiveScreen"));
    EXPECT_FALSE(a.menu->theInternetConnectionChecker->node()->activeSelf());
}

// A room service on this machine needs no network: a machine whose only network is loopback
// plays through it, with no notice.
TEST_F(JourneyTest, AServiceOnThisMachineIsReachableWithoutANetwork) {
    ToLobby();
    a.host.SetNetworkReachable(false);
    NetworkManager& net = *a.menu->theNetworkManager;
    for (const char* address : {"ws://127.0.0.1:7350", "ws://localhost:7350", "wss://[::1]:7350"}) {
        net.serviceSettings.address = address;
        EXPECT_TRUE(net.ServiceReachable()) << address;
    }
    for (const char* address : {"ws://127.0.0.1.example:7350", "ws://[::2]:7350"}) {
        net.serviceSettings.address = address;
        EXPECT_FALSE(net.ServiceReachable()) << address;
    }
    // Set again because the loop above left a remote address behind.
    net.serviceSettings.address = "ws://127.0.0.1:7350";
    ASSERT_TRUE(a.Press("PrivateMatchButtonPressed"));
    EXPECT_EQ(a.lobby()->currentScreen, OnlineScreen::allPossibleScreen::privateMatch);
    EXPECT_FALSE(a.menu->theInternetConnectionChecker->node()->activeSelf());
}

TEST_F(JourneyTest, AMatchLinkTakesANewPlayerThroughTheNameIntoTheJoinWithTheCodeFilledIn) {
    // With a link base set, the shared text is the code, a line break and the link; without one,
    // as in the private match test, it is the code alone.
    a.host.device().linkBase = "https://example.test/play/";
    App c{hub, 7, ""};
    // The list holds a plain pointer to the local c, so it is cleared at the end of the test.
    more.push_back(&c);
    {
        Engine::Scope scope(c.engine());
        // Opened with the link, before the first frame: it waits for the name and the menu.
        c.menu->JoinMatchFromLink("placeholder0000");
        c.menu->JoinMatchFromLink("Ada0000");  // the last link opened is the one followed
    }
    ToLobby();
    ASSERT_TRUE(a.Press("PrivateMatchButtonPressed"));
    ASSERT_TRUE(a.Press("HostMatchButtonPressed"));
    Wait(0.3);
    const std::string code = a.lobby()->matchCode;
    ASSERT_TRUE(a.Press("ShareMatchHostCode"));
    ASSERT_EQ(a.host.device().shares.size(), 1u);
    EXPECT_EQ(a.host.device().shares[0].body, code + "\nhttps://example.test/play/#join=" + code);

    // A and B have long left the loading screen, but c has no stored name and stays there with its
    // link kept for later.
    EXPECT_EQ(c.menu->screenState, MenuScreen::allScreenState::loading) << "the name comes first";
    {
        Engine::Scope scope(c.engine());
        // Replaces the earlier links with the real code, which is known only now that A hosts.
        // CodeOf gets the code back out of the same link that A shared.
        c.menu->JoinMatchFromLink(MatchLink::CodeOf("https://example.test/play/#join=" + code));
    }
    ASSERT_TRUE(c.host.Type("Cy"));
    // From here c presses nothing more: submitting the name must carry it through the menu to the
    // join screen and into A's room.
    ASSERT_TRUE(c.Press("PlayerNameSubmitted"));
    Wait(1.5);
    EXPECT_EQ(c.menu->screenState, MenuScreen::allScreenState::online);
    EXPECT_EQ(c.lobby()->currentScreen, OnlineScreen::allPossibleScreen::joinMatch);
    Wait(0.8);
    EXPECT_EQ(a.Text(a.lobby()->hostMatchOpponentNameTextObject), "Opponent: \nCy");
    EXPECT_EQ(c.Text(c.lobby()->joinMatchOpponentNameTextObject), "Opponent: \nAda");

    // A stale link, opened on the main menu, starts at once and ends as a typed code does.
    ASSERT_TRUE(b.Press("RevertActiveScreen"));
    Wait(0.1);
    {
        Engine::Scope scope(b.engine());
        b.menu->JoinMatchFromLink("Gone4321");
    }
    Wait(0.3);
    EXPECT_EQ(b.menu->screenState, MenuScreen::allScreenState::online);
    EXPECT_EQ(b.Text(b.lobby()->joinMatchStatusTextObject), "Match Not Found");
    EXPECT_TRUE(b.lobby()->joinMatchStatusTextObject->activeSelf());
    more.clear();
}

TEST_F(JourneyTest, CodeThatNamesNoRoomShowsMatchNotFoundForThreeSeconds) {
    ToLobby();
    ASSERT_TRUE(b.Press("PrivateMatchButtonPressed"));
    ASSERT_TRUE(b.Press("JoinMatchButtonPressed"));
    ASSERT_TRUE(b.host.Type("nobody0000"));
    ASSERT_TRUE(b.Press("StartJoinMatchButtonPressed"));
    Wait(0.3);
    OnlineScreen* lobby = b.lobby();
    ASSERT_TRUE(lobby->joinMatchStatusTextObject->activeSelf());
    EXPECT_EQ(b.Text(lobby->joinMatchStatusTextObject), "Match Not Found");
    EXPECT_EQ(lobby->joinMatchStatusTextObject->GetComponent<TextLabel>()->color, Color::Error());
    EXPECT_EQ(lobby->matchCode, "");
    // The input is still there after the failure, and with the connection kept the player can type
    // another code at once.
    EXPECT_TRUE(lobby->joinMatchInputHolderObject->activeSelf());
    EXPECT_TRUE(b.client.IsConnected()) << "the client stays connected";
    // With the 0.3 s above, 3.4 s have passed since the press, just beyond the three seconds the
    // message stays.
    Wait(3.1);
    EXPECT_FALSE(lobby->joinMatchStatusTextObject->activeSelf());
}

TEST_F(JourneyTest, HostWithAnEmptyNameGetsAFourDigitCode) {
    Engine::Scope s(a.engine());
    GameAutoloader::GetInstance().playerName("");
    // A value of another length is put in first, so the size check can pass only if the call below
    // really wrote a code. With no name to put in front, the four digits are the whole code.
    a.lobby()->matchCode = "x";
    a.lobby()->GenerateHostMatchCode();
    EXPECT_EQ(a.lobby()->matchCode.size(), 4u) << "got " << a.lobby()->matchCode;
}

TEST_F(JourneyTest, SharedCuesAreHeardOnTheOtherDeviceOnly) {
    ToLobby();
    ASSERT_TRUE(a.Press("RandomMatchButtonPressed"));
    Wait(6);
    ASSERT_TRUE(b.Press("RandomMatchButtonPressed"));
    Wait(1.5);
    ASSERT_TRUE(a.Press("WhiteSeedButtonPressed"));
    ASSERT_TRUE(a.Press("SubmitSeedType"));
    Wait(0.1);
    ASSERT_TRUE(b.Press("BlackSeedButtonPressed"));
    ASSERT_TRUE(b.Press("SubmitSeedType"));
    Wait(0.3);
    // Empties both records of the cues from the menus and the colour choice, so the counts below
    // cover the pick alone.
    a.host.audio().TakePlayed();
    b.host.audio().TakePlayed();
    ASSERT_TRUE(a.TouchSeed(1, 0));
    Wait(0.2);
    auto count = [](const std::vector<std::string>& v, const char* name) {
        return std::count(v.begin(), v.end(), std::string(name));
    };
    const auto heardA = a.host.audio().TakePlayed();
    const auto heardB = b.host.audio().TakePlayed();
    // Both boards run the pick, each sends the cue to the other instead of playing it: each
    // device hears it exactly once.
    EXPECT_EQ(count(heardA, "seedPickedSfxObject"), 1) << "the mover's device";
    EXPECT_EQ(count(heardB, "seedPickedSfxObject"), 1) << "the watcher's device";
    // A button press stays local.
    ASSERT_TRUE(a.Press("RestartButtonPressed"));
    Wait(0.2);
    // TakePlayed was last called before this press, so these lists hold only what came after the
    // pick was counted.
    EXPECT_GT(count(a.host.audio().TakePlayed(), "buttonSfxObject"), 0);
    EXPECT_EQ(count(b.host.audio().TakePlayed(), "buttonSfxObject"), 0);
}

TEST_F(JourneyTest, HostGivesUpAfterFiveTakenCodesAndSaysWhy) {
    ToLobby();
    auto scripted = std::make_unique<ScriptedRandom>();
    std::vector<std::unique_ptr<LoopbackClient>> squatters;
    for (int i = 0; i < 5; ++i) {
        // Each digit is pushed four times, so the host's five attempts draw 0000, 1111, 2222, 3333
        // and 4444. The 20 draws cover exactly five codes.
        for (int d = 0; d < 4; ++d) scripted->PushInt(i);
        squatters.push_back(std::make_unique<LoopbackClient>(hub));
        ASSERT_TRUE(squatters.back()->Connect({}, "1.0.0"));
    }
    Wait(0.1);
    for (int i = 0; i < 5; ++i) {
        squatters[i]->Service();
        // Takes the room for the same code that round i will draw: i = 2 gives \"ada2222\", in
        // lower case like the rooms the host asks for.
        ASSERT_TRUE(squatters[i]->CreateRoom("ada" + std::string(4, static_cast<char>('0' + i)),
                                             wire::HostedRoomOptions()));
    }
    Wait(0.1);
    for (auto& q : squatters) {
        q->Service();
        ASSERT_TRUE(q->InRoom());
    }
    a.engine().SetRandom(std::move(scripted));
    ASSERT_TRUE(a.Press("PrivateMatchButtonPressed"));
    ASSERT_TRUE(a.Press("HostMatchButtonPressed"));
    // One second has to hold all five attempts, since each new code is drawn only after the room
    // before it was refused.
    Wait(1);
    EXPECT_EQ(a.lobby()->matchCode, "");
    EXPECT_NE(a.Text(a.lobby()->hostMatchHostCodeObject).find("Every match code tried is in use"),
              std::string::npos)
        << "got " << a.Text(a.lobby()->hostMatchHostCodeObject);
    EXPECT_FALSE(a.client.InRoom());
    EXPECT_FALSE(a.Press("ShareMatchHostCode")) << "share lit without a code";
    // Giving up must not trap the player: sharing is off without a code, but the way back still
    // works.
    EXPECT_TRUE(a.Press("CancelHostMatchScreenButtonPressed"));
}

}  // namespace
}  // namespace bv::testing

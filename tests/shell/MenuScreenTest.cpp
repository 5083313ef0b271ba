/*
 * Drives the menu of the whole app through its buttons and named operations, and checks after each
 * step the screen state, the one entry shown and the game type. The entries of
 * allMenuScreensObject are addressed by index: 0 loading, 1 menu, 2 quick play, 3 online, 4 stats,
 * 5 rules, 6 settings, 7 disconnected, 8 history. In the game state no entry shows, and the game
 * screen lives beside the menu root. Tests that start past the loading screen call ToMenu first,
 * which lets the launch time pass.
 */
#include <gtest/gtest.h>

#include "AppFixture.h"
#include "match/GameManager.h"
#include "match/SelectSeedUI.h"
#include "shell/MenuScreen.h"

namespace bv {
namespace {

using State = MenuScreen::allScreenState;
using testing::AppFixture;

// The stored name lets ToMenu reach the menu by waiting alone. The fixture is built directly in
// the caller's variable, without a copy or move, so its `menu` pointer keeps pointing into its own
// host.
AppFixture NamedApp() {
    return AppFixture([](PreferenceStore& s) { s.SetString("playerName", "Lin"); });
}

TEST(MenuScreen, OnlyTheLoadingEntryShowsUntilTheMenuStarts) {
    AppFixture app = NamedApp();
    app.host.RunFrames(1);
    EXPECT_EQ(app.menu->screenState, State::loading);
    EXPECT_EQ(app.ShownEntry(), 0);
    EXPECT_EQ(app.menu->allMenuScreensObject.size(), 9u);
    app.ToMenu();
    EXPECT_EQ(app.ShownEntry(), 1);
    EXPECT_TRUE(app.host.device().runInBackground);
}

TEST(MenuScreen, EachButtonShowsItsEntryAndBackReturnsToTheMenu) {
    struct Case {
        const char* button;
        State state;
        int entry;
        const char* gameType;
    };
    // The last column is the game type expected once the screen is open. "lin" is a marker the
    // test sets beforehand: where it is still there, the button left the game type alone, and only
    // quick play and online replace it.
    const Case cases[] = {
        {"QuickPlayButtonPressed", State::quickplay, 2, "offline"},
        {"OnlineButtonPressed", State::online, 3, "online"},
        {"StatsButtonPressed", State::stats, 4, "lin"},
        {"RulesButtonPressed", State::rules, 5, "lin"},
        {"SettingsButtonPressed", State::settings, 6, "lin"},
        {"HistoryButtonPressed", State::history, 8, "lin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // A fresh app for each button, so no case depends on the state left by the one before.
        AppFixture app = NamedApp();
        app.ToMenu();
        // Back resets the game type even from screens that never set it.
        app.values().gameType = "lin";
        ASSERT_TRUE(app.host.Press(c.button));
        EXPECT_EQ(app.menu->screenState, c.state);
        EXPECT_EQ(app.ShownEntry(), c.entry);
        EXPECT_EQ(app.values().gameType, c.gameType);
        ASSERT_TRUE(app.host.Press("RevertActiveScreen"));
        EXPECT_EQ(app.menu->screenState, State::menu);
        EXPECT_EQ(app.ShownEntry(), 1);
        EXPECT_EQ(app.values().gameType, "");
    }
}

TEST(MenuScreen, BackOnTheMenuOrTheLoadingScreenChangesNothing) {
    AppFixture app = NamedApp();
    app.host.RunFrames(1);
    app.values().gameType = "offline";
    app.Call("RevertActiveScreen");
    EXPECT_EQ(app.menu->screenState, State::loading);
    EXPECT_EQ(app.ShownEntry(), 0);
    app.ToMenu();
    app.Call("RevertActiveScreen");
    EXPECT_EQ(app.menu->screenState, State::menu);
    EXPECT_EQ(app.ShownEntry(), 1);
    // Back clears the game type when it leaves a screen, so the surviving "offline" shows that it
    // did nothing at all here.
    EXPECT_EQ(app.values().gameType, "offline");
}

TEST(MenuScreen, TheGameStateHidesTheMenuRootAndEveryEntry) {
    AppFixture app = NamedApp();
    app.ToMenu();
    // Sets the state by hand and lets MatchActiveScreen bring the nodes into line with it, so no
    // game screen is needed.
    app.menu->screenState = State::game;
    app.Call("MatchActiveScreen");
    EXPECT_FALSE(app.MenuRoot().activeSelf());
    // Asks each entry for its own flag. ActiveInTree would be false under the hidden root anyway
    // and would prove nothing about the entries.
    for (auto& entry : app.menu->allMenuScreensObject) EXPECT_FALSE(entry->activeSelf());
    app.Call("StartMenu");
    EXPECT_TRUE(app.MenuRoot().activeSelf());
    EXPECT_EQ(app.ShownEntry(), 1);
}

TEST(MenuScreen, TheOtherPlayerLeavingShowsTheNoticeThenTheLobby) {
    for (const char* operation : {"UnLoadMultiplayerGameScreen", "HostDisconnectedFromGame"}) {
        SCOPED_TRACE(operation);
        AppFixture app = NamedApp();
        app.ToMenu();
        ASSERT_TRUE(app.host.Press("OnlineButtonPressed"));
        app.Call(operation);
        EXPECT_EQ(app.menu->screenState, State::disconnected);
        EXPECT_EQ(app.ShownEntry(), 7);
        // The notice stays for about 3 s: it still shows at 2.9 s and has given way to the lobby
        // at 3.1 s.
        app.host.Advance(2.9);
        EXPECT_EQ(app.ShownEntry(), 7);
        app.host.Advance(0.2);
        EXPECT_EQ(app.menu->screenState, State::online);
        EXPECT_EQ(app.ShownEntry(), 3);
        EXPECT_EQ(app.values().gameType, "online");
    }
}

TEST(MenuScreen, RemoveGameDestroysTheGameScreenAndTheBoardCopy) {
    AppFixture app = NamedApp();
    app.ToMenu();
    SceneNode* screens = app.MenuRoot().parent();
    SceneNode* game = screens->AddChild("SomeGameScreen");
    SceneNode* board = screens->AddChild("SomeBoard");
    app.menu->gameManagerObject = game;
    app.menu->multiplayerBoardInstance = board;
    // These references become empty when their nodes are destroyed. They tell real destruction
    // apart from the menu merely clearing its own two fields, which is checked separately.
    Ref<SceneNode> gameRef(game), boardRef(board);
    ASSERT_TRUE(app.host.Press("OnlineButtonPressed"));
    ASSERT_TRUE(app.host.Press("RevertActiveScreen"));
    EXPECT_FALSE(gameRef);
    EXPECT_FALSE(boardRef);
    EXPECT_FALSE(app.menu->gameManagerObject);
    EXPECT_FALSE(app.menu->multiplayerBoardInstance);
    app.Call("RemoveGame");  // nothing left to remove
}

// Through the menu to a quick-play match at `difficulty`, the human on white and to move.
void StartMatch(AppFixture& app, const char* difficultyButton) {
    app.ToMenu();
    // A failed assertion leaves only this helper, not the calling test, so the caller carries on
    // and fails at its own checks.
    ASSERT_TRUE(app.host.Press("QuickPlayButtonPressed"));
    ASSERT_TRUE(app.host.Press(difficultyButton));
    app.host.Advance(1.1);
    ASSERT_TRUE(app.host.Press("WhiteSeedButtonPressed"));
    ASSERT_TRUE(app.host.Press("SubmitSeedType"));
}

TEST(MenuScreen, PickingADifficultyHidesTheMenuAndCreatesTheGameScreenBesideIt) {
    AppFixture app = NamedApp();
    app.ToMenu();
    ASSERT_TRUE(app.host.Press("QuickPlayButtonPressed"));
    ASSERT_TRUE(app.host.Press("ExpertButtonPressed"));
    EXPECT_EQ(app.menu->screenState, State::game);
    EXPECT_FALSE(app.MenuRoot().activeSelf());
    // The result is -1 because ShownEntry looks at the whole tree and the menu root above the
    // entries is off.
    EXPECT_EQ(app.ShownEntry(), -1);
    ASSERT_TRUE(app.menu->gameManagerObject);
    // The game screen has to be a sibling of the menu root, since a child of it would be hidden
    // together with the menu.
    EXPECT_EQ(app.menu->gameManagerObject->parent(), app.MenuRoot().parent());
    auto* manager = app.menu->gameManagerObject->GetComponent<GameManager>();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->enemyDifficulty, "expert");
    EXPECT_EQ(manager->gameState, GameManager::allGameStates::seedSelection);
    EXPECT_EQ(manager->theMenuScreen.get(), app.menu);
    EXPECT_EQ(manager->theAudioManager, app.menu->theAudioManager);
    // The colour panel gets the matchmaking component like an online screen's does.
    ASSERT_TRUE(app.menu->theNetworkManager);
    ASSERT_TRUE(manager->theSelectSeedUI);
    EXPECT_EQ(manager->theSelectSeedUI->theNetworkManager, app.menu->theNetworkManager);
    EXPECT_EQ(app.values().computerDifficulty, "expert");
    EXPECT_EQ(app.values().gameType, "offline");
}

TEST(MenuScreen, LeavingAMatchForTheMainMenuRemovesTheGameScreen) {
    AppFixture app = NamedApp();
    StartMatch(app, "BeginnerButtonPressed");
    // Kept apart from the menu's field, which is cleared on leaving; only this copy can show that
    // the node itself is gone.
    Ref<SceneNode> game = app.menu->gameManagerObject;
    ASSERT_TRUE(app.host.Press("MainMenuButtonPressed"));
    ASSERT_TRUE(app.host.Press("MainMenuConfirmedPressed"));
    EXPECT_EQ(app.menu->screenState, State::menu);
    EXPECT_EQ(app.ShownEntry(), 1);
    EXPECT_FALSE(game);
    EXPECT_FALSE(app.menu->gameManagerObject);
    EXPECT_EQ(app.Greeting(), "Welcome back, Lin");
}

TEST(MenuScreen, BackFromAMatchReturnsToTheDifficultyChoice) {
    AppFixture app = NamedApp();
    StartMatch(app, "BeginnerButtonPressed");
    Ref<SceneNode> game = app.menu->gameManagerObject;
    ASSERT_TRUE(app.host.Press("BackButtonPressed"));
    ASSERT_TRUE(app.host.Press("BackConfirmedPressed"));
    // Unlike leaving for the main menu, this stops at the difficulty choice and keeps the game
    // type "offline", so another match can start from there directly.
    EXPECT_EQ(app.menu->screenState, State::quickplay);
    EXPECT_EQ(app.ShownEntry(), 2);
    EXPECT_EQ(app.values().gameType, "offline");
    EXPECT_FALSE(game);
    app.host.Advance(2.5);  // the game screen's own delayed removal finds nothing left
    ASSERT_TRUE(app.host.Press("BeginnerButtonPressed"));
    EXPECT_TRUE(app.menu->gameManagerObject);
    // Counts under the parent shared by the menu root and the game screens, where a leftover from
    // the first match would make it two.
    EXPECT_EQ(app.MenuRoot().parent()->GetComponentsInSubtree<GameManager>().size(), 1u)
        << "at most one game screen at a time";
}

TEST(MenuScreen, StateNamesFollowTheEnumeration) {
    EXPECT_EQ(MenuScreen::StateName(State::loading), "loading");
    EXPECT_EQ(MenuScreen::StateName(State::game), "game");
    EXPECT_EQ(MenuScreen::StateName(State::disconnected), "disconnected");
}

}  // namespace
}  // namespace bv

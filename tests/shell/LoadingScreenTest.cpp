/*
 * Runs the start of the app on simulated time and checks when the loading screen asks for a name,
 * when it gives way to the menu, and when typing makes a sound. Each test builds an AppFixture,
 * optionally filling the preference store before launch, then moves the clock with Advance and
 * acts through typed text and named buttons. Results are read from the shown entry, the store and
 * the sounds played.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "AppFixture.h"
#include "platform/TextInput.h"
#include "shell/LoadingScreen.h"

namespace bv {
namespace {

using testing::AppFixture;

LoadingScreen& Loading(AppFixture& app) {
    return *app.menu->allMenuScreensObject[0]->GetComponent<LoadingScreen>();
}

// Taking the list also empties it, so each call counts only what played since the previous take,
// and sounds from other sources are dropped with it.
long Played(AppFixture& app, const std::string& source) {
    auto played = app.host.audio().TakePlayed();
    return std::count(played.begin(), played.end(), source);
}

TEST(LoadingScreen, FirstLaunchAsksForANameAfterEightSecondsThenGreetsIt) {
    AppFixture app;
    // 7.9 and then 8.1 seconds in total bracket the eight-second wait from both sides.
    app.host.Advance(7.9);
    EXPECT_EQ(app.ShownEntry(), 0);
    EXPECT_FALSE(Loading(app).dataInputObject->activeSelf());
    app.host.Advance(0.2);
    EXPECT_TRUE(Loading(app).dataInputObject->ActiveInTree());
    EXPECT_EQ(app.menu->screenState, MenuScreen::allScreenState::loading);

    ASSERT_TRUE(app.host.Type("Ada"));
    ASSERT_TRUE(app.host.Press("PlayerNameSubmitted"));
    EXPECT_EQ(app.store().GetString("playerName", "?"), "Ada");
    EXPECT_EQ(app.values().playerName(), "Ada");
    EXPECT_FALSE(app.host.Press("PlayerNameSubmitted")) << "the name is submitted once";
    // Submitting starts a further wait of one second: nothing has changed after 0.9, and the menu
    // is up by 1.1.
    app.host.Advance(0.9);
    EXPECT_EQ(app.ShownEntry(), 0);
    app.host.Advance(0.2);
    EXPECT_EQ(app.ShownEntry(), 1);
    EXPECT_EQ(app.menu->screenState, MenuScreen::allScreenState::menu);
    EXPECT_EQ(app.Greeting(), "Welcome back, Ada");
}

TEST(LoadingScreen, AStoredNameGoesStraightToTheMenu) {
    AppFixture app([](PreferenceStore& s) { s.SetString("playerName", "Grace"); });
    app.host.Advance(7.9);
    EXPECT_EQ(app.ShownEntry(), 0);
    app.host.Advance(0.2);
    EXPECT_EQ(app.ShownEntry(), 1);
    EXPECT_FALSE(Loading(app).dataInputObject->activeSelf()) << "no name entry on a later launch";
    EXPECT_EQ(app.Greeting(), "Welcome back, Grace");
}

TEST(LoadingScreen, AnEmptyNameIsStoredAndCountsAsPresentAtTheNextLaunch) {
    AppFixture first;
    first.host.Advance(8.1);
    ASSERT_TRUE(first.host.Press("PlayerNameSubmitted"));
    first.host.Advance(1.1);
    ASSERT_TRUE(first.store().HasKey("playerName"));
    // The fallback "?" would come back for a missing key, so "" proves that an empty name was
    // really written.
    EXPECT_EQ(first.store().GetString("playerName", "?"), "");
    EXPECT_EQ(first.Greeting(), "Welcome back, ");

    AppFixture next([](PreferenceStore& s) { s.SetString("playerName", ""); });
    next.ToMenu();
    EXPECT_EQ(next.ShownEntry(), 1);
    EXPECT_EQ(next.Greeting(), "Welcome back, ");
}

TEST(LoadingScreen, EveryChangeAtSevenUnitsOrMorePlaysTheLastInputSound) {
    AppFixture app;
    app.host.Advance(8.1);
    app.host.audio().TakePlayed();
    // Typed text is added to what the field holds: six units here stay silent, "g" makes seven and
    // "h" eight.
    app.host.Type("abcdef");
    EXPECT_EQ(Played(app, "lastInputSfxObject"), 0);
    app.host.Type("g");
    EXPECT_EQ(Played(app, "lastInputSfxObject"), 1);
    app.host.Type("h");
    EXPECT_EQ(Played(app, "lastInputSfxObject"), 1);
    TextInput* field = app.host.FindTextInput();
    ASSERT_NE(field, nullptr);
    {
        Engine::Scope scope(app.host.engine());
        field->Backspace();  // seven left: still long
        EXPECT_EQ(Played(app, "lastInputSfxObject"), 1);
        field->Backspace();  // six: silent
        EXPECT_EQ(Played(app, "lastInputSfxObject"), 0);
    }
}

TEST(LoadingScreen, LengthIsCountedInSixteenBitUnits) {
    struct Case {
        const char* text;
        size_t units;
    };
    // Neither bytes nor characters are counted: three e-acute take six UTF-8 bytes but give 3,
    // while one emoji gives 2.
    const Case cases[] = {
        {"", 0},
        {"abcdefg", 7},
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 3},  // three e-acute
        {"\xE2\x82\xAC", 1},              // euro sign
        {"\xF0\x9F\x98\x80", 2},          // emoji: a surrogate pair
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoadingScreen::Utf16Length(c.text), c.units) << "for \"" << c.text << "\"";

    AppFixture app;
    app.host.Advance(8.1);
    app.host.audio().TakePlayed();
    app.host.Type("\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80");  // three emoji: six units
    EXPECT_EQ(Played(app, "lastInputSfxObject"), 0);
    // Seven units, though only four characters, so a count by characters would stay silent here.
    app.host.Type("a");
    EXPECT_EQ(Played(app, "lastInputSfxObject"), 1);
}

}  // namespace
}  // namespace bv

#include <gtest/gtest.h>

#include "board/Grid.h"
#include "shell/AppFixture.h"
#include "shell/HistoryScreen.h"
#include "shell/MatchHistory.h"
#include "shell/ReplayScreen.h"

namespace bv::testing {
namespace {

using State = MenuScreen::allScreenState;

MatchRecord Match(int n) {
    MatchRecord r;
    r.date = MatchRecord::DateOf(1798761600 + n * 3600);
    r.mode = "online";
    r.opponent = "Bo" + std::to_string(n);
    r.colour = "white";
    r.result = "win";
    r.reason = "left";
    r.moves = {{{0, 1}, {0, 3}}};
    return r;
}

// Eight matches in the store: the newest six on the first page, two on the next; a row opens
// its match on the replay screen, whose back leads to the history again. A pasted text that is
// no replay says why and stores nothing.
TEST(HistoryScreen, PagesNewestFirstOpenTheirReplayAndRefuseBadPastes) {
    AppFixture app([](PreferenceStore& s) {
        s.SetString("playerName", "Lin");
        DebugLog quiet;
        for (int n = 1; n <= 8; ++n) MatchHistory::Add(s, quiet, Match(n));
    });
    app.ToMenu();
    ASSERT_TRUE(app.host.Press("HistoryButtonPressed"));
    EXPECT_EQ(app.menu->screenState, State::history);
    auto* history = app.menu->allMenuScreensObject[8]->GetComponent<HistoryScreen>();
    ASSERT_NE(history, nullptr);
    auto caption = [&](std::size_t row) {
        return history->rowObjects[row]->Child(0)->GetComponent<TextLabel>()->text;
    };
    EXPECT_EQ(caption(0), "2027-01-01 08:00  Online, Bo8  White  Won");
    EXPECT_EQ(caption(5), "2027-01-01 03:00  Online, Bo3  White  Won");
    EXPECT_EQ(history->pageText->text, "Page 1 of 2, 8 matches");
    ASSERT_TRUE(app.host.Press("HistoryOlderPressed"));
    EXPECT_EQ(caption(1), "2027-01-01 01:00  Online, Bo1  White  Won");
    EXPECT_FALSE(history->rowObjects[2]->activeSelf());
    ASSERT_TRUE(app.host.Press("OpenHistoryEntry1"));
    EXPECT_EQ(app.menu->screenState, State::replay);
    auto* replay = app.menu->replayScreenObject->GetComponent<ReplayScreen>();
    ASSERT_NE(replay, nullptr);
    EXPECT_EQ(replay->Record(), Match(1));
    // The seeds stand on their points of the board as it shows on the screen.
    ASSERT_TRUE(app.host.Press("ReplayNextPressed"));
    EXPECT_EQ(replay->theGrid->CheckConsistency(), "");
    ASSERT_TRUE(app.host.Press("ReplayBackPressed"));
    EXPECT_EQ(app.menu->screenState, State::history);
    EXPECT_FALSE(app.menu->replayScreenObject);

    const std::string before = app.store().GetString("matchHistory");
    ASSERT_TRUE(app.host.Type("BV1 2027-01-01T00:00:00Z online Bo white win left a1a2"));
    ASSERT_TRUE(app.host.Press("OpenPastedReplayPressed"));
    EXPECT_EQ(history->errorText->text,
              "Not a replay: move 1 (a1a2) is not a legal move for black");
    EXPECT_EQ(app.menu->screenState, State::history);
    EXPECT_EQ(app.store().GetString("matchHistory"), before);
    ASSERT_TRUE(app.host.ClearText());
    ASSERT_TRUE(app.host.Type(ReplayScreen::LinkOf(Match(9), "http://h:1/")));
    ASSERT_TRUE(app.host.Press("OpenPastedReplayPressed"));
    EXPECT_EQ(app.menu->screenState, State::replay);
    EXPECT_EQ(app.store().GetString("matchHistory"), before);
}

}  // namespace
}  // namespace bv::testing

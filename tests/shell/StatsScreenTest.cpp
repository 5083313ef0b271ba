/*
 * Checks the statistics screen, which reads two counts from the preference store each time it is
 * shown and writes them, with the share won, into three labels. A count missing from the store is
 * shown as 0 and also stored as 0. Tests fill the store first, then call Show, which activates the
 * node and runs one frame, and only then read the labels.
 */
#include <gtest/gtest.h>

#include <optional>

#include "hosts/headless/HeadlessHost.h"
#include "platform/TextLabel.h"
#include "shell/StatsScreen.h"

namespace bv {
namespace {

// A statistics screen on its own node, hidden until a test shows it.
struct StatsFixture {
    HeadlessHost host;
    SceneNode* screenNode = nullptr;
    StatsScreen* stats = nullptr;
    TextLabel* played = nullptr;
    TextLabel* won = nullptr;
    TextLabel* ratio = nullptr;

    StatsFixture() {
        auto node = std::make_unique<SceneNode>("StatsScreen");
        // Hidden while it is built, so the labels are connected before the screen can first fill
        // them.
        node->SetActive(false);
        stats = node->AddComponent<StatsScreen>();
        played = node->AddChild("Played")->AddComponent<TextLabel>();
        won = node->AddChild("Won")->AddComponent<TextLabel>();
        ratio = node->AddChild("Ratio")->AddComponent<TextLabel>();
        stats->matchesPlayedTextObject = played;
        stats->matchesWonTextObject = won;
        stats->winLossRatioTextObject = ratio;
        screenNode = host.engine().root().AddChild(std::move(node));
    }
    PreferenceStore& store() { return host.engine().preferences(); }
    void Show() {
        Engine::Scope scope(host.engine());
        screenNode->SetActive(true);
        host.RunFrames(1);
    }
};

TEST(StatsScreen, ShowsCountsAndTheRoundedShareWon) {
    struct Case {
        // An empty optional leaves the key out of the store altogether, which is a different case
        // from a stored 0.
        std::optional<float> played, won;
        const char* playedText;
        const char* wonText;
        const char* ratioText;
    };
    // The share is won / played * 100, rounded to a whole number: 2 of 3 is 66.67 and shows 67%.
    // The two halves fall in opposite directions, 62.5 down to 62 and 37.5 up to 38, so neither
    // rounding up nor cutting off would satisfy both. In the last row the large count must appear
    // as plain digits, without an exponent.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "0", "0", "0%"},
        {3, 2, "3", "2", "67%"},
        {8, 5, "8", "5", "62%"},  // exactly 62.5: halves go to the even neighbour
        {8, 3, "8", "3", "38%"},  // exactly 37.5
        {4, 0, "4", "0", "0%"},
        {1, 1, "1", "1", "100%"},
        {12, std::nullopt, "12", "0", "0%"},
        {9999999, 1, "9999999", "1", "0%"},
    };
    for (const Case& c : cases) {
        StatsFixture f;
        if (c.played) f.store().SetFloat("matchesPlayed", *c.played);
        if (c.won) f.store().SetFloat("matchesWon", *c.won);
        f.Show();
        SCOPED_TRACE(std::string("expected ") + c.playedText + "/" + c.wonText + " " + c.ratioText);
        EXPECT_EQ(f.played->text, c.playedText);
        EXPECT_EQ(f.won->text, c.wonText);
        EXPECT_EQ(f.ratio->text, c.ratioText);
    }
}

TEST(StatsScreen, StoresZeroForAbsentCountsAndNeverOverwritesPresentOnes) {
    StatsFixture f;
    f.store().SetFloat("matchesPlayed", 4);
    f.Show();
    ASSERT_TRUE(f.store().HasKey("matchesWon"));
    // The fallback -1 separates a stored zero from a key that is still absent.
    EXPECT_EQ(f.store().GetFloat("matchesWon", -1), 0.0f);
    EXPECT_EQ(f.store().GetFloat("matchesPlayed", -1), 4.0f);

    StatsFixture fresh;
    fresh.Show();
    EXPECT_EQ(fresh.store().GetFloat("matchesPlayed", -1), 0.0f);
    EXPECT_EQ(fresh.store().GetFloat("matchesWon", -1), 0.0f);
}

TEST(StatsScreen, EveryShowingReadsTheStoreAgain) {
    StatsFixture f;
    f.Show();
    EXPECT_EQ(f.played->text, "0");
    // The screen has already started once, so reading the store only at the start would leave the
    // old "0" in place after the second Show.
    f.screenNode->SetActive(false);
    f.store().SetFloat("matchesPlayed", 2);
    f.store().SetFloat("matchesWon", 1);
    f.Show();
    EXPECT_EQ(f.played->text, "2");
    EXPECT_EQ(f.ratio->text, "50%");
}

TEST(StatsScreen, WinsWithoutAPlayedMatchShowNoInfiniteShare) {
    StatsFixture f;
    f.store().SetFloat("matchesPlayed", 0);
    // 2 / 0 is infinity in floating point, so this share needs a case of its own, and 0% is what
    // appears.
    f.store().SetFloat("matchesWon", 2);
    f.Show();
    EXPECT_EQ(f.ratio->text, "0%");
}

TEST(StatsScreen, NumberTextIsPlainDigitsForWholeNumbers) {
    EXPECT_EQ(StatsScreen::NumberText(0), "0");
    EXPECT_EQ(StatsScreen::NumberText(12), "12");
    // The zeros of 100 belong to the number and must survive, while 2.5 below keeps its fraction.
    EXPECT_EQ(StatsScreen::NumberText(100), "100");
    EXPECT_EQ(StatsScreen::NumberText(2.5f), "2.5");
}

}  // namespace
}  // namespace bv

/*
 * Drives one GameManager through the life of a quick-play match: loading, colour choice, turns,
 * results, restart and the ways out. The fixture builds the screen; Load goes as far as the colour
 * panel, and Begin also presses a colour and the confirm button. Several effects come in two
 * steps, a change of state at once and a panel about a second later, so tests look before and
 * after an Advance of 1.1 s in total. Played() hands over the sound cues so far, and a bare call
 * discards them so that later counts cover only what follows.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "match/GameManager.h"
#include "match/GameScreenFixture.h"
#include "platform/DelayedCall.h"
#include "platform/SeededRandom.h"
#include "shell/PreferenceKeys.h"

namespace bv::testing {
namespace {

class GameManagerTest : public GameScreenFixture {
  protected:
    // The index selects the child of the plate that carries the name label: the tests use child 0
    // on the player's plate and child 1 on the enemy's. That child must have a TextLabel, because
    // its colour is read straight away.
    Color NameColor(const char* plate, size_t child) {
        return Node(plate).Child(child)->GetComponent<TextLabel>()->color;
    }
    bool LogHas(const std::string& line) { return host.engine().log().Contains(line); }
};

// Calls LoadOfflineGame itself, since the fixture's Load would already wait past the delay that is
// measured here.
TEST_F(GameManagerTest, LoadShowsControlsAtOnceAndTheColourPanelOneSecondLater) {
    manager->LoadOfflineGame("expert");
    EXPECT_EQ(manager->gameState, State::seedSelection);
    EXPECT_EQ(bot().botDifficulty, "expert");
    EXPECT_EQ(manager->enemyDifficulty, "expert");
    EXPECT_TRUE(Node("InGameUI").activeSelf());
    EXPECT_FALSE(Node("SelectSeedUI").activeSelf());
    EXPECT_EQ(host.device().vibrations, 1);
    // 0.9 s and then 0.2 s more bracket the one-second delay: still hidden at 0.9, shown by 1.1.
    host.Advance(0.9);
    EXPECT_FALSE(Node("SelectSeedUI").activeSelf());
    host.Advance(0.2);
    EXPECT_TRUE(Node("SelectSeedUI").activeSelf());
    // The whole list is compared, so a second cue during loading fails too. SetUp has already
    // taken the cues from building the screen.
    EXPECT_EQ(Played(), std::vector<std::string>{"selectSeedSfxObject"});
}

TEST_F(GameManagerTest, ChoosingWhiteGivesTheHumanTheFirstTurn) {
    Begin("white");
    EXPECT_EQ(manager->gameState, State::playerPlaying);
    EXPECT_FALSE(Node("SelectSeedUI").activeSelf());
    EXPECT_TRUE(Node("PlayerTurnHolder").activeSelf());
    EXPECT_FALSE(Node("OpponentTurnHolder").activeSelf());
    EXPECT_EQ(NameColor("PlayerBoardData", 0), Color::Active());
    EXPECT_EQ(NameColor("EnemyBoardData", 1), Color::Inactive());
    // On the bot, enemySeedType is the colour opposite to the human's, the one the computer plays.
    EXPECT_EQ(bot().enemySeedType, "black");
    EXPECT_EQ(manager->SendCurrentTurn(), "white");
    // An empty string means that the check found nothing to report; otherwise the failure message
    // shows the text it returned.
    EXPECT_EQ(grid().CheckConsistency(), "");
}

TEST_F(GameManagerTest, ChoosingBlackStartsTheComputerAndLocksTheHumansSeeds) {
    Begin("black");
    EXPECT_EQ(manager->gameState, State::enemyPlaying);
    EXPECT_FALSE(Node("PlayerTurnHolder").activeSelf());
    EXPECT_TRUE(Node("OpponentTurnHolder").activeSelf());
    EXPECT_EQ(NameColor("PlayerBoardData", 0), Color::Inactive());
    EXPECT_EQ(NameColor("EnemyBoardData", 1), Color::Active());
    Seed* own = SeedAt(0, 0);  // (0, 0) is black
    ASSERT_NE(own, nullptr);
    // Touch answers false when nothing took the touch. The next line confirms that no seed became
    // picked either.
    EXPECT_FALSE(host.Touch(*own->seedButtonObject)) << "a locked seed answered a touch";
    EXPECT_EQ(grid().activeSeedObject.get(), nullptr);
    // Drops the cues from loading and choosing, so the count below covers only the computer's
    // turn.
    Played();
    // WaitWhile also returns when its 30 s limit runs out, so the state has to be checked
    // afterwards.
    WaitWhile(State::enemyPlaying);
    EXPECT_EQ(manager->gameState, State::playerPlaying);
    EXPECT_TRUE(Node("PlayerTurnHolder").activeSelf());
    EXPECT_EQ(CountPlayed(Played(), "changePlayStateSfxObject"), 1);
    EXPECT_TRUE(own->seedButtonObject->activeSelf());
    EXPECT_EQ(grid().CheckConsistency(), "");
}

TEST_F(GameManagerTest, HumanMovePassesTheTurnWithItsSound) {
    Begin("white");
    Played();
    PlayHumanMove();
    EXPECT_EQ(manager->gameState, State::enemyPlaying);
    auto played = Played();
    EXPECT_EQ(CountPlayed(played, "changePlayStateSfxObject"), 1);
    EXPECT_EQ(CountPlayed(played, "seedDroppedSfxObject"), 1);
    // The change of state and the bot's permission to play go together: by the time the state
    // reads enemyPlaying, the bot may act.
    EXPECT_TRUE(bot().botCanPlay);
}

TEST_F(GameManagerTest, AnUnknownColourIsLoggedAndTheMatchDoesNotStart) {
    Load();
    // Passed straight to the manager, past the panel, whose buttons stand for white and black. The
    // state must stay where Load left it, so the player can still choose.
    manager->EnterBeginGameState("red");
    EXPECT_EQ(manager->gameState, State::seedSelection);
    EXPECT_TRUE(LogHas("Player seed type not selected properly in the select seed ui script"));
}

// After Load the state is seedSelection, when neither side is to move. Callers therefore have to
// cope with an empty colour and a null seed outside play.
TEST_F(GameManagerTest, TurnQueriesOutsidePlayLogAndAnswerNothing) {
    Load();
    EXPECT_EQ(manager->SendCurrentTurn(), "");
    EXPECT_TRUE(LogHas("gameState Not Set In Game Manager"));
    EXPECT_EQ(manager->GetActiveSeedBasedOnState(), nullptr);
    EXPECT_FALSE(manager->CanRestartGame());
}

// One row for each way a match ends, with the nodes to look up and the place the board moves to.
struct ResultCase {
    // Becomes the suffix of the generated test's name, so it must be unique and made of letters,
    // digits or underscores.
    const char* name;
    bool win;
    const char* panel;
    const char* notice;
    // World position of the game box once the result panel is up; it differs between a win and a
    // loss.
    Vec3 box;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ResultCase. Without it a failure would print the row as raw bytes.
void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.name; }

// GameManagerTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ResultTest : public GameManagerTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(ResultTest, NoticeAtOncePanelOneSecondLaterWithBoxControlsVibrationAndSound) {
    const ResultCase& c = GetParam();
    Begin("white");
    // Loading vibrates once itself, so the result's vibration is counted from this baseline.
    const int vibrations = host.device().vibrations;
    Played();
    c.win ? manager->CallWin() : manager->CallGameOver();
    EXPECT_EQ(manager->gameState, c.win ? State::win : State::gameOver);
    EXPECT_TRUE(Node(c.notice).activeSelf());
    EXPECT_FALSE(Node(c.panel).activeSelf());
    host.Advance(0.5);
    EXPECT_FALSE(Node(c.panel).activeSelf());
    // Brings the total to 1.1 s, just past the moment when the notice gives way to the panel.
    host.Advance(0.6);
    EXPECT_FALSE(Node(c.notice).activeSelf()) << "notice still up after 1 s";
    EXPECT_TRUE(Node(c.panel).activeSelf());
    EXPECT_FALSE(Node("InGameUI").activeSelf());
    EXPECT_EQ(manager->gameBoxObject->WorldPosition(), c.box);
    EXPECT_EQ(host.device().vibrations, vibrations + 1);
    auto played = Played();
    EXPECT_EQ(CountPlayed(played, "winLossSfxObject"), 1);
    // No own seed answers a touch any more.
    for (int x = 0; x < Grid::kPoints; ++x)
        for (int y = 0; y < Grid::kPoints; ++y)
            if (Seed* s = SeedAt(x, y)) {
                // Seeds of both colours are checked, the human's among them; SeedAt gives null for
                // an empty point, which is skipped.
                EXPECT_FALSE(s->seedButtonObject->activeSelf());
            }
    SceneNode& texts = *Node(c.panel).Find("SeedTypeTextHolder");
    EXPECT_EQ(texts.Child(0)->GetComponent<TextLabel>()->text, "With the white seed");
    EXPECT_EQ(texts.Child(1)->GetComponent<TextLabel>()->text, "With the white seed");
    // After an ordinary result the image holder is hidden and the picture of the human's colour
    // shows by itself. A win by disconnection shows the holder instead.
    EXPECT_FALSE(Node(c.panel).Find("SeedImageHolder")->activeSelf());
    EXPECT_TRUE(Node(c.panel).Find("WhiteSeedImage")->activeSelf());
    EXPECT_FALSE(Node(c.panel).Find("BlackSeedImage")->activeSelf());
}

INSTANTIATE_TEST_SUITE_P(
    Results, ResultTest,
    ::testing::Values(ResultCase{"win", true, "WinPanel", "WinNotice", {0, 3, 0}},
                      ResultCase{"loss", false, "GameOverPanel", "GameOverNotice", {0, 3.5f, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// Load stops at the colour choice, so no match is under way. Both calls must leave the state, the
// notice and the statistics as they were.
TEST_F(GameManagerTest, ResultsBeforeAColourIsChosenAreIgnored) {
    Load();
    manager->CallWin();
    manager->CallGameOver();
    EXPECT_EQ(manager->gameState, State::seedSelection);
    EXPECT_FALSE(Node("WinNotice").activeSelf());
    EXPECT_FALSE(host.engine().preferences().HasKey(std::string(prefs::kMatchesPlayed)));
}

// Whole seeded matches against the computer, the human's side touching random legal moves:
// the result panel's line says why each ended, as the final board shows it. The board moves
// up the screen for the panel, which once made the line read the wrong points.
TEST_F(GameManagerTest, EverySeededResultSaysWhyItEnded) {
    // Counts the results that came from a blocked side, so that the final check can prove this
    // branch was exercised.
    int noMoveResults = 0;
    for (uint32_t seed = 1; seed <= 16; ++seed) {
        // Odd seeds play white and even ones black, eight matches each.
        PlaySeededMatch(seed, seed % 2 ? "white" : "black");
        // A failed ASSERT inside the helper returns only from the helper, so the test has to stop
        // itself here.
        if (HasFatalFailure()) return;
        const std::string human = manager->thePlayer->playerSeedType;
        const std::string other = human == "white" ? "black" : "white";
        bool six = false;
        for (int x = 0; x < Grid::kPoints; ++x)
            for (int y = 0; y < Grid::kPoints; ++y)
                six = six || (SeedAt(x, y) && SeedAt(x, y)->seedHeight() == 6);
        const bool won = manager->gameState == State::win;
        // The two arms have unrelated pointer types as far as the conditional operator is
        // concerned; casting one to the common base lets the other convert.
        ResultUI* result =
            won ? static_cast<ResultUI*>(manager->WinUIObject->parent()->GetComponent<WinUI>())
                : manager->GameOverUIObject->parent()->GetComponent<GameOverUI>();
        ASSERT_NE(result, nullptr);
        const std::string line = result->reasonText->GetComponent<TextLabel>()->text;
        // A computer that concedes ends a match the board has not decided, with no line.
        if (!six &&
            grid().Model().ScanFor(ColourFromName(human)).outcome == BoardModel::Outcome::none) {
            // Nobody reached height 6 and the human's side is not decided on the board either, so
            // the match ended by concession and the panel gives no reason.
            EXPECT_EQ(line, "") << "seed " << seed;
            continue;
        }
        noMoveResults += !six;
        // The line names the side that could not move, which is the loser: a human playing white
        // who wins reads "No black seed can move", and one who loses reads "No white seed can
        // move".
        EXPECT_EQ(line,
                  six ? "A seed of height 6" : "No " + (won ? other : human) + " seed can move")
            << "seed " << seed;
    }
    EXPECT_GT(noMoveResults, 0) << "no seeded match ended for want of a move";
}

TEST_F(GameManagerTest, StatisticsAfterALossThenAWin) {
    PreferenceStore& store = host.engine().preferences();
    const std::string played(prefs::kMatchesPlayed), won(prefs::kMatchesWon);
    Begin("white");
    manager->CallGameOver();
    host.Advance(1.1);
    ASSERT_TRUE(store.HasKey(played));
    EXPECT_EQ(store.GetFloat(played), 1.0f);
    // A loss must not create the won counter, not even with the value 0.
    EXPECT_FALSE(store.HasKey(won));

    // Later matches go through restart and the panel's buttons, because Begin would load the game
    // from the start again.
    manager->RestartGameActivities();
    host.Advance(1.1);
    ASSERT_TRUE(host.Press("BlackSeedButtonPressed"));
    ASSERT_TRUE(host.Press("SubmitSeedType"));
    manager->CallWin();
    host.Advance(1.1);
    EXPECT_EQ(store.GetFloat(played), 2.0f);
    ASSERT_TRUE(store.HasKey(won));
    EXPECT_EQ(store.GetFloat(won), 1.0f);
    SceneNode& texts = *Node("WinPanel").Find("SeedTypeTextHolder");
    // The label must follow the colour of the second match and not keep the white of the first.
    EXPECT_EQ(texts.Child(0)->GetComponent<TextLabel>()->text, "With the black seed");
}

TEST_F(GameManagerTest, AFinishedMatchCountsOnceHoweverOftenItsResultRuns) {
    PreferenceStore& store = host.engine().preferences();
    const std::string played(prefs::kMatchesPlayed), won(prefs::kMatchesWon);
    Begin("white");
    manager->CallWin();
    manager->CallWin();  // two panels due, from two delayed calls
    host.Advance(1.1);
    manager->CallWin();  // once more while already won
    // A loss reported after the win must not add another match to the played count.
    manager->CallGameOver();
    host.Advance(1.1);
    manager->SetActiveScreen();
    EXPECT_EQ(store.GetFloat(played), 1.0f);
    EXPECT_EQ(store.GetFloat(won), 1.0f);
    // A new match counts again.
    manager->RestartGameActivities();
    // The colour panel returns after its delay, and its buttons are pressed only then.
    host.Advance(1.1);
    ASSERT_TRUE(host.Press("WhiteSeedButtonPressed"));
    ASSERT_TRUE(host.Press("SubmitSeedType"));
    manager->CallGameOver();
    host.Advance(1.1);
    EXPECT_EQ(store.GetFloat(played), 2.0f);
    EXPECT_EQ(store.GetFloat(won), 1.0f);
}

// The weight is stored before Begin because loading already vibrates; a total of 0 therefore
// covers the load as well as the result.
TEST_F(GameManagerTest, StoredVibrationOffMeansNoVibrationInTheWholeMatch) {
    host.engine().preferences().SetInt(std::string(prefs::kVibrationWeight), 0);
    Begin("white");
    manager->CallWin();
    host.Advance(1.1);
    EXPECT_EQ(host.device().vibrations, 0);
}

TEST_F(GameManagerTest, RestartDuringColourChoiceDoesNothing) {
    Load();
    manager->RestartGameActivities();
    EXPECT_EQ(manager->gameState, State::seedSelection);
    EXPECT_TRUE(Node("SelectSeedUI").activeSelf());
}

TEST_F(GameManagerTest, RestartCancelsTheComputersPendingTurnSoItCannotEndTheNextMatch) {
    Begin("black");
    // Fatal because without a pending turn the cancellation below would prove nothing. The call is
    // identified by its operation name, so the odd spelling has to match the bot's; a different
    // spelling would make the later negative check pass for the wrong reason.
    ASSERT_TRUE(DelayedCall::IsPending(bot(), "SelectCurrnetSeedWithDifficulty"));
    manager->RestartGameActivities();
    EXPECT_FALSE(DelayedCall::IsPending(bot(), "SelectCurrnetSeedWithDifficulty"));
    EXPECT_FALSE(bot().botCanPlay);
    EXPECT_EQ(bot().activeSeed.get(), nullptr);
    EXPECT_EQ(manager->gameState, State::seedSelection);
    host.Advance(1.1);
    ASSERT_TRUE(host.Press("WhiteSeedButtonPressed"));
    ASSERT_TRUE(host.Press("SubmitSeedType"));
    // Long after the old turn would have fallen due, the new match is still the human's.
    host.Advance(10);
    EXPECT_EQ(manager->gameState, State::playerPlaying);
    EXPECT_FALSE(Node("WinNotice").activeSelf());
    EXPECT_EQ(grid().CheckConsistency(), "");
}

TEST_F(GameManagerTest, RestartPutsTheBoardBackInPlaceAndShowsTheColourChoiceAgain) {
    Begin("white");
    manager->CallGameOver();
    host.Advance(1.1);
    manager->RestartGameActivities();
    // Board, panel and controls are checked before any time passes, so restart must reset them at
    // once; only the colour panel waits for its delay.
    EXPECT_EQ(manager->gameBoxObject->WorldPosition(), GameManager::kGameBoxPlayPosition);
    EXPECT_FALSE(Node("GameOverPanel").activeSelf());
    EXPECT_TRUE(Node("InGameUI").activeSelf());
    host.Advance(1.1);
    EXPECT_TRUE(Node("SelectSeedUI").activeSelf());
    // The panel starts unchosen: the confirm alone does nothing.
    EXPECT_TRUE(host.Press("SubmitSeedType"));
    // White was confirmed in the first match, so a choice carried over would have started play
    // here.
    EXPECT_EQ(manager->gameState, State::seedSelection);
}

TEST_F(GameManagerTest, BackDuringTheComputersTurnHidesAndLaterDestroysTheScreen) {
    Begin("black");
    manager->ReturnToQuickPlay();
    EXPECT_EQ(manager->gameState, State::idle);
    // The bot's delayed turn is dropped on leaving, so it cannot fall due while the hidden screen
    // waits to be destroyed.
    EXPECT_FALSE(DelayedCall::IsPending(bot(), "SelectCurrnetSeedWithDifficulty"));
    EXPECT_FALSE(screen->activeSelf());
    // The Ref turns false when its node is destroyed, whereas the raw screen pointer would dangle.
    // The checks at 1.5 s and 2.1 s bracket the two-second wait.
    Ref<SceneNode> ref(screen);
    host.Advance(1.5);
    EXPECT_TRUE(ref);
    host.Advance(0.6);
    EXPECT_FALSE(ref) << "the game screen outlived its 2 s";
}

TEST_F(GameManagerTest, MainMenuWayHidesEveryPartOfTheScreen) {
    Begin("white");
    // Unlike the way back to quick play, which is checked on the screen node itself, this way is
    // checked on each direct child.
    manager->ResetGameActivities();
    EXPECT_EQ(manager->gameState, State::idle);
    for (size_t i = 0; i < screen->ChildCount(); ++i)
        EXPECT_FALSE(screen->Child(i)->activeSelf()) << screen->Child(i)->name();
}

TEST_F(GameManagerTest, HintOnlyInTheHumansTurn) {
    Begin("black");
    manager->CallHint();
    EXPECT_FALSE(grid().checkedForHint);
    WaitWhile(State::enemyPlaying);
    // The computer's turn can also end in a result, or the wait can run out, so the human's turn
    // is confirmed before the hint is tried again.
    ASSERT_EQ(manager->gameState, State::playerPlaying);
    manager->CallHint();
    EXPECT_TRUE(grid().checkedForHint);
}

// No Advance follows the call: the panel shows and the win is counted immediately, while the state
// stays at playerPlaying. An ordinary win changes the state first and shows its panel a second
// later.
TEST_F(GameManagerTest, DisconnectResultsShowTheirPanelAtOnceAndKeepTheState) {
    Begin("white");
    manager->CallDisconnectWin();
    EXPECT_EQ(manager->gameState, State::playerPlaying);
    EXPECT_TRUE(Node("WinPanel").activeSelf());
    EXPECT_TRUE(Node("DisconnectWinText").activeSelf());
    EXPECT_FALSE(Node("SuccessWinText").activeSelf());
    EXPECT_TRUE(Node("WinPanel").Find("SeedImageHolder")->activeSelf());
    EXPECT_FALSE(Node("InGameUI").activeSelf());
    EXPECT_FALSE(Node("Grid").activeSelf());
    EXPECT_EQ(host.engine().preferences().GetFloat(std::string(prefs::kMatchesWon)), 1.0f);
}

}  // namespace
}  // namespace bv::testing

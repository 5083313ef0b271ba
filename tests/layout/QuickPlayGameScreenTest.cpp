/*
 * Plays quick-play matches from loading to a result on the headless host, then checks how the
 * built screen is wired together. The match suites load a game, wait for the colour panel, press a
 * colour and the confirm button, and hand over to a shared loop that alternates the human's moves
 * with waits for the computer. The wiring tests use the same fixture without loading a match, so
 * they see the screen as it was built.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>

#include "layout/GameScreenWidgets.h"
#include "layout/QuickPlayGameScreen.h"
#include "match/GameScreenFixture.h"
#include "match/SelectSeedUI.h"
#include "platform/Button.h"
#include "platform/SeededRandom.h"
#include "platform/Sprite.h"
#include "shell/PreferenceKeys.h"

namespace bv::testing {
namespace {

// A whole quick-play match on the headless host: the human's side is played only through
// button presses and touches, with random legal moves, and the board's invariants are checked
// after every move of either side.
struct MatchCase {
    const char* difficulty;
    // The colour button the human presses. WholeMatchTest alone reads it; the many-seeds suite
    // passes "-" and works the colour out from the seed.
    const char* colour;
    uint64_t seed;
};
void PrintTo(const MatchCase& c, std::ostream* os) {
    *os << c.difficulty << ' ' << c.colour << ' ' << c.seed;
}

// Builds names such as "beginner_white_11". GoogleTest accepts just letters, digits and
// underscores here and needs the names in a suite to be distinct, so a new case must differ in at
// least one of the three parts.
std::string CaseName(const ::testing::TestParamInfo<MatchCase>& info) {
    return std::string(info.param.difficulty) + "_" + info.param.colour + "_" +
           std::to_string(info.param.seed);
}

class MatchPlayFixture : public GameScreenFixture, public ::testing::WithParamInterface<MatchCase> {
  protected:
    explicit MatchPlayFixture(int fps) : GameScreenFixture(fps) {}
    // Bounds a match that would not end. At the limit the loop stops with Playing() still true,
    // and the caller's ASSERT_FALSE(Playing()) reports it.
    static constexpr int kMoveLimit = 2000;

    // Plays until a result; returns the number of moves made by both sides.
    int PlayToTheEnd() {
        int moves = 0;
        while (Playing() && moves < kMoveLimit) {
            // The state is taken before the move, because a changed state is the loop's sign that
            // a move was made: the turn passes or a result is set.
            const State before = manager->gameState;
            if (before == State::playerPlaying) {
                PlayHumanMove();
                // A fatal assertion inside PlayHumanMove returns from that helper alone, so the
                // loop has to ask for it and stop by itself.
                if (::testing::Test::HasFatalFailure()) return moves;
            } else {
                WaitWhile(State::enemyPlaying);
            }
            // EXPECT_NE does not leave the function, hence the separate return below; without it a
            // stuck side could repeat this failure up to the move limit.
            EXPECT_NE(manager->gameState, before) << "no move in " << StateName(before);
            if (manager->gameState == before) return moves;
            ++moves;
            const std::string problem = grid().CheckConsistency();
            EXPECT_EQ(problem, "") << "after move " << moves;
            if (!problem.empty()) return moves;
        }
        return moves;
    }
};

class WholeMatchTest : public MatchPlayFixture {
  protected:
    WholeMatchTest() : MatchPlayFixture(60) {}
};

// Covers one match from the colour choice to the way out. The outcome may be a win or a loss, so
// the later checks are derived from the final state instead of a fixed result.
TEST_P(WholeMatchTest, HumanAgainstTheComputerReachesAResultThroughTouchesAlone) {
    const MatchCase& c = GetParam();
    // Installed before the game loads, so that random draws made during loading and play come from
    // the case's seed and a failure can be repeated.
    host.engine().SetRandom(std::make_unique<SeededRandom>(c.seed));
    manager->LoadOfflineGame(c.difficulty);
    // The colour panel comes up one second after loading; 1.1 s leaves a margin before the press
    // that needs it.
    host.Advance(1.1);
    ASSERT_TRUE(host.Press(std::string(c.colour) == "white" ? "WhiteSeedButtonPressed"
                                                            : "BlackSeedButtonPressed"));
    ASSERT_TRUE(host.Press("SubmitSeedType"));
    ASSERT_TRUE(Playing());

    const int moves = PlayToTheEnd();
    ASSERT_FALSE(Playing()) << "no result after " << moves << " moves";
    const bool won = manager->gameState == State::win;
    host.Advance(1.1);
    const char* panel = won ? "WinPanel" : "GameOverPanel";
    EXPECT_TRUE(Node(panel).activeSelf()) << "result " << StateName(manager->gameState);
    PreferenceStore& store = host.engine().preferences();
    EXPECT_EQ(store.GetFloat(std::string(prefs::kMatchesPlayed)), 1.0f);
    // The won key is written by a win alone, so its mere presence has to match the outcome; after
    // a loss it must be absent.
    EXPECT_EQ(store.HasKey(std::string(prefs::kMatchesWon)), won);
    // Leaving through the result panel's own button.
    ASSERT_TRUE(host.Press("MainMenuButtonPressed"));
    EXPECT_EQ(manager->gameState, State::idle);
}

INSTANTIATE_TEST_SUITE_P(Difficulties, WholeMatchTest,
                         ::testing::Values(MatchCase{"beginner", "white", 11},
                                           MatchCase{"beginner", "black", 12},
                                           MatchCase{"expert", "white", 13},
                                           MatchCase{"expert", "black", 14}),
                         CaseName);

// A coarser clock: the computer's waits take fewer frames, and the travel is counted in frames.
class ManySeededMatchesTest : public MatchPlayFixture {
  protected:
    ManySeededMatchesTest() : MatchPlayFixture(10) {}
};

TEST_P(ManySeededMatchesTest, InvariantsHoldAfterEveryMoveAndEveryMatchEnds) {
    const MatchCase& c = GetParam();
    // Set once, outside the loop, so the second match goes on with the same random sequence
    // instead of replaying the first from its start.
    host.engine().SetRandom(std::make_unique<SeededRandom>(c.seed));
    manager->LoadOfflineGame(c.difficulty);
    host.Advance(1.1);
    // Several matches on one screen, through restarts, as a player would play them.
    constexpr int kMatches = 2;
    for (int match = 0; match < kMatches; ++match) {
        // Alternates the human's colour between matches. With seed 101, match 0 gives 101 % 2 = 1
        // and black, match 1 gives 102 % 2 = 0 and white; an even seed starts with white.
        const bool white = (match + static_cast<int>(c.seed)) % 2 == 0;
        ASSERT_TRUE(host.Press(white ? "WhiteSeedButtonPressed" : "BlackSeedButtonPressed"));
        ASSERT_TRUE(host.Press("SubmitSeedType"));
        // PlayToTheEnd checks the board only after a move, so the starting position, including one
        // set up by a restart, is checked here.
        ASSERT_EQ(grid().CheckConsistency(), "") << "match " << match;
        const int moves = PlayToTheEnd();
        ASSERT_FALSE(Playing()) << "match " << match << ": no result after " << moves << " moves";
        host.Advance(1.1);
        manager->RestartGameActivities();
        host.Advance(1.1);
    }
    EXPECT_EQ(host.engine().preferences().GetFloat(std::string(prefs::kMatchesPlayed)),
              static_cast<float>(kMatches));
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, ManySeededMatchesTest,
    ::testing::Values(MatchCase{"beginner", "-", 101}, MatchCase{"beginner", "-", 102},
                      MatchCase{"beginner", "-", 103}, MatchCase{"expert", "-", 104},
                      MatchCase{"expert", "-", 105}, MatchCase{"expert", "-", 106}),
    [](const auto& info) {
        // Leaves the colour out: it is "-" in these cases, a character GoogleTest does not allow
        // in a test name.
        return std::string(info.param.difficulty) + "_" + std::to_string(info.param.seed);
    });

class ScreenWiringTest : public GameScreenFixture {};

TEST_F(ScreenWiringTest, EveryFieldOfTheMatchComponentsIsWired) {
    EXPECT_TRUE(manager->backgroundCanvas);
    for (const Ref<SceneNode>* f :
         {&manager->SelectSeedUIObject, &manager->InGameUIObject, &manager->WinUIObject,
          &manager->GameOverUIObject, &manager->playerTurnHolderObject,
          &manager->opponentTurnHolderObject, &manager->gameBoxObject, &manager->playerBoardData,
          &manager->enemyBoardData})
        EXPECT_TRUE(*f);
    EXPECT_TRUE(manager->thePlayer && manager->theBot && manager->theGrid && manager->theGameUI &&
                manager->theGameOverUI && manager->theSelectSeedUI && manager->theWinUi);
    EXPECT_EQ(manager->theAudioManager.get(), audio);
    EXPECT_EQ(manager->theGameUI->theAudioManager.get(), audio);
    EXPECT_EQ(manager->theWinUi->theAudioManager.get(), audio);
    EXPECT_EQ(manager->theGameOverUI->theAudioManager.get(), audio);
    EXPECT_EQ(manager->theSelectSeedUI->theAudioManager.get(), audio);
    EXPECT_EQ(manager->theGrid->node()->name(), "Grid");
    EXPECT_EQ(manager->theGrid->theGameManager.get(), manager);
    // The result components sit on the parents of the panels the controller shows.
    EXPECT_EQ(manager->WinUIObject->parent()->GetComponent<WinUI>(), manager->theWinUi.get());
    EXPECT_EQ(manager->GameOverUIObject->parent()->GetComponent<GameOverUI>(),
              manager->theGameOverUI.get());
    // The controller and the UI component keep separate references to the same nodes. If they
    // pointed at different ones, one side could change a node the other does not use.
    EXPECT_EQ(manager->InGameUIObject.get(), manager->theGameUI->node());
    EXPECT_EQ(manager->playerBoardData.get(), manager->theGameUI->playerBoardDataObject.get());
    EXPECT_EQ(manager->enemyBoardData.get(), manager->theGameUI->enemyBoardDataObject.get());
    EXPECT_EQ(manager->gameBoxObject->WorldPosition(), GameManager::kGameBoxPlayPosition);
    GameUI& ui = *manager->theGameUI;
    for (const Ref<SceneNode>* p :
         {&ui.restartPopupObject, &ui.rateUsPopupObject, &ui.mainMenuPopupObject,
          &ui.closePopupObject, &ui.backPopupObject})
        EXPECT_TRUE(*p);
    WinUI& win = *manager->theWinUi;
    for (const Ref<SceneNode>* p :
         {&win.noticeUI, &win.winPanelObject, &win.disconnectWinText, &win.successWinText,
          &win.seedTypeTextHolder, &win.seedImageHolder, &win.blackSeedImage, &win.whiteSeedImage})
        EXPECT_TRUE(*p);
    GameOverUI& loss = *manager->theGameOverUI;
    for (const Ref<SceneNode>* p :
         {&loss.noticeUI, &loss.gameOverPanelObject, &loss.seedTypeTextHolder,
          &loss.seedImageHolder, &loss.blackSeedImage, &loss.whiteSeedImage, &loss.hopeGameOverText,
          &loss.disconnectGameOverTextUI})
        EXPECT_TRUE(*p);
    // Nothing but the world's board and the notices' holders shows before a match is loaded.
    EXPECT_FALSE(manager->InGameUIObject->activeSelf());
    EXPECT_FALSE(manager->SelectSeedUIObject->activeSelf());
    EXPECT_FALSE(manager->WinUIObject->activeSelf());
    EXPECT_FALSE(win.noticeUI->activeSelf());
    EXPECT_FALSE(loss.noticeUI->activeSelf());
}

// Each result panel says the human's colour once; its picture shows only on a result by
// disconnection.
TEST_F(ScreenWiringTest, AResultPanelShowsTheColourSentenceOnceAndThePictureOnADisconnection) {
    struct Case {
        bool win;
        bool disconnect;
        const char* colour;
    };
    const Case cases[] = {{true, false, "white"},
                          {true, true, "black"},
                          {false, false, "black"},
                          {false, true, "white"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.win ? "win" : "loss") +
                     (c.disconnect ? " by disconnection " : " ") + c.colour);
        WinUI& win = *manager->theWinUi;
        GameOverUI& loss = *manager->theGameOverUI;
        SceneNode& panel = c.win ? *manager->WinUIObject : *manager->GameOverUIObject;
        // The panel has to be on before the checks, since ActiveInTree also depends on the
        // ancestors and would be false for both pictures under a hidden panel.
        panel.SetActive(true);
        if (c.win && c.disconnect)
            win.SetDisconnectWinner(c.colour);
        else if (c.win)
            win.SetWinner(c.colour);
        else if (c.disconnect)
            loss.SetDisconnectGameOver(c.colour);
        else
            loss.SetGameOver(c.colour);
        SceneNode& black = c.win ? *win.blackSeedImage : *loss.blackSeedImage;
        SceneNode& white = c.win ? *win.whiteSeedImage : *loss.whiteSeedImage;
        const bool isBlack = std::string(c.colour) == "black";
        // ActiveInTree tells what is visible, activeSelf what was chosen. For a white win without
        // disconnection the white picture has activeSelf true but ActiveInTree false, because a
        // parent above it is off.
        EXPECT_EQ(black.ActiveInTree(), isBlack && c.disconnect) << "black picture shown";
        EXPECT_EQ(white.ActiveInTree(), !isBlack && c.disconnect) << "white picture shown";
        EXPECT_EQ(black.activeSelf(), isBlack) << "black picture chosen";
        EXPECT_EQ(white.activeSelf(), !isBlack) << "white picture chosen";

        // Both labels carry the sentence; only one reads as text, the other is its shadow.
        SceneNode& holder = c.win ? *win.seedTypeTextHolder : *loss.seedTypeTextHolder;
        int legible = 0;
        for (size_t i = 0; i < 2; ++i) {
            const TextLabel& label = *holder.Child(i)->GetComponent<TextLabel>();
            EXPECT_EQ(label.text, std::string("With the ") + c.colour + " seed");
            // The mean of the three channels: an opaque white label gives 1 and counts, a black
            // one gives 0 and does not. Two light labels would read double, and none would leave
            // the sentence unreadable.
            const float lightness = (label.color.r + label.color.g + label.color.b) / 3;
            if (lightness > 0.5f && label.color.a > 0.9f) ++legible;
        }
        EXPECT_EQ(legible, 1) << "labels that read as the sentence";
        // Horizontal and vertical offsets are added, so a shadow 2 right and 2 down gives 4 and
        // just passes, while 3 and 2 would fail.
        const Vec3 a = holder.Child(0)->localPosition(), b = holder.Child(1)->localPosition();
        EXPECT_LE(std::abs(a.x - b.x) + std::abs(a.y - b.y), 4.0f)
            << "the shadow sits under the text";
        panel.SetActive(false);
    }
}

// Resetting and then pressing black leaves one button chosen and one not, and the seed picture
// must have its own colour in both conditions.
TEST_F(ScreenWiringTest, TheColourButtonsShowTheirSeedsColourAfterThePanelResetsThem) {
    SelectSeedUI& panel = *manager->theSelectSeedUI;
    panel.ResetSeedButtonColor();
    panel.BlackSeedButtonPressed();
    for (auto [button, expected] :
         {std::pair{panel.whiteSeedButtonObject, game_widgets::kWhiteSeed},
          std::pair{panel.blackSeedButtonObject, game_widgets::kBlackSeed}}) {
        SCOPED_TRACE(button->name());
        const SceneNode* seed = button->Find("Seed");
        ASSERT_NE(seed, nullptr);
        EXPECT_EQ(seed->GetComponent<Sprite>()->color, expected);
    }
}

TEST_F(ScreenWiringTest, BuildsUnderTheEngineTemplateName) {
    host.engine().RegisterTemplate("QuickPlayGameScreen", BuildQuickPlayGameScreen);
    SceneNode* copy = host.engine().Instantiate("QuickPlayGameScreen", nullptr, {});
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->GetComponent<GameManager>(), nullptr);
    EXPECT_NE(copy->Find("Grid"), nullptr);
}

}  // namespace
}  // namespace bv::testing

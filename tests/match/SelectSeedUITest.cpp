/*
 * Checks the panel on which the human picks a colour before an offline match. Pressing a colour
 * only marks it; the confirm press passes it to the player, starts the match and resets the panel.
 * The tests compare the panel's selection and button tints with the game state and the grid after
 * each step.
 */
#include <gtest/gtest.h>

#include "match/GameScreenFixture.h"
#include "match/SelectSeedUI.h"

namespace bv::testing {
namespace {

class SelectSeedUITest : public GameScreenFixture {
  protected:
    SelectSeedUI& panel() { return *manager->theSelectSeedUI; }
    Color Background(const Ref<SceneNode>& button) { return button->GetComponent<Sprite>()->color; }
};

TEST_F(SelectSeedUITest, TheLastColourPressedIsTheOneConfirmedAndTheButtonsResetAfter) {
    Load();
    EXPECT_EQ(Background(panel().whiteSeedButtonObject), Color::Inactive());
    EXPECT_EQ(Background(panel().blackSeedButtonObject), Color::Inactive());
    EXPECT_FALSE(panel().whiteSeedButtonObject->Child(2)->activeSelf());
    ASSERT_TRUE(host.Press("WhiteSeedButtonPressed"));
    ASSERT_TRUE(host.Press("BlackSeedButtonPressed"));
    EXPECT_EQ(panel().playerSelectedSeed, "black");
    EXPECT_EQ(Background(panel().blackSeedButtonObject), Color::Active());
    EXPECT_EQ(Background(panel().whiteSeedButtonObject), Color::Inactive());
    Played();
    ASSERT_TRUE(host.Press("SubmitSeedType"));
    EXPECT_EQ(manager->thePlayer->playerSeedType, "black");
    // White has the first move, so choosing black starts the match in the computer's turn.
    EXPECT_EQ(manager->gameState, State::enemyPlaying);
    EXPECT_EQ(CountPlayed(Played(), "buttonSfxObject"), 1);
    EXPECT_EQ(panel().playerSelectedSeed, "");
    EXPECT_EQ(Background(panel().blackSeedButtonObject), Color::Inactive());
    EXPECT_FALSE(Node("SelectSeedUI").activeSelf());
    EXPECT_EQ(grid().CheckConsistency(), "");
}

TEST_F(SelectSeedUITest, ConfirmWithoutAColourDoesNothing) {
    Load();
    Played();
    // The button takes the press even with no colour picked; state, sounds and board must stay as
    // they were.
    ASSERT_TRUE(host.Press("SubmitSeedType"));
    EXPECT_EQ(manager->gameState, State::seedSelection);
    EXPECT_TRUE(Played().empty());
    EXPECT_EQ(grid().gridArray[0][0].get(), nullptr) << "board built without a colour";
}

TEST_F(SelectSeedUITest, FindsTheBoardByNameWhenTheLayoutGaveNone) {
    // Cleared after the screen is set up and before the match loads, so by the end of Begin the
    // panel must have found the board for itself.
    panel().theGrid = nullptr;
    Begin("white");
    EXPECT_EQ(panel().theGrid.get(), manager->theGrid.get());
    EXPECT_EQ(manager->gameState, State::playerPlaying);
    EXPECT_NE(grid().gridArray[0][0].get(), nullptr);
}

}  // namespace
}  // namespace bv::testing

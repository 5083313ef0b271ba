/*
 * Presses the colour and confirm buttons of the match's colour choice through the test host, then
 * checks tints, the stored choice, the match state, the sounds and the board. A press on a colour
 * only records it on the panel; the confirm hands that record to the player, starts the match and
 * clears the panel again. Load brings a test to the choice itself, while Begin goes through it
 * with a given colour.
 */
#include <gtest/gtest.h>

#include "match/GameScreenFixture.h"
#include "match/SelectSeedUI.h"
#include "platform/Image.h"

namespace bv::testing {
namespace {

class SelectSeedUITest : public GameScreenFixture {
  protected:
    SelectSeedUI& panel() { return *manager->theSelectSeedUI; }
    Color Background(const Ref<SceneNode>& button) { return button->GetComponent<Sprite>()->color; }
    // The tint of the confirm button's picture: grey says a press would do nothing yet.
    Color Confirm() { return panel().confirmButtonObject->GetComponent<Image>()->color; }
};

// Play gives its sign: dimmed until a colour is chosen, lit then, and dimmed again for the next
// choice once confirmed.
TEST_F(SelectSeedUITest, PlayIsDimmedUntilAColourIsChosen) {
    Load();
    ASSERT_NE(panel().confirmButtonObject.get(), nullptr);
    EXPECT_EQ(Confirm(), Color::Inactive()) << "nothing chosen yet";
    ASSERT_TRUE(host.Press("BlackSeedButtonPressed"));
    EXPECT_EQ(Confirm(), Color::Active()) << "black chosen";
    ASSERT_TRUE(host.Press("WhiteSeedButtonPressed"));
    EXPECT_EQ(Confirm(), Color::Active()) << "white chosen";
    ASSERT_TRUE(host.Press("SubmitSeedType"));
    EXPECT_EQ(Confirm(), Color::Inactive()) << "after the confirm, for the next match";
}

TEST_F(SelectSeedUITest, TheLastColourPressedIsTheOneConfirmedAndTheButtonsResetAfter) {
    Load();
    EXPECT_EQ(Background(panel().whiteSeedButtonObject), Color::Inactive());
    EXPECT_EQ(Background(panel().blackSeedButtonObject), Color::Inactive());
    // Child(2) is found by position, so reordering the button's children changes what this line
    // checks.
    EXPECT_FALSE(panel().whiteSeedButtonObject->Child(2)->activeSelf());
    ASSERT_TRUE(host.Press("WhiteSeedButtonPressed"));
    ASSERT_TRUE(host.Press("BlackSeedButtonPressed"));
    EXPECT_EQ(panel().playerSelectedSeed, "black");
    EXPECT_EQ(Background(panel().blackSeedButtonObject), Color::Active());
    EXPECT_EQ(Background(panel().whiteSeedButtonObject), Color::Inactive());
    // Called for its effect: cues from the two colour presses are taken out here and cannot add to
    // the count of 1 expected below.
    Played();
    ASSERT_TRUE(host.Press("SubmitSeedType"));
    EXPECT_EQ(manager->thePlayer->playerSeedType, "black");
    // Black leaves the opening turn to the opponent; with white, as in the last test, the player
    // starts.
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
    ASSERT_TRUE(host.Press("SubmitSeedType"));
    EXPECT_EQ(manager->gameState, State::seedSelection);
    EXPECT_TRUE(Played().empty());
    EXPECT_EQ(grid().gridArray[0][0].get(), nullptr) << "board built without a colour";
}

TEST_F(SelectSeedUITest, FindsTheBoardByNameWhenTheLayoutGaveNone) {
    // Cleared before Begin, so the reference checked afterwards can only have been found on the
    // way into the match.
    panel().theGrid = nullptr;
    Begin("white");
    EXPECT_EQ(panel().theGrid.get(), manager->theGrid.get());
    EXPECT_EQ(manager->gameState, State::playerPlaying);
    EXPECT_NE(grid().gridArray[0][0].get(), nullptr);
}

}  // namespace
}  // namespace bv::testing

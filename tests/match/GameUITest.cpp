/*
 * Drives the in-match popups of an offline game through button presses on the headless host, then
 * checks the current popup value, the visibility of the popup's node and the recorded sounds.
 * Tests start with a fixture helper: Begin leaves a match in play, while Load stops at the colour
 * choice. Played() takes the sounds recorded so far, so it is called before a press to discard
 * older cues and again afterwards to see the new ones.
 */
#include <gtest/gtest.h>

#include "match/GameScreenFixture.h"
#include "match/GameUI.h"

namespace bv::testing {
namespace {

class GameUITest : public GameScreenFixture {
  protected:
    GameUI& ui() { return *manager->theGameUI; }
    using Popup = GameUI::allPossiblePopup;
};

struct PopupCase {
    const char* opener;
    const char* node;
    GameUI::allPossiblePopup value;
};

// The first name serves both as the operation a press sends and as the argument of CallOperation;
// the second is the node that must appear. A row added here is picked up by both loops below.
const PopupCase kPopups[] = {
    {"MainMenuButtonPressed", "MainMenuPopup", GameUI::allPossiblePopup::mainMenu},
    {"RateUsButtonPressed", "RateUsPopup", GameUI::allPossiblePopup::rateUs},
    {"RestartButtonPressed", "RestartPopup", GameUI::allPossiblePopup::restart},
    {"BackButtonPressed", "BackPopup", GameUI::allPossiblePopup::back},
    {"CloseButtonPressed", "ClosePopup", GameUI::allPossiblePopup::close},
};

TEST_F(GameUITest, EachButtonOpensItsOwnPopupWithTheButtonSoundTwiceAndCancelClosesIt) {
    Begin("white");
    for (const auto& c : kPopups) {
        Played();
        ASSERT_TRUE(host.Press(c.opener)) << c.opener;
        EXPECT_EQ(ui().currentPopup, c.value) << c.opener;
        EXPECT_TRUE(Node(c.node).activeSelf()) << c.opener;
        EXPECT_EQ(CountPlayed(Played(), "buttonSfxObject"), 2) << c.opener;
        // Each pass has to close its popup, because an open one blocks the openers of the
        // following rows.
        ASSERT_TRUE(host.Press("AllPopupCancelDisabled")) << c.opener;
        EXPECT_EQ(ui().currentPopup, Popup::idle);
        EXPECT_FALSE(Node(c.node).activeSelf()) << c.opener;
    }
}

TEST_F(GameUITest, WithOnePopupOpenTheOtherButtonsDoNothing) {
    Begin("white");
    ASSERT_TRUE(host.Press("RestartButtonPressed"));
    Played();
    // The result of this press is left unchecked: what counts is that the popup stays on restart
    // and no sound is played.
    host.Press("MainMenuButtonPressed");
    EXPECT_EQ(ui().currentPopup, Popup::restart);
    EXPECT_FALSE(Node("MainMenuPopup").activeSelf());
    EXPECT_TRUE(Played().empty());
    ASSERT_TRUE(host.Press("AllPopupCancelDisabled"));
    ASSERT_TRUE(host.Press("MainMenuButtonPressed"));
    EXPECT_EQ(ui().currentPopup, Popup::mainMenu);
    EXPECT_TRUE(Node("MainMenuPopup").activeSelf());
}

TEST_F(GameUITest, OpenersAreGatedOnPlayAndOnInteraction) {
    Load();  // colour choice: not a playing state
    // Calls the operation directly, so the state gate is exercised whether or not the button can
    // be pressed at this stage.
    for (const auto& c : kPopups) ui().CallOperation(c.opener);
    EXPECT_EQ(ui().currentPopup, Popup::idle);
    ASSERT_TRUE(host.Press("WhiteSeedButtonPressed"));
    ASSERT_TRUE(host.Press("SubmitSeedType"));
    // The match is in play from here on, so it is the interaction flag that has to hold the
    // openers back.
    manager->DisableCanInteractWithSeed();
    for (const auto& c : kPopups) {
        host.Press(c.opener);
        EXPECT_FALSE(Node(c.node).activeSelf()) << c.opener;
    }
    EXPECT_EQ(ui().currentPopup, Popup::idle);
    manager->EnableCanInteractWithSeed();
    EXPECT_TRUE(host.Press("RestartButtonPressed"));
    EXPECT_EQ(ui().currentPopup, Popup::restart);
}

TEST_F(GameUITest, RestartConfirmGoesBackToTheColourChoice) {
    Begin("white");
    ASSERT_TRUE(host.Press("RestartButtonPressed"));
    ASSERT_TRUE(host.Press("RestartConfirmedPressed"));
    EXPECT_EQ(manager->gameState, State::seedSelection);
    EXPECT_FALSE(Node("RestartPopup").activeSelf());
    EXPECT_EQ(ui().currentPopup, Popup::idle);
}

TEST_F(GameUITest, RateUsOpensTheStorePageAndCloseQuits) {
    Begin("white");
    ASSERT_TRUE(host.Press("RateUsButtonPressed"));
    ASSERT_TRUE(host.Press("RateUsConfirmedPressed"));
    // Comparing the whole list also catches a page that is opened twice.
    EXPECT_EQ(host.device().urisOpened,
              std::vector<std::string>{"market://details?id=com.brimvale.game"});
    EXPECT_EQ(ui().currentPopup, Popup::idle);
    ASSERT_TRUE(host.Press("CloseButtonPressed"));
    ASSERT_TRUE(host.Press("CloseConfirmedPressed"));
    EXPECT_EQ(host.device().quitRequests, 1);
}

TEST_F(GameUITest, HintHasNoGateButActsOnlyInTheHumansTurn) {
    Begin("white");
    // An open popup blocks the five openers, so a hint that works now shows that it does not share
    // their gate.
    ASSERT_TRUE(host.Press("BackButtonPressed"));
    Played();
    ASSERT_TRUE(host.Press("HintsButtonPressed"));
    EXPECT_TRUE(grid().checkedForHint);
    EXPECT_EQ(CountPlayed(Played(), "buttonSfxObject"), 1);
    EXPECT_EQ(ui().currentPopup, Popup::back);
    EXPECT_TRUE(host.Press("SeedsButtonPressed"));
    EXPECT_EQ(ui().currentPopup, Popup::back);
}

TEST_F(GameUITest, NamePlatesShowTheStoredNameAndTheChosenColours) {
    Begin("black");
    SceneNode& own = Node("PlayerBoardData");
    SceneNode& other = Node("EnemyBoardData");
    EXPECT_TRUE(own.activeSelf());
    EXPECT_TRUE(other.activeSelf());
    // The plates are mirrored: the player's has the name at child 0 and the colour at child 1, the
    // enemy's the other way round.
    EXPECT_EQ(own.Child(0)->GetComponent<TextLabel>()->text, "Ada");
    EXPECT_EQ(other.Child(1)->GetComponent<TextLabel>()->text, "Computer");
    EXPECT_EQ(own.Child(1)->GetComponent<Sprite>()->color, ui().blackSeedUIImage.color);
    EXPECT_EQ(other.Child(0)->GetComponent<Sprite>()->color, ui().whiteSeedUIImage.color);
}

TEST_F(GameUITest, AResultClosesAnOpenPopup) {
    Begin("white");
    ASSERT_TRUE(host.Press("CloseButtonPressed"));
    manager->CallGameOver();
    host.Advance(1.1);
    EXPECT_EQ(ui().currentPopup, Popup::idle);
    EXPECT_FALSE(Node("ClosePopup").activeSelf());
}

}  // namespace
}  // namespace bv::testing

/*
 * Builds the application on a headless host and checks the resulting node tree, its wiring and the
 * look of two screens, without a real window. BuildApp returns the menu, and most checks start
 * from there, reaching a screen by its index in allMenuScreensObject. The first test pins that
 * order, so the indices in the later tests depend on it. Preferences that should act at launch are
 * stored before BuildApp, and a test moves time on itself with RunFrames or Advance before it
 * looks at timed behaviour.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "hosts/headless/HeadlessHost.h"
#include "layout/AppLayout.h"
#include "layout/Assets.h"
#include "layout/BoardLayout.h"
#include "layout/RulesScreenLayout.h"
#include "platform/Animator.h"
#include "platform/Button.h"
#include "platform/Camera.h"
#include "platform/Image.h"
#include "platform/Sprite.h"
#include "platform/TextLabel.h"
#include "shell/AudioManager.h"
#include "shell/LoadingScreen.h"
#include "shell/MenuScreen.h"
#include "shell/QuickPlayScreen.h"
#include "shell/RulesScreen.h"
#include "shell/SettingsScreen.h"
#include "shell/StatsScreen.h"

namespace bv {
namespace {

TEST(AppLayout, TheLaunchTreeHoldsTheMenuTheCameraTheSoundsAndTheMatchmakingNode) {
    HeadlessHost host;
    MenuScreen& menu = BuildApp(host.engine());
    Engine& engine = host.engine();

    SceneNode* audio = engine.FindByName("AudioManager");
    ASSERT_NE(audio, nullptr);
    EXPECT_NE(audio->GetComponent<AudioManager>(), nullptr);
    // Compares identity and not mere presence: the menu must hold the very component in the tree,
    // or its sound calls would go to another object.
    EXPECT_EQ(menu.theAudioManager.get(), audio->GetComponent<AudioManager>());
    ASSERT_NE(engine.FindWithTag("networkManager"), nullptr);
    ASSERT_TRUE(menu.mainCamera);
    // singleplayerScreen names a template and not a node, so it is looked up among the registered
    // templates; nothing is instantiated here.
    EXPECT_TRUE(engine.HasTemplate(menu.singleplayerScreen))
        << "template " << menu.singleplayerScreen;

    // The menu's node sits under the menu root, which sits under the screen root.
    SceneNode* menuRoot = menu.node()->parent();
    ASSERT_NE(menuRoot, nullptr);
    ASSERT_NE(menuRoot->parent(), nullptr);
    // The audio node is a sibling of the menu root, so both hang from the same screen root.
    EXPECT_EQ(menuRoot->parent(), audio->parent());

    // The order matters as much as the names. Later tests take entry 0 as the loading screen, 5 as
    // the rules and 6 as the settings, so a screen inserted in the middle shifts them all.
    const char* names[] = {"LoadingScreen",  "MainMenuScreen",   "QuickPlayScreen",
                           "OnlineScreen",   "StatsScreen",      "RulesScreen",
                           "SettingsScreen", "PlayerLeftNotice", "HistoryScreen"};
    // Fatal, because the loop and the fixed indices below would otherwise read past the end of a
    // shorter list.
    ASSERT_EQ(menu.allMenuScreensObject.size(), 9u);
    for (size_t i = 0; i < 9; ++i) {
        ASSERT_TRUE(menu.allMenuScreensObject[i]);
        EXPECT_EQ(menu.allMenuScreensObject[i]->name(), names[i]) << "entry " << i;
        EXPECT_EQ(menu.allMenuScreensObject[i]->parent(), menuRoot);
    }
    EXPECT_NE(menu.allMenuScreensObject[0]->GetComponent<LoadingScreen>(), nullptr);
    EXPECT_NE(menu.allMenuScreensObject[2]->GetComponent<QuickPlayScreen>(), nullptr);
    // The online screen is held twice, by its own reference and as entry 3; both must name the
    // same node.
    EXPECT_EQ(menu.onlineScreenObject, menu.allMenuScreensObject[3]);
    EXPECT_NE(menu.allMenuScreensObject[4]->GetComponent<StatsScreen>(), nullptr);
    EXPECT_NE(menu.allMenuScreensObject[5]->GetComponent<RulesScreen>(), nullptr);
    EXPECT_NE(menu.allMenuScreensObject[6]->GetComponent<SettingsScreen>(), nullptr);
    ASSERT_TRUE(menu.playerNameTextObject);

    auto* loading = menu.allMenuScreensObject[0]->GetComponent<LoadingScreen>();
    EXPECT_EQ(loading->menuScreenObject.get(), menu.node());
    EXPECT_TRUE(loading->nameInputFieldObject);
    EXPECT_TRUE(loading->submitButtonObject);
    EXPECT_TRUE(loading->theAudioManger);
    auto* settings = menu.allMenuScreensObject[6]->GetComponent<SettingsScreen>();
    EXPECT_TRUE(settings->musicOptionToggle && settings->sfxOptionToggle &&
                settings->vibrationOptionToggle);
}

// Bindings name their operation by string, so a misspelt one still compiles and would show up only
// at a press. This walks the buttons in the tree and asks each target whether it knows the name. A
// button with no binding at all passes.
TEST(AppLayout, EveryMenuButtonReachesAnOperation) {
    HeadlessHost host;
    BuildApp(host.engine());
    for (Button* button : host.engine().root().GetComponentsInSubtree<Button>())
        for (const Binding& b : button->onPress) {
            // Fatal because the target is dereferenced next; unknown operations, by contrast, are
            // gathered so that one run reports them together.
            ASSERT_TRUE(b.target) << button->node()->name();
            EXPECT_TRUE(b.target->HasOperation(b.operation))
                << button->node()->name() << " is bound to the unknown \"" << b.operation << "\"";
        }
}

TEST(AppLayout, TheStoredSoundLevelsReachTheMixerAtLaunch) {
    HeadlessHost host;
    // Stored before BuildApp, since the test is about what launch does with existing values. The
    // preference keys begin in lower case and the mixer's parameters in upper case; they are
    // separate names.
    host.engine().preferences().SetInt("musicVolume", -80);
    host.engine().preferences().SetInt("sfxVolume", -80);
    host.engine().preferences().SetInt("vibrationWeight", 1);
    BuildApp(host.engine());
    host.RunFrames(1);
    float music = 0, sfx = 0;
    // The call must succeed before the value means anything: both floats start at 0, which is not
    // the expected level.
    ASSERT_TRUE(host.audio().GetMixerFloat("MusicVolume", music));
    ASSERT_TRUE(host.audio().GetMixerFloat("SfxVolume", sfx));
    EXPECT_EQ(music, -80.0f);
    EXPECT_EQ(sfx, -80.0f);
    // The settings screen is hidden again; only the loading screen shows.
    auto& menu = *host.engine().root().GetComponentsInSubtree<MenuScreen>().front();
    EXPECT_FALSE(menu.allMenuScreensObject[6]->activeSelf());
    EXPECT_TRUE(menu.allMenuScreensObject[0]->activeSelf());
    EXPECT_FALSE(host.engine().preferences().HasKey("matchesPlayed"))
        << "the statistics are not touched until the player opens them";
}

TEST(AppLayout, TheLoadingBarFillsOverTheWaitAndNothingMovesUnderTheNameEntry) {
    HeadlessHost host;
    MenuScreen& menu = BuildApp(host.engine());
    SceneNode& loading = *menu.allMenuScreensObject[0];
    SceneNode* bar = loading.Find("LoadingBar");
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(bar->GetComponent<Image>(), nullptr);
    EXPECT_EQ(bar->GetComponent<Image>()->picture, assets::kBar);
    auto* fill = bar->GetComponent<Animator>();
    ASSERT_NE(fill, nullptr);
    // Pictures can be carried by an Image or by a Sprite, so both kinds are searched for the
    // spinner.
    for (auto* image : loading.GetComponentsInSubtree<Image>())
        EXPECT_NE(image->picture, assets::kSpinner) << image->node()->name() << " turns for ever";
    for (auto* sprite : loading.GetComponentsInSubtree<Sprite>())
        EXPECT_NE(sprite->picture, assets::kSpinner) << sprite->node()->name() << " turns for ever";

    // The bands sit around a run of eight seconds: 2 s is 2/8 = 0.25 and 4 s is 4/8 = 0.5, each
    // with 0.05 to spare. At 8.2 s the run is over, and the limits in that row are not read.
    const struct {
        double at;
        float least, most;
        bool playing;
    } steps[] = {{2.0, 0.2f, 0.3f, true}, {4.0, 0.45f, 0.55f, true}, {8.2, 1, 1, false}};
    double now = 0;
    for (const auto& step : steps) {
        // Advance takes a duration and the table holds moments, so the difference is passed: 2.0,
        // 2.0, then 4.2 seconds.
        host.Advance(step.at - now);
        now = step.at;
        EXPECT_EQ(!fill->current().empty(), step.playing)
            << "at " << now << " s: playing expected " << step.playing;
        if (step.playing) {
            EXPECT_GE(fill->Progress(), step.least)
                << "at " << now << " s, got " << fill->Progress();
            EXPECT_LE(fill->Progress(), step.most)
                << "at " << now << " s, got " << fill->Progress();
        }
    }
    // After the wait the bar has run once and stays still: the name entry shows over it.
    EXPECT_TRUE(loading.GetComponent<LoadingScreen>()->dataInputObject->activeSelf());
    EXPECT_EQ(fill->history().size(), 1u);
}

TEST(AppLayout, TheRulesExplainDominanceTheTwoMovesAndTheResult) {
    std::string all;
    // Headings and paragraphs are joined with spaces so that words do not run together; a phrase
    // may then stand on whichever page suits it.
    for (const RulesPage& p : RulesPages()) all += p.heading + " " + p.text + " ";
    for (const char* words :
         {"6 by 6", "White moves first", "row and in its column", "at least as tall", "same height",
          "height 2 or more", "empty point", "height 6", "can move"})
        EXPECT_NE(all.find(words), std::string::npos) << "the rules should say \"" << words << "\"";
}

// Each page: its heading under the title, its paragraph given room for its lines, and the
// picture below the paragraph; the pages turn with the buttons, which do nothing past either
// end, and the screen opens on the first page again.
TEST(AppLayout, TheRulesPagesFitAndTurn) {
    HeadlessHost host;
    MenuScreen& menu = BuildApp(host.engine());
    // Opened through the menu's own operation, followed by two frames, before positions are
    // measured.
    menu.RulesButtonPressed();
    host.RunFrames(2);
    SceneNode& rules = *menu.allMenuScreensObject[5];
    auto* screen = rules.GetComponent<RulesScreen>();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->pageObjects.size(), RulesPages().size());
    const SceneNode* title = rules.Find("Title");
    ASSERT_NE(title, nullptr);
    // World y grows upwards and a node's position is taken as its centre, so the lower edge is y
    // minus half the height.
    const float titleBottom = title->WorldPosition().y - title->size().y / 2;
    auto canTurn = [](const Ref<SceneNode>& button) {
        return button->GetComponent<Button>()->interactable;
    };
    // Node names count from 1 and currentPage from 0: in the first round i is 1, the nodes are
    // Heading1, Text1 and Diagram1, and the page is 0.
    for (size_t i = 1; i <= RulesPages().size(); ++i) {
        const std::string n = std::to_string(i);
        SCOPED_TRACE("page " + n);
        EXPECT_EQ(screen->currentPage(), static_cast<int>(i - 1));
        for (size_t k = 0; k < screen->pageObjects.size(); ++k)
            EXPECT_EQ(screen->pageObjects[k]->activeSelf(), k == i - 1);
        const SceneNode* heading = rules.Find("Heading" + n);
        const SceneNode* text = rules.Find("Text" + n);
        const SceneNode* diagram = rules.Find("Diagram" + n);
        ASSERT_TRUE(heading && text && diagram);
        EXPECT_GE(titleBottom - (heading->WorldPosition().y + heading->size().y / 2), 8);
        const TextLabel& label = *text->GetComponent<TextLabel>();
        // An estimate that counts a character as 0.49 of the font size wide. Rounding down the
        // characters per line and rounding up the lines both lean towards more lines. For
        // instance, width 500 at size 20 gives 51 characters per line, 120 characters need 3
        // lines, and the box must be at least 3 * 1.2 * 20 = 72 high.
        const float perLine = std::floor(text->size().x / (0.49f * label.fontSize));
        const float lines = std::ceil(static_cast<float>(label.text.size()) / perLine);
        EXPECT_GE(text->size().y, lines * 1.2f * label.fontSize)
            << lines << " lines in " << text->size().y << " units";
        // The board's half height is in the diagram's own units, so it is scaled before being
        // added to a world position.
        const float diagramTop =
            diagram->WorldPosition().y + kBoardHalfHeight * diagram->WorldScale();
        EXPECT_GE(text->WorldPosition().y - text->size().y / 2, diagramTop);
        EXPECT_EQ(canTurn(screen->previousButtonObject), i > 1);
        EXPECT_EQ(canTurn(screen->nextButtonObject), i < RulesPages().size());
        EXPECT_EQ(screen->pageNumberText->text, n + " / " + std::to_string(RulesPages().size()));
        // Called on the screen directly, so a disabled button does not shield it. In the last
        // round the last page is already showing, and the call must change nothing.
        screen->NextPagePressed();
    }
    EXPECT_EQ(screen->currentPage(), static_cast<int>(RulesPages().size()) - 1)
        << "no page after the last";
    screen->PreviousPagePressed();
    EXPECT_EQ(screen->currentPage(), static_cast<int>(RulesPages().size()) - 2);
    // The screen is left on the last page but one. With three pages or more that is not the first,
    // so reading 0 after reopening shows that the page was reset.
    menu.RevertActiveScreen();
    menu.RulesButtonPressed();
    host.RunFrames(2);
    EXPECT_EQ(screen->currentPage(), 0);
    screen->PreviousPagePressed();
    EXPECT_EQ(screen->currentPage(), 0) << "no page before the first";
}

}  // namespace
}  // namespace bv

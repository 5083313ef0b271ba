/*
 * Checks that the headless host acts on the scene as a user would: it presses buttons through
 * their operation names, types into a text field and moves time in frames. The button test counts
 * the operations that ran, so a refused press shows as an unchanged counter.
 */
#include <gtest/gtest.h>

#include "hosts/headless/HeadlessHost.h"
#include "platform/Button.h"
#include "platform/Canvas.h"
#include "platform/TextInput.h"

namespace bv {
namespace {

// Gives the buttons operations to name, and keeps the presses as counts.
class Counter : public Component {
  public:
    int a = 0, b = 0;
    Counter() {
        RegisterOperation("PressA", [this] { ++a; });
        RegisterOperation("PressB", [this] { ++b; });
    }
};

TEST(HeadlessHost, PressesOnlyAShownInteractableButtonAndTheTopmostOfSeveral) {
    HeadlessHost host;
    SceneNode& root = host.engine().root();
    auto* counter = root.AddChild("logic")->AddComponent<Counter>();
    SceneNode* canvas = root.AddChild("canvas");
    canvas->AddComponent<Canvas>();
    Button* lower = canvas->AddChild("lower")->AddComponent<Button>(counter, "PressA");
    SceneNode* upperNode = canvas->AddChild("upper");
    Button* upper = upperNode->AddComponent<Button>(counter, "PressA");

    EXPECT_EQ(host.FindButton("PressA"), upper) << "the later one draws on top";
    upper->interactable = false;
    EXPECT_EQ(host.FindButton("PressA"), lower);
    lower->node()->SetActive(false);
    // The upper button is not interactable and the lower one is hidden, so there is nothing to
    // press.
    EXPECT_FALSE(host.Press("PressA"));
    // The operation is registered but no button carries it, so a press needs a button.
    EXPECT_FALSE(host.Press("PressB"));
    EXPECT_EQ(counter->a, 0);
    upper->interactable = true;
    EXPECT_TRUE(host.Press("PressA"));
    EXPECT_EQ(counter->a, 1);
}

TEST(HeadlessHost, AdvancesTheClockInWholeFrames) {
    HeadlessHost host(60);
    host.Advance(1.5);
    // 1.5 seconds at 60 frames a second is 90 frames.
    EXPECT_EQ(host.engine().frameCount(), 90u);
    EXPECT_NEAR(host.engine().time(), 1.5, 1e-6);
}

TEST(HeadlessHost, TypesOneChangePerCharacterUpToTheLimit) {
    HeadlessHost host;
    auto* input = host.engine().root().AddChild("name")->AddComponent<TextInput>();
    input->characterLimit = 4;
    std::vector<std::string> changes;
    input->onChanged.push_back([&](const std::string& t) { changes.push_back(t); });
    // The limit counts characters, not bytes: "Zoë!" is four characters but five bytes in UTF-8.
    // The "x" is dropped, yet Type still reports success.
    EXPECT_TRUE(host.Type("Zoë!x"));
    EXPECT_EQ(changes, (std::vector<std::string>{"Z", "Zo", "Zoë", "Zoë!"}));
    input->Backspace();
    input->Backspace();
    EXPECT_EQ(input->text(), "Zo") << "backspace removes a whole character";
    EXPECT_TRUE(host.ClearText());
    EXPECT_EQ(input->text(), "");
}

}  // namespace
}  // namespace bv

/*
 * Checks which button operations run when a pointer, the back action or typed text reaches a small
 * hand-built scene. Buttons and fields name operations on one recorder component, which appends
 * each operation's name to a list when it runs, so a test reads that list to see what fired and in
 * what order. The fixture sets up one board button in the world and, on a canvas, two screen
 * buttons and a hidden pop-up; tests then show, disable or add nodes before sending input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/headless/HeadlessHost.h"
#include "hosts/sdl/PointerInput.h"
#include "platform/Button.h"
#include "platform/Camera.h"
#include "platform/Canvas.h"
#include "platform/Image.h"
#include "platform/TextInput.h"

namespace bv {
namespace {

class Recorder : public Component {
  public:
    Recorder() {
        // The lambda copies the pointer op, which points to a string literal, so it stays valid
        // after the loop. A name missing from this list would leave no trace in calls.
        for (const char* op :
             {"BackButtonPressed", "BackConfirmedPressed", "AllPopupCancelDisabled", "Play",
              "SeedPressedDown", "Submitted", "MainMenuButtonPressed"})
            RegisterOperation(op, [this, op] { calls.emplace_back(op); });
    }
    std::vector<std::string> calls;
};

class PointerInputTest : public ::testing::Test {
  protected:
    PointerInputTest() {
        SceneNode& root = host.engine().root();
        root.AddChild("Camera")->AddComponent<Camera>()->orthographicSize = 5;
        seed = root.AddChild("Seed");
        seed->SetSize({1, 1});
        seed->AddComponent<Button>(recorder, "SeedPressedDown");
        ui = root.AddChild("Canvas");
        ui->AddComponent<Canvas>();
        back = Add(*ui, "Back", {-200, 420}, {100, 70}, "BackButtonPressed");
        play = Add(*ui, "Play", {0, 200}, {300, 80}, "Play");
        popup = ui->AddChild("Popup");
        popup->SetSize({540, 960});
        popup->AddComponent<Image>(Color{0, 0, 0, 0.6f})->blocksTouches = true;
        Add(*popup, "Confirm", {-100, 0}, {180, 70}, "BackConfirmedPressed");
        Add(*popup, "Cancel", {100, 0}, {180, 70}, "AllPopupCancelDisabled");
        popup->SetActive(false);
    }
    // The position is an offset from the parent in interface units, y upward, so the pop-up's
    // buttons are placed relative to the pop-up.
    SceneNode* Add(SceneNode& parent, std::string name, Vec2 at, Vec2 size, std::string op) {
        SceneNode* n = parent.AddChild(std::move(name));
        n->SetLocalPosition({at.x, at.y, 0});
        n->SetSize(size);
        n->AddComponent<Image>(Color{0.3f, 0.5f, 0.4f, 1});
        n->AddComponent<Button>(recorder, std::move(op));
        return n;
    }
    // Interface units to pixels of a 540x960 output.
    static float X(float u) { return 270 + u; }
    // Pixels count down from the top, interface units up from the centre: Play at (0, 200), sized
    // 300 by 80, covers x 120 to 420 and y 240 to 320.
    static float Y(float u) { return 480 - u; }

    HeadlessHost host;
    // Its initialiser needs host and the constructor's body needs it, so it has to stay declared
    // after host.
    Recorder* recorder = host.engine().root().AddComponent<Recorder>();
    SceneNode *seed, *ui, *back, *play, *popup;
    PointerInput pointer;
};

TEST_F(PointerInputTest, InterfaceButtonAnswersOnReleaseOverIt) {
    pointer.Down(host.engine(), 540, 960, X(0), Y(200));
    EXPECT_EQ(pointer.pressed(), play);
    EXPECT_TRUE(recorder->calls.empty()) << "nothing before the release";
    // Pixel (280, 275) differs from where the press landed but is still inside Play, so the press
    // counts.
    pointer.Up(host.engine(), 540, 960, X(10), Y(205));
    EXPECT_EQ(recorder->calls, std::vector<std::string>{"Play"});
    EXPECT_EQ(pointer.pressed(), nullptr);

    // Sliding off before the release cancels.
    pointer.Down(host.engine(), 540, 960, X(0), Y(200));
    // Y(-300) is pixel 780, well below Play's lower edge at 320, so the count stays at the one
    // call made earlier.
    pointer.Up(host.engine(), 540, 960, X(0), Y(-300));
    EXPECT_EQ(recorder->calls.size(), 1u);
}

TEST_F(PointerInputTest, BoardButtonAnswersAsThePointerLands) {
    pointer.Down(host.engine(), 540, 960, 270, 480);
    EXPECT_EQ(recorder->calls, std::vector<std::string>{"SeedPressedDown"});
    // A board button has already answered, so no press is held for a later Up.
    EXPECT_EQ(pointer.pressed(), nullptr);
}

TEST_F(PointerInputTest, BackPressesTheScreensBackControlOrClosesTheShownPopup) {
    EXPECT_TRUE(PointerInput::PressBack(host.engine()));
    EXPECT_EQ(recorder->calls, std::vector<std::string>{"BackButtonPressed"});
    popup->SetActive(true);
    recorder->calls.clear();
    EXPECT_TRUE(PointerInput::PressBack(host.engine()));
    EXPECT_EQ(recorder->calls, std::vector<std::string>{"AllPopupCancelDisabled"})
        << "cancel, never confirm";
    // A pop-up with no cancel keeps back from the screen under it.
    popup->Find("Cancel")->SetActive(false);
    recorder->calls.clear();
    EXPECT_FALSE(PointerInput::PressBack(host.engine()));
    EXPECT_TRUE(recorder->calls.empty());
    popup->SetActive(false);
    back->GetComponent<Button>()->interactable = false;
    EXPECT_FALSE(PointerInput::PressBack(host.engine()));
    // A result panel's only way out is its main-menu button: back leaves through it.
    SceneNode* result = ui->AddChild("Result");
    result->SetSize({540, 960});
    result->AddComponent<Image>(Color{0, 0, 0, 0.6f})->blocksTouches = true;
    // The screen's back button is still not interactable here, so this press has to go through the
    // panel.
    Add(*result, "MainMenuButton", {0, -190}, {300, 80}, "MainMenuButtonPressed");
    recorder->calls.clear();
    EXPECT_TRUE(PointerInput::PressBack(host.engine()));
    EXPECT_EQ(recorder->calls, std::vector<std::string>{"MainMenuButtonPressed"});
}

TEST_F(PointerInputTest, TypingReachesTheShownField) {
    EXPECT_FALSE(PointerInput::Type(host.engine(), "a"));
    SceneNode* field = ui->AddChild("Field");
    field->SetSize({300, 60});
    auto* input = field->AddComponent<TextInput>();
    input->characterLimit = 4;
    input->onSubmit.emplace_back(recorder, "Submitted");
    EXPECT_EQ(PointerInput::FocusedInput(host.engine()), input);
    // The two escaped bytes are one UTF-8 character. The limit of 4 counts characters, so five
    // bytes fit and only the last letter is dropped; Backspace likewise removes a whole character.
    EXPECT_TRUE(PointerInput::Type(host.engine(), "Ad\xC3\xA9le"));
    EXPECT_EQ(input->text(), "Ad\xC3\xA9l") << "typing stops at the field's limit";
    EXPECT_TRUE(PointerInput::Backspace(host.engine()));
    EXPECT_EQ(input->text(), "Ad\xC3\xA9");
    EXPECT_TRUE(PointerInput::Submit(host.engine()));
    EXPECT_EQ(recorder->calls, std::vector<std::string>{"Submitted"});
    field->SetActive(false);
    EXPECT_EQ(PointerInput::FocusedInput(host.engine()), nullptr);
}

}  // namespace
}  // namespace bv

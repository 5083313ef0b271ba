#include "layout/SettingsScreenLayout.h"

#include "layout/Assets.h"
#include "layout/LoadingScreenLayout.h"
#include "layout/MenuWidgets.h"
#include "platform/Button.h"
#include "platform/Image.h"
#include "platform/Placement.h"
#include "platform/TextInput.h"
#include "shell/MenuScreen.h"
#include "shell/SettingsScreen.h"

namespace bv {

namespace {
constexpr Vec2 kOptionSize{110, 72};
constexpr float kOnX = 40;
constexpr float kOffX = 165;
// Wide: the title on the left, the four rows in a column on the right.
constexpr float kWideRowX = 220;

// One option row. The indicator's two children are frames around the On and the Off control;
// the settings screen lights the one in force, inside the row's card. They come before the
// controls so they are drawn beneath them. Both controls look alike, so that only the frame
// tells which one is chosen.
SceneNode* AddOption(SceneNode& parent, const std::string& name, const std::string& caption,
                     float y, float wideY, SettingsScreen& settings, const std::string& onOperation,
                     const std::string& offOperation) {
    SceneNode* row = menu::AddPanel(parent, name, {0, y, 0}, {480, 110}, menu::kPanel);
    Placement::Set(*row, {kWideRowX, wideY, 0});
    menu::AddLabel(*row, "Caption", caption, {-120, 0, 0}, {200, 60}, menu::kBodySize, menu::kText,
                   TextLabel::Align::Left);
    SceneNode* indicator = row->AddChild("Indicator");
    const Vec2 frame{kOptionSize.x + 12, kOptionSize.y + 12};
    menu::AddPanel(*indicator, "OnMark", {kOnX, 0, 0}, frame, menu::kLit);
    SceneNode* offLook = menu::AddPanel(*indicator, "OffMark", {kOffX, 0, 0}, frame, menu::kLit);
    // Until the settings are loaded, the layout shows the defaults: every option on.
    offLook->GetComponent<Image>()->enabled = false;
    menu::AddButton(*row, "OnButton", "On", {kOnX, 0, 0}, &settings, onOperation, kOptionSize,
                    menu::kBackButton);
    menu::AddButton(*row, "OffButton", "Off", {kOffX, 0, 0}, &settings, offOperation, kOptionSize,
                    menu::kBackButton);
    return indicator;
}
}  // namespace

std::unique_ptr<SceneNode> BuildSettingsScreen(MenuScreen& menu, AudioOutput& mixer) {
    // Built shown: its start-up step runs in the first frame, before the menu hides it, so the
    // stored music and effects levels reach the mixer at launch.
    auto screen = menu::MakeScreen("SettingsScreen", true);
    auto* settings = screen->AddComponent<SettingsScreen>();
    settings->audioMix = &mixer;
    menu::AddBackButton(*screen, &menu, "RevertActiveScreen");
    Placement::Set(
        *menu::AddLabel(*screen, "Title", "Settings", {0, 300, 0}, {480, 80}, menu::kHeadingSize),
        {-260, 0, 0}, {400, 80});
    settings->musicOptionToggle = AddOption(*screen, "MusicOption", "Music", 150, 205, *settings,
                                            "OnMusicTogglePressed", "OffMusicTogglePressed");
    settings->sfxOptionToggle = AddOption(*screen, "SfxOption", "Sound effects", 20, 83, *settings,
                                          "OnSfxTogglePressed", "OffSfxTogglePressed");
    settings->vibrationOptionToggle =
        AddOption(*screen, "VibrationOption", "Vibration", -110, -39, *settings,
                  "OnVibrationTogglePressed", "OffVibrationWeight");

    // The player's name: the field and the button that keeps it; Enter in the field presses it.
    SceneNode* nameRow =
        menu::AddPanel(*screen, "NameOption", {0, -260, 0}, {480, 150}, menu::kPanel);
    Placement::Set(*nameRow, {kWideRowX, -185, 0});
    menu::AddLabel(*nameRow, "Caption", "Your name", {-120, 40, 0}, {200, 50}, menu::kBodySize,
                   menu::kText, TextLabel::Align::Left);
    SceneNode* fieldNode =
        menu::AddPanel(*nameRow, "NameInputField", {-60, -30, 0}, {320, 70}, menu::kText);
    auto* field = fieldNode->AddComponent<TextInput>();
    field->placeholder = "Your name";
    field->characterLimit = kPlayerNameLimit;
    settings->nameInputFieldObject = field;
    SceneNode* save = menu::AddButton(*nameRow, "SaveNameButton", "Save", {165, -30, 0}, settings,
                                      "PlayerNameChangePressed", {110, 70});
    field->onSubmit.emplace_back(save->GetComponent<Button>(), "Press");
    settings->theMenuScreen = &menu;
    return screen;
}

}  // namespace bv
